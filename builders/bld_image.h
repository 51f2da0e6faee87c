// S-record reading and the images that "Create Dovel" packs: the code image
// (CodeFile: the common part and the states, or the four periodic task
// sections) and the 28-byte parameter image (ParameterFile).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bld_window.h"

// Size of the packing buffer (positions 0 to 32768) and of the parameter buffer.
constexpr size_t kPackingBufferSize = 32769;
constexpr size_t kParameterBufferSize = 31;
constexpr size_t kParameterImageSize = 28;
// The most paths of one check (common part, states, parameter part).
constexpr int kMostCheckedFiles = 100;
constexpr int kMostPackedStates = kMostCheckedFiles - 2;

// Appends the data bytes of the S2 records of an S-record text to data (other
// records and lines are skipped). False when data would grow past limit bytes.
bool bld_read_s2(std::string_view text, std::vector<uint8_t> &data, size_t limit);

// Number of states "Create Dovel" packs: State 0 onwards up to STATES, the
// last state group of the tree, or the first state group without files.
int bld_packed_states(const BuilderWindow &w);
// Number of a state group without files that a later state group with files
// follows (up to STATES), or -1 when the states have no such gap.
int bld_state_gap(const BuilderWindow &w);
// The S-record files of the check, in order, as paths in the build directory.
std::vector<std::string> bld_check_list(const BuilderWindow &w);
// Name of an image file: the folder name in lower case, the kind ("_code_",
// "_par_", "_dbase_"), the last three characters of the version, ".bin".
std::string bld_image_name(const BuilderWindow &w, const char *kind);

// Packs sections (each the data of one part) into a code image of kind 2
// (Dovel: common part then states) or 3 (periodic: four sections behind the
// control byte). False when the image would pass the packing buffer.
bool bld_pack_code_image(BuilderKind kind, uint8_t control,
                         const std::vector<std::vector<uint8_t>> &sections,
                         std::vector<uint8_t> &image);
// The periodic-task builder's control byte from its three check boxes.
uint8_t bld_control_byte(const BuilderWindow &w);

// Checks that every S-record file of the coming packing run can be opened;
// shows the first that cannot and answers false.
bool CheckAllSRE(const BuilderWindow &w, BuilderPorts &ports);
// Writes the code image and keeps its allocation size; false with the message.
bool CreateFile_CodeFile(BuilderWindow &w, std::string &message);
// Writes the parameter image with the allocation size; false with the message.
bool CreateFile_ParameterFile(const BuilderWindow &w, std::string &message);
