// The downloader stand-ins' input: an application file (.app, written by the
// Dovel builder) or a task file (.tsk, written by the periodic-task builder),
// and the images it names, read from beside it and checked before anything
// goes to the watch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Which builder wrote the file, and so which section and images it holds.
enum class DownloadKind { Dovel, PeriodicTask };

// Sizes and codes of the images the builders write.
constexpr size_t kParameterImageSize = 28;  // the application header
constexpr size_t kCodeHeaderSize = 7;       // allocation, total length, kind, section count
constexpr size_t kImageSizeLimit = 65535;   // the link library takes 16-bit lengths
constexpr uint8_t kDovelCodeKind = 2;       // code image of a Dovel
constexpr uint8_t kTaskCodeKind = 3;        // code image of a periodic task
constexpr size_t kParameterCodeSizeAt = 9;  // where the parameter image keeps the code's allocation
constexpr size_t kCodeAllocationAt = 0;     // offsets in a code image
constexpr size_t kCodeTotalLengthAt = 2;
constexpr size_t kCodeKindAt = 4;
constexpr size_t kCodeSectionCountAt = 5;

// One image the file names: the bare name it gives, where it was read, its bytes.
struct DownloadImage {
  std::string name;
  std::string path;
  std::vector<uint8_t> bytes;
};

// The file's lines and its images. A Dovel has a parameter image and may have
// a database image; a periodic task has its code image only.
struct DownloadFile {
  DownloadKind kind = DownloadKind::Dovel;
  std::string name;
  std::string description;
  std::string line1;
  std::string line2;
  std::string version;
  std::string password;
  std::string interface;
  DownloadImage parameter;
  DownloadImage code;
  DownloadImage database;  // name empty: the application has none
};

// Reads the file at path as the given kind, reads the images it names from
// its directory (names matched without regard to case) and checks them: the
// parameter image of 28 bytes, the code image of the expected kind, as long as
// its allocation size, with its contents inside it and, for a Dovel, the same
// allocation size as the parameter image gives. False with a message naming
// the file and the fault.
bool dl_read_file(const std::string &path, DownloadKind kind, DownloadFile &file,
                  std::string &error);

// The 16-bit number stored low byte first at offset at (0 past the end).
unsigned dl_word(const std::vector<uint8_t> &bytes, size_t at);
