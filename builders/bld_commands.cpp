// The commands of the builder's main window.
#include "bld_commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bld_analysis.h"
#include "bld_appfile.h"
#include "bld_batch.h"
#include "bld_image.h"
#include "bld_messages.h"
#include "bld_script.h"
#include "bld_sources.h"
#include "bld_text.h"
#include "host.h"

namespace {

// Runs the main window's commands: they check the boxes, call the file writers or start a program,
// and report through ports by status line and message box. folder_given and build_directory_given
// are the guards, called before any work; failed shows a writer's message and returns false, so a
// caller can end with it. The usual order is to create the scripts, run them, create the
// application, then download or analyse, as the later steps need files of the earlier ones.
// MaxStateIndex and allocation_size in the window carry results from one writer to the next.
bool folder_given(BuilderWindow &w, BuilderPorts &ports) {
  if (!bld_trim(w.TextFolderName).empty()) return true;
  bld_set_status(w, ports, kStatusNoApplication);
  return false;
}

// The commands that write files refuse an empty build directory, which would
// put them at the root of the file system.
bool build_directory_given(const BuilderWindow &w, BuilderPorts &ports) {
  if (!bld_trim(w.TextBuildDirectory).empty()) return true;
  ports.message(MessageIcon::Critical, kMsgNoBuildDirectory);
  return false;
}

void make_build_directory(const BuilderWindow &w) {
  const std::string dir = bld_trim(w.TextBuildDirectory);
  if (!dir.empty()) host_mkdir(dir.c_str());  // an existing directory or a failure is ignored
}

// A group that must hold files before the Dovel scripts are written.
struct RequiredGroup {
  int index;
  const char *message;
};

// Checked in this order, and the first empty group ends the command before anything is written.
// Requiring state 0 also gives create_dovel_scripts a state to build.
constexpr RequiredGroup kRequiredGroups[] = {
    {2, kMsgNeedParameter},
    {3, kMsgNeedHeader},
    {4, kMsgNeedBackground},
    {kStateZeroIndex, kMsgNeedState},
};

// The state number of a file name "state<n>" or "state<n>.<anything>" (letter
// case aside, n without leading zeros), or -1.
long state_file_number(const std::string &name) {
  if (name.size() < 6 || bld_lower(name.substr(0, 5)) != "state") return -1;
  size_t i = 5;
  long n = 0;
  size_t digits = 0;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9') {
    if (digits > 0 && n == 0) return -1;  // a leading zero
    n = n * 10 + (name[i] - '0');
    // Stops long before n could overflow. For state12.asm the loop gives 1, then 12, and ends at
    // the dot; state2old.asm is turned down by the test after the loop.
    if (n > 100000) return -1;
    ++i;
    ++digits;
  }
  if (digits == 0 || (i < name.size() && name[i] != '.')) return -1;
  return n;
}

// Deletes the files of every state from 0 to STATES whose group holds no file.
void delete_empty_state_files(const BuilderWindow &w) {
  const std::string dir = bld_trim(w.TextBuildDirectory);
  std::vector<std::string> names;
  if (!host_list_dir(dir.c_str(), names)) return;
  for (const std::string &name : names) {
    long n = state_file_number(name);
    // Files of states above STATES stay. Within the range, state2.asm goes when state 2's group is
    // empty, as does any other state2.* file.
    if (n < 0 || n > w.settings.STATES) continue;
    if (bld_tree_file_count(w.tree, kStateZeroIndex + int(n)) > 0) continue;
    host_remove(bld_join(dir, name).c_str());  // a file that cannot be deleted is ignored
  }
}

bool failed(BuilderPorts &ports, const std::string &message) {
  ports.message(MessageIcon::Critical, message);
  return false;
}

bool create_dovel_scripts(BuilderWindow &w, BuilderPorts &ports) {
  for (const RequiredGroup &g : kRequiredGroups) {
    if (bld_tree_file_count(w.tree, g.index) == 0) {
      ports.message(MessageIcon::None, g.message);
      return false;
    }
  }
  std::string message;
  // The || stops at the first writer that fails, so message is that writer's own. Files written
  // before it stay.
  if (!FileCreate_COMMANDSCRIPT(w, message) || !FileCreate_APP(w, message) ||
      !FileCreate_PARAM_ASM(w, message) || !FileCreate_COMMON_ASM(w, message))
    return failed(ports, message);
  for (int n = 0; n <= w.settings.STATES; ++n) {
    if (bld_tree_file_count(w.tree, kStateZeroIndex + n) == 0) continue;
    if (!FileCreate_STATE_ASM(w, kStateZeroIndex + n, message)) return failed(ports, message);
    // Ends as the highest state with files: with files in 0, 1 and 3 it is 3. State 0 was checked
    // above, so the first pass overwrites the value of an earlier run. build.bat needs the final
    // value and is written after the loop.
    w.MaxStateIndex = int16_t(n);
  }
  delete_empty_state_files(w);
  if (!FileCreate_BUILD_BAT(w, w.MaxStateIndex, message) ||
      !FileCreate_SaveSystemSettings(w, message))
    return failed(ports, message);
  return true;
}

// Groups are not checked here, so FileCreate_SECTION_ASM is called even for a task without files.
// The task file is left to bld_create_application.
bool create_periodic_scripts(BuilderWindow &w, BuilderPorts &ports) {
  struct Section {
    int nodeindex;
    const char *section;
  };
  static constexpr Section kSections[] = {{0, "second"}, {2, "minute"}, {3, "hour"}, {4, "daily"}};
  std::string message;
  if (!FileCreate_COMMANDSCRIPT(w, message)) return failed(ports, message);
  for (const Section &s : kSections)
    if (!FileCreate_SECTION_ASM(w, s.nodeindex, s.section, message)) return failed(ports, message);
  if (!FileCreate_BUILD_BAT(w, w.MaxStateIndex, message) ||
      !FileCreate_SaveSystemSettings(w, message))
    return failed(ports, message);
  return true;
}

// argv[0] names the program in the message, so argv must not be empty. True tells that the start
// worked, not how the program ends.
bool start_program(BuilderPorts &ports, const std::vector<std::string> &argv,
                   const std::string &output) {
  std::string error;
  if (ports.start(argv, output, error)) return true;
  ports.message(MessageIcon::Critical,
                std::string(kMsgCannotStart) + argv[0] + " (" + error + ").");
  return false;
}

}  // namespace

std::vector<std::string> bld_build_command(const BuilderWindow &w, const std::string &terminal) {
  std::vector<std::string> argv;
  if (!terminal.empty()) {
    argv.push_back(terminal);
    argv.push_back("-e");
  }
  // No separator is added, so program_dir must bring its own at the end. /C and the batch file's
  // path form a single argument.
  argv.push_back(w.program_dir + "kcmd");
  argv.push_back("/C" + bld_join(bld_trim(w.TextBuildDirectory), "build.bat"));
  return argv;
}

std::vector<std::string> bld_downloader_command(const BuilderWindow &w) {
  const bool dovel = w.kind == BuilderKind::Dovel;
  return {bld_trim(w.settings.BIN) + (dovel ? "/bin/DovelDL" : "/bin/Horlo"), bld_app_path(w)};
}

void bld_create_build_scripts(BuilderWindow &w, BuilderPorts &ports) {
  if (!folder_given(w, ports) || !build_directory_given(w, ports)) return;
  make_build_directory(w);
  const bool dovel = w.kind == BuilderKind::Dovel;
  if (!(dovel ? create_dovel_scripts(w, ports) : create_periodic_scripts(w, ports))) return;
  bld_set_status(w, ports, kStatusScriptsGenerated);
  ports.message(MessageIcon::Information, dovel ? kMsgDovelScriptsDone : kMsgPeriodicScriptsDone);
}

void bld_run_build_scripts(BuilderWindow &w, BuilderPorts &ports) {
  if (!folder_given(w, ports)) return;
  const std::string batch = bld_join(bld_trim(w.TextBuildDirectory), "build.bat");
  {
    // The file is opened just to see that it is there; the inner block drops the handle before the
    // interpreter starts.
    HostFile f(host_fopen(batch.c_str(), "rb"));
    if (!f) {
      ports.message(MessageIcon::Critical, kMsgNoBuildScripts);
      return;
    }
  }
  // Without a terminal the output has no window to appear in, so build.log is named for it; with
  // one, the name stays empty.
  const std::string log = ports.terminal.empty()
                              ? bld_join(bld_trim(w.TextBuildDirectory), "build.log")
                              : std::string();
  if (!start_program(ports, bld_build_command(w, ports.terminal), log)) return;
  bld_set_status(w, ports, kStatusExecuting);
  ports.message(MessageIcon::Exclamation, kMsgAssembling);
}

void bld_create_application(BuilderWindow &w, BuilderPorts &ports) {
  if (!folder_given(w, ports)) return;
  const bool dovel = w.kind == BuilderKind::Dovel;
  const char *unable = dovel ? kStatusDovelUnable : kStatusPeriodicUnable;
  if (!build_directory_given(w, ports)) {
    bld_set_status(w, ports, unable);
    return;
  }
  if (dovel) {
    // Packing ends at the first empty state, so later states would be left out: files in 0 and 2
    // give gap 1, and the message names State 1.
    int gap = bld_state_gap(w);
    if (gap >= 0) {
      ports.message(MessageIcon::Critical, "State " + std::to_string(gap) + kMsgStateGap);
      bld_set_status(w, ports, unable);
      return;
    }
  }
  if (!CheckAllSRE(w, ports)) {
    bld_set_status(w, ports, unable);
    return;
  }
  std::string message;
  // CreateFile_CodeFile must run before CreateFile_ParameterFile, which writes the allocation_size
  // that the first one stores in w. The Dovel application file is not written here, as it belongs
  // to bld_create_build_scripts.
  bool ok = dovel ? CreateFile_CodeFile(w, message) && CreateFile_ParameterFile(w, message) &&
                        CreateFile_DescriptionFile(w, message)
                  : FileCreate_APP(w, message) && CreateFile_CodeFile(w, message) &&
                        CreateFile_DescriptionFile(w, message);
  if (!ok) {
    ports.message(MessageIcon::Critical, message);
    bld_set_status(w, ports, unable);
    return;
  }
  bld_set_status(w, ports, dovel ? kStatusDovelGenerated : kStatusPeriodicGenerated);
  ports.message(MessageIcon::Information, dovel ? kMsgDovelFilesDone : kMsgPeriodicFilesDone);
}

void bld_start_downloader(BuilderWindow &w, BuilderPorts &ports) {
  if (!folder_given(w, ports)) return;
  // The result can be dropped: start_program has already shown the message on failure.
  start_program(ports, bld_downloader_command(w), std::string());
}

void bld_analyze(BuilderWindow &w, BuilderPorts &ports) {
  if (!folder_given(w, ports)) return;
  const std::string path = bld_analysis_path(w);
  std::vector<uint8_t> image;
  {
    HostFile f(host_fopen(path.c_str(), "rb"));
    if (!f) {
      ports.message(MessageIcon::Critical, path + kMsgNotFound);
      return;
    }
    // Eight full blocks make 32768 bytes, still under the loop's bound of 32770, so a ninth is
    // read and image holds at most 36864 bytes. bld_analyze_image ignores what lies behind the
    // length in the head.
    uint8_t buf[4096];
    size_t n;
    // The analysis reads at most the head and 32765 bytes; a larger file is
    // read only that far.
    while (image.size() < 4 + size_t(kMostAnalysedLength) + 1 &&
           (n = std::fread(buf, 1, sizeof buf, f.get())) > 0)
      image.insert(image.end(), buf, buf + n);
  }
  AnalysisReport report;
  if (!bld_analyze_image(w.kind, image, report)) {
    ports.message(MessageIcon::Critical, path + kMsgBadCodeImage);
    return;
  }
  // bld_analyze_image sees only bytes and does not set file_name, so the name is filled in here.
  report.file_name = path.substr(host_base_offset(path));
  if (ports.show_analysis) ports.show_analysis(report);
  bld_set_status(w, ports, kStatusReady);
}

void bld_file_save(BuilderWindow &w, BuilderPorts &ports) {
  if (!folder_given(w, ports) || !build_directory_given(w, ports)) return;
  make_build_directory(w);
  std::string message;
  if (!FileCreate_SaveSystemSettings(w, message)) ports.message(MessageIcon::Critical, message);
}

bool bld_file_open(BuilderWindow &w, BuilderPorts &ports, const std::string &filename) {
  std::string message;
  if (FileCreate_RestoreSystemSettings(w, filename, message)) return true;
  ports.message(MessageIcon::Critical, message);
  return false;
}
