// Address modes and mapping chains: accessors of amodes and clauses, the
// arithmetic of positions along a chain (scaling between MAU widths,
// translation, inversion, composition) and the translations between amode,
// space and chip addresses.
#pragma once

#include <cstdint>

#include "eel_model.h"

// ---- Number helpers (IEEE-695 arithmetic on values kept by value) ----

EXPR_N eel_add(const EXPR_N &a, const EXPR_N &b);
EXPR_N eel_sub(const EXPR_N &a, const EXPR_N &b);
bool eel_less(const EXPR_N &a, const EXPR_N &b);
bool eel_equal(const EXPR_N &a, const EXPR_N &b);

// ---- Positions ----

// Scales a value from units of width a to width b; the remainder goes to offset.
EXPR_N eel_scale(const EXPR_N &value, int32_t a, int32_t b, uint32_t *offset);
// Rescales by the integer ratio of the widths (unchanged when either is 0).
EXPR_N eel_rescale(const EXPR_N &value, int32_t a, int32_t b);
// The position of a single clause.
MapPosition eel_map_position(const EelMapping *m);
// Translates an address through a position; returns the offset left.
uint32_t eel_position_translate(const MapPosition &p, EXPR_N *address, uint32_t offset);
// The inverse of a position.
MapPosition eel_position_inverse(const MapPosition &p);
// Composes p (upper to middle) with q (middle to lower); false when they do not meet.
bool eel_position_compose(const MapPosition &p, const MapPosition &q, MapPosition *out);
// The position of clause m down to the level whose entries are owned by kind k.
bool eel_map_position_down(const EelMapping *m, uint32_t k, MapPosition *out);

// ---- Amodes ----

EelAmode *eel_first_amode();
EelAmode *eel_amode_next(const EelAmode *amode);
EelAmode *eel_amode_by_number(int16_t number);
EelAmode *eel_amode_by_name(const char *name);
EelMapping *eel_amode_mappings(const EelAmode *amode);
const char *eel_amode_name(const EelAmode *amode);
int16_t eel_amode_mau(const EelAmode *amode);
int16_t eel_amode_number(const EelAmode *amode);
EXPR_N *eel_amode_start(const EelAmode *amode);
EXPR_N *eel_amode_size(const EelAmode *amode, EXPR_N *out);
void eel_amode_end(EXPR_N *out, const EelAmode *amode);
int eel_amode_space_mau(const EelAmode *amode);

// ---- Clauses ----

EelMapping *eel_map_next(const EelMapping *m);
uint32_t eel_map_kind(const EelMapping *m);
EelAmode *eel_map_target_amode(const EelMapping *m);
EelAmode *eel_map_owner_amode(const EelMapping *m);
EelSpace *eel_map_target_space(const EelMapping *m);
EelBus *eel_map_target_bus(const EelMapping *m);
int32_t eel_map_mau(const EelMapping *m);
EXPR_N *eel_map_start(const EelMapping *m);
EXPR_N *eel_map_size(const EelMapping *m);
EXPR_N *eel_map_dst(const EelMapping *m);
EXPR_N *eel_map_page(EXPR_N *out, const EelMapping *m);
void eel_map_align(EXPR_N *out, const EelMapping *m);
EelMapping *eel_map_bottom(const EelMapping *m);
EelMapping *eel_map_find_owner(const EelMapping *m, uint32_t kind);
EelMapping *eel_map_find_kind(const EelMapping *m, uint32_t kind);
const char *eel_map_find_label(const EelMapping *m);
const char *eel_map_block_name(const EelMapping *m);
int eel_map_compare(const EelMapping *m, const EXPR_N *address);
int eel_map_contains(const EelMapping *m, const EXPR_N *address);

// ---- Translations ----

EelMapping *eel_map_translate(EXPR_N *address, const EelMapping *m, uint32_t kind);
EelMapping *eel_space_to_amode(EXPR_N *address, int16_t amode_number);
int eel_amode_convert(EXPR_N *address, uint32_t *offset, int16_t a, int16_t b);
EelChip *eel_map_chip_position(const EelMapping *m, uint32_t *offset, uint32_t *size,
                               uint32_t *total);
uint32_t eel_map_chip_memory(const EelMapping *m);
int eel_map_overlap(EXPR_N *start, EXPR_N *size, EXPR_N *lower_start, const EelMapping *m,
                    int32_t upper_mau, const EelMapping *r, int32_t lower_mau);
