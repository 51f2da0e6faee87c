// drev main procedure: options, start-up order, messages and exit.
#include "drev_main.h"

#include "drev_exec.h"
#include "drev_macro.h"
#include "drev_msg.h"
#include "drev_read.h"
#include "drev_update.h"
#include "host.h"
#include "qvr_argfile.h"
#include "qvr_startup.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

// The handler writes this and ordinary code reads it, so it has the one type that the C and C++
// standards allow a handler to set: volatile sig_atomic_t.
volatile sig_atomic_t g_make_interrupted = 0;

namespace {

MakeOptions g_options;
MakeRun g_run;

// Only notes the signal. Deleting the current target, printing and freeing tables are not allowed
// inside a signal handler, so they wait until make_check_interrupt or exit_cleanup sees the flag.
void on_interrupt(int) { g_make_interrupted = 1; }

// What an option letter does.
enum class OptionKind {
  Flag,           // sets a bit of the flag word
  AlwaysRebuild,  // -a
  EchoCount,      // -D
  TraceLevel,     // -d
  Makefile,       // -f file
  ChangeDir,      // -G dir
  NoRules,        // -r
  UndoKeepGoing,  // -S
  JustMade,       // -W target
  Ignored,        // -b, --
};

// flag is used only by rows of kind Flag; the other rows hold 0 there and act through their own
// case in parse_words.
struct OptionRow {
  char letter;
  OptionKind kind;
  unsigned flag;
  bool passed_on;  // the word goes into MAKEFLAGS when it ends with this letter
};

// Letters are case-sensitive: d traces time comparisons, D echoes makefile lines. A letter without
// a row ends the run with the usage text, so a new option needs a row here and, unless it is a
// plain Flag, a case in parse_words.
constexpr OptionRow kOptions[] = {
    {'a', OptionKind::AlwaysRebuild, 0, true},
    {'b', OptionKind::Ignored, 0, false},
    {'D', OptionKind::EchoCount, 0, true},
    {'d', OptionKind::TraceLevel, 0, false},
    {'e', OptionKind::Flag, kFlagEnvFirst, true},
    {'f', OptionKind::Makefile, 0, false},
    {'G', OptionKind::ChangeDir, 0, false},
    {'i', OptionKind::Flag, kFlagIgnore, true},
    {'k', OptionKind::Flag, kFlagKeepGoing, true},
    {'K', OptionKind::Flag, kFlagKeepTemp, true},
    {'n', OptionKind::Flag, kFlagDryRun, true},
    {'q', OptionKind::Flag, kFlagQuestion, true},
    {'r', OptionKind::NoRules, 0, true},
    {'S', OptionKind::UndoKeepGoing, 0, true},
    {'s', OptionKind::Flag, kFlagSilent, true},
    {'t', OptionKind::Flag, kFlagTouch, true},
    {'W', OptionKind::JustMade, 0, false},
    {'w', OptionKind::Flag, kFlagJoinErr, false},
    {'x', OptionKind::Flag, kFlagNameFailed, false},
    {'-', OptionKind::Ignored, 0, false},
};

// Takes the stream as a parameter because it serves both usage_exit and, as a callback,
// qvr_startup.
void usage(FILE *out) {
  std::fprintf(out, "Usage:\n\t%s [option...] [target...] [mac=def ...]\n", kDrevName);
  std::fprintf(out, "\t%s -V\n", kDrevName);
  std::fprintf(out, "\t%s -?\n", kDrevName);
  static constexpr const char *kLines[] = {
      "\nSummary of options:\n",
      "\t-?\tShow invocation syntax.\n",
      "\t-D\tPrint makefile lines while being read. ``-DD'' produces more\n",
      "\t\tdetails.\n",
      "\t-G dirname\n",
      "\t\tChange to specified directory before reading a makefile.\n",
      "\t-K\tDon't remove temporary files.\n",
      "\t-S\tUndo the effect of ``-k''.\n",
      "\t-V\tDisplay version header only.\n",
      "\t-W target\n",
      "\t\tTreat target as if it has just been reconstructed.\n",
      "\t-a\tAlways rebuild target without checking if it is out of date.\n",
      "\t-d\tDisplay all time comparisons which indicate a target is out of\n",
      "\t\tdate. ``-dd'' produces more details.\n",
      "\t-e\tEnvironment variables override macro definitions.\n",
      "\t-err file\n",
      "\t\tRedirect all (error) output to specified file.\n",
      "\t-f file\tUse file instead of ``makefile''. ``makefile''. ``-'' denotes\n",
      "\t\tstandard input.\n",
      "\t-i\tIgnore error codes returned by commands.\n",
      "\t-k\tOn error, abandon the work for the current target only.\n",
      "\t-m file\tName of invocation file, '-' means stdin.\n",
      "\t-n\tPerform a dry run.\n",
      "\t-q\tQuestion mode, don't build but set the exit status indicating\n",
      "\t\twhether or not the target is up to date.\n",
  };
  for (const char *line : kLines) std::fputs(line, out);
  // Printed apart from kLines because it needs the program name filled in; the table's lines go
  // through fputs, which expands nothing.
  std::fprintf(out, "\t-r\tDo not read in the ``%s.mk'' file.\n", kDrevName);
  std::fputs("\t-s\tSilent mode. Do not print commands before execution.\n", out);
  std::fputs("\t-t\tTouch the target files instead of reconstructing them.\n", out);
  std::fputs("\t-w\tRedirect warnings and errors to standard output.\n", out);
}

[[noreturn]] void usage_exit() {
  usage(make_out());
  exit_cleanup(1);
}

// Changes only the ASCII letters A to Z, whatever the locale: "Prog.O" becomes "prog.o". Goals and
// -W targets pass through here, while definitions and file names keep their case.
std::string lowered(std::string_view s) {
  std::string r(s);
  for (char &c : r)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return r;
}

// Parses option words, definitions and goals; the words passed on are
// appended to passed.
void parse_words(const std::vector<std::string> &words, size_t from, std::string &passed,
                 bool &undo_keep_going) {
  // An option that takes a value advances i itself, so the value word is not parsed again as a
  // goal or an option.
  for (size_t i = from; i < words.size(); ++i) {
    const std::string &w = words[i];
    if (w.empty()) continue;
    if (w[0] != '-') {
      // One '=' anywhere makes the word a definition, so a goal whose name holds '=' cannot be
      // given.
      if (w.find('=') != std::string::npos)
        g_run.definitions.push_back(w);
      else
        g_run.goals.push_back(lowered(w));
      continue;
    }
    // Set again by each letter, so the last one decides for the whole word: "-dk" is passed on
    // with its d, "-kd" is not passed on at all.
    bool last_passed = false;
    for (size_t k = 1; k < w.size(); ++k) {
      const char c = w[k];
      // Tested before the table, since e and r are options too. The match must reach the end of
      // the word: "-err" takes a file name, "-er" means -e and then -r.
      if (c == 'e' && w.compare(k, std::string::npos, "err") == 0) {
        if (i + 1 >= words.size()) usage_exit();
        g_options.error_file = words[++i];
        last_passed = false;
        break;
      }
      const OptionRow *row = nullptr;
      for (const OptionRow &r : kOptions)
        if (r.letter == c) row = &r;
      if (!row) usage_exit();
      std::string value;
      if (row->kind == OptionKind::Makefile || row->kind == OptionKind::ChangeDir ||
          row->kind == OptionKind::JustMade) {
        // The value is the next word, not the rest of this one: in "-fk name" the file is "name"
        // and k is read as a further option. A missing next word ends the run with the usage text.
        if (i + 1 >= words.size()) usage_exit();
        value = words[++i];
      }
      switch (row->kind) {
        case OptionKind::Flag:
          g_options.flags |= row->flag;
          break;
        case OptionKind::AlwaysRebuild:
          g_options.always_rebuild = true;
          break;
        case OptionKind::EchoCount:
          ++g_run.define_echo_count;
          break;
        case OptionKind::TraceLevel:
          ++g_options.trace_level;
          break;
        case OptionKind::Makefile:
          g_run.makefiles.push_back(value);
          break;
        case OptionKind::ChangeDir:
          g_options.change_dir = value;
          break;
        case OptionKind::NoRules:
          g_run.read_rules = false;
          break;
        case OptionKind::UndoKeepGoing:
          // Only noted here; make_main clears the bit after both parses, so -S wins over -k
          // wherever the two stand, MAKEFLAGS included.
          undo_keep_going = true;
          break;
        case OptionKind::JustMade:
          // Uses the start time, so make_main must set g_run.start_time before it parses any
          // words.
          find_file(lowered(value), true)->time = g_run.start_time;
          break;
        case OptionKind::Ignored:
          break;
      }
      last_passed = row->passed_on;
    }
    if (last_passed) passed += w + " ";
  }
}

// Reads the default rules file from the first place where it opens.
void read_rules_file() {
  // The order is the search order: the current directory, then HOME, then ../etc relative to the
  // program. The first file that opens ends the search.
  std::vector<std::string> places{kDrevRulesFile};
  const char *home = host_getenv("HOME");
  if (home && *home) {
    std::string h = home;
    // Adds a slash only if HOME does not already end in a separator: "/home/u" gives
    // "/home/u/drev.mk", and "/" gives "/drev.mk".
    if (!std::strchr(":/\\", h.back())) h += '/';
    places.push_back(h + kDrevRulesFile);
  }
  std::string sub = std::string("../etc/") + kDrevRulesFile;
  if (char *beside = qvr_program_dir(nullptr, nullptr, sub.c_str())) {
    places.emplace_back(beside);
    std::free(beside);
  }
  for (const std::string &p : places) {
    // On POSIX systems fopen can open a directory for reading, and that would end the search with
    // nothing readable.
    if (host_is_dir(p.c_str())) continue;
    HostFile f(host_fopen(p.c_str(), "r"));
    if (f) {
      read_makefile(f.get(), p);
      return;
    }
  }
  // Missing rules give a warning and the run goes on. The buffer holds the text with room to
  // spare; snprintf would cut a longer one.
  char text[64];
  std::snprintf(text, sizeof text, kMsgCannotFindRules, kDrevName);
  make_warning(text);
}

// Reads the -f makefiles, else "makefile" or "Makefile".
void read_makefiles() {
  for (const std::string &name : g_run.makefiles) {
    if (name == "-") {
      // Reads from a duplicate, so closing the stream does not close descriptor 0 itself.
      int fd = ::dup(0);
      FILE *in = fd >= 0 ? ::fdopen(fd, "r") : nullptr;
      if (!in) make_error(1, kMsgCannotOpenStdin);
      HostFile owned(in);
      read_makefile(in, kMsgStandardInput);
      continue;
    }
    HostFile f(host_is_dir(name.c_str()) ? nullptr : host_fopen(name.c_str(), "r"));
    if (!f) make_error(1, kMsgCannotOpen + name);
    read_makefile(f.get(), name);
  }
  // With at least one -f the default names are not tried.
  if (!g_run.makefiles.empty()) return;
  for (const char *name : {"makefile", "Makefile"}) {
    HostFile f(host_is_dir(name) ? nullptr : host_fopen(name, "r"));
    if (f) {
      read_makefile(f.get(), name);
      return;
    }
  }
  // Without a makefile the run can still go on if goals were named, since the rules file may tell
  // how to make them.
  if (g_run.goals.empty()) make_error(1, kMsgNoMakefile);
}

// An unset stream and standard output both count as no error file; messages then go to standard
// error.
bool error_file_open() { return g_options.out && g_options.out != stdout; }

}  // namespace

MakeOptions &make_options() { return g_options; }
MakeRun &make_run() { return g_run; }

bool make_flag(unsigned flag) { return (g_options.flags & flag) != 0; }

FILE *make_out() { return g_options.out ? g_options.out : stdout; }

// Returns to the caller only when status is 0. It is not declared noreturn, so the compiler
// assumes that code after a call can be reached.
void make_error(int status, const std::string &text) {
  FILE *f = error_file_open() ? g_options.out : stderr;
  std::fflush(stdout);
  if (g_run.line_number == -1)
    std::fprintf(f, kFormatError, kDrevName, text.c_str());
  else
    std::fprintf(f, kFormatErrorAtLine, kDrevName, g_run.makefile_name.c_str(), g_run.line_number,
                 text.c_str());
  std::fflush(f);
  if (status != 0) exit_cleanup(status);
}

void make_warning(const std::string &text) {
  FILE *f = error_file_open() ? g_options.out : stderr;
  std::fflush(stdout);
  std::fprintf(f, kFormatWarning, text.c_str());
  std::fflush(f);
}

void exit_cleanup(int status) {
  if (g_make_interrupted) {
    std::fflush(stdout);
    std::fprintf(stderr, kMsgInterrupt, kDrevName);
  }
  // Must come before the tables are released, because it looks up the .PRECIOUS dependencies in
  // them.
  remove_current_target();
  make_tables_release();
  macro_list_release();
  if (error_file_open()) {
    std::fclose(g_options.out);
    g_options.out = stdout;
  }
  std::fflush(nullptr);
  // Removes the temporary files still registered (none under -K) and ends.
  host_interrupt_exit(nullptr, status & 0xff);
}

void remove_current_target() {
  if (!g_run.current_target_set) return;
  const std::string name = g_run.current_target;
  // Cleared before any other work, so a second call for the same target returns at once.
  g_run.current_target_set = false;
  g_run.current_target.clear();
  if (const std::vector<FileStamp *> *precious = special_dependencies(".PRECIOUS"))
    for (const FileStamp *p : *precious)
      if (p->name == name) return;
  // The .PRECIOUS comparison uses the name as recorded; the file system needs it without quoting.
  std::string plain = make_unquote(name);
  if (host_remove(plain.c_str()) == 0) {
    std::fflush(stdout);
    std::fprintf(stderr, kMsgRemoved, kDrevName, name.c_str());
  } else if (errno != ENOENT) {
    // Reached only if the file exists but could not be deleted. A target that was never created is
    // passed over in silence.
    std::fflush(stdout);
    std::fprintf(stderr, kMsgNotRemoved, kDrevName, name.c_str());
  }
}

void make_check_interrupt() {
  if (g_make_interrupted) exit_cleanup(1);
}

int make_main(std::vector<std::string> words) {
  const bool first_level = g_run.depth == 0;
  // Start a run.
  // The interrupt is caught always, the break signal unless it is ignored.
  host_signal(SIGINT, on_interrupt);
  // Installing SIG_IGN first is how the old setting is learned. If the signal was already ignored
  // it stays so; otherwise the handler replaces it.
  void (*previous)(int) = host_signal(SIGTERM, SIG_IGN);
  if (previous != SIG_IGN && previous != SIG_ERR) host_signal(SIGTERM, on_interrupt);
  g_run.line_number = -1;
  g_options.trace_level = 0;
  // The other flag bits and always_rebuild are not reset here, so a recursive run starts with
  // whatever they hold at the call.
  g_options.flags &= ~kFlagJoinErr;
  g_options.change_dir.clear();
  g_options.error_file.clear();
  g_run.define_echo_count = 0;
  g_run.goals.clear();
  g_run.makefiles.clear();
  g_run.definitions.clear();
  g_run.read_rules = true;
  if (!g_options.out) g_options.out = stdout;
  if (host_setenv("COPYRIGHT", "QUORVAN") != 0) make_error(1, kMsgNoEnvSpace);

  // MAKEFLAGS first, then the command line.
  g_run.start_time = std::time(nullptr);
  bool undo_keep_going = false;
  MacroDef *flags_macro = macro_lookup("MAKEFLAGS", 0);
  if (flags_macro->has_value) {
    // These words are already in MAKEFLAGS; collecting them in passed would append them to it a
    // second time.
    std::string discarded;
    parse_words(make_split_words(flags_macro->value), 0, discarded, undo_keep_going);
  }
  g_run.start_time = std::time(nullptr);
  std::string passed;
  try {
    parse_words(words, 1, passed, undo_keep_going);
  } catch (const std::bad_alloc &) {
    make_error(1, kMsgTooManyOptions);
  }
  if (undo_keep_going) g_options.flags &= ~kFlagKeepGoing;

  // MAKEFLAGS += the words passed on (taken as they are, not expanded).
  flags_macro = macro_lookup("MAKEFLAGS", 0);
  // With "-k" in MAKEFLAGS and "-n" on the command line the value becomes "-k -n ".
  set_macro("MAKEFLAGS", flags_macro->has_value ? flags_macro->value + " " + passed : passed, 0);

  char *above = qvr_program_dir(nullptr, nullptr, "../");
  if (!above) make_error(1, kMsgNoMemory);
  std::string proddir = above;
  std::free(above);
  // Drops the final character, so a path ending in "../" ends in "..".
  if (!proddir.empty()) proddir.pop_back();
  set_macro("PRODDIR", proddir, 0);

  // Priority 1 puts these above the priority 0 values, so assignments in the rules file and
  // makefiles do not replace them. The loop runs over a copy, which stays valid if the list
  // changes meanwhile.
  for (const std::string &d : std::vector<std::string>(g_run.definitions)) define_macro(d, 1);

  // The order matters: -q first turns on the dry run, which then turns off -t, so "-q -t" touches
  // nothing.
  if (make_flag(kFlagQuestion)) g_options.flags |= kFlagDryRun;
  if (make_flag(kFlagDryRun)) g_options.flags &= ~kFlagTouch;

  // Done before the error file, rules and makefiles are opened, so their relative names are
  // resolved in the new directory.
  if (!g_options.change_dir.empty()) {
    g_options.saved_dir = host_current_dir();
    if (g_options.saved_dir.empty()) make_error(1, kMsgCwdTooLong);
    if (host_chdir(g_options.change_dir.c_str()) != 0)
      make_error(1, kMsgCannotChdir + g_options.change_dir);
  }
  FILE *outer_out = g_options.out;
  bool opened_error_file = false;
  if (!g_options.error_file.empty()) {
    FILE *f = host_fopen(g_options.error_file.c_str(), "w");
    if (!f) make_error(1, kMsgCannotOpenErrorFile);
    g_options.out = f;
    opened_error_file = true;
    std::fputs(qvr_banner(), f);
  }
  if (make_flag(kFlagJoinErr)) {
    // Text still buffered must go out before descriptor 2 is pointed at standard output.
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(1, 2);
  }

  // Two steps around the rules file: with -DD its lines are echoed too, with a single -D only
  // those of the makefiles.
  if (g_run.define_echo_count >= 2) g_options.flags |= kFlagEchoLines;
  g_run.first_target.clear();
  if (g_run.read_rules) read_rules_file();
  if (g_run.define_echo_count >= 1) g_options.flags |= kFlagEchoLines;
  // Cleared again so that a target in the rules file does not stay as the first target of the run.
  g_run.first_target.clear();
  read_makefiles();

  MacroDef *make = macro_lookup("MAKE", 0);
  g_options.recursion_prefix = make->has_value && !make->value.empty() ? make->value : kDrevName;
  std::fflush(make_out());

  const int result = make_all();

  // Goes back while the error file is still open, so a failure here is reported in it.
  if (!g_options.change_dir.empty() && host_chdir(g_options.saved_dir.c_str()) != 0)
    make_error(1, kMsgCannotChdir + g_options.saved_dir);
  if (opened_error_file) {
    std::fclose(g_options.out);
    g_options.out = outer_out;
  }
  if (!first_level) return result;
  // Under -q the status says whether some target would be remade; a failure
  // that -k went past still fails the run.
  if (make_commands_failed()) exit_cleanup(1);
  exit_cleanup(make_flag(kFlagQuestion) && make_anything_remade() ? 1 : 0);
}

int drev_main(int argc, char **argv) {
  qvr_set_tool("E0R88 make utility", "1.0", "0");
  // Set before qvr_startup, which may change argc and argv; the words are copied only afterwards.
  qvr_argfile_set_option("-m");
  if (qvr_startup(&argc, &argv, usage)) exit_cleanup(1);
  qvr_program_dir(argv[0], kDrevName, nullptr);
  try {
    std::vector<std::string> words(argv, argv + argc);
    return make_main(std::move(words));
  } catch (const std::bad_alloc &) {
    make_error(1, kMsgNoRoom);
  }
  // Not reached: make_error with status 1 ends the process. It satisfies the compiler.
  return 1;
}
