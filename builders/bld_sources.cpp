// Generated assembler sources.
#include "bld_sources.h"

#include "bld_banner.h"

namespace {

// Rulers of 59 semicolons, which the assembler reads as comment lines; kR4 is indented by four
// blanks and kR5 by five.
const std::string kR4 = "    " + std::string(59, ';');
const std::string kR5 = "     " + std::string(59, ';');
constexpr char kC5[] = "     ;";
constexpr char kCase[] = "$CASE ON";
constexpr char kListOff[] = "$LIST OFF";
constexpr char kListOn[] = "$LIST ON";
constexpr char kDefCommon[] = "        DEFSECT \".text\", CODE AT COREHEAPEEPROMOVERLAYADDRESS";
constexpr char kSectCommon[] = "        SECT    \".text\" ";
constexpr char kGlobalStart[] = "        GLOBAL      CODECOMMONADDRESS";
constexpr char kLabelStart[] = "CODECOMMONADDRESS:";
constexpr char kGlobalEnd[] = "        GLOBAL      CommonCodeEnd";
constexpr char kLabelEnd[] = "CommonCodeEnd:";
constexpr char kGlobalSize[] = "        GLOBAL      CommonCodeSize";
// The assembler works out the size from the two labels, so common_start must come before the
// sources and common_end after them.
constexpr char kEquSize[] = "CommonCodeSize      equ     (CommonCodeEnd - CODECOMMONADDRESS)";
// State code begins where the common code ends. Every state source and the parameter source carry
// this same line, so they are all placed at the same address.
constexpr char kEquState[] = "CODESTATEADDRESS     equ     CommonCodeEnd";
constexpr char kDefState[] = "        DEFSECT \".text\", CODE AT CODESTATEADDRESS";
constexpr char kSectState[] = "        SECT    \".text\"";

void main_header_line(const BuilderWindow &w, TextLines &out) {
  // The slash is added here, so the include directory is expected without one at its end.
  out.line("    INCLUDE '" + bld_trim(w.TextIncludeDirectory) + "/K470INC.H'");
}

// Turns the listing off for the header files. Each source that starts with this must send kListOn
// later: dovel_header_block does so for the Dovel sources, bld_section_asm for the periodic ones.
void head(const BuilderWindow &w, const std::string &first, TextLines &out) {
  out.line(first);
  FileOutput_DovelBuilderHeader(w, out);
  out.line();
  out.line(kCase);
  out.line(kListOff);
  main_header_line(w, out);
}

void dovel_header_block(const BuilderWindow &w, TextLines &out) {
  out.line();
  out.line(kR4);
  out.line("    ; DOVEL SPECIFIC HEADER FILE");
  out.line(kR4);
  out.line();
  // The user's header files go in while the listing is still off; it is turned on again at the end
  // of this block.
  FileOutput_DovelHeaderFiles(w, out);
  out.line();
  out.line(kR4);
  out.line(kR4);
  out.line();
  out.line();
  out.line(kListOn);
  out.line();
}

void common_start(TextLines &out) {
  out.line(kDefCommon);
  out.line(kSectCommon);
  out.line();
  out.line(kGlobalStart);
  out.line(kLabelStart);
  out.line();
}

void common_end(TextLines &out) {
  out.line(kGlobalEnd);
  out.line(kLabelEnd);
  out.line();
  out.line(kGlobalSize);
  out.line(kEquSize);
  out.line();
}

void comment_block(const char *const *lines, TextLines &out) {
  out.line(kR5);
  out.line(kC5);
  // Stops at the null pointer, so each array passed in must end with nullptr or the loop runs past
  // it.
  for (; *lines; ++lines) out.line(*lines);
  out.line(kC5);
  out.line(kR5);
  out.line();
}

// A state source or param.asm: name is "STATE<n>" or "PARAM".
TextLines state_like(const BuilderWindow &w, const std::string &name, const char *comment,
                     int index) {
  TextLines out;
  head(w, ";**FILE " + name + ".ASM", out);
  // CommonCodeEnd, used by kEquState below, is not defined in this text itself. This include,
  // found in the build directory and not the include directory, is one that common.asm and the
  // sections do not have.
  out.line("    INCLUDE '" + bld_trim(w.TextBuildDirectory) + "/COMMINC.H'");
  out.line();
  FileOutput_IncludeFiles(w, out);
  dovel_header_block(w, out);
  // Gives CODESTATEADDRESS its value ahead of the section definition that places the code there.
  out.line(kEquState);
  out.line();
  out.line(kDefState);
  out.line(kSectState);
  out.line();
  const char *block[] = {comment, nullptr};
  comment_block(block, out);
  // index is a position in the source tree, not a state number; it selects the group whose files
  // are included.
  FileOutput_DovelStateFiles(w, index, out);
  out.line();
  out.line(kR5);
  out.line(kR5);
  out.line();
  out.line(";**END FILE " + name + ".ASM");
  return out;
}

bool write_source(const BuilderWindow &w, const std::string &name, const TextLines &text,
                  std::string &message) {
  return bld_write_generated(bld_join(bld_trim(w.TextBuildDirectory), name), text, message);
}

}  // namespace

TextLines bld_common_asm(const BuilderWindow &w) {
  TextLines out;
  head(w, ";**FILE COMMON.ASM", out);
  FileOutput_IncludeFiles(w, out);
  dovel_header_block(w, out);
  common_start(out);
  const char *block[] = {"     ; DOVEL SOURCE FILES TO BE IN THE COMMON SECTION",
                         "     ; * Always have the Background Handler routine to be the first file",
                         nullptr};
  comment_block(block, out);
  // The background files go before the common files, as the comment block written into the source
  // demands; swapping these calls would change which routine comes first in the section.
  FileOutput_DovelBackgroundFiles(w, out);
  FileOutput_DovelCommonFiles(w, out);
  out.line();
  out.line(kR4);
  out.line(kR4);
  out.line();
  common_end(out);
  out.line(";**END FILE COMMON.ASM");
  return out;
}

TextLines bld_state_asm(const BuilderWindow &w, int StateIndex) {
  // StateIndex is the tree position: kStateZeroIndex gives STATE0 and kStateZeroIndex + 2 gives
  // STATE2. Passing a plain state number would produce a wrong name and pick the wrong group.
  return state_like(w, "STATE" + std::to_string(StateIndex - kStateZeroIndex),
                    "     ; ADD DOVEL SOURCE FILE TO BE IN THE STATE CODE", StateIndex);
}

TextLines bld_param_asm(const BuilderWindow &w) {
  // The parameter files come from the first group of the tree and are laid out like a state, at
  // the state address.
  return state_like(w, "PARAM", "     ; ADD DOVEL PARAMETER FILE", kFirstGroupIndex);
}

TextLines bld_section_asm(const BuilderWindow &w, int nodeindex, const std::string &section) {
  const std::string s = bld_upper(bld_trim(section));
  TextLines out;
  head(w, ";**FILE " + s + ".ASM", out);
  FileOutput_IncludeFiles(w, out);
  out.line();
  out.line();
  out.line(kListOn);
  out.line();
  common_start(out);
  const char *block[] = {"     ; PERIODIC TASKS SOURCE FILE TO BE IN THE COMMON SECTION",
                         "     ; * Always have the Background Handler routine to be the first file",
                         nullptr};
  comment_block(block, out);
  // Node 0 stands for no source group. The section is still written with its labels and the
  // closing jump, so it is never empty.
  if (nodeindex != 0) FileOutput_DovelStateFiles(w, nodeindex, out);
  out.line();
  out.line(kR4);
  out.line(kR4);
  out.line();
  out.line("                ; reload the foreground state manager and background handler");
  out.line("                ; if it is determined that it is an EEPROM based application");
  // Code that runs off the end of the included sources falls into this jump. It has to stay after
  // them and before common_end, so that CommonCodeSize counts it.
  out.line("                jr coreRestoreCodeOverlay");
  out.line();
  common_end(out);
  out.line(";**END FILE " + s + ".ASM");
  return out;
}

bool FileCreate_COMMON_ASM(const BuilderWindow &w, std::string &message) {
  return write_source(w, "common.asm", bld_common_asm(w), message);
}

bool FileCreate_STATE_ASM(const BuilderWindow &w, int StateIndex, std::string &message) {
  // The file name is in lower case, while the marker lines inside the source use STATE; both take
  // the number from the same subtraction.
  return write_source(w, "state" + std::to_string(StateIndex - kStateZeroIndex) + ".asm",
                      bld_state_asm(w, StateIndex), message);
}

bool FileCreate_PARAM_ASM(const BuilderWindow &w, std::string &message) {
  return write_source(w, "param.asm", bld_param_asm(w), message);
}

bool FileCreate_SECTION_ASM(const BuilderWindow &w, int nodeindex, const std::string &section,
                            std::string &message) {
  // The file name keeps the case of section, trimmed, while the text inside shows it in upper
  // case.
  return write_source(w, bld_trim(section) + ".asm", bld_section_asm(w, nodeindex, section),
                      message);
}
