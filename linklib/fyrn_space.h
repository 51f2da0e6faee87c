// Space accounting: the bytes a download needs in memory bank 1, counted
// from the item lists without building the images, and the spare room the
// transfer gives each database.
#pragma once

#include <cstdint>

struct UsbLinkDevice;

// A length rounded up to a multiple of 64, as every image header allocates it.
uint32_t AllocationOf(uint32_t length);
// The sum of the allocations of every item database, the user applications
// and the periodic task.
uint32_t TotalBytesUsed(const UsbLinkDevice &device);
// The room left in bank 1 for each application in use, rounded down to a
// multiple of 64 and less one block of 64; 0 when nothing is left.
uint32_t SpareBytesPerDatabase(const UsbLinkDevice &device, uint32_t reserved);
