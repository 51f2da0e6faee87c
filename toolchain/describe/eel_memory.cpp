// Accessors of spaces, buses, chips and clusters.
#include "eel_memory.h"

#include <cstring>

#include "eel_mapping.h"
#include "i3e_cnv.h"

namespace {

char space_name_buffer[80], bus_name_buffer[80], chip_name_buffer[80], cluster_name_buffer[80];
EXPR_N chip_number;

uint32_t asked_index = UINT32_MAX;
EelSpace *asked_space = nullptr;

const char *copy_name(char (&buffer)[80], const char *name) {
  std::strncpy(buffer, name ? name : "", sizeof buffer - 1);
  buffer[sizeof buffer - 1] = '\0';
  return buffer;
}

}  // namespace

EelSpace *eel_first_space() { return eel_model().spaces; }
EelSpace *eel_space_next(const EelSpace *space) { return space ? space->next : nullptr; }
EelSpace *eel_space_by_name(const char *name) {
  return name ? eel_find_by_name(eel_model().spaces, name) : eel_model().spaces;
}

EelSpace *eel_space_by_index(uint32_t index) {
  if (index == asked_index && asked_space) return asked_space;
  asked_index = index;
  asked_space = nullptr;
  for (EelSpace *s = eel_model().spaces; s; s = s->next)
    if (s->index == index) return asked_space = s;
  return nullptr;
}

EelMapping *eel_space_mappings(const EelSpace *space) { return space ? space->mappings : nullptr; }
EXPR_N *eel_space_start(const EelSpace *space) {
  return space && space->mappings ? eel_map_start(space->mappings) : nullptr;
}

EXPR_N *eel_space_end(EXPR_N *out, const EelSpace *space) {
  if (!out) return out;
  *out = eel_number(0);
  if (!space) return out;
  for (const EelMapping *m = space->mappings; m; m = m->next) {
    EXPR_N end = eel_add(m->src, m->size);
    if (eel_less(*out, end)) *out = end;
  }
  return out;
}

const char *eel_space_name(const EelSpace *space) {
  return copy_name(space_name_buffer, space ? space->name : "");
}
int16_t eel_space_mau(const EelSpace *space) { return space ? space->mau : 8; }
uint16_t eel_space_index(const EelSpace *space) { return space ? space->index : 0; }

EelBus *eel_first_bus() { return eel_model().buses; }
EelBus *eel_bus_next(const EelBus *bus) { return bus ? bus->next : nullptr; }
EelBus *eel_bus_by_name(const char *name) { return eel_find_by_name(eel_model().buses, name); }
EelMapping *eel_bus_mappings(const EelBus *bus) { return bus ? bus->bus_mappings : nullptr; }
EelMapping *eel_bus_chip_mappings(const EelBus *bus) { return bus ? bus->chip_mappings : nullptr; }
EXPR_N *eel_bus_start(const EelBus *bus) {
  return bus && bus->chip_mappings ? eel_map_start(bus->chip_mappings) : nullptr;
}
const char *eel_bus_name(const EelBus *bus) {
  return copy_name(bus_name_buffer, bus ? bus->name : "");
}
int16_t eel_bus_mau(const EelBus *bus) { return bus ? bus->mau : 0; }

EelChip *eel_first_chip() { return eel_model().chips; }
EelChip *eel_chip_next(const EelChip *chip) { return chip ? chip->next : nullptr; }
EelChip *eel_chip_by_name(const char *name) { return eel_find_by_name(eel_model().chips, name); }

EelChip *eel_chip_with_letters(uint16_t mask) {
  for (EelChip *c = eel_model().chips; c; c = c->next)
    if (c->letters & mask) return c;
  return nullptr;
}

EelChip *eel_chip_next_serial(const EelChip *chip) { return chip ? chip->next_serial : nullptr; }
EelChip *eel_chip_next_parallel(const EelChip *chip) {
  return chip ? chip->next_parallel : nullptr;
}

uint32_t eel_chip_serial_size(const EelChip *chip) {
  uint32_t size = 0;
  for (; chip; chip = chip->next_serial) size += chip->size;
  return size;
}

int32_t eel_chip_parallel_width(const EelChip *chip) {
  int32_t width = 0;
  for (; chip; chip = chip->next_parallel) width += chip->mau;
  return width;
}

const char *eel_chip_name(const EelChip *chip) {
  return copy_name(chip_name_buffer, chip ? chip->name : "");
}
int16_t eel_chip_mau(const EelChip *chip) { return chip ? chip->mau : 0; }
uint16_t eel_chip_attributes(const EelChip *chip) { return chip ? chip->letters : 0; }
uint32_t eel_chip_size(const EelChip *chip) { return chip ? chip->size : 0; }

EXPR_N *eel_chip_base(const EelChip *chip) {
  if (!chip) return nullptr;
  chip_number = eel_number_given(chip->base) ? chip->base : eel_number(0);
  return &chip_number;
}

EelChip *eel_chip_at(EXPR_N *address, const EelMapping *m) {
  if (!address || !m) return nullptr;
  EelMapping *e = eel_map_translate(address, m, EEL_KIND_CHIPS);
  if (!e || !(e->flags & EEL_MAP_RESOLVED)) return nullptr;
  EXPR_N distance = eel_sub(*address, e->src);
  uint32_t offset = i3e_num_to_u32(&distance);
  EelChip *chip = static_cast<EelChip *>(e->target);
  while (chip && offset >= chip->size) {
    offset -= chip->size;
    chip = chip->next_serial;
  }
  *address = eel_number(offset);
  return chip;
}

EelCluster *eel_first_cluster() { return eel_model().layout; }

EelCluster *eel_cluster_next(const EelCluster *entry) {
  for (EelCluster *c = entry ? entry->next : nullptr; c; c = c->next)
    if (c->kind == EEL_ENTRY_CLUSTER) return c;
  return nullptr;
}

EelCluster *eel_block_cluster_next(const EelCluster *entry) {
  EelCluster *c = entry ? entry->next : nullptr;
  while (c && !(c->start_flags & EEL_START_BLOCK)) c = c->next;
  while (c && c->kind != EEL_ENTRY_CLUSTER) c = c->next;
  return c;
}

EelCluster *eel_cluster_by_name(const char *name) {
  if (!name) return nullptr;
  for (EelCluster *c = eel_model().layout; c; c = c->next)
    if (c->kind == EEL_ENTRY_CLUSTER && c->name && std::strcmp(c->name, name) == 0) return c;
  return nullptr;
}

EelCluster *eel_cluster_with_attributes(uint16_t mask) {
  for (EelCluster *c = eel_model().layout; c; c = c->next)
    if (c->attributes & mask) return c;
  return nullptr;
}

const char *eel_cluster_name(const EelCluster *cluster) {
  return copy_name(cluster_name_buffer, cluster ? cluster->name : "");
}
uint16_t eel_cluster_attributes(const EelCluster *cluster) {
  return cluster ? cluster->attributes : 0;
}
uint16_t eel_cluster_align(const EelCluster *cluster) {
  return cluster ? static_cast<uint16_t>(cluster->align & 0xFF) : 0;
}

EelMapping *eel_cluster_mappings(const EelCluster *cluster) {
  if (!cluster) return nullptr;
  const EelCluster *first = cluster->chip_cluster ? cluster->chip_cluster : cluster;
  return first->block ? first->block : cluster->block;
}

int32_t eel_cluster_mau(const EelCluster *cluster) {
  EelMapping *m = eel_cluster_mappings(cluster);
  return m ? m->target_mau : 0;
}

EelAmode *eel_cluster_largest_amode(const EelCluster *cluster) {
  if (!cluster || !cluster->amode_count || !cluster->amodes) return nullptr;
  EelAmode *best = eel_amode_by_number(static_cast<int16_t>(cluster->amodes[0]));
  EXPR_N best_size = eel_number(0);
  if (best) eel_amode_size(best, &best_size);
  for (uint16_t i = 1; i < cluster->amode_count; ++i) {
    EelAmode *a = eel_amode_by_number(static_cast<int16_t>(cluster->amodes[i]));
    if (!a) continue;
    EXPR_N size = eel_number(0);
    eel_amode_size(a, &size);
    if (eel_less(best_size, size)) {
      best = a;
      best_size = size;
    }
  }
  return best;
}

void eel_memory_reset() {
  asked_index = UINT32_MAX;
  asked_space = nullptr;
}
