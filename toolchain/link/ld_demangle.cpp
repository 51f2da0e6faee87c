// The demangler: a recursive-descent reader of the mangled text that builds the
// decoded parts as texts and writes the result into the caller's buffer.
#include "ld_demangle.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "strbuf.h"

namespace {

// Turns a mangled symbol name into readable C++ text. ld_demangle first expands a "__CPR"
// compressed name, then a Demangler walks the string with one cursor: its readers take their piece
// at pos, move pos past it and return the text for it. Malformed input throws Fail, which ends the
// whole decode and is caught in ld_demangle, and the result counts only if the cursor stops
// exactly at the end of the input. ld_display_name wraps this for printing and tries once more
// with a larger buffer on overflow; ld_display does the same with one shared buffer.
struct Fail {};

// A type's text split where a declared name or a '*' would go. "PFi_v" becomes prefix "void (*"
// and suffix ")(int)", so an outer level can still insert text between the two.
struct TypeText {
  std::string prefix, suffix;
};

struct Demangler {
  std::string in;
  // Index of the next unread character. It can pass in.size() after a length that runs too far;
  // peek, starts_at and slice allow for that.
  size_t pos = 0;
  int depth = 0;                  // template nesting of the full name's own base name
  bool own_base = false;          // reading the full name's own base name
  bool primary = false;           // "__pt__" met in it
  std::vector<std::string> with;  // parameter assignments of "__tm__" lists
  int recursion = 0;

  [[noreturn]] void fail() { throw Fail{}; }
  bool at_end() const { return pos >= in.size(); }
  // Gives '\0' past the end, so character tests simply fail there and callers need no separate end
  // check.
  char peek(size_t ahead = 0) const { return pos + ahead < in.size() ? in[pos + ahead] : '\0'; }
  // Whether the text stands at the given offset; false past the end.
  bool starts_at(size_t at, const char *text) const {
    return at <= in.size() && in.compare(at, std::strlen(text), text) == 0;
  }
  bool starts(const char *text) const { return starts_at(pos, text); }
  // The characters from the offset on, at most count of them; none past the end.
  std::string slice(size_t from, size_t count = std::string::npos) const {
    return from <= in.size() ? in.substr(from, count) : std::string();
  }
  // Moves the cursor only on a match, so callers can try alternatives one after another from the
  // same position.
  bool accept(const char *text) {
    if (!starts(text)) return false;
    pos += std::strlen(text);
    return true;
  }
  void expect(char c) {
    if (peek() != c) fail();
    ++pos;
  }
  // Counts nested type, class_name, base_name and full_name calls, so deeply nested input ends in
  // Fail rather than using up the stack. When the constructor throws, the destructor does not run
  // and the count stays one high; nothing inside Demangler catches Fail, so no later read sees
  // that.
  struct Guard {
    Demangler &d;
    explicit Guard(Demangler &dm) : d(dm) {
      if (++d.recursion > 200) d.fail();
    }
    ~Guard() { --d.recursion; }
  };

  // Reads a decimal number, failing if there is no digit or if the value exceeds the bound.
  unsigned long number(size_t bound = std::string::npos) {
    // Past the end, a bound counted from the position would wrap around.
    if (pos > in.size() || !std::isdigit(static_cast<unsigned char>(peek()))) fail();
    unsigned long value = 0;
    while (std::isdigit(static_cast<unsigned char>(peek()))) {
      value = value * 10 + static_cast<unsigned long>(peek() - '0');
      // The cap keeps a long run of digits from overflowing. It lies above in.size(), so a capped
      // value still fails a bound that is no larger than the input.
      if (value > in.size() * 10 + 10) value = in.size() * 10 + 10;
      ++pos;
    }
    if (bound != std::string::npos && value > bound) fail();
    return value;
  }

  // ---- Operators ----
  struct Operator {
    const char *code, *text;
  };
  static const Operator *operators() {
    // operator_at takes the first code that matches, so a code must stand before its own prefixes:
    // "nwa" before "nw", "dla" before "dl", "aad" before "aa". The entries ending in "(" are
    // closed by nontype_argument, and the null entry ends the search.
    static const Operator table[] = {
        {"apl", "+="},       {"ami", "-="},      {"amu", "*="},
        {"adv", "/="},       {"amd", "%="},      {"aer", "^="},
        {"aad", "&="},       {"aor", "|="},      {"ars", ">>="},
        {"als", "<<="},      {"nwa", "new[]"},   {"dla", "delete[]"},
        {"nw", "new"},       {"dl", "delete"},   {"pl", "+"},
        {"mi", "-"},         {"ml", "*"},        {"dv", "/"},
        {"md", "%"},         {"er", "^"},        {"ad", "&"},
        {"or", "|"},         {"co", "~"},        {"nt", "!"},
        {"as", "="},         {"lt", "<"},        {"gt", ">"},
        {"ls", "<<"},        {"rs", ">>"},       {"eq", "=="},
        {"ne", "!="},        {"le", "<="},       {"ge", ">="},
        {"aa", "&&"},        {"oo", "||"},       {"pp", "++"},
        {"mm", "--"},        {"cm", ","},        {"rm", "->*"},
        {"rf", "->"},        {"cl", "()"},       {"vc", "[]"},
        {"cs", "cast"},      {"sz", "sizeof("},  {"af", "__ALIGNOF__("},
        {"uu", "__uuidof("}, {nullptr, nullptr},
    };
    return table;
  }
  const Operator *operator_at(size_t at) const {
    for (const Operator *op = operators(); op->code; ++op)
      if (starts_at(at, op->code)) return op;
    return nullptr;
  }

  // ---- Types ----
  std::string qualifiers(bool c, bool v) {
    return std::string(c ? "const " : "") + (v ? "volatile " : "");
  }

  // A digit, 'Q' or 'Z' starts a class name or template parameter; anything else is an optional
  // sign letter and one letter of kLetters, whose order must match kNames.
  std::string base_type(bool c, bool v) {
    std::string text = qualifiers(c, v);
    char x = peek();
    if (std::isdigit(static_cast<unsigned char>(x)) || x == 'Q' || x == 'Z')
      return text + class_name(false);
    if (x == 'S') {
      text += "signed ";
      ++pos;
    } else if (x == 'U') {
      text += "unsigned ";
      ++pos;
    }
    static const char *const kLetters = "vwsilLfdrcb";
    static const char *const kNames[] = {"void",        "wchar_t",   "short", "int",
                                         "long",        "long long", "float", "double",
                                         "long double", "char",      "bool"};
    // strchr also finds the terminating zero, so without the test on peek() the end of the input
    // would index one past kNames.
    const char *at = peek() ? std::strchr(kLetters, peek()) : nullptr;
    if (!at) fail();
    ++pos;
    return text + kNames[at - kLetters];
  }

  // Reads one type recursively. With declarator set, the caller will put text between prefix and
  // suffix, so function and array types open a parenthesis there and base types end in a space.
  TypeText type(bool declarator) {
    Guard guard(*this);
    bool c = false, v = false;
    while (peek() == 'C' || peek() == 'V') {
      (peek() == 'C' ? c : v) = true;
      ++pos;
    }
    char x = peek();
    // Qualifiers read before the 'P' belong to the pointer, those after it to the target: "PCc"
    // gives "const char *", while "CPc" gives "char *const ".
    if (x == 'P' || x == 'R') {
      ++pos;
      TypeText inner = type(true);
      return {inner.prefix + (x == 'P' ? "*" : "&") + qualifiers(c, v), inner.suffix};
    }
    // The class comes before the member's type, so "M3FooFi_v" gives "void (Foo::*)(int)".
    if (x == 'M') {
      ++pos;
      std::string cls = class_name(false);
      TypeText inner = type(true);
      return {inner.prefix + cls + "::*" + qualifiers(c, v), inner.suffix};
    }
    if (x == 'F') {
      ++pos;
      accept("K");
      std::string params = parameter_list();
      TypeText ret;
      // The return type is optional. It is read as a declarator so that its prefix ends in the
      // space before the name, and its suffix goes after the parameters.
      if (peek() == '_') {
        ++pos;
        ret = type(true);
      }
      // Qualifiers in front of 'F' belong to the member function itself and are written after its
      // parameter list.
      std::string own =
          c || v ? " " + std::string(c ? "const" : "") + (c && v ? " " : "") + (v ? "volatile" : "")
                 : "";
      return {ret.prefix + (declarator ? "(" : ""),
              std::string(declarator ? ")" : "") + params + own + ret.suffix};
    }
    if (x == 'A') {
      ++pos;
      std::string dimension;
      // A '_' here means the dimension is a template expression instead of a number. A dimension
      // of 0 is shown as "[]"; "PA10_i" gives "int (*)[10]".
      if (peek() == '_') {
        ++pos;
        dimension = nontype_argument();
      } else {
        dimension = std::to_string(number());
        if (dimension == "0") dimension.clear();
      }
      expect('_');
      TypeText element = type(true);
      return {element.prefix + (declarator ? "(" : ""),
              std::string(declarator ? ")" : "") + "[" + dimension + "]" + element.suffix};
    }
    std::string base = base_type(c, v);
    return {base + (declarator ? " " : ""), ""};
  }

  std::string type_text() {
    TypeText t = type(false);
    return t.prefix + t.suffix;
  }

  std::string parameter_list() {
    std::string text = "(";
    // A lone 'v' means no parameters. It must be followed by the end or by the '_' of a return
    // type.
    if (peek() == 'v' && (pos + 1 >= in.size() || in[pos + 1] == '_')) {
      ++pos;
      return "()";
    }
    std::vector<std::string> params;
    std::vector<size_t> starts;
    std::vector<bool> repeated;
    while (!at_end() && peek() != '_' && peek() != 'e') {
      // Back references: 'T' and a digit n repeat parameter n, 'N' with a count and n repeats it
      // that many times. "PcT1N21" gives four "char *". Repeated entries take up positions too,
      // but a reference must name a parameter that was spelled out, counted from 1.
      if (peek() == 'T' || peek() == 'N') {
        bool many = peek() == 'N';
        ++pos;
        unsigned count = 1;
        if (many) {
          if (!std::isdigit(static_cast<unsigned char>(peek()))) fail();
          count = static_cast<unsigned>(peek() - '0');
          ++pos;
        }
        if (!std::isdigit(static_cast<unsigned char>(peek()))) fail();
        size_t n = static_cast<size_t>(peek() - '0');
        ++pos;
        if (n == 0 || n > params.size() || repeated[n - 1]) fail();
        for (unsigned k = 0; k < count; ++k) {
          params.push_back(params[n - 1]);
          repeated.push_back(true);
        }
        continue;
      }
      params.push_back(type_text());
      repeated.push_back(false);
    }
    for (size_t i = 0; i < params.size(); ++i) text += (i ? ", " : "") + params[i];
    // An 'e' ends the list with an ellipsis: "ie" gives "(int, ...)" and "e" alone gives "(...)".
    if (accept("e")) text += params.empty() ? "..." : ", ...";
    return text + ")";
  }

  // ---- Template arguments ----
  std::string parameter_name(bool nontype, unsigned long position, unsigned long level) {
    char text[48];
    if (level >= 1 && level <= 3)
      std::snprintf(text, sizeof text, "%c%lu", (nontype ? "NOP" : "TUV")[level - 1], position);
    else
      std::snprintf(text, sizeof text, "%s_%lu_%lu", nontype ? "N" : "T", level, position);
    return text;
  }

  std::string template_parameter() {
    expect('Z');
    unsigned long position = number();
    unsigned long level = 1;
    // The digit test tells a level, as in "Z1_2Z" (shown as "U1"), from the "__tm__" that may
    // follow the position.
    if (peek() == '_' && std::isdigit(static_cast<unsigned char>(peek(1)))) {
      ++pos;
      level = number();
    }
    std::string text = parameter_name(false, position, level);
    if (accept("__tm__")) text += argument_list(false);
    expect('Z');
    return text;
  }

  // Reads a length and that many characters, then puts the type in front as a cast. With type int,
  // "2n5" is two characters, "n5", and gives "(int)-5".
  std::string literal(const std::string &c_type) {
    size_t count;
    if (peek() == '_') {
      ++pos;
      count = number(in.size());
      // Two digits form the length only when '_' follows. Otherwise the first digit is the whole
      // length, so that "15" is the single character '5'.
      expect('_');
    } else if (std::isdigit(static_cast<unsigned char>(peek())) &&
               std::isdigit(static_cast<unsigned char>(peek(1))) && peek(2) == '_') {
      count = static_cast<size_t>((peek() - '0') * 10 + (peek(1) - '0'));
      pos += 3;
    } else {
      if (!std::isdigit(static_cast<unsigned char>(peek()))) fail();
      count = static_cast<size_t>(peek() - '0');
      ++pos;
    }
    // Checked before the loop because it indexes the string directly.
    if (pos + count > in.size()) fail();
    std::string chars;
    for (size_t i = 0; i < count; ++i) {
      char ch = in[pos + i];
      if (ch == '\0' || ch == '_') fail();
      chars += ch == 'd' ? '.' : ch == 'n' ? '-' : ch == 'p' ? '+' : ch;
    }
    pos += count;
    if (c_type.empty()) fail();
    // A bool is true if any of its characters differs from '0'.
    if (c_type == "bool")
      return chars.find_first_not_of('0') != std::string::npos ? "true" : "false";
    return "(" + c_type + ")" + chars;
  }

  // Reads what follows an 'X': an optional 'C' and type, then an address, a template parameter, an
  // operator expression or a literal. Only the two 'L' forms use the type in their text.
  std::string nontype_argument() {
    std::string c_type;
    if (accept("C")) c_type = type_text();
    char x = peek();
    if (std::isdigit(static_cast<unsigned char>(x))) {
      // The bound is taken before the digits are read, so pos can end past the input. The slice is
      // cut short then, and the final position check in ld_demangle refuses the name.
      unsigned long length = number(in.size() - pos);
      std::string name = slice(pos, length);
      pos += length;
      return "&" + name;
    }
    if (x == 'Z') return template_parameter();
    // An expression is 'O', operator code, a type for the four typed operators, one digit for the
    // operand count, the operands and a closing 'O'. "Opl2XZ1ZXCiL15O" gives "(T1+(int)5)".
    if (x == 'O') {
      ++pos;
      const Operator *op = operator_at(pos);
      if (!op) fail();
      pos += std::strlen(op->code);
      std::string text = "(";
      bool typed = std::strcmp(op->code, "cs") == 0 || std::strcmp(op->code, "sz") == 0 ||
                   std::strcmp(op->code, "af") == 0 || std::strcmp(op->code, "uu") == 0;
      if (typed) {
        std::string t = type_text();
        text += std::strcmp(op->code, "cs") == 0 ? "(" + t + ")" : std::string(op->text) + t + ")";
      }
      if (!std::isdigit(static_cast<unsigned char>(peek()))) fail();
      int operands = peek() - '0';
      ++pos;
      std::vector<std::string> args;
      for (int i = 0; i < operands; ++i) args.push_back(template_argument());
      if (operands == 1)
        text += (typed ? "" : op->text) + args[0];
      else if (operands == 2)
        text += args[0] + op->text + args[1];
      else if (operands == 3)
        text += args[0] + op->text + args[1] + ":" + args[2];
      text += ")";
      expect('O');
      return text;
    }
    // A pointer to member must be tested before the plain literal, as both begin with 'L'. Offset
    // 0 with an empty name is the null pointer, written as "(type)0".
    if (x == 'L' && peek(1) == 'M') {
      pos += 2;
      unsigned long offset = number();
      expect('_');
      expect('L');
      unsigned long count = number(in.size());
      std::string chars = slice(pos, count);
      pos += count;
      expect('_');
      if (offset == 0 && chars.empty()) return "(" + c_type + ")0";
      return "&" + c_type + "::" + chars;
    }
    if (x == 'L') {
      ++pos;
      return literal(c_type);
    }
    fail();
  }

  std::string template_argument() {
    if (accept("X")) return nontype_argument();
    return type_text();
  }

  // '<', the count, '_', arguments until the count is used up, '>'.
  std::string argument_list(bool replace) {
    // The count runs from the '_' itself, not from the character after it: "3_ic" covers "_ic" and
    // gives "<int, char>".
    unsigned long n = number(in.size() - pos);
    if (peek() != '_') fail();
    size_t end = pos + n;
    ++pos;
    if (at_end() || peek() == '_' || end > in.size()) fail();
    std::string text = "<";
    int position = 0;
    // Each replaced list of the full name's base raises the level used for its parameter names.
    // The level is not lowered here; full_name restores it.
    if (replace) ++depth;
    while (pos < end) {
      if (position) text += ", ";
      ++position;
      bool nontype = peek() == 'X';
      std::string argument = template_argument();
      // The name shows only the parameter, and the argument goes to the list that full_name
      // appends: "f__tm__2_i__Fv" becomes "f<T1>() [with T1=int]".
      if (replace) {
        std::string name = parameter_name(nontype, static_cast<unsigned long>(position),
                                          static_cast<unsigned long>(depth));
        with.push_back(name + "=" + argument);
        text += name;
      } else {
        text += argument;
      }
    }
    // The last argument may have read beyond the counted stretch, which makes the name malformed.
    if (pos != end) fail();
    return text + ">";
  }

  // ---- Names ----
  // A base name within [pos, limit); function mode ends it at any "__".
  std::string base_name(size_t limit, bool function_mode, const std::string &class_last) {
    Guard guard(*this);
    std::string text;
    if (starts("__") && pos + 2 < limit) {
      size_t save = pos;
      pos += 2;
      if (accept("ct")) return class_last;
      if (accept("dt")) return "~" + class_last;
      if (accept("op")) return "operator " + type_text();
      const Operator *op = operator_at(pos);
      // The code counts as an operator only with "__" right behind it. Otherwise the cursor goes
      // back and the text is read as an ordinary name that starts with underscores.
      if (op && starts_at(pos + std::strlen(op->code), "__")) {
        pos += std::strlen(op->code);
        return std::string("operator ") + op->text;
      }
      if (limit != in.size() && accept("N")) return "<unnamed>";
      pos = save;
    }
    if (limit > in.size()) limit = in.size();
    size_t start = pos, end = pos;
    // Starts one character in, so a name is never split at its very beginning. In a longer run of
    // underscores the last two are the separator: "a___Fv" has the base name "a_". Outside
    // function mode only the template markers and "__S" end the name.
    for (size_t i = pos + 1; i + 2 <= limit; ++i) {
      if (in[i] != '_' || in[i + 1] != '_' || i + 2 >= limit || in[i + 2] == '_') continue;
      if (function_mode || in.compare(i + 2, 2, "tm") == 0 || in.compare(i + 2, 2, "ps") == 0 ||
          in.compare(i + 2, 2, "pt") == 0 || in[i + 2] == 'S') {
        end = i;
        break;
      }
    }
    // No separator was found, so the name fills the whole stretch.
    if (end == start) end = limit;
    text = slice(start, end - start);
    pos = end;
    if (pos < limit && accept("__ps__")) text += argument_list(false);
    if (pos < limit) accept("__S");
    if (pos < limit && (starts("__pt__") || starts("__tm__"))) {
      bool tm = starts("__tm__");
      pos += 6;
      // A "__pt__" in the full name's own base keeps its arguments inline and makes full_name
      // leave out the "[with ...]" list.
      if (!tm && own_base) primary = true;
      text += argument_list(tm && own_base);
      if (pos < limit) accept("__S");
    }
    return text;
  }

  // Reads the enclosing function of a local name: a block number, "__" and the function's full
  // name. "2__f__Fv" at the end of the input gives "f()[block 2]::"; block 0 adds no bracket.
  std::string local_entity(size_t limit) {
    unsigned long block = number();
    if (!accept("__")) fail();
    std::string function = full_name(limit);
    std::string text = function;
    if (block != 0) text += "[block " + std::to_string(block) + "]";
    return text + "::";
  }

  std::string simple_class(bool *last_only) {
    (void)last_only;
    if (peek() == 'Z') return template_parameter();
    unsigned long length = number(in.size() - pos);
    size_t limit = pos + length;
    std::string identifier = slice(pos, length);
    // A "__L" inside the identifier marks a class local to a function. The part before it is the
    // class's name, the part after it is read by local_entity, and the cursor is then set to the
    // identifier's end.
    size_t local = identifier.size() >= 8 ? identifier.find("__L") : std::string::npos;
    if (local != std::string::npos && local < identifier.size() - 6) {
      std::string name = identifier.substr(0, local);
      size_t save = pos;
      pos = save + local + 3;
      std::string prefix = local_entity(limit);
      pos = limit;
      return prefix + name;
    }
    // The class's template arguments must not end up in the function's "[with ...]" list, so
    // own_base is off while the name is read: "12Foo__tm__2_i" gives "Foo<int>".
    bool was_own = own_base;
    own_base = false;
    std::string text = base_name(limit, false, "");
    own_base = was_own;
    // The length in front of a name is binding; text left unread within it is an error.
    if (pos != limit) fail();
    return text;
  }

  // A class name; last: only its last component.
  std::string class_name(bool last) {
    Guard guard(*this);
    if (accept("Q")) {
      unsigned long count;
      if (std::isdigit(static_cast<unsigned char>(peek())) && peek(1) == '_') {
        count = static_cast<unsigned long>(peek() - '0');
        pos += 2;
      } else {
        count = number(in.size());
        expect('_');
      }
      std::string text, component;
      for (unsigned long i = 0; i < count; ++i) {
        component = simple_class(nullptr);
        text += (i ? "::" : "") + component;
      }
      return last ? component : text;
    }
    return simple_class(nullptr);
  }

  // Drops the qualifiers and then the template arguments, so a constructor of "A::B<int>" is shown
  // as "B".
  std::string last_component(const std::string &cls) {
    size_t at = cls.rfind("::");
    std::string last = at == std::string::npos ? cls : cls.substr(at + 2);
    size_t angle = last.find('<');
    return angle == std::string::npos ? last : last.substr(0, angle);
  }

  // A variable or function name, with or without signature.
  std::string full_name(size_t limit) {
    Guard guard(*this);
    size_t base_start = pos;
    // Find where the base name ends (special names included).
    bool was_own = own_base;
    own_base = true;
    std::vector<std::string> saved_with;
    saved_with.swap(with);
    int saved_depth = depth;
    depth = 0;
    bool saved_primary = primary;
    primary = false;
    // The "\x01" stands in for the class's last component until the class has been read:
    // "__ct__3FooFv" ends up as "Foo::Foo()".
    std::string base = base_name(limit, true, "\x01");
    size_t base_end = pos;
    std::string result;
    if (pos >= limit) {
      result = base;
    } else {
      if (!accept("__")) fail();
      std::string cls;
      TypeText function;
      bool has_function = false;
      if (accept("L")) {
        std::string local = local_entity(limit);
        pos = limit > pos ? pos : limit;
        result = local + base;
      } else {
        if (peek() != 'F') {
          cls = class_name(false);
        }
        // A "__" or the limit after the class means there is no signature. Otherwise an optional
        // 'S' and then 'F' must follow.
        if (pos < limit && !starts("__")) {
          accept("S");
          if (peek() != 'F') fail();
          function = type(false);
          has_function = true;
        }
        std::string shown = base;
        if (shown.find('\x01') != std::string::npos) {
          // Constructors and destructors take the class's last component.
          std::string last = last_component(cls);
          size_t at = shown.find('\x01');
          shown.replace(at, 1, last);
        }
        // The prefix carries the return type, so it goes before the qualified name, while the
        // suffix with the parameters goes after it: "size__3FooFi" gives "Foo::size(int)".
        result = (has_function ? function.prefix : "") + (cls.empty() ? "" : cls + "::") + shown +
                 (has_function ? function.suffix : "");
      }
    }
    (void)base_start;
    (void)base_end;
    if (!with.empty() && !primary) {
      std::string list = " [with ";
      for (size_t i = 0; i < with.size(); ++i) list += (i ? ", " : "") + with[i];
      result += list + "]";
    }
    with.swap(saved_with);
    depth = saved_depth;
    primary = saved_primary;
    own_base = was_own;
    return result;
  }

  std::string vtbl() {
    std::string text = "virtual function table for ";
    // A number is skipped only if 'Q' follows it. Otherwise it is the length of the class name
    // itself, and the cursor goes back for class_name to read it.
    if (std::isdigit(static_cast<unsigned char>(peek()))) {
      size_t save = pos;
      number();
      if (peek() != 'Q') pos = save;
    }
    text += class_name(false);
    // Must come before the loop, whose "__" would match the start of "__A" as well.
    // "__vtbl__1B__1A" gives "virtual function table for B in A".
    if (accept("__A")) text += " (ambiguous)";
    for (int i = 0; i < 2 && accept("__"); ++i) text += " in " + class_name(false);
    return text;
  }

  // Tries the special prefixes first, since full_name would take them for ordinary names. A name
  // without any mangling, such as "main", passes through full_name unchanged.
  std::string decode() {
    size_t n = in.size();
    if (accept("__vtbl__")) return vtbl();
    if (accept("__CBI__")) return "can-be-instantiated flag for " + full_name(n);
    if (accept("__DNI__")) return "do-not-instantiate flag for " + full_name(n);
    if (accept("__TIR__")) return "template-instantiation-request flag for " + full_name(n);
    if (accept("__LSG__")) return "initialization guard variable for " + full_name(n);
    if (accept("__TID_")) return "type identifier for " + type_text();
    if (accept("__T_")) return "typeinfo for " + type_text();
    if (accept("__VFE__")) {
      std::string text = "surrogate in class " + type_text();
      if (!accept("__")) fail();
      return text + " for " + full_name(n);
    }
    if (starts("__Q")) {
      // Skips only the underscores, as class_name needs the 'Q'.
      pos += 2;
      return class_name(false);
    }
    if (accept("__STV__")) {
      size_t end = in.find("__", pos + 1);
      if (end == std::string::npos) fail();
      std::string text = slice(pos, end - pos);
      // The rest of the name is dropped on purpose. Setting pos to the end satisfies the position
      // check in ld_demangle.
      pos = n;
      return text;
    }
    if (accept("__STF__")) {
      std::string text = full_name(n);
      pos = n;
      return text;
    }
    // Skips one number, or two set off by underscores, and shows the rest as it stands: "__12name"
    // and "__12_3_name" both give "name".
    if (starts("__") && std::isdigit(static_cast<unsigned char>(peek(2)))) {
      pos += 2;
      while (std::isdigit(static_cast<unsigned char>(peek()))) ++pos;
      if (!std::isalpha(static_cast<unsigned char>(peek()))) {
        expect('_');
        if (!std::isdigit(static_cast<unsigned char>(peek()))) fail();
        while (std::isdigit(static_cast<unsigned char>(peek()))) ++pos;
        expect('_');
      }
      std::string text = slice(pos);
      pos = n;
      return text;
    }
    return full_name(n);
  }
};

// Expands a compressed name ("__CPR<n>__..."); false for an error.
bool expand(const std::string &name, std::string *out, size_t *expanded_length) {
  size_t at = 5;
  size_t n = 0;
  if (at >= name.size() || !std::isdigit(static_cast<unsigned char>(name[at]))) return false;
  while (at < name.size() && std::isdigit(static_cast<unsigned char>(name[at]))) {
    n = n * 10 + static_cast<size_t>(name[at++] - '0');
    // Limits the announced length, and with it the memory used, to 1048576 characters; it also
    // keeps n from overflowing.
    if (n > (1u << 20)) return false;
  }
  if (name.compare(at, 2, "__") != 0) return false;
  at += 2;
  std::string text;
  while (at < name.size()) {
    char c = name[at++];
    // 'J' is the escape: "JJ" stands for one 'J', and "J", an offset and "J" copy an identifier
    // that was already expanded. "__CPR12__f__F3FooJ4J" gives "f__F3Foo3Foo", the copy taking the
    // length digits along.
    if (c != 'J') {
      text += c;
    } else if (at < name.size() && name[at] == 'J') {
      text += 'J';
      ++at;
    } else {
      size_t m = 0;
      if (at >= name.size() || !std::isdigit(static_cast<unsigned char>(name[at]))) return false;
      while (at < name.size() && std::isdigit(static_cast<unsigned char>(name[at]))) {
        m = m * 10 + static_cast<size_t>(name[at++] - '0');
        if (m > n) return false;
      }
      if (at >= name.size() || name[at] != 'J') return false;
      ++at;
      // The length-prefixed identifier at offset m of the expanded text.
      size_t p = m, length = 0;
      if (p >= text.size() || !std::isdigit(static_cast<unsigned char>(text[p]))) return false;
      while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) {
        length = length * 10 + static_cast<size_t>(text[p++] - '0');
        if (length > n) return false;
      }
      // Checked before the copy, so the identifier lies wholly within the text so far and the
      // result never grows beyond n.
      if (p + length > text.size() || text.size() + (p - m) + length > n) return false;
      text += text.substr(m, p - m + length);
    }
    if (text.size() > n) return false;
  }
  // The announced length must be met exactly.
  if (text.size() != n) return false;
  *out = text;
  *expanded_length = n;
  return true;
}

}  // namespace

// Writes a terminated text whenever size is not zero. Overflow sets error as well, so callers must
// look at overflow first to tell a short buffer from a malformed name. A null name is read as an
// empty one, and a malformed name leaves an empty text.
void ld_demangle(const char *name, char *buffer, size_t size, bool *error, bool *overflow,
                 size_t *required) {
  *error = *overflow = false;
  std::string text;
  size_t expanded = 0;
  std::string input = name ? name : "";
  bool failed = false;
  if (input.compare(0, 5, "__CPR") == 0) {
    std::string full;
    if (!expand(input, &full, &expanded)) {
      // A compressed name also needs room for its expanded form, so the buffer size must exceed
      // that length plus one even if the decoded text is shorter.
      failed = true;
    } else if (size <= expanded + 1) {
      *overflow = *error = true;
      if (size) buffer[0] = '\0';
      *required = 1 + expanded + 1;
      return;
    } else {
      input = full;
    }
  }
  if (!failed) {
    Demangler d;
    d.in = input;
    try {
      text = d.decode();
      // A name read past its end is as malformed as one with bytes left over.
      if (d.pos != d.in.size()) failed = true;
    } catch (const Fail &) {
      failed = true;
    }
  }
  if (failed) {
    *error = true;
    text.clear();
  }
  // Bounded output: what fits, the position counting on.
  size_t position = 0;
  for (char c : text) {
    // Keeps the last byte for the terminator. The position goes on counting after the buffer is
    // full, so that required covers the whole text.
    if (size && position < size - 1) {
      buffer[position] = c;
    } else {
      *overflow = *error = true;
    }
    ++position;
  }
  if (size) buffer[position < size ? position : size - 1] = '\0';
  *required = position + 1 + (expanded ? expanded + 1 : 0);
}

// Fills the given buffer, or a new one if out is null, and returns it; null comes back only when a
// new one could not be made. A null name gives an empty text.
StrBuf *ld_display_name(StrBuf *out, const char *name) {
  if (!out) out = strbuf_new(16);
  if (!out) return nullptr;
  strbuf_clear(out);
  if (!name) return out;
  size_t size = std::strlen(name) + 1;
  std::vector<char> buffer(size);
  bool error = false, overflow = false;
  size_t required = 0;
  ld_demangle(name, buffer.data(), size, &error, &overflow, &required);
  // Decoded text can be longer than the name: "f__tm__2_i__Fv" has 14 characters and its text 21.
  // The second call resets both flags, and required is passed by value as the size, so writing the
  // new value through the pointer does not disturb it.
  if (overflow) {
    buffer.assign(required, '\0');
    ld_demangle(name, buffer.data(), required, &error, &overflow, &required);
  }
  // A name that does not decode is shown as stored.
  strbuf_set_cstr(out, error ? name : buffer.data());
  return out;
}

// The buffer is static and refilled by each call, so use or copy a result before asking for the
// next, for instance when printing two names in one statement. If no buffer can be made, the name
// itself is returned.
const char *ld_display(const char *name) {
  static StrBuf *shown = nullptr;
  shown = ld_display_name(shown, name);
  return shown ? strbuf_cstr(shown) : name;
}
