// Call graphs and stack usage: the calls that modules carry in O variables are
// collected into the link's call graph; each call tree is printed with its
// stack usage into the link map (full form) and the call-graph file (compact).
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

struct EXPR_N;
struct MUFOM;

// Marks of N and O records in their attribute words while graphs are walked.
constexpr uint16_t LD_CG_WALKING = 1;
constexpr uint16_t LD_CG_PLACED = 2;
constexpr uint16_t LD_CG_CALLED = 8;
constexpr uint16_t LD_CG_SHARED = 16;

// Stack usage by stack number; a negative cell is empty.
using UsageVector = std::vector<int64_t>;
void ld_usage_add(UsageVector &to, const UsageVector &from);
void ld_usage_max(UsageVector &to, const UsageVector &from);

// After each module of pass 1: its O records' calls go into the link's graph.
void ld_collect_callgraphs();
// Prints every call tree (compact: the .cal form).
void ld_print_callgraphs(FILE *stream, bool compact);
// The record of a variable node (attached, else filed in the link store).
MUFOM *ld_node_record(const EXPR_N *node);
// The N variable at the bottom of a call chain.
EXPR_N *ld_chain_bottom(EXPR_N *node);
