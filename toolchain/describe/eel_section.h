// Section rules of a layout: matching a section of the linked program to the
// rule that places it (by name, by attributes or by amode, relaxing the
// attributes when nothing fits, and choosing its block), and the accessors
// with which the locator reads rules.
#pragma once

#include <cstdint>

#include "eel_model.h"

struct StrBuf;

// The rule that places a section (name may be null, address null when the
// section is not absolute), or null.
EelSectionRule *eel_match_section(const char *name, int16_t amode, uint16_t attributes,
                                  const EXPR_N *address);
// Re-matches a gap, fixed, reserved, label or assert rule in its amodes.
void eel_rule_rematch(EelSectionRule *rule);
// One step of relaxing section attributes.
uint16_t eel_relax_attributes(uint16_t attributes);

EelSectionRule *eel_first_rule();
EelSectionRule *eel_rule_next(const EelSectionRule *rule);
int eel_rule_class(const EelSectionRule *rule);
const char *eel_rule_name(const EelSectionRule *rule);
uint16_t eel_rule_attributes(const EelSectionRule *rule);
uint16_t eel_rule_order(const EelSectionRule *rule);
int eel_rule_starts_group(const EelSectionRule *rule);
int eel_rule_is_overlay(const EelSectionRule *rule);
uint32_t eel_rule_odd(const EelSectionRule *rule);
StrBuf *eel_rule_group(const EelSectionRule *rule);
EXPR_N *eel_rule_expr(const EelSectionRule *rule);
EXPR_N *eel_rule_address(const EelSectionRule *rule);
uint16_t eel_rule_align_log2(const EelSectionRule *rule);
EelAmode *eel_rule_amode(const EelSectionRule *rule);
int16_t eel_rule_amode_mau(const EelSectionRule *rule);
EelSpace *eel_rule_space(const EelSectionRule *rule);
uint16_t eel_rule_space_index(const EelSectionRule *rule);
EelCluster *eel_rule_cluster(const EelSectionRule *rule);
EelMapping *eel_rule_block(const EelSectionRule *rule);
EelSectionRule *eel_rule_copy_rule(const EelSectionRule *rule);
int32_t eel_rule_space_mau(const EelSectionRule *rule);
int32_t eel_rule_bus_mau(const EelSectionRule *rule);
EXPR_N *eel_rule_space_origin(const EelSectionRule *rule);
EXPR_N *eel_rule_amode_origin(const EelSectionRule *rule);
EXPR_N *eel_rule_bus_origin(const EelSectionRule *rule);
uint32_t eel_rule_to_space(const EelSectionRule *rule, uint32_t offset, EXPR_N *address);
uint32_t eel_rule_to_bus(const EelSectionRule *rule, uint32_t offset, EXPR_N *address);
uint32_t eel_rule_to_space_ceil(const EelSectionRule *rule, uint32_t offset, EXPR_N *address);
uint32_t eel_rule_from_bus(const EelSectionRule *rule, uint32_t offset, EXPR_N *address);
uint32_t eel_rule_space_scale(const EelSectionRule *rule, uint32_t offset, EXPR_N *value);
uint32_t eel_rule_space_scale_ceil(const EelSectionRule *rule, uint32_t offset, EXPR_N *value);
uint32_t eel_rule_bus_scale(const EelSectionRule *rule, uint32_t offset, EXPR_N *value);
uint32_t eel_rule_bus_unscale(const EelSectionRule *rule, uint32_t offset, EXPR_N *value);
EXPR_N *eel_rule_uniform_extent(const EelSectionRule *rule);
int eel_rule_reserve_length(const EelSectionRule *rule, uint32_t *out);
int eel_rule_reserve_page(const EelSectionRule *rule, uint32_t *out);

// Forgets the matcher's memory (eel_reset).
void eel_section_reset();
