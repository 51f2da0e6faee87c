// Packet builders: they turn what the device holds into packets on its
// internal packet list, which a session sends one per step.
#pragma once

#include <cstdint>
#include <ctime>

struct UsbLinkDevice;

// The clock of the time-of-day packets (tests set their own; null: the computer's).
void SetPacketClock(std::time_t (*now)());

int SendDeviceInfoRequest(UsbLinkDevice &device);
int SendCommand3(UsbLinkDevice &device);
int SendCommand10(UsbLinkDevice &device);
// One command 7 packet with the first three time-of-day items.
int BuildTODPackets(UsbLinkDevice &device);
// One command 8 (built-in) or 9 (user application) packet for an application slot.
int BuildAppPackets(UsbLinkDevice &device, int slot, uint16_t database_allocation);
int BuildAppHeaderPackets(UsbLinkDevice &device, int slot, uint16_t database_allocation);
// Write packets of 64-byte pieces of every internal block, which it then empties; 0.
int BuildIntDataPackets(UsbLinkDevice &device);
// Write packets of every host block (kept); 0.
int BuildDataPackets(UsbLinkDevice &device);
// Read packets of every read request (kept); 0.
int BuildReadPackets(UsbLinkDevice &device);
// The option block at address of bank 0.
int BuildOptionPackets(UsbLinkDevice &device, uint16_t address);
// The time-line byte at option_address + 13 of bank 0.
int BuildTimeLinePacket(UsbLinkDevice &device, uint16_t option_address);
// Command 6 with sound_parameter, then the sound image at 0x2C0 of bank 1 and
// the sound pointers (pointer_value at pointer_table + 2 i) of the entries in use.
int BuildSoundPackets(UsbLinkDevice &device, uint16_t pointer_table, uint16_t sound_parameter,
                      uint16_t pointer_value);
// Internal blocks that place the periodic task at the top of bank 1.
int PrepareMemoryMap(UsbLinkDevice &device);
// Internal blocks for a watch without periodic task; bank 1 whole again.
int ResetMemoryMap(UsbLinkDevice &device);
