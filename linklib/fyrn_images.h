// Database images: the byte layouts of the watch's built-in databases built
// from the item lists, their files in the image folder, the record of the
// last download (read back from fyrn.ini and the image folder) and the
// checks that decide whether a download may be incremental.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct UsbLinkDevice;

constexpr uint32_t kImageBufferSize = 31424;
constexpr uint32_t kSoundImageBufferSize = 384;
constexpr uint32_t kChronoImageLength = 1022;
constexpr uint32_t kChronoRecordsMax = (kChronoImageLength - 17) / 5;  // 201
constexpr int kImageTooLong = -2;

// Image formats of the common header.
enum ImageFormat : uint8_t {
  kFormatContacts = 2,
  kFormatFixed = 3,
  kFormatFixedLead = 4,
  kFormatLinked = 10,
  kFormatChrono = 12,
  kFormatSchedule = 22,
};

// One entry of the record of the last download.
struct LastDownloadEntry {
  int type = 0;
  uint8_t index = 0;
  uint32_t database_allocation = 0;
  uint32_t database_size = 0;
  std::unique_ptr<uint8_t[]> database;
  uint32_t code_allocation = 0;
  uint32_t code_size = 0;
  std::unique_ptr<uint8_t[]> code;
  uint32_t bank1_address = 0;
};

// Builders: fill buffer (31424 bytes, zeroed first) with the image of one
// slot index and, when name is given and the image folder set, write the
// file "<folder>/<name>.bin" of its allocation size. 0, or -2 when the
// image would grow past the buffer (the buffer holds a partial image).
int BuildChronoImage(UsbLinkDevice &device, uint8_t *buffer, unsigned slot, const char *name);
int BuildTimerImage(UsbLinkDevice &device, uint8_t *buffer, unsigned slot, const char *name);
int BuildIntTimerImage(UsbLinkDevice &device, uint8_t *buffer, unsigned slot, const char *name);
int BuildScheduleImage(UsbLinkDevice &device, uint8_t *buffer, unsigned slot, const char *name);
int BuildAlarmImage(UsbLinkDevice &device, uint8_t *buffer, unsigned slot, const char *name);
int BuildApptImage(UsbLinkDevice &device, uint8_t *buffer, unsigned slot, const char *name);
int BuildNoteImage(UsbLinkDevice &device, uint8_t *buffer, unsigned slot, const char *name);
int BuildOccasionImage(UsbLinkDevice &device, uint8_t *buffer, unsigned slot, const char *name);
int BuildContactImage(UsbLinkDevice &device, uint8_t *buffer, unsigned slot, const char *name);
// The sound table's image (buffer of 384 bytes), also written to "sounds.bin".
int BuildSoundImage(UsbLinkDevice &device, uint8_t *buffer);
// Writes length bytes of an image to "<folder>/<name>.bin" when the folder is
// set and a name given; 0.
int SaveImageFile(const UsbLinkDevice &device, const uint8_t *image, uint32_t length,
                  const char *name);
// The image's allocation size and length from its header.
uint32_t ImageAllocation(const uint8_t *image);
uint32_t ImageLength(const uint8_t *image);

// True for an image name that may be joined into a path: letters, digits, '_'.
bool IsPlainImageName(const std::string &name);
// Reads the record of the last download from fyrn.ini and the image folder: 0, or 4.
int LoadLastDownload(UsbLinkDevice &device);
// Frees the record's images and clears its 14 entries.
void FreeLastDownload(UsbLinkDevice &device);
// Sets the incremental flag from the application slots and the record: 0, or 4.
int CheckIncremental(UsbLinkDevice &device);
// Sets the periodic-task-changed and code-rewrite flags; may clear incremental. 0.
int ComparePeriodicTask(UsbLinkDevice &device);
