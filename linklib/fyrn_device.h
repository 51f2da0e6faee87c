// The device objects: LinkDevice, the abstract device whose operations
// answer 27 (not supported) unless a device overrides them, and
// UsbLinkDevice, the USB watch, which holds everything the host hands over
// (application slots, items, memory blocks, packets, periodic task) until
// it is sent.
#pragma once

#include <cstdint>
#include <string>

#include "fyrn_blocks.h"
#include "fyrn_images.h"
#include "fyrn_items.h"

struct LinkConfig;

// Status codes of the exports.
enum LinkStatus {
  kStatusOk = 0,
  kStatusTooMuchData = 3,
  kStatusNoMemory = 4,
  kStatusFileError = 7,
  kStatusEmptyPacket = 8,
  kStatusInvalid = 9,
  kStatusNoWatch = 10,
  kStatusBadResponse = 11,
  kStatusChecksumErrors = 12,
  kStatusLengthErrors = 13,
  kStatusNoDeviceInfo = 14,
  kStatusRefusedPacket = 15,
  kStatusTimeouts = 16,
  kStatusEndOfList = 18,
  kStatusNotSupported = 27,
  kStatusNoDevice = 34,
  kStatusBlockTooLong = 48,
  kStatusPowerEvent = 49,
  kStatusPastLimit = -9,
  kStatusUserRefused = -11,
};

constexpr uint16_t kUsbDeviceType = 1;
constexpr uint8_t kFreeSlot = 255;
constexpr uint8_t kUserApplication = 17;
constexpr uint32_t kImageCapacity = 31424;  // bytes of a code or database image
constexpr uint32_t kAppHeaderLength = 28;
constexpr int kAppNameLength = 30;
constexpr int kAppNameCharacters = 27;
constexpr uint16_t kChronoCapacityLimit = 200;
constexpr size_t kVersionTextLength = 32;

// One application slot.
struct AppSlot {
  uint8_t type = kFreeSlot;
  uint8_t index = kFreeSlot;
  uint32_t parameter = 0;
  uint8_t name[kAppNameLength] = {};
  uint8_t header[kAppHeaderLength] = {};
  uint8_t code[kImageCapacity] = {};
  uint16_t code_length = 0;
  uint8_t database[kImageCapacity] = {};
  uint16_t database_length = 0;
};

// The abstract device.
struct LinkDevice {
  virtual ~LinkDevice() = default;
  LinkConfig *config = nullptr;
  uint16_t device_type = 0;
  char version1[kVersionTextLength] = {};
  char version2[kVersionTextLength] = {};

  virtual int Init(LinkConfig &configuration);
  virtual int Cleanup() { return kStatusNotSupported; }
  virtual int SetOption(uint16_t, uint32_t, uint32_t) { return kStatusNotSupported; }
  virtual int GetOption(uint16_t, uint32_t *, uint32_t) { return kStatusNotSupported; }
  virtual int AddPacket(const uint8_t *) { return kStatusNotSupported; }
  virtual int AddMelody(uint16_t, const uint8_t *) { return kStatusNotSupported; }
  virtual int SetTimeLine(int, int) { return kStatusNotSupported; }
  virtual int ResetDevice() { return kStatusNotSupported; }
  virtual int SaveROMApps() { return kStatusNotSupported; }
  virtual int AddBinaryIntData(uint8_t, uint32_t, uint32_t, const uint8_t *) {
    return kStatusNotSupported;
  }
  virtual int AddBinaryData(uint8_t, uint32_t, uint32_t, const uint8_t *) {
    return kStatusNotSupported;
  }
  virtual int AddPeriodicTask(uint16_t, const uint8_t *) { return kStatusNotSupported; }
  virtual int RemovePeriodicTask() { return kStatusNotSupported; }
  virtual int GetBinaryData(uint8_t, uint32_t, uint32_t, uint8_t *) { return kStatusNotSupported; }
  virtual int RequestBinaryData(uint8_t, uint32_t, uint32_t) { return kStatusNotSupported; }
  virtual int ReleaseMelody() { return kStatusNotSupported; }
  virtual int ReleaseChrono() { return kStatusNotSupported; }
  virtual int RemoveAllBinaryIntData() { return kStatusNotSupported; }
  virtual int RemoveAllBinaryData() { return kStatusNotSupported; }
  virtual int RemoveAllRequestBinaryData() { return kStatusNotSupported; }
  virtual int RemoveAllPackets() { return kStatusNotSupported; }
};

// The USB watch.
struct UsbLinkDevice : LinkDevice {
  UsbLinkDevice();

  std::string last_download_section;
  uint32_t total_bytes_used = 0;
  AppSlot slots[kSlotCount];
  ItemStore items;
  BlockStore blocks;
  int time_line_a = 0, time_line_b = 0;
  bool reset_at_end = false;
  bool save_rom_apps = false;
  uint8_t device_info[64] = {};
  LastDownloadEntry last_download[kSlotCount];
  // Session fields of the transfer state machine.
  int state = 0;
  int upload = 0;
  size_t cursor = 0;
  uint16_t step_counter = 0;
  bool downloaded = false;  // this session went through the building of a download
  // The read requests at the start of the session were the host's: an upload
  // keeps them for SKYLGetBinaryData, where it drops the reads it queued itself.
  bool host_read_requests = false;
  std::string stored_session_id, watch_session_id;
  uint16_t memory_map[12] = {};
  uint8_t app_flags[kSlotCount] = {};
  struct TableEntry {
    uint8_t type = 0, index = 0;
    uint16_t words[6] = {};
  } app_table[kSlotCount];
  // Download decision flags.
  int incremental = 0, task_changed = 0, code_rewrite = 0;

  int Init(LinkConfig &configuration) override;
  int Cleanup() override;
  int SetOption(uint16_t option, uint32_t value, uint32_t slot) override;
  int GetOption(uint16_t option, uint32_t *value, uint32_t slot) override;
  int AddPacket(const uint8_t *packet) override;
  int SetTimeLine(int flag_a, int flag_b) override;
  int ResetDevice() override;
  int SaveROMApps() override;
  int AddBinaryIntData(uint8_t bank, uint32_t address, uint32_t length,
                       const uint8_t *data) override;
  int AddBinaryData(uint8_t bank, uint32_t address, uint32_t length, const uint8_t *data) override;
  int AddPeriodicTask(uint16_t size, const uint8_t *data) override;
  int RemovePeriodicTask() override;
  int GetBinaryData(uint8_t bank, uint32_t address, uint32_t length, uint8_t *buffer) override;
  int RequestBinaryData(uint8_t bank, uint32_t address, uint32_t length) override;
  int RemoveAllBinaryIntData() override;
  int RemoveAllBinaryData() override;
  int RemoveAllRequestBinaryData() override;
  int RemoveAllPackets() override;

  // Items of every kind (slot index first where the kind is per application).
  virtual int AddItem(uint32_t type, unsigned slot, void *record);
  virtual int GetItem(uint32_t type, unsigned slot, void *record, uint32_t walk);
  virtual int RemoveItem(uint32_t type, unsigned slot, uint16_t key);
  virtual int RemoveAllItems(uint32_t type, unsigned slot);

  // Applications.
  virtual int AddApp(uint8_t type, uint8_t index, uint32_t parameter, const char *name);
  virtual int AddAppExt(uint8_t type, uint8_t index, uint32_t parameter, const char *name,
                        const uint8_t *header, uint8_t header_length, const uint8_t *code,
                        uint16_t code_length, const uint8_t *database, uint16_t database_length);
  virtual int RemoveAllApps();

  // Read responses and internal packets of a session.
  virtual int AddBinaryResponse(uint8_t bank, uint32_t address, uint32_t length,
                                const uint8_t *data);
  virtual int RemoveAllBinaryResponses();
  virtual int AddIntPacket(const uint8_t *packet);
  virtual int RemoveAllIntPackets();
};

// The usage percent of option 14 for a total of bytes used.
uint32_t UsagePercent(uint32_t total);
