// The locator's records hung on the description's clusters and load modules.
// Their placement fields come with section placement; binding needs only the
// records to exist, zeroed, for every cluster and load module.
#pragma once

#include <cstdint>

struct LocSection;

// The locator's record of a load module.
struct LocLoadModule {
  LocSection *sections;  // the module's sections
  uint32_t section_count;
};

// The locator's record of a cluster.
struct LocCluster {
  LocSection *sections;  // sections placed in the cluster
  uint64_t base;         // start address of the cluster
};
