// drev command execution.
#include "drev_exec.h"

#include "drev_macro.h"
#include "drev_msg.h"
#include "host.h"
#include "qvr_startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// The commands built into the Windows command interpreter: a command whose
// first word is one of them runs through a batch file.
constexpr const char *kShellBuiltins[] = {
    "break", "call",  "cd",    "chcp",   "chdir", "cls",    "copy", "ctty",   "date",
    "del",   "dir",   "echo",  "erase",  "exit",  "for",    "goto", "if",     "md",
    "mkdir", "path",  "pause", "prompt", "rd",    "rem",    "ren",  "rename", "rmdir",
    "set",   "shift", "time",  "type",   "ver",   "verify", "vol",
};
constexpr size_t kFirstWordMax = 31;
constexpr size_t kInterpreterValueMax = 1024;
// Expansions of an interpreter variable beyond this count are taken for a loop.
constexpr int kInterpreterRounds = 64;
constexpr int kMarkerMax = 31;
constexpr long kTempAttempts = 100000;
constexpr const char *kBatchTemplate = "cmdXXXXX.bat";
constexpr const char *kOutputTemplate = "cmdXXXXX.out";
constexpr const char *kBatchHead = "@echo off\n";
// IF ERRORLEVEL 1 holds for an exit code of 1 or more, so a failing line jumps to the label in
// kBatchTail and the lines after it are skipped.
constexpr const char *kBatchTest = "if ERRORLEVEL 1 goto handle_error\n";
constexpr const char *kBatchTail = "\n:handle_error\nexit\n";
constexpr const char *kInterpreterName = "kcmd";
constexpr size_t kCopyChunk = 1024;
// In-process recursive runs nest at most this deep, so a makefile that runs
// itself ends with an error instead of exhausting the stack.
constexpr int kRecursionMax = 32;

unsigned g_counter = 0;
// Set by run_commands and not cleared afterwards. make_recursive does not save or restore it, so a
// failure in a nested run still shows through make_commands_failed in the outer one.
bool g_failed_kept_going = false;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

void flush_outputs() {
  std::fflush(make_out());
  std::fflush(stdout);
  std::fflush(stderr);
}

// Removes a temporary file and forgets it for the interrupt clean-up.
void drop_temp(const std::string &name) {
  if (name.empty()) return;
  host_remove(name.c_str());
  host_cleanup_remove(name.c_str());
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    // A write may take just part of the text: the loop drops what was written and goes on with the
    // rest, retries after a signal, and treats a count of 0 as failure so that it cannot spin.
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(size_t(n));
  }
  return true;
}

// The command interpreter's host path, or empty.
std::string find_interpreter() {
  std::string value;
  // BATCOMSPEC is tried before COMSPEC. Once either gives a value, the search for that program is
  // the final answer: if it finds nothing, the interpreter beside drev is not tried.
  if (expand_interpreter_variable("BATCOMSPEC", value) ||
      expand_interpreter_variable("COMSPEC", value))
    return host_find_program(value);
  char *beside = qvr_program_dir(nullptr, nullptr, kInterpreterName);
  std::string path = beside ? beside : "";
  std::free(beside);
  struct stat st;
  if (!path.empty() && host_stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    return host_find(path);
  return host_path_search(kInterpreterName);
}

// Copies the captured output to the output stream; false when it cannot be read.
bool copy_captured(const std::string &name) {
  int fd = host_open_fd(name.c_str());
  if (fd < 0) return false;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  char buf[kCopyChunk];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    std::fwrite(buf, 1, size_t(n), make_out());
  }
  std::fflush(make_out());
  return true;
}

// Executes one command with its job; the status as run_command gives it.
int execute(const std::string &text) {
  ShellJob job;
  job.temp_dir = find_temp_dir();
  if (job.temp_dir.empty()) return -2;
  job.keep_batch = make_flag(kFlagKeepTemp);
  job.capture = make_out() != stdout;
  if (job.capture) {
    job.output_file = make_temp_file(job.temp_dir, kOutputTemplate, 'X', &job.output_fd);
    if (job.output_file.empty()) return -2;
    host_cleanup_add(job.output_file.c_str());
  }
  int status = run_command(job, text);
  if (job.capture) {
    ::close(job.output_fd);
    // Negative codes are kept for run_commands to tell apart. An exit status, even a failing one,
    // gives way to 127 when the captured output cannot be read.
    if (status >= 0 && !copy_captured(job.output_file)) status = 127;
    drop_temp(job.output_file);
  }
  // run_command leaves the batch file's name in the job even when a later step fails, so the file
  // is removed on those paths too.
  if (!job.batch_file.empty() && !job.keep_batch) drop_temp(job.batch_file);
  return status;
}

// Writes the inline text that follows the command at index; returns the
// file's name and moves index to the last line used up.
std::string write_inline_file(const std::vector<CommandDef *> &commands, size_t &index,
                              const std::string &tag, bool &to_stdout) {
  const unsigned flags = commands[index]->flags;
  // A dry run prints the inline text instead of writing a file. A silent dry run still writes the
  // file, and run_commands then removes it unless temporary files are kept.
  to_stdout = make_flag(kFlagDryRun) && !make_flag(kFlagSilent) && !(flags & kCommandSilent);
  std::string name;
  FILE *file;
  HostFile owned;
  if (to_stdout) {
    name = kInlineStdout;
    file = make_out();
    std::fprintf(file, "%s:\n", name.c_str());
  } else {
    const char *dir = host_getenv("TMPDIR");
    char *made = qvr_temp_name(dir ? dir : "", "mk", ".tmp");
    if (!made) make_error(1, kMsgNoTempFiles);
    name = made;
    std::free(made);
    if (!make_flag(kFlagKeepTemp)) host_cleanup_add(name.c_str());
    owned.reset(host_fopen(name.c_str(), "w"));
    if (!owned) make_error(1, kMsgCannotOpen + name);
    file = owned.get();
  }
  while (index + 1 < commands.size()) {
    // index is the caller's loop counter, so run_commands goes on after the closing tag. The tag
    // is compared with the start of the expanded line: with the tag EOF, a line EOF2 ends the text
    // as well.
    ++index;
    commands[index]->flags = flags;
    make_check_interrupt();
    std::string line = expand_macros(commands[index]->text, nullptr);
    if (line.compare(0, tag.size(), tag) == 0) break;
    std::fprintf(file, "%s\n", line.c_str());
  }
  // Buffered text may reach the file as late as the close, so its result is checked. release()
  // gives up ownership first, so that HostFile does not close the file a second time.
  if (owned && std::fclose(owned.release()) != 0) make_error(1, kMsgCannotOpen + name);
  return name;
}

void report_failure(const CommandDef &command, int status) {
  char buf[64];
  std::string text;
  if (make_flag(kFlagNameFailed)) {
    const std::string &written = command.text;
    const char *format = written.size() > 40 ? kFormatActionLong : kFormatActionNamed;
    int n = std::snprintf(nullptr, 0, format, written.c_str(), status);
    text.resize(size_t(n) + 1);
    std::snprintf(text.data(), text.size(), format, written.c_str(), status);
    text.pop_back();
  } else {
    std::snprintf(buf, sizeof buf, kFormatAction, status);
    text = buf;
  }
  make_error(0, text);
  remove_current_target();
}

}  // namespace

// Each command is expanded when its turn comes, takes in its inline text, is printed, and is then
// run in the process, skipped by a dry run, or executed. The current target stays set in the run
// state while a command executes and its failure is reported.
bool run_commands(const std::vector<CommandDef *> &commands, const std::string *target) {
  if (make_flag(kFlagQuestion) || commands.empty()) return false;
  MakeRun &run = make_run();
  for (size_t i = 0; i < commands.size(); ++i) {
    CommandDef *command = commands[i];
    std::string text = expand_macros(command->text, nullptr);

    std::string inline_name;
    bool inline_stdout = false;
    // A command such as "link @<<EOF /v" is cut at the marker: here is 6, the tag is EOF, and the
    // text becomes "link @" plus the file name. What follows the tag is dropped.
    size_t here = text.find("<<");
    if (here != std::string::npos) {
      size_t t = here + 2;
      while (t < text.size() && (text[t] == ' ' || text[t] == '\t')) ++t;
      size_t end = t;
      while (end < text.size() && text[end] != ' ' && text[end] != '\n') ++end;
      std::string tag = text.substr(t, end - t);
      if (tag.empty()) make_error(1, kMsgTagMissing);
      inline_name = write_inline_file(commands, i, tag, inline_stdout);
      text = text.substr(0, here) + inline_name;
    }
    const bool has_file = !inline_name.empty() && !inline_stdout;
    const bool keep = make_flag(kFlagKeepTemp);

    if (!make_flag(kFlagSilent) && (!(command->flags & kCommandSilent) || make_flag(kFlagDryRun))) {
      std::fprintf(make_out(), "%s\n", text.c_str());
      std::fflush(make_out());
    }
    const std::string &prefix = make_options().recursion_prefix;
    // Tested ahead of the dry run, so a recursive make is entered even then. make_recursive gives
    // back no status, so the failure handling below is passed over.
    if (!prefix.empty() && text.compare(0, prefix.size(), prefix) == 0) {
      make_recursive(text);
      if (has_file && !keep) drop_temp(inline_name);
      continue;
    }
    if (make_flag(kFlagDryRun)) {
      if (has_file && !keep) drop_temp(inline_name);
      continue;
    }
    run.current_target_set = target != nullptr;
    run.current_target = target ? *target : std::string();
    errno = 0;
    int status = execute(text);
    // Removing the inline file may change errno, so it is saved first for the message of status
    // -1. It was cleared before the call; if it is still 0, no cause was recorded and ENOENT is
    // reported.
    const int saved_errno = errno;
    if (has_file && !keep) drop_temp(inline_name);
    if (status != 0) {
      const bool ignored = make_flag(kFlagIgnore) || (command->flags & kCommandIgnore);
      if (status == -1)
        std::fprintf(stderr, "%s: %s\n", kDrevName,
                     std::strerror(saved_errno ? saved_errno : ENOENT));
      if (status == -2) {
        make_error(0, kMsgNoTempDir);
        remove_current_target();
      }
      if (!ignored) report_failure(*command, status);
      if (g_make_interrupted) exit_cleanup(1);
      if (make_flag(kFlagKeepGoing)) {
        if (!ignored) g_failed_kept_going = true;
        run.current_target_set = false;
        run.current_target.clear();
        return true;
      }
      if (!ignored) exit_cleanup(1);
    }
    run.current_target_set = false;
    run.current_target.clear();
  }
  return false;
}

bool make_commands_failed() { return g_failed_kept_going; }

void make_recursive(const std::string &text) {
  if (make_run().depth >= kRecursionMax) make_error(1, kMsgRecursionTooDeep);
  const MakeOptions saved_options = make_options();
  const MakeRun saved_run = make_run();
  const MakeTables saved_tables = make_tables();
  // The macro list is not copied. A nested run puts its entries in front of this head, and
  // set_macro shadows outer macros instead of changing them, so cutting the list back to the head
  // restores it.
  MacroDef *const saved_macros = macro_list_head();
  make_tables() = MakeTables();
  ++make_run().depth;
  make_main(make_split_words(text));
  // The nested run's tables are released before the saved ones are assigned over them. Restoring
  // the run state below also brings the depth back.
  make_tables_release();
  macro_list_restore(saved_macros);
  make_tables() = saved_tables;
  make_run() = saved_run;
  make_options() = saved_options;
}

int run_command(ShellJob &job, const std::string &text) {
  size_t first = 0;
  while (first < text.size() && is_space(text[first])) ++first;
  if (first == text.size()) return 0;
  std::vector<std::string> words;
  std::string program;
  if (needs_shell(text)) {
    program = find_interpreter();
    if (program.empty()) {
      errno = ENOENT;
      return -1;
    }
    int fd = -1;
    job.batch_file = make_temp_file(job.temp_dir, kBatchTemplate, 'X', &fd);
    if (job.batch_file.empty()) return -2;
    if (!job.keep_batch) host_cleanup_add(job.batch_file.c_str());
    // The outcome is kept so that the descriptor is closed after a failed write too. The file must
    // be complete and closed before the interpreter reads it.
    const bool written = write_all(fd, batch_file_text(text));
    if (::close(fd) != 0 || !written) return -1;
    words = {program, "/C" + job.batch_file};
  } else {
    words = host_command_words(text);
    program = host_find_program(words[0]);
    if (program.empty()) {
      errno = ENOENT;
      return -1;
    }
    words[0] = program;
  }
  std::vector<const char *> argv;
  for (const std::string &w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  flush_outputs();
  // Without capture the child's error output goes where drev's output goes.
  const int out = job.capture ? job.output_fd : -1;
  const int err = job.capture ? job.output_fd : 1;
  return host_run(argv.data(), out, err);
}

bool needs_shell(std::string_view command) {
  if (command.find_first_of("<|>%\n") != std::string_view::npos) return true;
  size_t pos = 0;
  while (pos < command.size() && is_space(command[pos])) ++pos;
  std::string word;
  // "DEL *.obj" gives "del" and "echo/x" gives "echo", both builtins; "./del" stops at the slash
  // with "." and needs no interpreter.
  while (pos < command.size() && word.size() < kFirstWordMax &&
         !std::strchr("/ \t\n<|>", command[pos])) {
    char c = command[pos++];
    word += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  }
  for (const char *b : kShellBuiltins)
    if (word == b) return true;
  return false;
}

std::string batch_file_text(std::string_view command) {
  std::string text = kBatchHead;
  size_t pos = 0;
  for (;;) {
    // Indentation and blank lines are skipped. A command of the two lines "a" and " b" gives a,
    // the ERRORLEVEL test, b and the test again, between head and tail.
    while (pos < command.size() &&
           (command[pos] == ' ' || command[pos] == '\t' || command[pos] == '\n'))
      ++pos;
    size_t end = command.find('\n', pos);
    if (end == std::string_view::npos) end = command.size();
    // Lines are written whole: the interpreter takes any length.
    text.append(command.substr(pos, end - pos));
    text += '\n';
    text += kBatchTest;
    if (end >= command.size()) break;
    pos = end + 1;
  }
  return text + kBatchTail;
}

std::string make_temp_file(const std::string &dir, const std::string &name_template, char marker,
                           int *fd) {
  *fd = -1;
  std::string name = dir;
  if (!name.empty() && !std::strchr(":/\\", name.back())) name += '/';
  const size_t base = name.size();
  name += name_template;
  std::vector<size_t> marks;
  for (size_t i = 0; i < name_template.size() && marks.size() < size_t(kMarkerMax); ++i)
    if (name_template[i] == marker) marks.push_back(base + i);
  // The seed mixes the low byte of g_counter, the process id from bit 8 up and the low byte of the
  // time at the top, so that runs side by side tend to start at different names.
  unsigned counter =
      (unsigned(::getpid()) << 8) | (unsigned(std::time(nullptr)) << 24) | (g_counter & 0xffu);
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (long attempt = 0; attempt < kTempAttempts; ++attempt, ++counter) {
    unsigned v = counter;
    for (size_t m : marks) {
      // The lowest digit goes first: 37 gives 1, then 1, then zeros, so cmdXXXXX.bat becomes
      // cmd11000.bat.
      name[m] = kDigits[v % 36];
      v /= 36;
    }
    int f = host_create_exclusive(name.c_str());
    if (f >= 0) {
      g_counter = counter + 1;
      *fd = f;
      return name;
    }
    // A name already in use leads to the next counter value. Another error, such as a directory
    // that cannot be written, would come back for the other names too, so it ends the search at
    // once.
    if (errno != EEXIST) return {};
  }
  return {};
}

const std::string &find_temp_dir() {
  // A failed search is remembered too: dir then stays empty and later calls do not look again.
  static bool looked = false;
  static std::string dir;
  if (!looked) {
    looked = true;
    for (const char *candidate : {host_temp_dir(), "/tmp"})
      if (host_is_dir(candidate)) {
        dir = candidate;
        break;
      }
  }
  return dir;
}

bool expand_interpreter_variable(const char *variable, std::string &value) {
  const char *v = host_getenv(variable);
  if (!v) return false;
  std::string s = v;
  for (int round = 0;; ++round) {
    size_t open = s.find('%');
    if (open == std::string::npos) break;
    size_t close = s.find('%', open + 1);
    if (close == std::string::npos) break;
    if (round >= kInterpreterRounds) return false;
    const char *inner = host_getenv(s.substr(open + 1, close - open - 1).c_str());
    if (!inner) return false;
    // The first pair is replaced and the scan starts again from the beginning, so references
    // inside the inserted value are expanded too. With ROOT set to /opt, "%ROOT%/bin/sh" has open
    // 0 and close 5 and becomes "/opt/bin/sh".
    s = s.substr(0, open) + inner + s.substr(close + 1);
    if (s.size() >= kInterpreterValueMax) return false;
  }
  if (s.size() >= kInterpreterValueMax) return false;
  value = s;
  return !value.empty();
}
