// Project script file.
#include "bld_script.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "bld_messages.h"
#include "host.h"
#include "qvr_startup.h"

namespace {

// A parameter line of a script: where its value lives in the window.
struct ScriptField {
  // Each row of the tables sets one of the two member pointers and leaves the other null. Readers
  // test text first and otherwise use check without testing it, so a row with both null would be
  // dereferenced.
  std::string BuilderWindow::*text;
  int BuilderWindow::*check;
};

const ScriptField kDovelFields[] = {
    {&BuilderWindow::TextApplicationName, nullptr},
    {&BuilderWindow::TextFolderName, nullptr},
    {&BuilderWindow::TextDescription, nullptr},
    {&BuilderWindow::TextBannerLine1, nullptr},
    {&BuilderWindow::TextBannerLine2, nullptr},
    {&BuilderWindow::TextVersionRequired, nullptr},
    {nullptr, &BuilderWindow::CheckPasswordSupport},
    {nullptr, &BuilderWindow::CheckDatabaseSupport},
    {&BuilderWindow::TextPCInterface, nullptr},
    {&BuilderWindow::TextHeaderDirectory, nullptr},
    {&BuilderWindow::TextSourceDirectory, nullptr},
    {&BuilderWindow::TextBuildDirectory, nullptr},
    {&BuilderWindow::TextIncludeDirectory, nullptr},
    {&BuilderWindow::TextAssemblerDirectory, nullptr},
};

const ScriptField kPeriodicFields[] = {
    {&BuilderWindow::TextApplicationName, nullptr},
    {&BuilderWindow::TextFolderName, nullptr},
    {&BuilderWindow::TextDescription, nullptr},
    {&BuilderWindow::TextVersionRequired, nullptr},
    {&BuilderWindow::TextPCInterface, nullptr},
    {nullptr, &BuilderWindow::CheckMinute},
    {nullptr, &BuilderWindow::CheckHour},
    {nullptr, &BuilderWindow::CheckDaily},
    {&BuilderWindow::TextHeaderDirectory, nullptr},
    {&BuilderWindow::TextSourceDirectory, nullptr},
    {&BuilderWindow::TextBuildDirectory, nullptr},
    {&BuilderWindow::TextIncludeDirectory, nullptr},
    {&BuilderWindow::TextAssemblerDirectory, nullptr},
};

// Written as the count line of a periodic script and used again on restoring, where the number in
// the file is read past but not used.
constexpr int kPeriodicGroupCount = 3;

const ScriptField *script_fields(BuilderKind kind, size_t &count) {
  if (kind == BuilderKind::Dovel) {
    count = std::size(kDovelFields);
    return kDovelFields;
  }
  count = std::size(kPeriodicFields);
  return kPeriodicFields;
}

// A numeric line: its leading number, 0 when it has none.
long script_number(const std::string &line) {
  // The clamp comes before the cast because converting a double that does not fit into long is
  // undefined; one thousand million fits even a 32-bit long. The cast drops the fraction, so 2.9
  // becomes 2.
  double v = bld_leading_number(line);
  if (v > 1e9) return 1000000000L;
  if (v < -1e9) return -1000000000L;
  return long(v);
}

}  // namespace

std::string bld_script_path(const BuilderWindow &w) {
  const char *ext = w.kind == BuilderKind::Dovel ? ".scr" : ".psc";
  return bld_join(bld_trim(w.TextBuildDirectory), bld_trim(w.TextFolderName) + ext);
}

TextLines bld_script_text(const BuilderWindow &w) {
  TextLines out;
  size_t count;
  const ScriptField *fields = script_fields(w.kind, count);
  for (size_t i = 0; i < count; ++i) {
    // Text goes out as it stands, blanks included, while restoring trims each line, so blanks at
    // the ends of a value do not survive a save and restore.
    if (fields[i].text)
      out.line(w.*fields[i].text);
    else
      out.line(w.*fields[i].check ? "1" : "0");
  }
  out.line(w.kind == BuilderKind::Dovel ? std::to_string(w.tree.groups.size())
                                        : std::to_string(kPeriodicGroupCount));
  for (const SourceGroup &g : w.tree.groups) {
    // An empty group still writes its 0. Without that line the reader would take the next group's
    // count for this one's.
    out.line(std::to_string(g.files.size()));
    for (const std::string &file : g.files) out.line(file);
  }
  return out;
}

bool FileCreate_SaveSystemSettings(const BuilderWindow &w, std::string &message) {
  const std::string path = bld_script_path(w);
  const std::string dir = bld_trim(w.TextBuildDirectory);
  // The temporary file is made in the build directory, beside the script, so that it can take the
  // script's place by a rename. The returned name is heap memory, copied and freed just below.
  char *temp = qvr_temp_name(dir.empty() ? "/" : dir.c_str(), "scr", ".tmp");
  if (!temp) {
    message = std::string(kMsgCannotWrite) + path + " (" + std::strerror(errno) + ").";
    return false;
  }
  std::string temp_path = temp;
  std::free(temp);
  std::string reason;
  // The replacement runs only if the write succeeded. The comma expression saves the errno text at
  // once, before host_remove can change errno, and its true keeps the condition on the failure
  // path.
  if (!bld_write_text(temp_path, bld_script_text(w), reason) ||
      (host_replace_file(temp_path.c_str(), path.c_str()) != 0 &&
       (reason = std::strerror(errno), true))) {
    host_remove(temp_path.c_str());
    message = std::string(kMsgCannotWrite) + path + " (" + reason + ").";
    return false;
  }
  return true;
}

bool FileCreate_RestoreSystemSettings(BuilderWindow &w, const std::string &filename,
                                      std::string &message) {
  std::vector<std::string> lines;
  if (!bld_read_lines(filename, lines)) {
    message = std::string(kMsgCannotReadScript) + filename + " (" + std::strerror(errno) + ").";
    return false;
  }
  const std::string truncated =
      std::string(kMsgCannotReadScript) + filename + " (it ends before its last group).";
  size_t next = 0;
  // Hands out the next line, trimmed, and answers false at the end of the file. Each caller turns
  // that into the truncated message.
  auto take = [&](std::string &value) {
    if (next >= lines.size()) return false;
    value = bld_trim(lines[next++]);
    return true;
  };

  // Everything is read into a copy, and w is replaced only after the last group. An early return
  // therefore leaves the window as it was.
  BuilderWindow r = w;
  size_t count;
  const ScriptField *fields = script_fields(w.kind, count);
  std::string value;
  for (size_t i = 0; i < count; ++i) {
    if (!take(value)) {
      message = truncated;
      return false;
    }
    if (fields[i].text)
      r.*fields[i].text = value;
    else
      r.*fields[i].check = script_number(value) != 0 ? 1 : 0;
  }
  if (!take(value)) {
    message = truncated;
    return false;
  }
  long groups = w.kind == BuilderKind::Dovel ? script_number(value) : kPeriodicGroupCount;
  if (groups < 0) groups = 0;
  // The tree starts again from the standard one, sized by the current STATES setting, before the
  // script's files are added.
  bld_tree_standard(r.tree, w.kind, w.settings.STATES);
  // The cap keeps the value within int and bounds the request; the uncapped count is still
  // compared with the real tree size below, so an oversized script is refused, not cut short.
  if (w.kind == BuilderKind::Dovel)
    bld_tree_extend_states(r.tree, int(groups > 100000 ? 100000 : groups));
  if (groups > long(r.tree.groups.size())) {
    message = std::string(kMsgCannotReadScript) + filename + " (it lists " +
              std::to_string(groups) + " groups; the builder holds at most " +
              std::to_string(r.tree.groups.size()) + ").";
    return false;
  }
  for (long g = 0; g < groups; ++g) {
    if (!take(value)) {
      message = truncated;
      return false;
    }
    long files = script_number(value);
    // A zero or negative count adds nothing. A count larger than the lines left ends in the
    // truncated message, because take runs out first.
    for (long k = 0; k < files; ++k) {
      if (!take(value)) {
        message = truncated;
        return false;
      }
      bld_tree_add_file(r.tree, kFirstGroupIndex + int(g), value);
    }
  }
  w = std::move(r);
  return true;
}
