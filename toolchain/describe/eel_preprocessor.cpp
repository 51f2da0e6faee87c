// Character source, macro table and macro expansion of the description preprocessor.
#include "eel_preprocessor.h"

#include <cstdarg>
#include <cstring>
#include <memory>
#include <vector>

#include "eel_directive.h"
#include "eel_message.h"
#include "eel_model.h"
#include "eel_search.h"
#include "host.h"

namespace {

// A pushed string.
struct Input {
  // The character at pos is the current one and has not been consumed; pos equal to the size means
  // the text is used up.
  std::string text;
  size_t pos = 0;
  struct Macro *macro = nullptr;         // whose replacement this is
  bool stop_at_end = false;              // a macro body being read: its end is a 0, not a pop
  std::vector<std::string> environment;  // the variables whose values led to this text
  // The input below, read again from where it stood once this one is popped.
  Input *next = nullptr;
};

// Chained by next in a hash bucket, which owns it. An Input on the stack may point to it, so it
// must not be deleted while its replacement is being read.
struct Macro {
  std::string name;
  bool function_like = false;
  std::vector<std::string> parameters;
  std::string parameter_text;  // as written, for the redefinition test
  std::string body;
  int kind = 0;  // 0 ordinary, 1 __LINE__, 2 __FILE__
  // True from the push of the replacement until pop_input drops it. In that time expand_macro
  // refuses the macro, which stops self-reference, and eel_pp_undefine refuses to delete it.
  bool in_expansion = false;
  Macro *next = nullptr;
};

// The two special kinds have no stored body: expand_macro makes their text at the moment of use.
enum { kMacroOrdinary = 0, kMacroLine = 1, kMacroFile = 2 };

// One entry of the file stack.
struct OpenFile {
  std::string short_name;
  std::string path;
  std::string display;
  FILE *stream = nullptr;
  // Number of the last physical line read; read_line raises it before the line is delivered.
  unsigned line = 0;
  // Makes read_line hand out one "#" line of its own before the first line of the stream.
  bool deliver_null_directive = false;
  std::string rest;  // the rest of this file's line when a file was opened in its middle
};

constexpr int kMacroBuckets = 211;
// Expansions (macros and environment references) one read may make: a
// description needs a few hundred, and text that doubles at every level would
// otherwise run for ever.
constexpr long kExpansionLimit = 100000;
// Calls read inside the arguments of other calls: a call nested deeper than
// any description writes ends the read before it exhausts the stack.
constexpr int kNestingLimit = 200;
// Errors 1 to 40 are reported alone; from the 41st on, the "more than 40 errors" message follows
// each of them.
constexpr int kErrorLimit = 40;

// The reader's whole state. Characters come from the top of the inputs stack first, then from line
// at line_pos, which read_line refills from files[depth].
struct Preprocessor {
  bool initialised = false;
  Macro *buckets[kMacroBuckets] = {};
  // Top of the stack. These are raw owning pointers: a record leaves by pop_input, which hands it
  // to free_inputs.
  Input *inputs = nullptr;
  std::vector<std::unique_ptr<Input>> free_inputs;
  // Open files use entries 1 to EEL_PP_MAX_FILES. Entry 0 keeps the names and line number of the
  // outermost file after it closes, so that later messages can still name a place.
  OpenFile files[EEL_PP_MAX_FILES + 1];
  int depth = 0;
  // False while eel_pp_start opens the first file, so that eel_pp_open_file does not read from it
  // yet.
  bool started = false;
  std::string line;
  size_t line_pos = 0;
  // The last physical line ended in a backslash, so the line buffer had no newline at its end.
  bool continued = false;
  bool at_end = true;
  // The character under the reader. It is 0 at the end of a macro body being read and EEL_PP_END
  // at the end of everything.
  int current = EEL_PP_END;
  // Also switched off by check_comment while it skips, so that settle does not look for a comment
  // inside a comment.
  bool comments = true;
  bool directive_mode = false;
  int errors = 0;  // never reset during a run
  long expansions = 0;
  int nesting = 0;  // calls being expanded inside one another
};

Preprocessor pp;

// Counts an expansion; ends the read when there are too many.
void count_expansion() {
  // The count covers everything since eel_pp_start: expansion 100000 still passes and the next one
  // ends the read.
  if (++pp.expansions <= kExpansionLimit) return;
  eel_report_error("More than %ld macro and environment expansions at line %u", kExpansionLimit,
                   eel_pp_line());
  eel_fatal(EEL_RESULT_ERRORS);
}

// Indexed by message number, the code without its level bits. A row's position is its meaning, so
// a text may be added in place of a nullptr, but inserting or removing a row shifts all that
// follow.
const char *const message_texts[] = {
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "expected %d more '#endif'",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "file stack overflow",
    "memory allocation error",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "'#define' without valid identifier",
    "'#else' without '#if'",
    "'#endif' without matching '#if'",
    "missing or zero line number",
    "undefined control",
    "unexpected text after control",
    nullptr,
    "bad '#include' syntax",
    "include file \"%s\" not found",
    "end-of-file encountered inside comment",
    "argument mismatch for macro \"%s\"",
    nullptr,
    "illegal redefinition of macro \"%s\"",
    "bad filename in '#line'",
    nullptr,
    "attempt to divide by zero",
    nullptr,
    "unknown error number: %d",
    nullptr,
    "'#elif' without '#if'",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "cannot hold that many operands",
    "missing operator",
    "missing right parenthesis",
    nullptr,
    "missing left parenthesis",
    "cannot hold that many operators",
    "missing operand",
    "missing identifier after 'defined' operator",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "sorry, more than %d errors",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "duplicate macro parameter \"%s\"",
    nullptr,
    nullptr,
    nullptr,
    "'#' operator shall be followed by macro parameter",
    "'##' operator shall not occur at beginning or end of a macro",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "#error %s",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "syntax error in #define",
    nullptr,
    nullptr,
    "conditional directives nested too deep",
};
constexpr int kMessageRows = 214;
constexpr int kMessageTexts = sizeof(message_texts) / sizeof(message_texts[0]);

// The two marks count as blank here, so they vanish in trim and do not make two definitions
// differ. A newline is not blank.
bool is_blank(int c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' ||
         c == EEL_PP_MARK_REPLACEMENT || c == EEL_PP_MARK_NO_EXPAND;
}
// Unlike is_blank this leaves the marks out, for callers that must treat a mark separately or keep
// it.
bool is_space(int c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }
// A '?' may begin a name but is_name_char rejects it, so it can stand in the first place and
// nowhere later.
bool is_name_start(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '?';
}
bool is_name_char(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool is_alnum(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Each step doubles the sum and adds the running XOR of the characters as a signed byte. For "abc"
// the XOR goes 97, 3, 96 and the sum 97, 197, 490, which gives bucket 490 % 211 = 68.
unsigned macro_hash(const std::string &name) {
  uint8_t x = 0;
  uint32_t h = 0;
  for (char c : name) {
    x ^= static_cast<uint8_t>(c);
    h = h * 2 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(x)));
  }
  return h % kMacroBuckets;
}

Macro *find_macro(const std::string &name) {
  for (Macro *m = pp.buckets[macro_hash(name)]; m; m = m->next)
    if (m->name == name) return m;
  return nullptr;
}

// The input stack must be dropped first, because pop_input writes to the macro an input points to.
void free_macros() {
  for (Macro *&bucket : pp.buckets) {
    for (Macro *m = bucket, *next; m; m = next) {
      // Read before the delete, since the link lives in the deleted record.
      next = m->next;
      delete m;
    }
    bucket = nullptr;
  }
}

// Needs a non-empty stack. Dropping a replacement is what allows its macro to be expanded again.
void pop_input() {
  Input *top = pp.inputs;
  pp.inputs = top->next;
  if (top->macro) top->macro->in_expansion = false;
  pp.free_inputs.emplace_back(top);
}

// Pushes the text but leaves pp.current as it was, so callers follow with settle once the record
// is filled in. A reused record is reset first, or it would keep an old macro pointer, stop flag
// or environment chain.
Input *new_input(const std::string &text) {
  Input *in;
  if (!pp.free_inputs.empty()) {
    in = pp.free_inputs.back().release();
    pp.free_inputs.pop_back();
    *in = Input();
  } else {
    in = new Input();
  }
  in->text = text;
  in->next = pp.inputs;
  pp.inputs = in;
  return in;
}

// Popping one by one, rather than deleting, clears in_expansion in every macro still being read.
void drop_inputs() {
  while (pp.inputs) pop_input();
  pp.free_inputs.clear();
}

void init_if_needed() {
  if (pp.initialised) return;
  drop_inputs();
  free_macros();
  pp.initialised = true;
}

void replace_trigraphs(std::string &s) {
  static const char from[] = "=(/)'<!>-";
  static const char to[] = "#[\\]^{|}~";
  size_t out = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '?' && i + 2 < s.size() && s[i + 1] == '?') {
      // strchr also finds the terminator of from, so a 0 character must be excluded by the second
      // test.
      if (const char *p = std::strchr(from, s[i + 2]); p && s[i + 2]) {
        s[out++] = to[p - from];
        i += 2;
        continue;
      }
    }
    s[out++] = s[i];
  }
  s.resize(out);
}

// Ends the current file: closes its stream unless the entry below shares it.
void close_top_file() {
  // Call only with depth above 0. An entry made by eel_pp_rename_file shares its stream with the
  // one below, and that lower entry closes it later.
  OpenFile &f = pp.files[pp.depth];
  bool shared = pp.depth > 1 && pp.files[pp.depth - 1].stream == f.stream;
  if (f.stream && !shared && f.stream != stdin) std::fclose(f.stream);
  // The outermost file is ending: its names and last line number move to entry 0 before the entry
  // is cleared.
  if (pp.depth == 1) {
    pp.files[0].display = f.display;
    pp.files[0].path = f.path;
    pp.files[0].line = f.line;
  }
  f = OpenFile();
  pp.depth--;
  // The newline ends a line left open by the closed file, the "#" line marks the return, and then
  // the saved remainder of the including line is read. The depth is already lowered, so rest
  // belongs to the file being returned to.
  pp.line = "\n#\n" + pp.files[pp.depth].rest;
  pp.files[pp.depth].rest.clear();
}

// Fills the line buffer with the next line; false at the end of the input.
bool read_line() {
  // Goes round again for a physical line holding nothing but a backslash, since an empty buffer
  // would deliver no character.
  for (;;) {
    if (pp.depth == 0) return false;
    OpenFile &f = pp.files[pp.depth];
    if (f.deliver_null_directive) {
      f.deliver_null_directive = false;
      pp.line = "#\n";
      return true;
    }
    std::string physical;
    if (!host_read_line(f.stream, physical)) {
      // The file ended right after a backslash: finish the open line first. The next call meets
      // the end again and closes the file.
      if (pp.continued) {
        pp.continued = false;
        pp.line = "\n";
        return true;
      }
      close_top_file();
      // True although a file ended, because close_top_file has put text in the line buffer. The
      // end shows on a later call, when depth is 0.
      return true;
    }
    f.line++;
    // A 0 in pp.current stands for the end of a macro body, so none may come in from a file.
    for (char &c : physical)
      if (c == '\0') c = ' ';
    replace_trigraphs(physical);
    if (!physical.empty() && physical.back() == '\\') {
      physical.pop_back();
      pp.continued = true;
      if (physical.empty()) continue;
      // Without a newline the next physical line follows on directly: "ab\" and "cd" are read as
      // "abcd", while line still counts two.
      pp.line = physical;
      return true;
    }
    pp.continued = false;
    pp.line = physical + "\n";
    return true;
  }
}

void check_comment();

// Takes the character at the source's position without moving it.
void settle() {
  // Pops used-up inputs and refills the line until there is a character or an end. It may be
  // called repeatedly, since it does not step over the character it finds.
  for (;;) {
    if (Input *in = pp.inputs) {
      if (in->pos < in->text.size()) {
        pp.current = static_cast<unsigned char>(in->text[in->pos]);
        break;
      }
      // The body stays on the stack and keeps giving 0, so the reader building a replacement
      // cannot slip into the text after the call.
      if (in->stop_at_end) {
        pp.current = 0;
        return;
      }
      pop_input();
      continue;
    }
    if (pp.at_end) {
      pp.current = EEL_PP_END;
      return;
    }
    if (pp.line_pos >= pp.line.size()) {
      pp.line_pos = 0;
      pp.line.clear();
      if (!read_line()) {
        pp.at_end = true;
        pp.current = EEL_PP_END;
        return;
      }
      continue;
    }
    pp.current = static_cast<unsigned char>(pp.line[pp.line_pos]);
    break;
  }
  // Every source passes here, so comments are removed from files, pushed text and macro bodies
  // alike while pp.comments is on.
  if (pp.current == '/' && pp.comments) check_comment();
}

// The character after the current one in the same source, 0 when none.
int peek_next() {
  if (Input *in = pp.inputs)
    return in->pos + 1 < in->text.size() ? static_cast<unsigned char>(in->text[in->pos + 1]) : 0;
  if (pp.at_end) return 0;
  return pp.line_pos + 1 < pp.line.size() ? static_cast<unsigned char>(pp.line[pp.line_pos + 1])
                                          : 0;
}

// Called with '/' current, and returns with nothing changed when no comment starts there. A "//"
// comment leaves its newline to be read, so the line still ends.
void check_comment() {
  int next = peek_next();
  if (next != '*' && next != '/') return;
  // Off before the first advance, because eel_pp_advance calls settle, which would otherwise call
  // back into this function.
  pp.comments = false;
  eel_pp_advance();
  eel_pp_advance();
  if (next == '/') {
    while (pp.current != '\n' && pp.current != EEL_PP_END && pp.current != 0) eel_pp_advance();
    pp.comments = true;
    if (pp.current == '/') check_comment();
    return;
  }
  for (;;) {
    if (pp.current == EEL_PP_END || pp.current == 0) {
      pp.comments = true;
      eel_pp_message(EEL_PP_ERROR | EEL_PP_EOF_IN_COMMENT);
      return;
    }
    int c = pp.current;
    eel_pp_advance();
    if (c == '*' && pp.current == '/') {
      eel_pp_advance();
      break;
    }
  }
  pp.comments = true;
  new_input(" ");
  settle();
}

// Whitespace runs compare equal whatever their length; whitespace against none differs.
bool same_text(const std::string &a, const std::string &b) {
  // Both texts are walked in step: "a  b" equals "a b", but "ab" differs from "a b". Blanks at the
  // end of just one text also make them differ.
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    bool sa = is_blank(a[i]), sb = is_blank(b[j]);
    if (sa != sb) return false;
    if (sa) {
      while (i < a.size() && is_blank(a[i])) ++i;
      while (j < b.size() && is_blank(b[j])) ++j;
      continue;
    }
    if (a[i] != b[j]) return false;
    ++i, ++j;
  }
  return i == a.size() && j == b.size();
}

std::string trim(const std::string &s) {
  size_t b = 0, e = s.size();
  while (b < e && is_blank(s[b])) ++b;
  while (e > b && is_blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Makes a string literal of the name: quotes and backslashes get a backslash, and a newline
// becomes the two characters \n.
std::string quote_file_name(const std::string &name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Turns an argument into a string literal. Whitespace runs become one space, trailing ones vanish
// and replacement marks are left out. The argument a  "x" gives "a \"x\"", and a backslash is
// doubled inside quotes but not outside them.
std::string stringize(const std::string &arg) {
  std::string out = "\"";
  char quote = 0;
  bool blank = false;
  for (size_t i = 0; i < arg.size(); ++i) {
    char c = arg[i];
    if (c == EEL_PP_MARK_REPLACEMENT) continue;
    if (is_space(c) || c == '\n') {
      blank = true;
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    if (c == '"') out += '\\';
    if (c == '\\' && quote) out += '\\';
    out += c;
    if (quote) {
      // The escaped character is taken here together with its backslash, so that an escaped quote
      // does not end the literal.
      if (c == '\\' && i + 1 < arg.size()) {
        out += arg[++i];
        if (arg[i] == '\\') out += '\\';
        if (arg[i] == '"') out.insert(out.size() - 1, "\\");
      } else if (c == quote) {
        quote = 0;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    }
  }
  return out + "\"";
}

// Outcome of an expansion attempt.
enum class Expansion { kNone, kDone, kFailed };

Expansion expand_macro(Macro *m, const std::string &name, std::string &raw);

// Reads a name from the source (the first character is current).
std::string read_name() {
  // Characters past EEL_PP_NAME_LIMIT are consumed but dropped, so names that differ after that
  // point are the same name.
  std::string name;
  while (is_name_char(pp.current) || (name.empty() && pp.current == '?')) {
    if (name.size() < EEL_PP_NAME_LIMIT) name += static_cast<char>(pp.current);
    eel_pp_advance();
  }
  return name;
}

// The replacement ends, blanks and marks 1 aside, with '#': removes it.
bool take_hash(std::string &out) {
  // The erase also removes the blanks and marks after the '#', so the string literal that follows
  // stands where the '#' was.
  size_t i = out.size();
  while (i > 0 && (is_space(out[i - 1]) || out[i - 1] == EEL_PP_MARK_REPLACEMENT)) --i;
  if (i == 0 || out[i - 1] != '#') return false;
  out.erase(i - 1);
  return true;
}

// At the body's own level: skips blanks, "##" and blanks when they come next.
bool skip_paste(Input *body) {
  // While argument text lies above the body, a "##" in it is ordinary text, not the operator.
  if (pp.inputs != body) return false;
  size_t p = body->pos;
  while (p < body->text.size() && is_space(body->text[p])) ++p;
  if (body->text.compare(p, 2, "##") != 0) return false;
  p += 2;
  while (p < body->text.size() && is_space(body->text[p])) ++p;
  // Moving pos directly leaves pp.current stale, hence the settle.
  body->pos = p;
  settle();
  return true;
}

bool paste_follows(Input *body) {
  // The same test as skip_paste without moving, to learn whether the parameter just read is the
  // left operand of "##".
  if (pp.inputs != body) return false;
  size_t p = body->pos;
  while (p < body->text.size() && is_space(body->text[p])) ++p;
  return body->text.compare(p, 2, "##") == 0;
}

// Collects the arguments of a call; the current character is '('. raw gets
// the text read. False when the reading would run into a body being built.
bool collect_arguments(Macro *m, std::vector<std::string> &args, std::string &raw) {
  raw += '(';
  eel_pp_advance();
  // A macro without parameters still needs one round to read up to its ')'. That text goes into
  // raw but into no argument.
  size_t count = m->parameters.empty() ? 1 : m->parameters.size();
  args.assign(m->parameters.size(), std::string());
  std::vector<bool> given(m->parameters.size(), false);
  for (size_t i = 0; i < count; ++i) {
    std::string arg;
    int depth = 1;
    char quote = 0;
    int end = EEL_PP_END;
    for (;;) {
      // The call's text stops at the end of a body still being built. What was read is already
      // consumed, so the caller must put raw back or write it out.
      if (pp.inputs && pp.inputs->stop_at_end && pp.current == 0) return false;
      int c = pp.current;
      if (c == EEL_PP_END) break;
      // Inside quotes commas and parentheses do not count, and a backslash takes the next
      // character with it, so an escaped quote does not close the literal.
      if (quote) {
        arg += static_cast<char>(c);
        raw += static_cast<char>(c);
        eel_pp_advance();
        if (c == '\\' && pp.current != EEL_PP_END && pp.current != 0) {
          arg += static_cast<char>(pp.current);
          raw += static_cast<char>(pp.current);
          eel_pp_advance();
        } else if (c == quote) {
          quote = 0;
        }
        continue;
      }
      if (c == '"' || c == '\'') {
        quote = static_cast<char>(c);
      } else if (c == '(') {
        // A comma splits at depth 1 alone: f((a,b),c) has the arguments "(a,b)" and "c".
        depth++;
      } else if ((c == ')' && --depth == 0) || (c == ',' && depth == 1)) {
        end = c;
        raw += static_cast<char>(c);
        eel_pp_advance();
        break;
      }
      arg += static_cast<char>(c);
      raw += static_cast<char>(c);
      eel_pp_advance();
    }
    // Each argument but the last must end at ',' and the last at ')'. With two parameters, f(x)
    // ends at ')' too early: the mismatch is reported, the first argument is x, the second keeps
    // its parameter name, and the expansion goes on.
    int expected = i + 1 < count ? ',' : ')';
    if (i < args.size()) {
      args[i] = trim(arg);
      given[i] = true;
    }
    if (end != expected) {
      eel_pp_message(EEL_PP_ERROR | EEL_PP_ARGUMENT_MISMATCH, m->name.c_str());
      break;
    }
    if (end != ',') break;
  }
  // Parameters left without an argument keep their names.
  for (size_t i = 0; i < args.size(); ++i)
    if (!given[i]) args[i] = m->parameters[i];
  return true;
}

int parameter_index(Macro *m, const std::string &name) {
  for (size_t i = 0; i < m->parameters.size(); ++i)
    if (m->parameters[i] == name) return static_cast<int>(i);
  return -1;
}

// Builds the replacement of m with its arguments by reading its body as input.
std::string build_replacement(Macro *m, const std::vector<std::string> &args) {
  // The marks at both ends stop a name in the replacement from running together with characters
  // next to the call. With parameters a and b, the body "a##b" and the arguments x and 1 give "x1"
  // between two marks.
  std::string out(1, EEL_PP_MARK_REPLACEMENT);
  Input *body = new_input(m->body);
  // Set before settle, which would pop an empty or used-up body without it.
  body->stop_at_end = true;
  settle();
  // True just after "##": the next parameter is its right operand and goes in unexpanded.
  bool pasted = false;
  for (;;) {
    if (skip_paste(body)) {
      pasted = true;
      continue;
    }
    int c = pp.current;
    if (c == EEL_PP_END || (c == 0 && pp.inputs == body)) break;
    if (c == 0) {  // end of an inner body (cannot happen: inner bodies are built whole)
      eel_pp_advance();
      continue;
    }
    // In a macro without parameters the names are copied character by character; they are looked
    // up later, when the replacement itself is read.
    if (m->function_like && is_name_start(c)) {
      // Must be noted before read_name, which can use up and pop the input the name came from.
      bool from_body = pp.inputs == body;
      std::string name = read_name();
      // The name comes from argument text pushed below, or from a replacement made out of it:
      // arguments are expanded here, before they enter the result.
      if (!from_body) {
        Macro *inner = find_macro(name);
        if (inner && pp.current != EEL_PP_MARK_NO_EXPAND) {
          // The mark stays in the text, so the name is still left alone when it is read again
          // after the inner expansion has ended.
          if (inner->in_expansion) {
            out += name;
            out += EEL_PP_MARK_NO_EXPAND;
          } else {
            std::string raw;
            Expansion e = expand_macro(inner, name, raw);
            // After kDone nothing is written: the inner replacement is now the top input and this
            // loop reads it next.
            if (e == Expansion::kNone) out += name;
            // raw starts with the name. It goes out without a no-expand mark, so the call can be
            // tried again when the replacement is read together with the text after it.
            if (e == Expansion::kFailed) out += raw;
          }
        } else {
          out += name;
        }
        pasted = false;
        continue;
      }
      int index = parameter_index(m, name);
      if (index < 0) {
        // A '#' before something other than a parameter is dropped from the result and reported;
        // the name itself is kept.
        if (take_hash(out)) eel_pp_message(EEL_PP_ERROR | EEL_PP_HASH_WITHOUT_PARAMETER);
        out += name;
      } else {
        const std::string &arg = args[index];
        if (pasted) {
          std::string text = arg;
          // A no-expand mark right after the leading letters and digits belonged to the old name.
          // It is removed, since the pasted name is a new one that may be a macro.
          for (size_t i = 0; i < text.size(); ++i) {
            if (is_alnum(text[i])) continue;
            if (text[i] == EEL_PP_MARK_NO_EXPAND) text.erase(i, 1);
            break;
          }
          out += text;
        } else if (paste_follows(body)) {
          out += arg;
          // As a left operand the argument goes in unexpanded too, and a mark at its end would
          // split the pasted name.
          if (!arg.empty() && !out.empty() && out.back() == EEL_PP_MARK_NO_EXPAND) out.pop_back();
        } else if (take_hash(out)) {
          out += stringize(arg);
        } else {
          // The ordinary case: the argument becomes input above the body and is expanded by this
          // same loop. The marks around it keep its first and last names apart from the body text
          // beside it.
          std::string text(1, EEL_PP_MARK_REPLACEMENT);
          text += arg;
          text += EEL_PP_MARK_REPLACEMENT;
          new_input(text);
          settle();
        }
      }
      pasted = false;
      continue;
    }
    pasted = false;
    // Literals are copied whole, so a parameter name or "##" inside one is left as it is.
    if (c == '"' || c == '\'') {
      out += static_cast<char>(c);
      eel_pp_advance();
      while (pp.current != EEL_PP_END && pp.current != 0 && pp.current != c) {
        out += static_cast<char>(pp.current);
        if (pp.current == '\\') {
          eel_pp_advance();
          if (pp.current == EEL_PP_END || pp.current == 0) break;
          out += static_cast<char>(pp.current);
        }
        eel_pp_advance();
      }
      if (pp.current == c) {
        out += static_cast<char>(c);
        eel_pp_advance();
      }
      continue;
    }
    out += static_cast<char>(c);
    eel_pp_advance();
  }
  // Unwind to the body record and drop it.
  while (pp.inputs && pp.inputs != body) pop_input();
  // The result is complete text by now, so no input of this build may stay on the stack.
  if (pp.inputs == body) pop_input();
  out += EEL_PP_MARK_REPLACEMENT;
  return out;
}

// Expands m, whose name was just read. raw collects what a failed call read.
Expansion expand_macro(Macro *m, const std::string &name, std::string &raw) {
  // On kNone the caller still has to write the name; on kDone the source already stands at the new
  // text, or after the call if the body is empty.
  if (m->in_expansion) return Expansion::kNone;
  if (m->function_like) {
    // A function-like name without '(' is no call. The blanks and newlines passed while looking
    // are pushed back, so the text after the name is unchanged.
    std::string skipped;
    while (is_blank(pp.current) || pp.current == '\n') {
      skipped += static_cast<char>(pp.current);
      eel_pp_advance();
    }
    if (pp.current != '(') {
      if (!skipped.empty()) {
        new_input(skipped);
        settle();
      }
      return Expansion::kNone;
    }
  }
  // The two special kinds return before count_expansion, as their text is a number or a literal
  // that cannot expand further.
  if (m->kind == kMacroLine) {
    new_input(std::to_string(eel_pp_line()));
    settle();
    return Expansion::kDone;
  }
  if (m->kind == kMacroFile) {
    const char *display = eel_pp_display_name();
    new_input(quote_file_name(display ? display : ""));
    settle();
    return Expansion::kDone;
  }
  count_expansion();
  if (pp.nesting >= kNestingLimit) {
    eel_report_error("Macro calls nested more than %d deep at line %u", kNestingLimit,
                     eel_pp_line());
    eel_fatal(EEL_RESULT_ERRORS);
  }
  // Lowers the count on each way out, including the early returns below.
  struct Nested {
    Nested() { ++pp.nesting; }
    ~Nested() { --pp.nesting; }
  } nested;
  std::vector<std::string> args;
  if (m->function_like) {
    raw = name;
    if (!collect_arguments(m, args, raw)) return Expansion::kFailed;
  }
  // The arguments have been read and are dropped, so the call disappears from the text.
  if (m->body.empty()) return Expansion::kDone;
  std::string replacement = build_replacement(m, args);
  Input *in = new_input(replacement);
  in->macro = m;
  // Set after build_replacement has run, so in f(f(1)) the inner call, being argument text, is
  // still expanded. Earlier, it would be refused as self-reference.
  m->in_expansion = true;
  settle();
  return Expansion::kDone;
}

}  // namespace

void eel_pp_message(int code, ...) {
  // This one ends the read with its own result before any text is formatted, so eel_pp_include
  // records the file name beforehand.
  if (code == (EEL_PP_ERROR | EEL_PP_INCLUDE_NOT_FOUND)) eel_fatal(EEL_RESULT_NOT_FOUND);
  std::fflush(stdout);
  // A code is a level in the bits 0x7c00 combined with a message number in the others.
  int level = code & 0x7c00;
  int index = code & ~0x7c00;
  const char *format =
      index >= 0 && index < kMessageTexts && index < kMessageRows ? message_texts[index] : nullptr;
  if (!format) {
    // The row of EEL_PP_UNKNOWN_ERROR must hold a text, or this call would repeat itself without
    // end.
    eel_pp_message(EEL_PP_FATAL | EEL_PP_UNKNOWN_ERROR, index);
    return;
  }
  va_list args;
  va_start(args, code);
  std::string text = eel_vformat(format, args);
  va_end(args);
  const char *display = eel_pp_display_name();
  if (!display) display = eel_description_file();
  switch (level) {
    case EEL_PP_WARNING:
    case EEL_PP_COUNTED_WARNING:
      eel_deliver(EEL_WARNING, eel_top_level_name(), text);
      return;
    case EEL_PP_ERROR:
      eel_deliver(EEL_ERROR, display, text);
      if (++pp.errors > kErrorLimit)
        eel_pp_message(EEL_PP_FATAL | EEL_PP_TOO_MANY_ERRORS, kErrorLimit);
      return;
    default:
      eel_deliver(EEL_ERROR, display, text);
      // Reading must not go on past the file stack, the memory or the
      // conditional levels.
      if (index == EEL_PP_NO_MEMORY) eel_fatal(EEL_RESULT_NO_MEMORY);
      if (index == EEL_PP_FILE_STACK_OVERFLOW || index == EEL_PP_NESTED_TOO_DEEP)
        eel_fatal(EEL_RESULT_ERRORS);
      return;
  }
}

// Starts a new read but keeps the macros of earlier ones; eel_pp_reset is what frees them.
void eel_pp_start(const char *file_name, const char *short_name, FILE *stream) {
  init_if_needed();
  eel_pp_close_files();
  drop_inputs();
  eel_directive_reset();
  pp.comments = true;
  pp.directive_mode = false;
  pp.expansions = 0;
  pp.nesting = 0;
  pp.line.clear();
  pp.line_pos = 0;
  pp.continued = false;
  // After eel_pp_close_files, which sets it to true.
  pp.at_end = false;
  pp.files[0] = OpenFile();
  // Guarded because the macros may still be there from an earlier read.
  if (!find_macro("__FILE__")) eel_pp_define("__FILE__", "", kMacroFile);
  if (!find_macro("__LINE__")) eel_pp_define("__LINE__", "", kMacroLine);
  pp.started = false;
  eel_pp_open_file(stream, file_name, file_name, false);
  pp.files[1].short_name = short_name;
  pp.started = true;
  // The first character read is a newline, so the first line of the file follows a line end like
  // all others. It has to be on the stack before settle reads from the file.
  new_input("\n");
  settle();
}

// close_top_file leaves text in the line buffer each time; setting at_end keeps settle from
// delivering it.
void eel_pp_close_files() {
  while (pp.depth > 0) close_top_file();
  pp.at_end = true;
}

void eel_pp_reset() {
  eel_pp_close_files();
  // Before free_macros, as the inputs point to macros.
  drop_inputs();
  free_macros();
  pp.initialised = false;
  pp.started = false;
  pp.files[0] = OpenFile();
  pp.current = EEL_PP_END;
}

int eel_pp_current() { return pp.current; }

void eel_pp_advance() {
  if (Input *in = pp.inputs) {
    // pos stops at the end, so advancing at the end of a macro body gives 0 again and again.
    if (in->pos < in->text.size()) in->pos++;
  } else if (!pp.at_end) {
    pp.line_pos++;
  }
  settle();
}

// The current character is not lost: the source below has not moved and delivers it again after
// the text.
void eel_pp_push(const std::string &text) {
  new_input(text);
  settle();
}

std::vector<std::string> eel_pp_environment_chain() {
  // Gathers the variables of all inputs on the stack, top first. A name can occur more than once.
  std::vector<std::string> chain;
  for (Input *in = pp.inputs; in; in = in->next)
    chain.insert(chain.end(), in->environment.begin(), in->environment.end());
  return chain;
}

void eel_pp_push_environment(const std::string &name, const std::string &value,
                             std::vector<std::string> chain) {
  // If the value of A leads to B and that of B back to A, A is found in the chain: the error is
  // reported and nothing is pushed, which breaks the circle.
  for (const std::string &outer : chain) {
    if (outer == name) {
      eel_report_error("Environment variable '%s' refers to itself at line %u", name.c_str(),
                       eel_pp_line());
      return;
    }
  }
  count_expansion();
  chain.push_back(name);
  Input *in = new_input(value);
  in->environment = std::move(chain);
  settle();
}

void eel_pp_set_comments(bool on) { pp.comments = on; }

// With no file open this reads entry 0, the last line of the file that ended.
unsigned eel_pp_line() { return pp.files[pp.depth].line; }

const char *eel_pp_display_name() {
  // Null means that no file is open and no earlier one left its name. The pointer belongs to the
  // entry and is good until that entry changes.
  const OpenFile &f = pp.files[pp.depth];
  if (pp.depth == 0 && f.display.empty()) return nullptr;
  return f.display.c_str();
}

const std::string &eel_pp_current_path() { return pp.files[pp.depth].path; }

void eel_pp_set_line(unsigned next_line) {
  // One less, because read_line counts up before delivering: for 100 it stores 99. For 0 the
  // unsigned value wraps round and the next line is 0.
  if (pp.depth > 0) pp.files[pp.depth].line = next_line - 1;
}

void eel_pp_open_file(FILE *stream, const std::string &path, const std::string &display,
                      bool keep_rest) {
  // Takes over the stream in either case: it is closed here on overflow and by close_top_file
  // otherwise.
  if (pp.depth >= EEL_PP_MAX_FILES) {
    if (stream != stdin) std::fclose(stream);
    eel_pp_message(EEL_PP_FATAL | EEL_PP_FILE_STACK_OVERFLOW);
    return;
  }
  // line_pos is still on the current character, so the saved remainder begins with it.
  if (keep_rest && pp.depth > 0 && pp.line_pos < pp.line.size())
    pp.files[pp.depth].rest = pp.line.substr(pp.line_pos);
  OpenFile &f = pp.files[++pp.depth];
  f = OpenFile();
  f.stream = stream;
  f.path = path;
  f.display = display;
  f.short_name = display;
  f.deliver_null_directive = true;
  pp.at_end = false;
  // The rest of the including line is not read: the new file starts at once.
  pp.line.clear();
  pp.line_pos = 0;
  pp.continued = false;
  if (pp.started) settle();
}

void eel_pp_rename_file(const std::string &name) {
  if (pp.depth == 0) return;
  // Adds an entry on the same stream under the new name, so each renaming uses a place in the file
  // stack. The new entry counts lines from 0, so a line number must be set after this call, not
  // before.
  FILE *stream = pp.files[pp.depth].stream;
  if (pp.depth >= EEL_PP_MAX_FILES) {
    eel_pp_message(EEL_PP_FATAL | EEL_PP_FILE_STACK_OVERFLOW);
    return;
  }
  OpenFile &f = pp.files[++pp.depth];
  f = OpenFile();
  f.stream = stream;
  f.path = name;
  f.display = name;
  f.short_name = name;
}

void eel_pp_include(const char *name, bool keep_rest) {
  std::string path;
  FILE *stream = eel_search_open(name, path);
  if (!stream) {
    // Done before the message, which ends the read without using its name argument.
    eel_set_description_file(eel_arena_strdup(name));
    eel_pp_message(EEL_PP_ERROR | EEL_PP_INCLUDE_NOT_FOUND, name);
    return;
  }
  eel_pp_open_file(stream, path, name, keep_rest);
}

bool eel_pp_directive_mode() { return pp.directive_mode; }
void eel_pp_set_directive_mode(bool on) { pp.directive_mode = on; }

// full_name may carry its parameter list: "f(a, b)" gives the name f, the parameters a and b, and
// the text "a, b)" for comparison. "f()" is function-like with no parameters.
void eel_pp_define(const std::string &full_name, const std::string &body_text, int kind) {
  init_if_needed();
  std::string name = full_name;
  bool function_like = false;
  std::vector<std::string> parameters;
  std::string parameter_text;
  if (size_t open = full_name.find('('); open != std::string::npos) {
    name = full_name.substr(0, open);
    parameter_text = full_name.substr(open + 1);
    function_like = true;
    size_t i = 0;
    while (i < parameter_text.size()) {
      size_t end = parameter_text.find_first_of(",)", i);
      if (end == std::string::npos) end = parameter_text.size();
      std::string p = trim(parameter_text.substr(i, end - i));
      if (!p.empty()) {
        // A repeated parameter is reported but still takes its place in the list; parameter_index
        // then finds the first of the two.
        for (const std::string &q : parameters)
          if (q == p) eel_pp_message(EEL_PP_ERROR | EEL_PP_DUPLICATE_PARAMETER, p.c_str());
        parameters.push_back(p);
      }
      if (end >= parameter_text.size() || parameter_text[end] == ')') break;
      i = end + 1;
    }
  }
  std::string body = trim(body_text);
  // Reported, yet the macro is still defined with this body.
  if (body.compare(0, 2, "##") == 0 ||
      (body.size() >= 2 && body.compare(body.size() - 2, 2, "##") == 0))
    eel_pp_message(EEL_PP_ERROR | EEL_PP_PASTE_AT_EDGE);
  Macro *m = find_macro(name);
  if (!m) {
    m = new Macro();
    m->name = name;
    m->kind = kind;
    Macro **slot = &pp.buckets[macro_hash(name)];
    while (*slot) slot = &(*slot)->next;
    *slot = m;
  } else if (m->function_like != function_like || !same_text(m->parameter_text, parameter_text) ||
             !same_text(m->body, body)) {
    // Just a warning: the new definition replaces the old one below.
    eel_pp_message(EEL_PP_COUNTED_WARNING | EEL_PP_REDEFINITION, name.c_str());
  }
  // Changed in place, so inputs that point to the macro stay valid, and text being read is a copy
  // that does not change. kind keeps its first value: __LINE__ still gives the line number after a
  // redefinition.
  m->function_like = function_like;
  m->parameters = parameters;
  m->parameter_text = parameter_text;
  m->body = body;
}

void eel_pp_undefine(const std::string &name) {
  // slot points to the link that leads to the macro, so the first record of a bucket needs no
  // special case.
  Macro **slot = &pp.buckets[macro_hash(name)];
  while (*slot && (*slot)->name != name) slot = &(*slot)->next;
  Macro *m = *slot;
  // Undefining an unknown or predefined macro, or one whose replacement is being read, does
  // nothing and gives no message.
  if (!m || m->kind != kMacroOrdinary || m->in_expansion) return;
  *slot = m->next;
  delete m;
}

bool eel_pp_defined(const std::string &name) { return find_macro(name) != nullptr; }

// Call right after reading the name, with the character behind it current. True means new text is
// ready to be read; false means the name stands for itself.
bool eel_pp_expand(const char *name) {
  if (pp.current == EEL_PP_MARK_NO_EXPAND) return false;
  Macro *m = find_macro(name);
  if (!m) return false;
  std::string raw;
  Expansion e = expand_macro(m, name, raw);
  if (e == Expansion::kFailed) {
    // The mark goes directly after the name: raw "f(1" becomes "f", mark, "(1". When the name is
    // read again the test at the top refuses it, so the unfinished call passes as plain text
    // instead of failing for ever.
    raw.insert(std::string(name).size(), 1, EEL_PP_MARK_NO_EXPAND);
    eel_pp_push(raw);
    return true;
  }
  return e == Expansion::kDone;
}
