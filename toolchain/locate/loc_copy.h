// The copy table and the locator-defined "__lc_" symbols: the table in target
// memory that a load module's start-up code walks to copy initialised data
// from ROM and to clear blank sections; the values of the externals named
// "__lc_..." (stack, heap, table, sections, ROM copies, reserved areas,
// groups); and the output sections of the absolute module, one per cluster in
// use. Pass 1 sees which names a module uses and makes the sections they
// need; pass 2 fills the table and the values once placement is known.
#pragma once

#include <cstdint>

struct EelCluster;
struct LocLoadModule;
struct LocSection;

// The locator's symbol prefix.
constexpr const char kLocatorSymbolPrefix[] = "__lc_";
// An entry of the copy table: kind, destination, source and length fields,
// most significant byte first; the table ends with a 1-byte 0.
constexpr int kCopyEntryFieldBytes[] = {1, 3, 3, 4};
constexpr int kCopyEntryBytes = 11;
constexpr int kCopyEndMarkerBytes = 1;
// Entry kinds.
constexpr uint8_t kCopyEntryCopy = 1, kCopyEntryClear = 2;
// A table must stay below this many bytes.
constexpr uint32_t kCopyTableLimit = 32768;

// Input flags: the module refers to __lc_cp, to __lc_pm.
constexpr uint16_t LOC_INPUT_REFERS_CP = 0x0001;
constexpr uint16_t LOC_INPUT_REFERS_PM = 0x0002;

// What the pass-1 scan of the "__lc_" externals found.
struct LcScan {
  bool refers_cp = false;
  bool refers_pm = false;
  uint32_t table_symbols = 0;  // per-process table symbols
  LocSection *table = nullptr;
};

// Pass 1, module end, first step: the "__lc_" externals of the current module
// make the stack, heap, reserved and table sections they need.
void loc_scan_lc_symbols(LcScan *scan);
// Pass 1, after the sections are matched: the table section and its length,
// W112 and W125 for a module that does not refer to the table.
void loc_copy_table_check(const LcScan &scan, LocLoadModule *module);
// Whether a section needs a copy-table entry: it has an index and a length,
// is not a ROM copy, and has a ROM copy (not shared, I and O) or is blank.
bool loc_needs_copy_entry(const LocSection *section);
// Pass 2, module end: fills the table of the current module's load module.
void loc_copy_table_build(LocSection *table);
// Pass 2, module end, after the table: the values of the "__lc_" externals
// and the unresolved list; table_address is nullptr without a table.
void loc_define_lc_symbols(const uint64_t *table_address, uint64_t entries_address);
// The bytes of the table handed to the output, with the address section
// index whose P variable gives their address (the output image's entry).
using LocImageAddFn = void (*)(uint32_t length, const uint8_t *data, uint32_t section,
                               uint32_t address_section, int raw);
// Pass 2, at the start of the module's data part: the table goes to the
// output in pieces of the entry's field widths, then the end marker.
void loc_copy_table_emit(LocImageAddFn add);
// End of pass 1, after placement: one output section per cluster in use.
void loc_output_sections();
// The amode number of a cluster: the first amode (by name) whose first
// mapping leads to a space mapped onto the cluster's bus, else its largest.
int16_t loc_cluster_amode(const EelCluster *cluster);
// After every module: the table buffer and the cached stack and heap bounds
// are forgotten.
void loc_copy_module_reset();
// The current module's table bytes (tests and the writers).
const uint8_t *loc_copy_table_bytes(uint32_t *length);
