// drev macros: table, definitions and the expander with its functions.
#include "drev_macro.h"

#include "drev_main.h"
#include "drev_msg.h"
#include "drev_read.h"
#include "host.h"

#include <cstring>
#include <vector>

namespace {

// Limits of one parenthesized reference.
constexpr size_t kReferenceMax = 1276;
constexpr size_t kNestingMax = 32;
constexpr size_t kComputedNameMax = 1280;
constexpr size_t kSeparatorMax = 81;

// Newest entry first, so a lookup meets the entry of the innermost run before the outer one it
// shadows.
MacroDef *g_macros = nullptr;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// A word of a function's arguments: its text and where it starts and ends.
struct ArgWord {
  std::string_view text;
  size_t end;
};

// The words of text from pos, white space separating, quoted parts whole.
std::vector<ArgWord> argument_words(std::string_view text, size_t pos) {
  std::vector<ArgWord> words;
  for (;;) {
    while (pos < text.size() && is_space(text[pos])) ++pos;
    if (pos >= text.size()) break;
    size_t start = pos;
    pos = make_word_end(text, pos, "");
    words.push_back({text.substr(start, pos - start), pos});
  }
  return words;
}

// Text from the start of the word after the given one to the end.
std::string rest_after(std::string_view text, const ArgWord &word) {
  size_t pos = word.end;
  while (pos < text.size() && is_space(text[pos])) ++pos;
  return std::string(text.substr(pos));
}

std::string lowered(std::string_view s) {
  std::string r(s);
  for (char &c : r) c = lower(c);
  return r;
}

std::string function_match(std::string_view text, size_t args) {
  std::vector<ArgWord> w = argument_words(text, args);
  if (w.empty() || w[0].text[0] != '.') make_error(1, kMsgMatchSuffix);
  std::string suffix = lowered(w[0].text);
  std::string result;
  for (size_t i = 1; i < w.size(); ++i) {
    std::string word = lowered(w[i].text);
    // The quotes come off for the comparison alone; the result keeps them. With .OBJ as first
    // word, the words a.obj, b.c and "My.Obj" give a.obj and "my.obj".
    std::string plain = make_unquote(word);
    size_t dot = plain.rfind('.');
    if (dot == std::string::npos || plain.substr(dot) != suffix) continue;
    if (!result.empty()) result += ' ';
    result += word;
  }
  return result;
}

// Decodes a separator written in double quotes.
std::string decode_separator(std::string_view s) {
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    // A bare quote is dropped, while one after a backslash is kept as a character further down. A
    // backslash at the very end stands for itself.
    if (c == '"') continue;
    if (c != '\\' || i + 1 >= s.size()) {
      r += c;
      continue;
    }
    char d = s[++i];
    if (d == 'n') {
      r += '\n';
    } else if (d == 't') {
      r += '\t';
    } else if (d >= '0' && d <= '7') {
      int v = 0;
      for (int n = 0; n < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++n, ++i)
        v = v * 8 + (s[i] - '0');
      // The digit loop stops one past the last digit and the outer loop steps once more, so one
      // step is taken back. The escape \101 gives 1*64 + 0*8 + 1 = 65.
      --i;
      r += char(v);
    } else {
      r += d;
    }
  }
  return r;
}

std::string function_separate(std::string_view text, size_t args) {
  std::vector<ArgWord> w = argument_words(text, args);
  if (w.empty()) make_error(1, kMsgSeparateMissing);
  if (w[0].text.size() > kSeparatorMax) make_error(1, kMsgSeparateTooLong);
  std::string sep = w[0].text[0] == '"' ? decode_separator(w[0].text) : std::string(w[0].text);
  std::string result;
  for (size_t i = 1; i < w.size(); ++i) {
    if (i > 1) result += sep;
    result += w[i].text;
  }
  return result;
}

std::string function_protect(std::string_view text, size_t args) {
  while (args < text.size() && is_space(text[args])) ++args;
  std::string_view rest = text.substr(args);
  // Text without spaces, quotes or backslashes goes through unchanged. Otherwise it is wrapped in
  // double quotes, with a backslash before each inner double quote and backslash: a "b" becomes "a
  // \"b\"".
  if (rest.find_first_of(" '\"\\") == std::string_view::npos) return std::string(rest);
  std::string r = "\"";
  for (char c : rest) {
    if (c == '"' || c == '\\') r += '\\';
    r += c;
  }
  return r + "\"";
}

std::string function_exist(std::string_view text, size_t args, bool want) {
  std::vector<ArgWord> w = argument_words(text, args);
  if (w.empty()) make_error(1, want ? kMsgExistName : kMsgNexistName);
  bool exists = host_exists(make_unquote(w[0].text).c_str());
  // When the condition does not hold, the result is empty and a missing text goes unreported; it
  // is an error just when the text is needed.
  if (exists != want) return {};
  if (w.size() < 2) make_error(1, want ? kMsgExistText : kMsgNexistText);
  return rest_after(text, w[0]);
}

std::string function_exist_yes(std::string_view text, size_t args) {
  return function_exist(text, args, true);
}
std::string function_exist_no(std::string_view text, size_t args) {
  return function_exist(text, args, false);
}

struct FunctionRow {
  const char *name;
  // args is the offset in text just after the function's name. Each function splits its own
  // arguments from there, which lets function_exist return the rest with its spacing kept.
  std::string (*call)(std::string_view text, size_t args);
};

constexpr FunctionRow kFunctions[] = {
    {"match", function_match},     {"separate", function_separate}, {"protect", function_protect},
    {"exist", function_exist_yes}, {"nexist", function_exist_no},
};

std::string call_function(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size() && is_space(text[pos])) ++pos;
  size_t start = pos;
  while (pos < text.size() && !is_space(text[pos])) ++pos;
  std::string_view name = text.substr(start, pos - start);
  if (name.empty()) return {};
  for (const FunctionRow &f : kFunctions)
    if (name == f.name) return f.call(text, pos);
  make_error(1, std::string(kMsgUnknownFunction) + std::string(name));
  return {};
}

// Replaces every old suffix that ends a word of value by the new one.
std::string substitute(const std::string &value, const std::string &from, const std::string &to) {
  std::string r;
  size_t pos = 0;
  for (;;) {
    // from must not be empty, or pos would not advance and the loop would not end;
    // expand_reference checks this. With .c to .o, "a.c b.c.x c.c" becomes "a.o b.c.x c.o", as the
    // .c in b.c.x does not end a word.
    size_t hit = value.find(from, pos);
    if (hit == std::string::npos) break;
    size_t after = hit + from.size();
    if (after == value.size() || is_space(value[after])) {
      r.append(value, pos, hit - pos);
      r += to;
    } else {
      r.append(value, pos, after - pos);
    }
    pos = after;
  }
  r.append(value, pos, std::string::npos);
  return r;
}

// One macro reference or function call, collected from the text.
struct Reference {
  std::string name;
  bool has_colon = false;
  std::string after_colon;  // text after the ':' as written
  bool has_subst = false;
  std::string from, to;
  char open = 0, close = 0;  // 0 for the one-character form
};

std::string written_form(const Reference &r, const std::string &body) {
  if (!r.open) return "$" + body;
  return std::string("$") + r.open + body + r.close;
}

// A blank in the name makes the reference a function call. With self null, the reference is
// replaced by its value or the function's result. With self set, a definition is being read: a
// reference to self is replaced, while other macros and function calls are put back in their
// written form for later, after computed names and the arguments of calls have been worked on.
std::string expand_reference(Reference &r, const char *self) {
  std::string name = r.name;
  const bool call = name.find_first_of(" \t") != std::string::npos;
  if (!call && name.find('$') != std::string::npos) {
    name = expand_macros(name, nullptr);
    if (name.size() > kComputedNameMax) make_error(1, kMsgNameTooLong + name);
  }
  if (call) {
    std::string text = name.find('$') != std::string::npos ? expand_macros(name, self) : name;
    if (self) return written_form(r, text);
    return call_function(text);
  }
  if (self && name != self) {
    std::string body = name;
    if (r.has_colon) body += ":" + r.after_colon;
    return written_form(r, body);
  }
  MacroDef *m = macro_lookup(name, 0);
  std::string value = m->has_value ? m->value : std::string();
  // A value that is a single $ is left as it is, since expand_macros rejects a $ with nothing
  // after it.
  if (value.size() > 1 && value.find('$') != std::string::npos) {
    // busy marks the macro during its own expansion, so macro_lookup reports a loop when the value
    // leads back to it, as with A=$(B) and B=$(A).
    ++m->busy;
    value = expand_macros(value, self);
    --m->busy;
  }
  if (r.has_subst && !r.from.empty()) value = substitute(value, r.from, r.to);
  return value;
}

}  // namespace

unsigned short make_name_key(std::string_view name) {
  unsigned short key = 0;
  // The sum does not depend on the order, so "AB" and "BA" both give 65 + 66 = 131, and it wraps
  // at 16 bits. Equal keys therefore do not prove equal names, and macro_lookup compares those as
  // well.
  for (char c : name) key = (unsigned short)(key + (unsigned short)(int)(signed char)c);
  return key;
}

// The result is not null: an unknown name gets a new entry, with the environment's value if there
// is one. The priority argument counts for a new entry alone; an existing one keeps its own.
MacroDef *macro_lookup(const std::string &name, int priority) {
  const unsigned short key = make_name_key(name);
  for (MacroDef *m = g_macros; m; m = m->next) {
    if (m->key != key || m->name != name) continue;
    if (m->busy) make_error(1, kMsgLoop + name);
    return m;
  }
  MacroDef *m = new MacroDef;
  m->key = key;
  m->name = name;
  m->priority = priority;
  m->level = make_run().depth;
  if (const char *env = host_getenv(name.c_str())) {
    m->has_value = true;
    m->value = env;
    // Priority 1 makes set_macro pass over later definitions of priority 0, so the environment's
    // value stands against them.
    if (make_flag(kFlagEnvFirst)) m->priority = 1;
  }
  m->next = g_macros;
  g_macros = m;
  return m;
}

void set_macro(const std::string &name, const std::string &value, int priority) {
  MacroDef *m = macro_lookup(name, priority);
  // Tested before the shadowing below, so a priority 1 macro of an outer run also holds against
  // priority 0 definitions in a nested run.
  if (m->priority == 1 && priority == 0) return;
  // An entry of an outer run must stay as it is, because make_recursive restores the list by
  // dropping the newer entries. The new value goes into an entry in front, where lookups find it
  // first.
  if (m->level < make_run().depth) {
    MacroDef *shadow = new MacroDef;
    shadow->key = m->key;
    shadow->name = name;
    shadow->priority = priority;
    shadow->level = make_run().depth;
    shadow->next = g_macros;
    g_macros = shadow;
    m = shadow;
  }
  m->has_value = true;
  m->value = value;
  m->priority = priority;
}

bool define_macro(std::string_view text, int priority) {
  size_t eq = text.find('=');
  if (eq == std::string_view::npos) return false;
  if (eq == 0 || (eq == 1 && text[0] == '+')) make_error(1, kMsgBadMacro);
  size_t name_end = 0;
  while (name_end < eq && !is_space(text[name_end])) ++name_end;
  const bool append = text[eq - 1] == '+';
  std::string_view name_part = text.substr(0, name_end);
  // In "X+=y" the name part runs up to the = and is "X+", so the sign is cut off. In "X += y" the
  // name has already ended at the blank.
  if (append && name_end == eq) name_part.remove_suffix(1);
  size_t value_start = eq + 1;
  while (value_start < text.size() && is_space(text[value_start])) ++value_start;
  std::string name = expand_macros(name_part, nullptr);
  if (name.empty()) make_error(1, kMsgBadMacro);
  // References to the macro itself are replaced now, as they would be a loop when used later. With
  // LIBS holding a.lib, "LIBS=$(LIBS) b.lib $(DIR)" stores "a.lib b.lib $(DIR)".
  std::string value = expand_macros(text.substr(value_start), name.c_str());
  if (append) {
    MacroDef *m = macro_lookup(name, priority);
    if (m->has_value) value = m->value + " " + value;
  }
  set_macro(name, value, priority);
  return true;
}

std::string expand_macros(std::string_view text, const char *self) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c != '$') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 >= text.size()) make_error(1, kMsgIncomplete);
    char d = text[i + 1];
    if (d == '$') {
      out += '$';
      i += 2;
      continue;
    }
    Reference r;
    if (d != '(' && d != '{') {
      r.name = std::string(1, d);
      out += expand_reference(r, self);
      i += 2;
      continue;
    }
    const size_t start = i;
    r.open = d;
    r.close = d == '(' ? ')' : '}';
    std::vector<char> closers{r.close};
    std::string body;
    size_t colon = std::string::npos;
    bool blank_seen = false;
    size_t j = i + 2;
    for (; j < text.size(); ++j) {
      char ch = text[j];
      if (ch == '(' || ch == '{') {
        closers.push_back(ch == '(' ? ')' : '}');
        if (closers.size() > kNestingMax) make_error(1, kMsgNestingTooDeep + body);
      } else if (ch == closers.back()) {
        closers.pop_back();
        if (closers.empty()) break;
      } else if (ch == ' ' || ch == '\t') {
        blank_seen = true;
      } else if (ch == ':' && closers.size() == 1 && !blank_seen && colon == std::string::npos) {
        colon = body.size();
      }
      body += ch;
      if (body.size() > kReferenceMax) make_error(1, kMsgMacroTooLong + body);
    }
    if (!closers.empty()) make_error(1, kMsgImproper + std::string(text.substr(start)));
    i = j + 1;
    if (colon != std::string::npos) {
      r.name = body.substr(0, colon);
      r.has_colon = true;
      r.after_colon = body.substr(colon + 1);
      size_t eq = r.after_colon.find('=');
      if (eq != std::string::npos) {
        r.has_subst = true;
        r.from = r.after_colon.substr(0, eq);
        r.to = r.after_colon.substr(eq + 1);
        if (r.from.find('$') != std::string::npos) r.from = expand_macros(r.from, nullptr);
        if (r.to.find('$') != std::string::npos) r.to = expand_macros(r.to, nullptr);
      }
    } else {
      r.name = body;
    }
    out += expand_reference(r, self);
  }
  return out;
}

std::string macro_value(const std::string &name) {
  // The value is given as stored, with its references unexpanded. The lookup may add an entry for
  // an unknown name.
  MacroDef *m = macro_lookup(name, 0);
  return m->has_value ? m->value : std::string();
}

MacroDef *macro_list_head() { return g_macros; }

void macro_list_restore(MacroDef *head) {
  // head must be an entry of the list or null; with null the whole list is freed. Pointers to the
  // entries in front of head are no longer valid afterwards.
  while (g_macros && g_macros != head) {
    MacroDef *next = g_macros->next;
    delete g_macros;
    g_macros = next;
  }
}

void macro_list_release() { macro_list_restore(nullptr); }
