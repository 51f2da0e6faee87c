// Argument files: reading words from files, expanding them into the argument
// vector pass by pass, error reporting and quoting.
#include "qvr_argfile.h"

#include "host.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// Passes over the vector; the pass with this number is not run (nesting too deep).
constexpr int kPassLimit = 26;
// Argument files read by one expansion at most. Files that name each other more
// than once grow the vector exponentially within the pass limit; past this many
// reads the expansion stops as at the pass limit (error 6).
constexpr long kReadLimit = 10000;

constexpr const char *kMessages[] = {
    "",                                          // 0
    "error for file \"%s\"",                     // 1
    "missing terminating quote",                 // 2
    "not enough memory available",               // 3
    "option -f used without file",               // 4
    "error while reading file \"%s\"",           // 5
    "maximum nesting of command files reached",  // 6
};
constexpr const char *kUnknown = "unknown error";

// The prompt printed before standard input is read as an argument file.
constexpr const char *kStdinPrompt = "Enter command line options:          \n";

std::string g_option = "-f";
std::string g_name = "qvr_argfile";
qvr_argfile_error_fn g_error = qvr_argfile_error;
qvr_argfile_filter_fn g_filter = nullptr;
char g_empty[1] = "";

// Every vector handed to a caller stays reachable from here for the whole run.
struct KeptVector {
  char **words;
  KeptVector *next;
};
KeptVector *g_kept = nullptr;

// A growable NULL-ended vector of heap words under construction.
struct WordVec {
  char **v = nullptr;
  int n = 0;
  int cap = 0;
};

bool vec_reserve(WordVec &w, int need) {
  if (need <= w.cap) return true;
  // The room doubles, so that a vector of files that name each other (up to
  // the read limit, tens of thousands of words) is not copied at every tenth word.
  int cap = w.cap ? w.cap : 1;
  while (cap < need) cap = cap > INT_MAX / 2 - 10 ? need : cap * 2 + 10;
  char **nv = static_cast<char **>(std::realloc(w.v, sizeof(char *) * size_t(cap)));
  if (!nv) return false;
  w.v = nv;
  w.cap = cap;
  return true;
}

// Appends a heap copy of word (nothing for NULL); false (after error 3) when memory runs out.
bool vec_push(WordVec &w, const char *word) {
  if (!word) return true;
  char *copy = strdup(word);
  if (!copy || !vec_reserve(w, w.n + 1)) {
    std::free(copy);
    g_error(QVR_ARGF_MEMORY, nullptr);
    return false;
  }
  w.v[w.n++] = copy;
  return true;
}

void vec_free(char **v, int n) {
  for (int i = 0; i < n; ++i) std::free(v[i]);
  std::free(v);
}

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Character source over an argument file, read as text (CRLF and lone CR give LF).
struct ArgReader {
  FILE *f;
  int get() { return host_getc_text(f); }
};

enum class ReadResult { Word, End, Error };

// Reads the next word into word; Error after reporting a missing closing quote.
ReadResult read_word(ArgReader &rd, std::string &word) {
  int c;
  do c = rd.get();
  while (is_blank(c));
  if (c == EOF) return ReadResult::End;
  word.clear();
  while (c != EOF && !is_blank(c)) {
    if (c == '"' || c == '\'') {
      const int quote = c;
      for (;;) {
        c = rd.get();
        if (c == EOF) {
          g_error(QVR_ARGF_QUOTE, nullptr);
          return ReadResult::Error;
        }
        if (c == quote) break;
        if (c == '\n') {
          word += ' ';
        } else if (c == '\r') {
          // dropped
        } else if (c == '\\') {
          int d = rd.get();
          if (d == EOF) {
            g_error(QVR_ARGF_QUOTE, nullptr);
            return ReadResult::Error;
          }
          if (d == '\n') continue;  // the quoted part goes on on the next line
          word += '\\';
          if (d == quote) break;  // the backslash stays, the quote closes
          word += char(d);
        } else {
          word += char(c);
        }
      }
      c = rd.get();
    } else if (c == '\\') {
      int d = rd.get();
      if (d == '\n') {
        // Line joined: the next line's leading blanks are not part of the word.
        do d = rd.get();
        while (d == '\r' || d == '\t' || d == ' ');
      } else {
        word += '\\';
      }
      c = d;
    } else {
      word += char(c);
      c = rd.get();
    }
  }
  return ReadResult::Word;
}

// Appends the words of the named argument file to out; false when it could not be opened.
bool expand_file(const char *fname, WordVec &out) {
  FILE *f;
  const bool is_stdin = std::strcmp(fname, "-") == 0;
  if (is_stdin) {
    std::fputs(kStdinPrompt, stdout);
    std::fflush(stdout);
    f = stdin;
  } else {
    f = host_fopen(fname, "r");
    if (!f) {
      g_error(QVR_ARGF_OPEN, fname);
      return false;
    }
  }
  // The file is closed on every way out, also when an error function ends the
  // tool by unwinding (a test seam of host_exit runs a tool many times in one
  // process, where an open file would outlive the run).
  HostFile owned(is_stdin ? nullptr : f);
  ArgReader rd{f};
  try {
    std::string word;
    while (read_word(rd, word) == ReadResult::Word) {
      if (!vec_push(out, word.c_str())) break;
    }
  } catch (const std::bad_alloc &) {
    g_error(QVR_ARGF_MEMORY, nullptr);
  }
  bool failed = std::ferror(f) != 0;
  if (is_stdin) {
    std::clearerr(stdin);
  } else if (std::fclose(owned.release()) != 0) {
    failed = true;
  }
  if (failed) g_error(QVR_ARGF_READ, fname);
  return true;
}

// One pass over in; the result goes to out. With expand false the argument-file
// options and their names are only dropped (after the nesting limit).
bool run_pass(char **in, int n, WordVec &out, bool expand, long &reads) {
  const size_t optlen = g_option.size();
  bool expanded = false;
  out.n = 0;
  if (!vec_reserve(out, 2 * n)) {
    g_error(QVR_ARGF_MEMORY, nullptr);
    return false;
  }
  for (int i = 0; i < n; ++i) {
    if (g_filter) {
      char *none = nullptr;
      int r = g_filter(&in[i], i + 1 < n ? &in[i + 1] : &none);
      if (r == 1) {
        vec_push(out, in[i]);
        continue;
      }
      if (r != 0) {
        vec_push(out, in[i]);
        if (i + 1 < n) vec_push(out, in[++i]);
        continue;
      }
    }
    const char *w = in[i];
    if (w && optlen && std::strncmp(w, g_option.c_str(), optlen) == 0) {
      const char *fname = nullptr;
      if (w[optlen]) {
        fname = w + optlen;
      } else if (i + 1 < n && in[i + 1]) {
        fname = in[++i];
      } else {
        if (expand) g_error(QVR_ARGF_NO_FILE, nullptr);
        continue;
      }
      // Past the read limit the remaining names are dropped; the next pass,
      // the last, reports error 6 (see qvr_argfile_expand).
      if (expand && reads >= kReadLimit) {
        expanded = true;
        continue;
      }
      if (expand) ++reads;
      if (expand && expand_file(fname, out)) expanded = true;
      continue;
    }
    vec_push(out, w);
  }
  if (!vec_reserve(out, out.n + 1)) g_error(QVR_ARGF_MEMORY, nullptr);
  if (out.n < out.cap) out.v[out.n] = nullptr;
  return expanded;
}

}  // namespace

int qvr_argfile_expand(int *argc, char ***argv) {
  char **cur = *argv;
  int n = *argc;
  bool ours = false;
  long reads = 0;
  for (int pass = 1;; ++pass) {
    const bool over_limit = pass == kPassLimit || reads >= kReadLimit;
    WordVec out;
    bool expanded = false;
    try {
      if (over_limit) g_error(QVR_ARGF_NESTING, nullptr);
      expanded = run_pass(cur, n, out, !over_limit, reads);
    } catch (...) {
      // An error function that ends the tool by unwinding (a test seam of
      // host_exit) leaves through here: the vectors being built go with it.
      if (out.v) vec_free(out.v, out.n);
      if (ours) vec_free(cur, n);
      throw;
    }
    if (!out.v || out.n >= out.cap) {
      // No room even for the closing NULL: give up on this pass.
      if (out.v) vec_free(out.v, out.n);
      break;
    }
    if (ours) vec_free(cur, n);
    cur = out.v;
    n = out.n;
    ours = true;
    if (!expanded || over_limit) break;
  }
  if (ours) {
    KeptVector *k = static_cast<KeptVector *>(std::malloc(sizeof(KeptVector)));
    if (k) {
      *k = KeptVector{cur, g_kept};
      g_kept = k;
    }
  }
  *argc = n;
  *argv = cur;
  return 1;
}

void qvr_argfile_set_name(const char *name, qvr_argfile_error_fn fn) {
  g_name = name ? name : "";
  if (fn) g_error = fn;
}

void qvr_argfile_set_filter(qvr_argfile_filter_fn filter) { g_filter = filter; }

void qvr_argfile_set_option(const char *text) { g_option = text ? text : ""; }

const char *qvr_argfile_message(int code) {
  if (code >= 0 && code < int(std::size(kMessages))) return kMessages[code];
  return kUnknown;
}

void qvr_argfile_error(int code, const char *file) {
  if (code == QVR_ARGF_OK) return;
  std::fprintf(stderr, "%s: ", g_name.c_str());
  const char *msg = qvr_argfile_message(code);
  if (code == QVR_ARGF_OPEN || code == QVR_ARGF_READ)
    std::fprintf(stderr, msg, file ? file : "");
  else
    std::fputs(msg, stderr);
  std::fputc('\n', stderr);
  host_exit(1);
}

char *qvr_argfile_quote(const char *text) {
  if (!text || !*text) return g_empty;
  const char *sq = std::strchr(text, '\'');
  const char *dq = std::strchr(text, '"');
  std::string out;
  if (!sq || !dq) {
    const char q = sq ? '"' : '\'';
    out = q;
    out += text;
    out += q;
  } else {
    // Open with the kind that does not come first; switch kinds at each clash.
    char cur = dq < sq ? '\'' : '"';
    out = cur;
    for (const char *p = text; *p; ++p) {
      if (*p == cur) {
        out += cur;
        cur = cur == '\'' ? '"' : '\'';
        out += cur;
      }
      out += *p;
    }
    out += cur;
  }
  char *r = strdup(out.c_str());
  if (!r) {
    g_error(QVR_ARGF_MEMORY, nullptr);
    return g_empty;
  }
  return r;
}

void qvr_argfile_reset() {
  while (KeptVector *k = g_kept) {
    g_kept = k->next;
    int n = 0;
    while (k->words[n]) ++n;
    vec_free(k->words, n);
    std::free(k);
  }
  g_option = "-f";
  g_name = "qvr_argfile";
  g_error = qvr_argfile_error;
  g_filter = nullptr;
}
