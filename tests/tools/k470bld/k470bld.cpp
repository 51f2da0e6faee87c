// k470bld: runs the builders' command procedures on a window model from the
// command line and prints what the window would show: status texts, message
// boxes, the programs it would start and the analysis window's contents.
//
//   k470bld --program-dir DIR [--periodic] [--terminal PROG] [--start-fails] STEP...
//
// DIR stands for the builder's program directory (builder.ini lies there).
// Steps run in order: open FILE, new, set FIELD=VALUE (TextFolderName runs the
// folder name change), check FIELD=N, add INDEX PATH, remove INDEX POSITION,
// create-scripts, run, create, download, analyze, save, show.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bld_analysis.h"
#include "bld_commands.h"
#include "bld_messages.h"
#include "bld_text.h"
#include "bld_window.h"

namespace {

// Ties a field's command line name to the window member holding it, so that set and show work from
// the same table and a new row serves both.
struct TextField {
  const char *name;
  std::string BuilderWindow::*text;
};

// The order of the rows is the order in which show prints the fields, so moving a row changes the
// output that tests compare.
const TextField kTextFields[] = {
    {"TextFolderName", &BuilderWindow::TextFolderName},
    {"TextHeaderDirectory", &BuilderWindow::TextHeaderDirectory},
    {"TextSourceDirectory", &BuilderWindow::TextSourceDirectory},
    {"TextBuildDirectory", &BuilderWindow::TextBuildDirectory},
    {"TextIncludeDirectory", &BuilderWindow::TextIncludeDirectory},
    {"TextAssemblerDirectory", &BuilderWindow::TextAssemblerDirectory},
    {"TextApplicationName", &BuilderWindow::TextApplicationName},
    {"TextDescription", &BuilderWindow::TextDescription},
    {"TextBannerLine1", &BuilderWindow::TextBannerLine1},
    {"TextBannerLine2", &BuilderWindow::TextBannerLine2},
    {"TextVersionRequired", &BuilderWindow::TextVersionRequired},
    {"TextPCInterface", &BuilderWindow::TextPCInterface},
};

struct CheckField {
  const char *name;
  int BuilderWindow::*check;
};

const CheckField kCheckFields[] = {
    {"CheckPasswordSupport", &BuilderWindow::CheckPasswordSupport},
    {"CheckDatabaseSupport", &BuilderWindow::CheckDatabaseSupport},
    {"CheckMinute", &BuilderWindow::CheckMinute},
    {"CheckHour", &BuilderWindow::CheckHour},
    {"CheckDaily", &BuilderWindow::CheckDaily},
};

const char *icon_name(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::None:
      return "none";
    case MessageIcon::Information:
      return "information";
    case MessageIcon::Exclamation:
      return "exclamation";
    case MessageIcon::Critical:
      return "critical";
  }
  // Reached only for a value outside the enumerators handled above.
  return "?";
}

// Prints the lines in a fixed order. The control byte belongs to the periodic kind alone, and the
// common section and overlay usage to the Dovel kind alone; the remaining lines appear for both.
void show_report(const AnalysisReport &r) {
  std::printf("ANALYSIS %s\n", r.kind == BuilderKind::Dovel ? "Dovel Memory Usage Analysis"
                                                            : "Periodic Task Script Builder");
  std::printf("  Code File: %s\n", r.file_name.c_str());
  if (r.kind == BuilderKind::PeriodicTask)
    std::printf("  Periodic Task Control Byte: %s\n", r.control_byte.c_str());
  std::printf("  EEPROM Memory Usage: %s\n", r.allocation_size.c_str());
  std::printf("  Code Size: %s\n", r.code_size.c_str());
  if (r.kind == BuilderKind::Dovel)
    std::printf("  Common Section Usage: %s\n", r.common_usage.c_str());
  std::printf("  Maximum State Usage: %s\n", r.max_state_usage.c_str());
  if (r.kind == BuilderKind::Dovel)
    std::printf("  Maximum Overlay Usage: %s\n", r.overlay_usage.c_str());
  std::printf("  Overlay Size: %s\n", r.overlay_size.c_str());
  std::printf("  ERROR: %s\n", r.error ? "shown" : "hidden");
  for (const auto &row : r.rows)
    std::printf("  ROW %s |%s\n", row.first.c_str(), row.second.c_str());
}

void show_window(const BuilderWindow &w) {
  for (const TextField &f : kTextFields) std::printf("%s=%s\n", f.name, (w.*f.text).c_str());
  for (const CheckField &f : kCheckFields) std::printf("%s=%d\n", f.name, w.*f.check);
  std::printf("STATES=%d\n", w.settings.STATES);
  std::printf("NODE 1 Application\n");
  // Groups are numbered upwards from kFirstGroupIndex in tree order. A group without files still
  // takes a number and prints its NODE line.
  int index = kFirstGroupIndex;
  for (const SourceGroup &g : w.tree.groups) {
    std::printf("NODE %d %s%s\n", index++, g.text.c_str(), g.checked ? " [checked]" : "");
    for (const std::string &file : g.files) std::printf("  FILE %s\n", file.c_str());
  }
}

// Returns the exit status, so that main can print the text and leave in one statement.
int usage() {
  std::fprintf(
      stderr,
      "usage: k470bld --program-dir DIR [--periodic] [--terminal PROG] [--start-fails] STEP...\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  std::string program_dir;
  BuilderKind kind = BuilderKind::Dovel;
  bool start_fails = false;
  BuilderPorts ports;
  int i = 1;
  // Options end at the first argument without a leading "--", and i then stands on the first step.
  // A value option that comes last fails its i + 1 test, falls through to the final else and gives
  // the usage text.
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    std::string opt = argv[i];
    if (opt == "--program-dir" && i + 1 < argc)
      program_dir = argv[++i];
    else if (opt == "--periodic")
      kind = BuilderKind::PeriodicTask;
    else if (opt == "--terminal" && i + 1 < argc)
      ports.terminal = argv[++i];
    else if (opt == "--start-fails")
      start_fails = true;
    else
      return usage();
  }
  if (program_dir.empty()) return usage();
  // File names can then be appended directly: "kit" becomes "kit/", and "kit/" stays as it is. The
  // check for an empty name must come first, since back() needs at least one character.
  if (program_dir.back() != '/') program_dir += '/';

  const char *title = bld_program_title(kind);
  ports.message = [title](MessageIcon icon, const std::string &text) {
    std::printf("MSGBOX %s [%s]: %s\n", icon_name(icon), title, text.c_str());
  };
  ports.status = [](const std::string &text) { std::printf("STATUS: %s\n", text.c_str()); };
  // Starts nothing: it prints the words of the command, and the output file after ">" if there is
  // one. With --start-fails it also fills in the error text and returns false, which lets a test
  // reach the failure path without a broken program.
  ports.start = [start_fails](const std::vector<std::string> &args, const std::string &output,
                              std::string &error) {
    std::printf("START:");
    for (const std::string &a : args) std::printf(" %s", a.c_str());
    if (!output.empty()) std::printf(" > %s", output.c_str());
    std::printf("\n");
    if (start_fails) error = "No such file or directory";
    return !start_fails;
  };
  ports.show_analysis = show_report;

  // One window lives through all the steps, so each step sees what the earlier ones changed. A
  // failed load is reported as a message box, and the steps still run.
  BuilderWindow w;
  std::string error;
  if (!bld_window_load(w, kind, program_dir, error))
    std::printf("MSGBOX critical [%s]: %s%s\n", title, kMsgSettingsUnwritable, error.c_str());

  for (; i < argc; ++i) {
    std::string step = argv[i];
    // Takes the next argument and moves the loop's own i past it, so the loop goes on with the
    // step after the operand. If there is none the program ends with status 2, but the steps
    // before it have already taken effect.
    auto operand = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "k470bld: %s needs an operand\n", step.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (step == "open") {
      bld_file_open(w, ports, operand());
    } else if (step == "new") {
      bld_file_new(w);
    } else if (step == "set" || step == "check") {
      std::string arg = operand();
      // The first '=' splits the argument, so "TextDescription=a=b" sets the text "a=b". Without
      // any '=' the whole argument is the name and the value is empty.
      size_t eq = arg.find('=');
      std::string name = arg.substr(0, eq),
                  value = eq == std::string::npos ? "" : arg.substr(eq + 1);
      bool found = false;
      for (const TextField &f : kTextFields)
        if (step == "set" && name == f.name) {
          w.*f.text = value;
          // The change handler runs after the new text is stored, because it is given only the
          // window and has to find the name there. Other text fields are just assigned.
          if (f.text == &BuilderWindow::TextFolderName) bld_folder_name_change(w);
          found = true;
        }
      for (const CheckField &f : kCheckFields)
        if (step == "check" && name == f.name) {
          // An empty value or exactly "0" clears the box and anything else sets it to 1, so
          // "CheckHour=2" stores 1 and so does "CheckHour=00".
          w.*f.check = value != "0" && !value.empty() ? 1 : 0;
          found = true;
        }
      // A name counts only in the table of its own step, so "set CheckHour=1" ends here although
      // the field exists.
      if (!found) {
        std::fprintf(stderr, "k470bld: no field %s\n", name.c_str());
        return 2;
      }
    } else if (step == "add") {
      // The index is read in a statement of its own: C++ does not fix the order in which the
      // arguments of a call are evaluated, and two operand() calls there could swap index and
      // path.
      int index = std::atoi(operand().c_str());
      bld_tree_add_file(w.tree, index, operand());
    } else if (step == "remove") {
      // As with add, the first operand has to be taken before the call that reads the second.
      int index = std::atoi(operand().c_str());
      bld_tree_remove_file(w.tree, index, size_t(std::atoi(operand().c_str())));
    } else if (step == "create-scripts") {
      bld_create_build_scripts(w, ports);
    } else if (step == "run") {
      bld_run_build_scripts(w, ports);
    } else if (step == "create") {
      bld_create_application(w, ports);
    } else if (step == "download") {
      bld_start_downloader(w, ports);
    } else if (step == "analyze") {
      bld_analyze(w, ports);
    } else if (step == "save") {
      bld_file_save(w, ports);
    } else if (step == "show") {
      show_window(w);
    } else {
      std::fprintf(stderr, "k470bld: unknown step %s\n", step.c_str());
      return 2;
    }
  }
  // The status is 0 once every step was recognised and had its operands. What a step itself
  // reported shows only in the printed lines.
  return 0;
}
