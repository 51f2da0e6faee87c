// Overlay pools: sections named "<pool>@<function>" with the attribute O are
// laid out in one pool section by the call trees (functions that are never
// active at the same time share memory); sections with the attribute Q share
// their memory with others of identical bytes. The small fixed-size
// allocators shared with the locator live here too.
#pragma once

#include <cstddef>
#include <cstdint>

// Content-shared pools, pass 1.
void ld_share_register(uint16_t section);
int ld_share_set_sizes();
void ld_share_select(uint16_t section);
int ld_share_collect(const uint8_t *bytes, size_t count);
// Pass 2: the data of a duplicate is not written.
int ld_share_is_duplicate(uint16_t section);
// Places a Q section in its pool (its R becomes the pool's L plus its offset).
void ld_section_to_pool(uint16_t section);
// The section whose data a pooled section's data goes to (itself when none).
uint16_t ld_pool_section_of(uint16_t section);
// End of pass 1: the call graph becomes N and O records, roots and shared
// functions are marked.
void ld_mark_call_graphs();
// End of pass 1 without unresolved externals: shared pools, then overlay pools.
void ld_build_overlay_pools();
// End of pass 2.
void ld_free_pools();

// Zero-filled fixed-size blocks from the memory manager; the frees accept null
// except ld_free8.
void *ld_alloc12();
void *ld_alloc16();
void *ld_alloc20();
void ld_free12(void *block);
void ld_free16(void *block);
void ld_free20(void *block);
void ld_free8(void *block);
// Forgets the run's state (part of ld_reset).
void ld_pool_reset();
