// kcmd: the least command interpreter that runs the kit's batch files on
// Linux (the builders' build.bat and the make utility's temporary batch
// files). It reads a batch file line by line and knows the few built-in
// commands those files use; any other first word starts a program.
#include "host.h"
#include "qvr_startup.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Runs a batch file, or a single command line, written in the DOS command language. run_batch
// loads a whole file and feeds its lines to run_line, which expands the percent words and passes
// the text to run_command; that splits it at pipes, and each stage has its redirections applied
// before run_simple picks a built-in or run_program. A batch file started by run_program enters
// run_batch again, so the layers recurse. They share g_interp, and a status travels back up as an
// int that run_line stores as ERRORLEVEL unless it is kKeepLevel. Built-ins run inside this
// process, so their redirections change its own descriptors and are undone afterwards.
constexpr const char *kName = "kcmd";
// Deepest nesting of batch files started by call (or chained by name).
constexpr int kMaxCallDepth = 16;
// Status of a built-in that leaves ERRORLEVEL as it was.
constexpr int kKeepLevel = INT_MIN;
// ERRORLEVEL of a command that names no program.
constexpr int kNotFoundLevel = 9009;

constexpr const char *kMsgUsage = "usage: kcmd /C batchfile [argument...]\n";
constexpr const char *kMsgNoBatch = "kcmd: cannot open batch file: %s\n";
constexpr const char *kMsgLabel = "kcmd: label not found: %s\n";
constexpr const char *kMsgDepth = "kcmd: call nesting too deep: %s\n";
constexpr const char *kMsgNotSupported = "kcmd: %s: not supported\n";
constexpr const char *kMsgNotFound =
    "'%s' is not recognized as an internal or external command,\noperable program or batch file.\n";
constexpr const char *kMsgStart = "kcmd: cannot start %s: %s\n";
constexpr const char *kMsgNoPath = "The system cannot find the path specified.\n";
constexpr const char *kMsgNoFile = "The system cannot find the file specified.\n";
constexpr const char *kMsgCouldNotFind = "Could Not Find %s\n";
constexpr const char *kMsgCopied = "        %d file(s) copied.\n";
constexpr const char *kMsgSyntax = "The syntax of the command is incorrect.\n";
constexpr const char *kMsgRedirect = "The system cannot open the file %s.\n";
constexpr const char *kMsgEnvNotDefined = "Environment variable %s not defined\n";
constexpr const char *kMsgAccess = "%s: %s\n";

// One batch file being run.
struct Batch {
  std::string name;
  std::vector<std::string> lines;
  std::vector<std::string> args;  // %0 is the batch file's name
  // Moved past a line before that line runs, so goto can simply overwrite it.
  size_t next = 0;                // index of the next line to run
  // Ends this batch file only; the one that called it goes on.
  bool done = false;
};

// The interpreter's state over all nested batch files.
struct Interp {
  int errorlevel = 0;
  bool echo = true;
  int depth = 0;
  // Checked by the loop of each nested run_batch, so setting it unwinds them all.
  bool exit_all = false;  // "exit" without /B, or a fatal error
};

Interp g_interp;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Folds ASCII letters only, whatever the locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string_view trim_left(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view trim(std::string_view s) {
  s = trim_left(s);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Takes the first word (up to a blank; double-quoted parts kept) off text.
std::string_view take_word(std::string_view &text) {
  // The word is a view into the caller's text and keeps its quotes: from "a b"c d (quotes
  // included) it takes "a b"c and leaves the blank and d. An empty result means that no word is
  // left; an empty pair of quotes still counts as a word, so loops over the operands do not stop
  // there. An unclosed quote takes the rest of the text.
  text = trim_left(text);
  size_t i = 0;
  bool quoted = false;
  while (i < text.size() && (quoted || !is_blank(text[i]))) {
    if (text[i] == '"') quoted = !quoted;
    ++i;
  }
  std::string_view w = text.substr(0, i);
  text.remove_prefix(i);
  return w;
}

std::string unquote(std::string_view s) {
  std::string r;
  for (char c : s)
    if (c != '"') r += c;
  return r;
}

bool ends_with_bat(std::string_view name) {
  // The size must exceed 4, so a bare ".bat" does not count as a batch file's name.
  return name.size() > 4 && equal_nocase(name.substr(name.size() - 4), ".bat");
}

void flush_all() {
  std::fflush(stdout);
  std::fflush(stderr);
}

// ---- Words of a line: %NAME%, %n and %% ----

std::string expand_percent(std::string_view line, const Batch &batch) {
  // One pass from left to right; inserted values are not scanned again, so a '%' inside a
  // variable's value stays as it is.
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i + 1 >= line.size()) break;  // a lone '%' at the end is dropped
    char d = line[i + 1];
    if (d == '%') {
      out += '%';
      ++i;
      continue;
    }
    if (d >= '0' && d <= '9') {
      size_t n = size_t(d - '0');
      // A parameter that was not given expands to nothing. With args {"b.bat", "x"}, %1 gives x
      // and %2 gives an empty text.
      if (n < batch.args.size()) out += batch.args[n];
      ++i;
      continue;
    }
    size_t close = line.find('%', i + 1);
    if (close == std::string_view::npos) break;  // unclosed: the rest is dropped
    std::string name(line.substr(i + 1, close - i - 1));
    // The environment is asked first, so a variable named ERRORLEVEL or CD hides the built-in
    // value. An unknown name expands to nothing.
    if (const char *v = host_getenv(name.c_str())) {
      out += v;
    } else if (equal_nocase(name, "ERRORLEVEL")) {
      out += std::to_string(g_interp.errorlevel);
    } else if (equal_nocase(name, "CD")) {
      out += host_current_dir();
    }
    // Leaves i on the closing '%'; the loop's own step moves past it.
    i = close;
  }
  return out;
}

// ---- Redirections ----

// The descriptors a command runs with; -1 leaves the current one.
struct Redirect {
  // May also hold a pipe's descriptors, which run_command owns and closes.
  int in = -1, out = -1, err = -1;
  bool err_to_out = false;
  // Only the files that parse_redirects opened; the destructor closes these and no others.
  std::vector<int> opened;
  ~Redirect() {
    for (int fd : opened) ::close(fd);
  }
};

// Reads the target word of a redirection at text[i] (blanks skipped first).
std::string redirect_target(std::string_view text, size_t &i) {
  while (i < text.size() && is_blank(text[i])) ++i;
  // Quotes are removed while reading, and inside them blanks and '<', '>' or '|' belong to the
  // name.
  std::string word;
  bool quoted = false;
  while (i < text.size() &&
         (quoted || (!is_blank(text[i]) && text[i] != '<' && text[i] != '>' && text[i] != '|'))) {
    if (text[i] == '"')
      quoted = !quoted;
    else
      word += text[i];
    ++i;
  }
  return word;
}

// Removes the redirections from text and opens their files; false after an
// error (reported).
bool parse_redirects(std::string &text, Redirect &r) {
  // Collects the command text without its redirections. It replaces text only on success.
  std::string rest;
  bool quoted = false;
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '"') quoted = !quoted;
    if (quoted || (c != '<' && c != '>')) {
      rest += c;
      ++i;
      continue;
    }
    int stream = c == '<' ? 0 : 1;
    // A digit 1 or 2 right before '>' (at a word start) names the stream.
    if (c == '>' && !rest.empty() && (rest.back() == '1' || rest.back() == '2') &&
        (rest.size() == 1 || is_blank(rest[rest.size() - 2]))) {
      // In "tool 2>log" the 2 selects standard error and is taken back out of the text. In "echo
      // a2>log" it follows a letter, so it stays text and standard output is redirected.
      stream = rest.back() - '0';
      rest.pop_back();
    }
    bool append = false;
    ++i;
    if (c == '>' && i < text.size() && text[i] == '>') {
      append = true;
      ++i;
    }
    if (c == '>' && i < text.size() && text[i] == '&') {
      ++i;
      if (i < text.size() && (text[i] == '1' || text[i] == '2')) {
        int to = text[i++] - '0';
        // Only noted here; AppliedRedirect carries it out once the other descriptors are in place.
        if (stream == 2 && to == 1) r.err_to_out = true;
        continue;
      }
      std::fputs(kMsgSyntax, stderr);
      return false;
    }
    std::string target = redirect_target(text, i);
    if (target.empty()) {
      std::fputs(kMsgSyntax, stderr);
      return false;
    }
    int fd =
        stream == 0 ? host_open_fd(target.c_str()) : host_open_write_fd(target.c_str(), append);
    if (fd < 0) {
      std::fprintf(stderr, stream == 0 ? kMsgNoFile : kMsgRedirect, target.c_str());
      return false;
    }
    // Recorded at once, so the file is closed even if a later redirection on the line fails. If a
    // stream is redirected twice, the last file is used, but both stay open until the Redirect
    // ends.
    r.opened.push_back(fd);
    (stream == 0 ? r.in : stream == 1 ? r.out : r.err) = fd;
    // A file named for standard error after 2>&1 takes its place.
    if (stream == 2) r.err_to_out = false;
  }
  text = rest;
  return true;
}

// Puts the redirections on descriptors 0, 1 and 2 for the life of the object.
struct AppliedRedirect {
  // Copies of the original descriptors; -1 marks a stream that was not changed and needs no
  // restoring.
  int saved[3] = {-1, -1, -1};
  explicit AppliedRedirect(const Redirect &r) {
    // Text still in the stdio buffers belongs to the old targets and must leave before the
    // descriptors change. The destructor flushes for the same reason, so the command's own output
    // reaches its file.
    flush_all();
    int want[3] = {r.in, r.out, r.err};
    for (int s = 0; s < 3; ++s) {
      if (want[s] < 0) continue;
      saved[s] = ::dup(s);
      ::dup2(want[s], s);
    }
    if (r.err_to_out) {
      // If standard error was already redirected in the loop, its original is saved; a second dup
      // here would replace it with the redirected one. Because this step comes last, ">log 2>&1"
      // and "2>&1 >log" both send errors to log.
      if (saved[2] < 0) saved[2] = ::dup(2);
      ::dup2(1, 2);
    }
  }
  ~AppliedRedirect() {
    flush_all();
    for (int s = 0; s < 3; ++s) {
      if (saved[s] < 0) continue;
      ::dup2(saved[s], s);
      ::close(saved[s]);
    }
  }
};

// ---- Commands ----

int run_batch(const std::string &name, std::vector<std::string> args);
// Declared early because cmd_if runs the command after its condition through it.
int run_command(std::string_view text, Batch &batch);

// The value a built-in gives, or kKeepLevel.
using Builtin = int (*)(std::string_view args, Batch &batch);

int cmd_rem(std::string_view, Batch &) { return kKeepLevel; }

int cmd_echo(std::string_view args, Batch &) {
  std::string_view word = trim(args);
  if (word.empty()) {
    std::printf("ECHO is %s.\n", g_interp.echo ? "on" : "off");
    return kKeepLevel;
  }
  if (equal_nocase(word, "on") || equal_nocase(word, "off")) {
    g_interp.echo = equal_nocase(word, "on");
    return kKeepLevel;
  }
  // One separator after the command name is not part of the text.
  std::string_view text = args.empty() ? args : args.substr(1);
  // Only one separator is dropped, so further blanks are printed: with two blanks after echo, the
  // text starts with one.
  std::printf("%.*s\n", int(text.size()), text.data());
  return kKeepLevel;
}

int cmd_cd(std::string_view args, Batch &) {
  std::string_view rest = trim(args);
  std::string_view probe = rest;
  std::string_view first = take_word(probe);
  // Without /d the whole rest of the line is the directory, so a name with blanks works even
  // unquoted.
  if (equal_nocase(first, "/d")) rest = trim(probe);
  if (rest.empty()) {
    std::printf("%s\n", host_current_dir().c_str());
    return 0;
  }
  std::string dir = unquote(rest);
  if (host_chdir(dir.c_str()) != 0) {
    std::fputs(kMsgNoPath, stderr);
    return 1;
  }
  return 0;
}

// Names of a del or copy operand: the matches of a pattern, or the name itself.
std::vector<std::string> operand_names(const std::string &operand, bool &pattern) {
  // A plain name is returned whether or not it exists, so callers must check it; a pattern without
  // matches gives an empty list.
  pattern = operand.find_first_of("*?") != std::string::npos;
  if (!pattern) return {operand};
  size_t base = host_base_offset(operand);
  std::string dir = operand.substr(0, base);
  std::vector<std::string> names;
  for (const std::string &n : host_match_names(dir.c_str(), std::string_view(operand).substr(base)))
    names.push_back(dir + n);
  return names;
}

int cmd_del(std::string_view args, Batch &) {
  // A file that is not there gets a message but leaves the status 0, so a cleanup line in a batch
  // file does not count as failed. Only a removal that fails for another reason gives 1.
  int status = 0;
  bool any = false;
  for (std::string_view word; !(word = take_word(args)).empty();) {
    if (word[0] == '/') continue;  // /Q, /F: no prompt is ever asked
    any = true;
    std::string operand = unquote(word);
    bool pattern;
    std::vector<std::string> names = operand_names(operand, pattern);
    int removed = 0;
    for (const std::string &n : names) {
      // Directories are passed over, also when a pattern matches them.
      if (host_is_dir(n.c_str())) continue;
      if (host_remove(n.c_str()) == 0) {
        ++removed;
      } else if (errno != ENOENT) {
        std::fprintf(stderr, kMsgAccess, n.c_str(), std::strerror(errno));
        status = 1;
      }
    }
    if (removed == 0 && status == 0) {
      // The message shows a full path: a relative operand is put after the current directory, one
      // that starts with '/' is shown as it is.
      std::string shown = host_current_dir() + "/" + host_path(operand);
      if (!host_path(operand).empty() && host_path(operand)[0] == '/') shown = host_path(operand);
      std::fprintf(stderr, kMsgCouldNotFind, shown.c_str());
    }
  }
  if (!any) {
    std::fputs(kMsgSyntax, stderr);
    return 1;
  }
  return status;
}

bool copy_file(const std::string &from, const std::string &to) {
  HostFile in(host_fopen(from.c_str(), "rb"));
  if (!in) return false;
  HostFile out(host_fopen(to.c_str(), "wb"));
  if (!out) return false;
  char buf[8192];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, in.get())) > 0;)
    if (std::fwrite(buf, 1, n, out.get()) != n) return false;
  if (std::ferror(in.get())) return false;
  // Closing writes out what is still buffered, so a full disk may show only here, and the result
  // has to be checked. release gives up the stream so that HostFile does not close it a second
  // time.
  return std::fclose(out.release()) == 0;
}

int cmd_copy(std::string_view args, Batch &) {
  std::vector<std::string> operands;
  for (std::string_view word; !(word = take_word(args)).empty();)
    if (word[0] != '/') operands.push_back(unquote(word));  // /Y, /B, /A: nothing to ask
  if (operands.empty() || operands.size() > 2) {
    std::fputs(kMsgSyntax, stderr);
    return 1;
  }
  bool pattern;
  std::vector<std::string> sources = operand_names(operands[0], pattern);
  // With a single operand the files are copied into the current directory.
  std::string dest = operands.size() == 2 ? operands[1] : std::string(".");
  const bool into_dir = host_is_dir(dest.c_str());
  int copied = 0;
  for (const std::string &src : sources) {
    // A missing source is skipped without a message of its own; the count at the end shows whether
    // anything was copied.
    if (!host_exists(src.c_str()) || host_is_dir(src.c_str())) continue;
    std::string to = dest;
    // Keeps only the file name of the source: "out/a.obj" copied to "bin" becomes "bin/a.obj".
    if (into_dir) to = dest + "/" + src.substr(host_base_offset(src));
    // Opening the target for writing would empty the source before it is read, so a file is not
    // copied onto itself.
    if (host_same_file(src.c_str(), to.c_str())) continue;
    if (!copy_file(src, to)) {
      std::fprintf(stderr, kMsgAccess, to.c_str(), std::strerror(errno));
      std::printf(kMsgCopied, copied);
      return 1;
    }
    ++copied;
  }
  if (copied == 0) std::fputs(kMsgNoFile, stderr);
  std::printf(kMsgCopied, copied);
  return copied ? 0 : 1;
}

int cmd_type(std::string_view args, Batch &) {
  int status = 0;
  bool any = false;
  for (std::string_view word; !(word = take_word(args)).empty();) {
    any = true;
    std::string name = unquote(word);
    HostFile in(host_fopen(name.c_str(), "rb"));
    // On Linux a directory can be opened for reading, so an open stream alone does not prove that
    // the name is a file.
    if (!in || host_is_dir(name.c_str())) {
      std::fputs(kMsgNoFile, stderr);
      status = 1;
      continue;
    }
    flush_all();
    char buf[8192];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, in.get())) > 0;)
      std::fwrite(buf, 1, n, stdout);
  }
  if (!any) {
    std::fputs(kMsgSyntax, stderr);
    return 1;
  }
  return status;
}

int cmd_set(std::string_view args, Batch &) {
  std::string_view text = trim(args);
  size_t eq = text.find('=');
  if (eq == std::string_view::npos) {
    bool shown = false;
    for (const std::string &var : host_environment()) {
      // Without '=' the text is a prefix, compared without regard to case: "set pa" lists PATH,
      // and a plain "set" lists all variables.
      if (text.empty() ||
          (var.size() >= text.size() && equal_nocase(var.substr(0, text.size()), text))) {
        std::printf("%s\n", var.c_str());
        shown = true;
      }
    }
    if (!shown) {
      std::fprintf(stderr, kMsgEnvNotDefined, std::string(text).c_str());
      return 1;
    }
    return 0;
  }
  // Splits at the first '=' and keeps the blanks around it: "set A=B=C" gives A the value B=C,
  // while "set A = b" names a variable "A " with a trailing blank.
  std::string name(text.substr(0, eq));
  std::string value(text.substr(eq + 1));
  // A leading '/' would be an option of set, and none is handled here.
  if (name.empty() || name[0] == '/') {
    std::fputs(kMsgSyntax, stderr);
    return 1;
  }
  host_setenv(name.c_str(), value.empty() ? nullptr : value.c_str());
  return 0;
}

int cmd_md(std::string_view args, Batch &) {
  int status = 0;
  bool any = false;
  for (std::string_view word; !(word = take_word(args)).empty();) {
    any = true;
    std::string dir = unquote(word);
    // A directory that already exists is an error too, with status 1; the remaining operands are
    // still processed.
    if (host_exists(dir.c_str()) || host_mkdirs(dir.c_str()) != 0) {
      std::fprintf(stderr, kMsgAccess, dir.c_str(),
                   host_exists(dir.c_str()) ? "already exists" : std::strerror(errno));
      status = 1;
    }
  }
  if (!any) {
    std::fputs(kMsgSyntax, stderr);
    return 1;
  }
  return status;
}

int cmd_rd(std::string_view args, Batch &) {
  bool tree = false;
  // The operands are gathered first, so /s applies to all directories wherever it stands: "rd out
  // /s" works like "rd /s out".
  std::vector<std::string> dirs;
  for (std::string_view word; !(word = take_word(args)).empty();) {
    if (equal_nocase(word, "/s"))
      tree = true;
    else if (word[0] != '/')
      dirs.push_back(unquote(word));
  }
  if (dirs.empty()) {
    std::fputs(kMsgSyntax, stderr);
    return 1;
  }
  int status = 0;
  for (const std::string &d : dirs) {
    if (!host_is_dir(d.c_str()) || host_rmdir(d.c_str(), tree) != 0) {
      std::fprintf(stderr, kMsgAccess, d.c_str(),
                   host_is_dir(d.c_str()) ? std::strerror(errno) : "not a directory");
      status = 1;
    }
  }
  return status;
}

int cmd_ren(std::string_view args, Batch &) {
  // These two calls depend on their order, as each takes the next word off args. Anything left
  // over is a syntax error.
  std::string from = unquote(take_word(args));
  std::string to = unquote(take_word(args));
  if (from.empty() || to.empty() || !trim(args).empty() ||
      to.find_first_of("/\\:") != std::string::npos) {
    std::fputs(kMsgSyntax, stderr);
    return 1;
  }
  // The new name stays in the old name's directory.
  std::string target = from.substr(0, host_base_offset(from)) + to;
  if (!host_exists(from.c_str())) {
    std::fputs(kMsgNoFile, stderr);
    return 1;
  }
  if (host_rename(from.c_str(), target.c_str()) != 0) {
    std::fprintf(stderr, kMsgAccess, from.c_str(), std::strerror(errno));
    return 1;
  }
  return 0;
}

int cmd_if(std::string_view args, Batch &batch) {
  std::string_view rest = trim_left(args);
  // probe reads ahead while rest stays at the start of the condition, because the a==b form has to
  // scan it again from there. The other two forms move rest past what they have read.
  std::string_view probe = rest;
  std::string_view word = take_word(probe);
  bool negate = false;
  if (equal_nocase(word, "not")) {
    negate = true;
    rest = trim_left(probe);
    word = take_word(probe);
  }
  bool cond;
  if (equal_nocase(word, "errorlevel")) {
    rest = probe;
    std::string n(take_word(rest));
    char *end = nullptr;
    long v = std::strtol(n.c_str(), &end, 10);
    if (n.empty() || *end) {
      std::fputs(kMsgSyntax, stderr);
      return 1;
    }
    // True for the given number and all higher ones: at level 2 both "if errorlevel 1" and "if
    // errorlevel 2" hold, so a batch file must test the highest value first.
    cond = g_interp.errorlevel >= v;
  } else if (equal_nocase(word, "exist")) {
    rest = probe;
    std::string name = unquote(take_word(rest));
    bool pattern;
    cond = false;
    // A pattern holds when at least one match exists; with no match the loop does not run and cond
    // stays false.
    for (const std::string &n : operand_names(name, pattern)) cond = cond || host_exists(n.c_str());
  } else {
    // a==b: the two texts compared as written, quotes included.
    size_t eq = std::string_view::npos;
    bool quoted = false;
    for (size_t i = 0; i + 1 < rest.size(); ++i) {
      if (rest[i] == '"') quoted = !quoted;
      // An '==' inside quotes is part of the compared text. Quotes are not removed, so with an
      // empty %1 the test "%1"=="" compares two pairs of quotes and holds.
      if (!quoted && rest[i] == '=' && rest[i + 1] == '=') {
        eq = i;
        break;
      }
    }
    if (eq == std::string_view::npos) {
      std::fputs(kMsgSyntax, stderr);
      return 1;
    }
    std::string_view left = trim(rest.substr(0, eq));
    rest = rest.substr(eq + 2);
    // The right side ends at the first blank outside quotes; what follows is the command.
    std::string_view right = take_word(rest);
    cond = left == right;
  }
  if (trim(rest).empty()) {
    std::fputs(kMsgSyntax, stderr);
    return 1;
  }
  // The command goes through the full path again, so it may itself be an if. When the condition
  // fails, ERRORLEVEL keeps its value.
  if (cond != negate) return run_command(trim_left(rest), batch);
  return kKeepLevel;
}

int cmd_goto(std::string_view args, Batch &batch) {
  std::string_view label = take_word(args);
  if (!label.empty() && label[0] == ':') label.remove_prefix(1);
  // "goto eof" and "goto :eof" end the batch file without needing such a label.
  if (equal_nocase(label, "eof")) {
    batch.done = true;
    return kKeepLevel;
  }
  // The search starts at the top of the file, so jumps backwards work and the first of two equal
  // labels wins. Only the first word after ':' is compared.
  for (size_t i = 0; i < batch.lines.size(); ++i) {
    std::string_view line = trim_left(batch.lines[i]);
    if (line.empty() || line[0] != ':') continue;
    line.remove_prefix(1);
    std::string_view name = take_word(line);
    if (!label.empty() && equal_nocase(name, label)) {
      // May equal the number of lines when the label is the last one; run_batch then simply stops.
      batch.next = i + 1;
      return kKeepLevel;
    }
  }
  std::fprintf(stderr, kMsgLabel, std::string(label).c_str());
  // A missing label ends all nested batch files, not just this one.
  g_interp.exit_all = true;
  return 1;
}

int cmd_exit(std::string_view args, Batch &batch) {
  std::string_view rest = args;
  std::string_view word = take_word(rest);
  bool batch_only = false;
  if (equal_nocase(word, "/b")) {
    batch_only = true;
    word = take_word(rest);
  }
  // Without a number the current ERRORLEVEL is passed on: "exit /b 3" gives 3, "exit /b" leaves
  // the level unchanged.
  int level = g_interp.errorlevel;
  if (!word.empty()) level = std::atoi(std::string(word).c_str());
  if (batch_only)
    batch.done = true;
  else
    g_interp.exit_all = true;
  return level;
}

int run_program(std::string_view text, Batch &batch, bool chain);

int cmd_call(std::string_view args, Batch &batch) {
  if (trim(args).empty()) return kKeepLevel;
  // With chain false the calling batch file continues afterwards. The text goes straight to
  // run_program, so the table of built-ins is not consulted.
  return run_program(trim(args), batch, false);
}

struct BuiltinRow {
  const char *name;
  Builtin run;
};

constexpr BuiltinRow kBuiltins[] = {
    {"rem", cmd_rem},   {"echo", cmd_echo}, {"cd", cmd_cd},      {"chdir", cmd_cd},
    {"del", cmd_del},   {"erase", cmd_del}, {"copy", cmd_copy},  {"type", cmd_type},
    {"set", cmd_set},   {"md", cmd_md},     {"mkdir", cmd_md},   {"rd", cmd_rd},
    {"rmdir", cmd_rd},  {"ren", cmd_ren},   {"rename", cmd_ren}, {"if", cmd_if},
    {"goto", cmd_goto}, {"exit", cmd_exit}, {"call", cmd_call},
};

// The interpreter's other built-ins: named, never carried out.
constexpr const char *kUnsupported[] = {"cls",   "pause", "for",      "dir",     "shift", "ver",
                                        "vol",   "path",  "prompt",   "verify",  "break", "chcp",
                                        "ctty",  "date",  "time",     "pushd",   "popd",  "start",
                                        "title", "color", "setlocal", "endlocal"};

// Starts the program that the command names (a batch file runs here; without
// call it ends the calling batch file).
int run_program(std::string_view text, Batch &batch, bool chain) {
  std::vector<std::string> words = host_command_words(text);
  if (words.empty()) return kKeepLevel;
  const std::string &name = words[0];
  std::string batch_path;
  // A name ending in .bat is run as a batch file if it exists. A name without it tries name.bat
  // only when no program of that name is found, so a program wins over a batch file.
  if (ends_with_bat(name) && host_exists(name.c_str()))
    batch_path = name;
  else if (!ends_with_bat(name) && host_exists((name + ".bat").c_str()) &&
           host_find_program(name).empty())
    batch_path = name + ".bat";
  if (!batch_path.empty()) {
    // The first batch file runs at depth 1, so sixteen may be nested and a seventeenth is refused;
    // this also stops a file that calls itself without end.
    if (g_interp.depth >= kMaxCallDepth) {
      std::fprintf(stderr, kMsgDepth, name.c_str());
      g_interp.exit_all = true;
      return 1;
    }
    // The batch file sees its own path as %0. name refers to words[0], so it changes here as well.
    words[0] = batch_path;
    int level = run_batch(batch_path, words);
    // A batch file named without call does not return: once it ends, its caller ends too.
    if (chain) batch.done = true;
    return level;
  }
  std::string path = host_find_program(name);
  if (path.empty()) {
    std::fprintf(stderr, kMsgNotFound, name.c_str());
    return kNotFoundLevel;
  }
  // Holds bare pointers into path and words, which must stay unchanged until host_run returns.
  std::vector<const char *> argv;
  argv.push_back(path.c_str());
  for (size_t i = 1; i < words.size(); ++i) argv.push_back(words[i].c_str());
  argv.push_back(nullptr);
  // Sends out what was printed so far, so that it appears before the program's own output.
  flush_all();
  int status = host_run(argv.data(), -1, -1);
  if (status < 0) {
    std::fprintf(stderr, kMsgStart, name.c_str(), std::strerror(errno));
    return 1;
  }
  return status;
}

// Runs one command without pipes or redirections.
int run_simple(std::string_view text, Batch &batch) {
  text = trim(text);
  if (text.empty()) return kKeepLevel;
  // The command's name ends at a blank, or at '.', '/' or ':' for the built-ins
  // that are written joined to their text ("echo.", "cd/d").
  size_t end = 0;
  while (end < text.size() && !is_blank(text[end]) && text[end] != '"') ++end;
  std::string_view word = text.substr(0, end);
  // A drive letter alone, such as "c:", is accepted and does nothing.
  if (word.size() == 2 && word[1] == ':' && end == text.size()) return 0;  // drive change
  size_t cut = word.find_first_of("./:");
  // cut must be above 0, so a path such as "./tool" is not taken for a joined built-in.
  if (cut != std::string_view::npos && cut > 0) {
    std::string_view head = word.substr(0, cut);
    for (const BuiltinRow &b : kBuiltins)
      if (equal_nocase(head, b.name)) {
        // "echo." prints an empty line, and "echo.on" prints the word on instead of switching the
        // echo.
        if (b.run == cmd_echo && word[cut] == '.') {
          std::string_view after = text.substr(cut + 1);
          std::printf("%.*s\n", int(after.size()), after.data());
          return kKeepLevel;
        }
        // "cd.." reaches cmd_cd as "..", and "cd/d x" as "/d x". The other built-ins have no
        // joined form, so their text goes on to the checks below.
        if (b.run == cmd_cd || b.run == cmd_echo) return b.run(text.substr(cut), batch);
      }
  }
  for (const BuiltinRow &b : kBuiltins)
    if (equal_nocase(word, b.name)) return b.run(text.substr(end), batch);
  // Checked before programs are searched, since Linux has commands of the same name, such as date,
  // that would otherwise start.
  for (const char *u : kUnsupported)
    if (equal_nocase(word, u)) {
      std::fprintf(stderr, kMsgNotSupported, u);
      return 1;
    }
  return run_program(text, batch, true);
}

int run_with_redirects(std::string text, Batch &batch, int in_fd, int out_fd) {
  // Declared before applied, so it is destroyed after it: the original descriptors come back
  // first, then the opened files are closed.
  Redirect r;
  // The pipe's ends are set first, so a redirection written in the stage replaces them. In "a >f |
  // b" the output goes to f and b reads an empty file.
  if (in_fd >= 0) r.in = in_fd;
  if (out_fd >= 0) r.out = out_fd;
  // Runs before anything is redirected, so its messages appear on the interpreter's own standard
  // error. After an error the command is not started.
  if (!parse_redirects(text, r)) return 1;
  AppliedRedirect applied(r);
  return run_simple(text, batch);
}

// Splits a line at the '|' outside double quotes.
std::vector<std::string> pipeline_stages(std::string_view text) {
  std::vector<std::string> stages(1);
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (c == '|' && !quoted)
      stages.emplace_back();
    else
      stages.back() += c;
  }
  return stages;
}

// Runs a command line with its pipes: each stage's output is kept in a
// temporary file that the next stage reads.
int run_command(std::string_view text, Batch &batch) {
  std::vector<std::string> stages = pipeline_stages(text);
  // A line without pipes needs no temporary file.
  if (stages.size() == 1) return run_with_redirects(stages[0], batch, -1, -1);
  // Stages run one after another, each to its end, and the last one to run gives the status.
  // Built-ins run in this process even here, so a cd or set within a pipe stays in effect.
  int level = kKeepLevel;
  std::string previous;
  for (size_t i = 0; i < stages.size(); ++i) {
    if (trim(stages[i]).empty()) {
      std::fputs(kMsgSyntax, stderr);
      level = 1;
      break;
    }
    int in_fd = previous.empty() ? -1 : host_open_fd(previous.c_str());
    std::string output;
    int out_fd = -1;
    // The last stage gets no temporary file; it writes to the current standard output.
    if (i + 1 < stages.size()) {
      char *tmp = qvr_temp_name(host_temp_dir(), "kc", ".pip");
      if (!tmp) {
        std::fprintf(stderr, kMsgAccess, host_temp_dir(), std::strerror(errno));
        if (in_fd >= 0) ::close(in_fd);
        level = 1;
        break;
      }
      output = tmp;
      std::free(tmp);
      // Registered for cleanup while the file exists; each removal below takes the name off again.
      host_cleanup_add(output.c_str());
      out_fd = host_open_write_fd(output.c_str(), false);
    }
    level = run_with_redirects(stages[i], batch, in_fd, out_fd);
    if (in_fd >= 0) ::close(in_fd);
    if (out_fd >= 0) ::close(out_fd);
    // The stage that read this file has ended, so it can go before the next stage starts.
    if (!previous.empty()) {
      host_remove(previous.c_str());
      host_cleanup_remove(previous.c_str());
    }
    previous = output;
    // An exit or a "goto eof" in one stage keeps the later ones from running.
    if (g_interp.exit_all || batch.done) break;
  }
  // Removes the file that no stage has read when the loop was left early. After a full run
  // previous is empty and nothing is left to do.
  if (!previous.empty()) {
    host_remove(previous.c_str());
    host_cleanup_remove(previous.c_str());
  }
  return level;
}

// Runs one line of a batch file.
void run_line(std::string_view line, Batch &batch) {
  line = trim_left(line);
  bool quiet = false;
  while (!line.empty() && line[0] == '@') {
    quiet = true;
    line = trim_left(line.substr(1));
  }
  // Labels do nothing when reached; only cmd_goto reads them.
  if (line.empty() || line[0] == ':') return;
  if (g_interp.echo && !quiet) {
    std::printf("%.*s\n", int(line.size()), line.data());
  }
  // REM: the rest of the line is ignored whole, before any other reading.
  std::string_view probe = line;
  std::string_view first = take_word(probe);
  if (equal_nocase(first, "rem")) return;
  // Expansion comes before the line is split, so a variable can supply a file name after '>' or
  // even the command itself.
  std::string expanded = expand_percent(line, batch);
  int level = run_command(expanded, batch);
  // kKeepLevel must not be stored: a remark or an echo between a program and its "if errorlevel"
  // would otherwise lose the program's status.
  if (level != kKeepLevel) g_interp.errorlevel = level;
}

int run_batch(const std::string &name, std::vector<std::string> args) {
  HostFile in(host_fopen(name.c_str(), "rb"));
  if (!in || host_is_dir(name.c_str())) {
    std::fprintf(stderr, kMsgNoBatch, name.c_str());
    return 1;
  }
  Batch batch;
  batch.name = name;
  batch.args = std::move(args);
  // The whole file is read and closed before the first line runs, so goto can move freely and
  // later changes to the file have no effect on this run.
  for (std::string line; host_read_line(in.get(), line);) batch.lines.push_back(line);
  in.reset();
  ++g_interp.depth;
  while (!batch.done && !g_interp.exit_all && batch.next < batch.lines.size()) {
    const std::string &line = batch.lines[batch.next++];
    run_line(line, batch);
  }
  --g_interp.depth;
  // The level is shared and not reset at the start, so a batch file whose commands leave it alone
  // returns the level its caller had.
  return g_interp.errorlevel;
}

// Serves both signals with the same status, 128 + 2 = 130.
void on_interrupt(int) { host_interrupt_exit(nullptr, 128 + SIGINT); }

// Levels outside 0 to 255 become 1, as a process can return only 8 bits: 9009 gives 1, where
// cutting it down would give 49.
int exit_status(int level) { return (level >= 0 && level <= 255) ? level : 1; }

}  // namespace

int main(int argc, char **argv) {
  host_signal(SIGINT, on_interrupt);
  host_signal(SIGTERM, on_interrupt);
  // The start: "/C" (or "/c") joined to the batch file or as a word before it.
  int i = 1;
  std::string first;
  // Takes both "/Cbuild.bat" and "/C build.bat". Without /C first stays empty and the usage is
  // shown.
  if (i < argc && (std::strncmp(argv[i], "/C", 2) == 0 || std::strncmp(argv[i], "/c", 2) == 0)) {
    first = argv[i] + 2;
    ++i;
    if (first.empty() && i < argc) first = argv[i++];
  }
  if (first.empty()) {
    std::fputs(kMsgUsage, stderr);
    return 1;
  }
  std::vector<std::string> args{first};
  for (; i < argc; ++i) args.emplace_back(argv[i]);
  int level;
  // Only a single existing file comes this way. If its name does not end in .bat, it must not be
  // found as a program either; otherwise it is started as a command below.
  if (host_exists(first.c_str()) && !host_is_dir(first.c_str()) && args.size() == 1 &&
      (ends_with_bat(first) || host_find_program(first).empty())) {
    // A batch file named whole, whatever its name or its blanks.
    level = run_batch(first, args);
  } else {
    // A command line: its words joined again and run as one line.
    std::string line;
    for (const std::string &a : args) line += (line.empty() ? "" : " ") + a;
    // A batch file without lines, needed because commands expect one: %0 gives the interpreter's
    // name, and a goto finds no label.
    Batch top;
    top.name = kName;
    top.args = {kName};
    // The '@' keeps the command line from being echoed. run_line returns nothing, so the result is
    // read from g_interp.
    run_line("@" + line, top);
    level = g_interp.errorlevel;
  }
  flush_all();
  return exit_status(level);
}
