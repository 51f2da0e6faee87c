// Console tool start-up: switches, banner, signals, program directory, path
// joining and temporary names.
#include "qvr_startup.h"

#include "host.h"
#include "qvr_argfile.h"

#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace {

// The three switches must be set before qvr_startup, which reads them once per call; only
// qvr_start_reset turns them off again.
bool g_no_banner = false;
bool g_usage_if_no_args = false;
bool g_no_argfiles = false;

// Borrowed pointers, not copies. qvr_set_tool stores "" for a null text, so the banner code can
// measure and print all three without a test.
const char *g_tool_name = "";
const char *g_tool_version = "";
const char *g_tool_revision = "";

// Owned heap copy; null means the banner starts with the tool name at column 0.
char *g_prefix = nullptr;
// Banner buffer: 77 columns, the line feed and the closing NUL fit its 80 bytes.
constexpr int kBannerSize = 80;
// The line feed goes to index 77 and the NUL to index 78, whatever the texts before them are.
constexpr int kBannerColumns = 77;
char g_banner[kBannerSize];

// The signals a tool handles, zero-ended.
constexpr int kSignals[] = {SIGINT, SIGTERM, 0};

char g_empty_dir[1] = "";
char *g_program_dir = g_empty_dir;

// Fetched once by qvr_path_absolute and then reused, so a later change of the working directory is
// not seen until qvr_start_reset.
char *g_cwd = nullptr;

// Temporary-name stamp: 7 hex digits, then up to 4 counter letters.
constexpr int kStampDigits = 7;
// The static buffer starts zero-filled, so the counter begins as an empty text and is
// NUL-terminated at any length up to four letters.
constexpr int kCounterLetters = 4;
char g_stamp[kStampDigits + kCounterLetters + 1];
bool g_stamp_made = false;

char *heap_copy(const std::string &s) { return strdup(s.c_str()); }

// ':' counts as an end so that a bare drive such as "C:" gets the file name directly, without a
// slash that would turn it into the drive's root.
bool is_dir_end(char c) { return c == '\\' || c == '/' || c == ':'; }

// Splits a path text into its prefix (drive "X:" or "\\server") and the rest,
// with every separator of the rest written as '/'.
void split_prefix(std::string_view t, std::string &prefix, std::string &rest) {
  size_t plen = 0;
  if (t.size() >= 2 && t[1] == ':') {
    plen = 2;
  } else if (t.size() >= 2 && host_is_sep(t[0]) && host_is_sep(t[1])) {
    // The prefix runs up to the separator after the server name: "\\srv\dir" gives prefix "//srv"
    // and rest "/dir".
    size_t i = 2;
    while (i < t.size() && !host_is_sep(t[i])) ++i;
    plen = i;
  }
  prefix.assign(t.substr(0, plen));
  for (char &c : prefix)
    if (c == '\\') c = '/';
  rest.assign(t.substr(plen));
  for (char &c : rest)
    if (c == '\\') c = '/';
}

// Applies one "../" to built (the part after the prefix, ending in '/' or
// empty); false when nothing can be removed.
bool remove_last_component(std::string &built) {
  // The loop strips "./" and doubled slashes, which name no directory, until a real component is
  // found. "a/b/" becomes "a/", and "a/b/./" does too. A leading "../" cannot be undone, so the
  // caller then appends another one.
  for (;;) {
    if (built.empty() || built == "/") return false;
    // built ends in '/': its last component starts after the '/' before that one.
    size_t prev = built.rfind('/', built.size() - 2);
    size_t start = prev == std::string::npos ? 0 : prev + 1;
    std::string_view last = std::string_view(built).substr(start);
    if (last == "../") return false;
    if (last == "./" || (last == "/" && start > 0)) {
      built.erase(start);
      continue;
    }
    built.erase(start);
    return true;
  }
}

// Advances the temporary-name counter: first position least significant, 'a' to 'z'.
void advance_counter(char *ctr) {
  // An empty position ends the carry, so the text grows: "z" is followed by "aa", then "ba". After
  // "zzzz" the counter wraps to "aaaa".
  for (int i = 0; i < kCounterLetters; ++i) {
    if (ctr[i] == '\0') {
      ctr[i] = 'a';
      return;
    }
    if (ctr[i] < 'z') {
      ++ctr[i];
      return;
    }
    ctr[i] = 'a';
  }
}

// Counts in steps of 50 ms and keeps the low 28 bits, which always fit 7 hex digits: 100000 ms
// gives 2000, written "00007d0". The closing NUL lands where the counter starts.
void make_stamp() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  // 32-bit arithmetic on purpose: the stamp wraps as the 32-bit tools' stamps do,
  // so names made by every tool of the kit keep one form.
  uint32_t ms = uint32_t(tv.tv_sec) * 1000u + uint32_t(tv.tv_usec / 1000);
  int32_t v = int32_t(ms) / 50;
  std::snprintf(g_stamp, sizeof g_stamp, "%07lx", (unsigned long)(uint32_t(v) & 0x0FFFFFFFu));
  g_stamp_made = true;
}

}  // namespace

void qvr_set_tool(const char *name, const char *version, const char *revision) {
  g_tool_name = name ? name : "";
  g_tool_version = version ? version : "";
  g_tool_revision = revision ? revision : "";
}

void qvr_no_banner() { g_no_banner = true; }
void qvr_usage_if_no_args() { g_usage_if_no_args = true; }
void qvr_no_argfiles() { g_no_argfiles = true; }

const char *qvr_startup(int *argc, char ***argv, qvr_usage_fn usage) {
  // Expansion comes first, so that switches inside argument files are seen and the test for "no
  // arguments" counts the expanded list.
  if (!g_no_argfiles) qvr_argfile_expand(argc, argv);
  bool want_usage = g_usage_if_no_args && *argc <= 1;
  bool want_banner = false;
  for (int i = 1; i < *argc; ++i) {
    const char *w = (*argv)[i];
    if (!w) continue;
    if (std::strcmp(w, "-V") == 0) want_banner = true;
    if (std::strcmp(w, "-?") == 0) want_usage = true;
  }
  if (want_banner || want_usage) {
    qvr_banner_print();
  } else if (!g_no_banner) {
    // One particular value of this environment variable silences the banner, but only when neither
    // -V nor -? asked for it.
    const char *c = host_getenv("COPYRIGHT");
    if (!c || std::strcmp(c, "QUORVAN") != 0) qvr_banner_print();
  }
  if (want_usage && usage) usage(stdout);
  return (want_banner || want_usage) ? "" : nullptr;
}

const char *qvr_banner() {
  std::memset(g_banner, ' ', kBannerSize - 1);
  g_banner[kBannerSize - 1] = '\0';
  int col = 0;
  if (g_prefix) {
    int len = int(std::strlen(g_prefix));
    // A longer prefix is cut to 76 characters, which leaves col at 77; one of exactly 77 gives 78,
    // and the clamp below brings it back.
    if (len > kBannerColumns) len = kBannerColumns - 1;
    std::memcpy(g_banner, g_prefix, size_t(len));
    col = len + 1;
  }
  // The name is cut at the line's end; the version text overwrites its tail anyway.
  int len = int(std::strlen(g_tool_name));
  if (col > kBannerColumns) col = kBannerColumns;
  if (len > kBannerColumns - col) len = kBannerColumns - col;
  std::memcpy(g_banner + col, g_tool_name, size_t(len));
  col += len;
  char ver[32];
  // The precisions limit this text to 13 characters. When the name runs too far right, the text is
  // moved back to end at column 77: with 13 characters it starts at 64 at the latest.
  int vlen = std::snprintf(ver, sizeof ver, " v%.7s r%.2s", g_tool_version, g_tool_revision);
  if (col > kBannerColumns - vlen) col = kBannerColumns - vlen;
  std::memcpy(g_banner + col, ver, size_t(vlen));
  g_banner[kBannerColumns] = '\n';
  g_banner[kBannerColumns + 1] = '\0';
  return g_banner;
}

void qvr_banner_print() { std::fprintf(stderr, "%s", qvr_banner()); }

void qvr_banner_prefix(const char *text) {
  std::free(g_prefix);
  g_prefix = text ? strdup(text) : nullptr;
}

void qvr_catch_signals(void (*handler)(int)) {
  for (const int *s = kSignals; *s; ++s) {
    // Ignoring the signal first is how the previous setting is learned. A signal that was already
    // ignored, as for a job started in the background, stays ignored.
    void (*prev)(int) = host_signal(*s, SIG_IGN);
    if (prev != SIG_IGN && prev != SIG_ERR) host_signal(*s, handler);
  }
}

void qvr_ignore_signals() {
  for (const int *s = kSignals; *s; ++s) host_signal(*s, SIG_IGN);
}

char *qvr_program_dir(const char *name, const char *default_name, const char *sub) {
  const char *n = (name && *name) ? name : default_name;
  if (n && *n) {
    // Pointers handed out earlier with sub NULL become invalid here. The empty directory is put in
    // place before the lookup, so a failure leaves a usable value and no dangling pointer.
    if (g_program_dir != g_empty_dir) std::free(g_program_dir);
    g_program_dir = g_empty_dir;
    char *copy = nullptr;
    try {
      std::string dir = host_program_dir(n);
      if (dir.empty())
        copy = g_empty_dir;
      else
        copy = heap_copy(dir);
    } catch (const std::bad_alloc &) {
    }
    if (!copy) return nullptr;
    g_program_dir = copy;
  }
  if (!sub) return g_program_dir;
  return qvr_path_join(g_program_dir, sub);
}

char *qvr_path_join(const char *base, const char *path) try {
  std::string bpre, brest, ppre, prest;
  split_prefix(base ? base : "", bpre, brest);
  split_prefix(path ? path : "", ppre, prest);

  std::string prefix, built;
  // A path with its own prefix ignores base altogether; a path starting with a separator keeps
  // only base's prefix; any other path continues base. With base "C:\a\b", "..\c.txt" gives
  // "C:/a/c.txt" and "\x" gives "C:/x".
  if (!ppre.empty()) {
    prefix = ppre;
  } else if (!prest.empty() && prest[0] == '/') {
    prefix = bpre;
  } else {
    prefix = bpre;
    built = brest;
  }
  // An empty base stays empty, since adding a slash would make a relative path rooted.
  if (!built.empty() && built.back() != '/') built += '/';

  size_t pos = 0;
  for (size_t slash; (slash = prest.find('/', pos)) != std::string::npos; pos = slash + 1) {
    std::string_view comp = std::string_view(prest).substr(pos, slash + 1 - pos);
    if (comp == "./") continue;
    if (comp == "../" && remove_last_component(built)) continue;
    built += comp;
  }
  // The text after the last slash is taken as it is, so a final ".." without a slash is not
  // folded.
  built += prest.substr(pos);
  return heap_copy(prefix + built);
} catch (const std::bad_alloc &) {
  return nullptr;
}

char *qvr_path_absolute(const char *path) {
  if (!g_cwd) {
    std::string cwd = host_current_dir();
    if (cwd.empty()) return nullptr;
    g_cwd = static_cast<char *>(std::malloc(cwd.size() + 1));
    if (!g_cwd) return nullptr;
    std::memcpy(g_cwd, cwd.c_str(), cwd.size() + 1);
  }
  return qvr_path_join(g_cwd, path);
}

char *qvr_temp_name(const char *dir, const char *prefix, const char *suffix) try {
  if (!dir) dir = "";
  if (!prefix) prefix = "";
  if (!suffix) suffix = "";
  if (!g_stamp_made) make_stamp();
  const size_t plen = std::strlen(prefix);
  const size_t dlen = std::strlen(dir);
  // One full turn of the counter without a free name means none will come.
  constexpr long kAttempts = 26L * 26 * 26 * 26;
  for (long attempt = 0; attempt < kAttempts; ++attempt) {
    // The counter moves before each try and is kept between calls, so a later call goes on from
    // the last name tried.
    advance_counter(g_stamp + kStampDigits);
    std::string_view tail = g_stamp;
    // The tail is cut from the front, which keeps the changing counter: with prefix "tmp" and
    // "00007d0a" five characters stay, giving "tmp07d0a".
    if (plen + tail.size() > 8) tail.remove_prefix(tail.size() - (plen < 8 ? 8 - plen : 0));
    std::string name = dir;
    if (dlen && !is_dir_end(dir[dlen - 1])) name += '/';
    name += prefix;
    name += tail;
    name += suffix;
    int fd = host_create_exclusive(name.c_str());
    if (fd >= 0) {
      close(fd);
      char *r = heap_copy(name);
      // Without a name the caller could never remove the file, so it is deleted here.
      if (!r) host_remove(name.c_str());
      return r;
    }
    // Only a name already taken is worth another try; for any other error errno is left for the
    // caller.
    if (errno != EEXIST) return nullptr;
  }
  errno = EEXIST;
  return nullptr;
} catch (const std::bad_alloc &) {
  errno = ENOMEM;
  return nullptr;
}

// The tool's texts and the temporary-name stamp with its counter are kept, so a second run does
// not start over with names already used. Directory pointers obtained earlier become invalid.
void qvr_start_reset() {
  g_no_banner = g_usage_if_no_args = g_no_argfiles = false;
  std::free(g_prefix);
  g_prefix = nullptr;
  if (g_program_dir != g_empty_dir) std::free(g_program_dir);
  g_program_dir = g_empty_dir;
  std::free(g_cwd);
  g_cwd = nullptr;
}
