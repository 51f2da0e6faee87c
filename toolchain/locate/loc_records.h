// The locator's records of sections, load modules and clusters.
#pragma once

#include <bit>
#include <cstdint>

#include "i3e_exp.h"

struct EelSectionRule;
struct EelMapping;
struct LocInput;
struct StrBuf;
struct PtrVec;

// SectionAttributes: the attribute word of sections and section rules.
enum : uint16_t {
  LOC_SA_WRITE = 0x0001,
  LOC_SA_READ_ONLY = 0x0002,
  LOC_SA_BLANK = 0x0008,
  LOC_SA_EXECUTE = 0x0010,
  LOC_SA_G = 0x0020,
  LOC_SA_INITIALISED = 0x0040,
  LOC_SA_F = 0x0080,
  LOC_SA_COPY = 0x0100,
  LOC_SA_N = 0x0200,
  LOC_SA_P = 0x0400,
  LOC_SA_GROUP_MEMBER = 0x0800,
  LOC_SA_STACK = 0x1000,
  LOC_SA_HEAP = 0x2000,
  LOC_SA_RESERVED = 0x4000,
  LOC_SA_COPY_TABLE = 0x8000,
};

// SectionFlags.
enum : uint32_t {
  LOC_SF_FROM_OBJECT = 0x00001,
  LOC_SF_UNPLACEABLE = 0x00008,
  LOC_SF_PLACED = 0x00010,
  LOC_SF_STACK = 0x00080,
  LOC_SF_HEAP = 0x00100,
  LOC_SF_RESERVED = 0x00200,
  LOC_SF_COPY_TABLE = 0x00400,
  LOC_SF_ABSOLUTE = 0x00800,
  LOC_SF_ROM_COPY = 0x01000,
  LOC_SF_FIXED_ENTRY = 0x02000,
  LOC_SF_EXTENSIBLE = 0x04000,
  LOC_SF_GAP = 0x08000,
  LOC_SF_SHARED_COPY = 0x10000,
};

// The placement of one process's copy: whole MAUs, then the fraction.
struct MauPosition {
  uint32_t whole;
  uint32_t fraction;
};

// One section of a load module.
struct LocSection {
  LocSection *next;  // next section of the same load module
  char *name;
  EelSectionRule *rule;
  LocSection *copy;  // the ROM copy of its initial data
  LocInput *file;
  MauPosition *placements;  // per process
  EelMapping *area_mapping;
  uint32_t length;
  uint32_t page_limit;
  int16_t alignment;  // log2
  int16_t index;      // 0 and -1: none
  int16_t mau;
  uint16_t attributes;
  int16_t amode;
  uint32_t flags;
  EXPR_N *addresses;   // per process
  uint16_t *subunits;  // per process
  uint32_t odd;
  StrBuf *group;
  uint32_t processes;  // the sizes of the three arrays
};

// The locator's record of a load module.
struct LocLoadModule {
  LocSection *sections;
  uint16_t flags;
  uint32_t table_symbols;  // per-process table symbols of the module
};

// The locator's record of a cluster.
struct PhysicalRange;

struct LocCluster {
  PtrVec *sections;       // sections whose rule lies in the cluster
  PhysicalRange *ranges;  // the cluster's physical memory, in mapping order
  uint32_t extent;        // whole MAUs from the lowest placed position to the highest end
  uint32_t lowest;        // lowest placed position
  uint32_t written;       // 2: written by the proposal; 4: written in the map
};

// The whole base-2 logarithm of n; -1 for 0.
constexpr int loc_log2(uint64_t n) { return static_cast<int>(std::bit_width(n)) - 1; }
// The same for counts and widths that start at 1: 0 for 0 and 1.
constexpr int loc_log2_or_zero(uint64_t n) { return n > 1 ? loc_log2(n) : 0; }
