// Spaces, buses, chips and clusters of a read description: accessors and the
// few rules they compute (extents, serial and parallel chips, the chip that
// holds an address, a cluster's memory and largest amode).
#pragma once

#include <cstdint>

#include "eel_model.h"

// Declares the queries over the records of the parsed model. A first call starts a walk and the
// matching next call carries it on, while lookups by name, index, mask or address pick one record.
// The records handed out live in the model's pools, so a pointer to one must not be used after
// eel_model_clear or eel_reset. The space-by-index answer is remembered between calls; eel_reset
// and eel_model_restore both call eel_memory_reset to forget it.
EelSpace *eel_first_space();
EelSpace *eel_space_next(const EelSpace *space);
EelSpace *eel_space_by_name(const char *name);
EelSpace *eel_space_by_index(uint32_t index);
EelMapping *eel_space_mappings(const EelSpace *space);
EXPR_N *eel_space_start(const EelSpace *space);
// EelSpace has no field for its end, so the caller passes the node that receives the result.
EXPR_N *eel_space_end(EXPR_N *out, const EelSpace *space);
const char *eel_space_name(const EelSpace *space);
int16_t eel_space_mau(const EelSpace *space);
uint16_t eel_space_index(const EelSpace *space);

EelBus *eel_first_bus();
EelBus *eel_bus_next(const EelBus *bus);
EelBus *eel_bus_by_name(const char *name);
EelMapping *eel_bus_mappings(const EelBus *bus);
EelMapping *eel_bus_chip_mappings(const EelBus *bus);
EXPR_N *eel_bus_start(const EelBus *bus);
const char *eel_bus_name(const EelBus *bus);
int16_t eel_bus_mau(const EelBus *bus);

EelChip *eel_first_chip();
EelChip *eel_chip_next(const EelChip *chip);
EelChip *eel_chip_by_name(const char *name);
EelChip *eel_chip_with_letters(uint16_t mask);
EelChip *eel_chip_next_serial(const EelChip *chip);
EelChip *eel_chip_next_parallel(const EelChip *chip);
uint32_t eel_chip_serial_size(const EelChip *chip);
int32_t eel_chip_parallel_width(const EelChip *chip);
const char *eel_chip_name(const EelChip *chip);
int16_t eel_chip_mau(const EelChip *chip);
uint16_t eel_chip_attributes(const EelChip *chip);
uint32_t eel_chip_size(const EelChip *chip);
EXPR_N *eel_chip_base(const EelChip *chip);
EelChip *eel_chip_at(EXPR_N *address, const EelMapping *m);

EelCluster *eel_first_cluster();
EelCluster *eel_cluster_next(const EelCluster *entry);
// The block_next link of EelCluster is set on completion, so a block cannot be walked this way
// while the description is still being parsed.
EelCluster *eel_block_cluster_next(const EelCluster *entry);
EelCluster *eel_cluster_by_name(const char *name);
EelCluster *eel_cluster_with_attributes(uint16_t mask);
const char *eel_cluster_name(const EelCluster *cluster);
uint16_t eel_cluster_attributes(const EelCluster *cluster);
uint16_t eel_cluster_align(const EelCluster *cluster);
EelMapping *eel_cluster_mappings(const EelCluster *cluster);
int32_t eel_cluster_mau(const EelCluster *cluster);
EelAmode *eel_cluster_largest_amode(const EelCluster *cluster);

// Forgets the remembered space-by-index answer (eel_reset).
void eel_memory_reset();
