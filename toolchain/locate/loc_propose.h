// The software-part proposal (-p): a "software" part of the description
// language that says where the sections went, for pasting into a description.
#pragma once

#include <cstdint>
#include <cstdio>

struct EelCluster;
struct LocSection;

void loc_propose();
void loc_propose_cluster(EelCluster *cluster, const char *indent);
// 1 when it wrote a line.
int loc_propose_section(LocSection *section, bool *amode_opened, const char *indent, FILE *stream);
int loc_propose_reserve(LocSection *section, const char *indent, FILE *stream);
void loc_propose_attributes(uint16_t attributes, const char *indent);
