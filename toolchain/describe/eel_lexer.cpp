// Tokens of the description language.
#include "eel_lexer.h"

#include <cstring>
#include <string>
#include <vector>

#include "eel_directive.h"
#include "eel_message.h"
#include "eel_model.h"
#include "eel_preprocessor.h"
#include "host.h"

namespace {

// Turns the preprocessor's characters into tokens for the parser and for #if expressions.
// next_token skips blanks, hands lines that begin with '#' to the directive code, and pushes
// environment and macro text back as input before reading on. What remains is returned as a
// character, number, name or keyword, with its spelling in last_text and its number or name in
// value, both overwritten by later tokens. One-shot flags decide how the next word is scanned,
// expanded and looked up. The rows below are linked into hash buckets on first use, so they cannot
// be constant.
EelKeyword keyword_rows[] = {
    {nullptr, EEL_TOKEN_ADDR, "addr"},
    {nullptr, EEL_TOKEN_ADDR, "address"},
    {nullptr, EEL_TOKEN_ALIGN, "align"},
    {nullptr, EEL_TOKEN_AMODE, "amode"},
    {nullptr, EEL_TOKEN_ASSERT, "asse"},
    {nullptr, EEL_TOKEN_ASSERT, "assert"},
    {nullptr, EEL_TOKEN_ATTR, "attr"},
    {nullptr, EEL_TOKEN_ATTR, "attribute"},
    {nullptr, EEL_TOKEN_BLOCK, "block"},
    {nullptr, EEL_TOKEN_BUS, "bus"},
    {nullptr, EEL_TOKEN_CHIPS, "chips"},
    {nullptr, EEL_TOKEN_COPY, "copy"},
    {nullptr, EEL_TOKEN_CPU, "cpu"},
    {nullptr, EEL_TOKEN_DST, "dst"},
    {nullptr, EEL_TOKEN_FIXED, "fixed"},
    {nullptr, EEL_TOKEN_GAP, "gap"},
    {nullptr, EEL_TOKEN_HEAP, "heap"},
    {nullptr, EEL_TOKEN_HIDE, "hide"},
    {nullptr, EEL_TOKEN_LABEL, "label"},
    {nullptr, EEL_TOKEN_LAYOUT, "layout"},
    {nullptr, EEL_TOKEN_LENGTH, "leng"},
    {nullptr, EEL_TOKEN_LENGTH, "length"},
    {nullptr, EEL_TOKEN_LOAD_MOD, "load_mod"},
    {nullptr, EEL_TOKEN_MAP, "map"},
    {nullptr, EEL_TOKEN_MAU, "mau"},
    {nullptr, EEL_TOKEN_MEM, "mem"},
    {nullptr, EEL_TOKEN_MEMORY, "memory"},
    {nullptr, EEL_TOKEN_OTHERS, "others"},
    {nullptr, EEL_TOKEN_PAGE, "page"},
    {nullptr, EEL_TOKEN_POOL, "pool"},
    {nullptr, EEL_TOKEN_PROCESS, "process"},
    {nullptr, EEL_TOKEN_REGSFR, "regsfr"},
    {nullptr, EEL_TOKEN_RESERVED, "reserved"},
    {nullptr, EEL_TOKEN_SECTION, "section"},
    {nullptr, EEL_TOKEN_CLUSTER, "cluster"},
    {nullptr, EEL_TOKEN_SELECTION, "selection"},
    {nullptr, EEL_TOKEN_SKIP, "skip"},
    {nullptr, EEL_TOKEN_SIZE, "size"},
    {nullptr, EEL_TOKEN_SOFTWARE, "software"},
    {nullptr, EEL_TOKEN_SPACE, "space"},
    {nullptr, EEL_TOKEN_SRC, "src"},
    {nullptr, EEL_TOKEN_STACK, "stack"},
    {nullptr, EEL_TOKEN_GROUP, "group"},
    {nullptr, EEL_TOKEN_START, "start"},
    {nullptr, EEL_TOKEN_TABLE, "table"},
    {nullptr, EEL_TOKEN_ODD, "odd"},
    {nullptr, EEL_TOKEN_CONTIGUOUS, "contiguous"},
    {nullptr, EEL_TOKEN_OVERLAY, "overlay"},
};
constexpr int kKeywordBuckets = 128;
EelKeyword *keyword_buckets[kKeywordBuckets];
bool keywords_built = false;

// Turned off for one keyword lookup: next_token switches it back on as soon as a name outside
// directive mode has used it.
bool keywords_on = true;
// Set from the token just returned, so the special scanning lasts for one token.
bool plain_next = false;
bool no_expand_next = false;
EelTokenValue value;
std::string last_text;

// Longest parenthesised environment name.
constexpr size_t kEnvironmentNameLimit = 99;

// Multiplying by 4 and keeping 7 bits means that just the last four characters count. "mem" gives
// 109*16 + 101*4 + 109 = 2257, which is bucket 81. The signed cast gives the same hash whether
// plain char is signed or not.
unsigned keyword_hash(const char *text) {
  uint32_t h = 0;
  for (const char *p = text; *p; ++p)
    h = h * 4 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
  return h & (kKeywordBuckets - 1);
}

bool is_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Dots, colons, backslashes and question marks belong to words, so "a:b" is a single word.
// is_identifier is stricter and keeps such words away from macro expansion.
bool is_word_char(int c) {
  return is_letter(c) || is_digit(c) || c == '_' || c == '?' || c == '.' || c == '\\' || c == ':';
}
// The preprocessor's marks count as blanks, so they separate tokens without becoming tokens
// themselves.
bool is_blank(int c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' ||
         c == EEL_PP_MARK_REPLACEMENT || c == EEL_PP_MARK_NO_EXPAND;
}
bool is_identifier(const std::string &w) {
  if (w.empty() || !(is_letter(w[0]) || w[0] == '_')) return false;
  for (char c : w)
    if (!(is_letter(c) || is_digit(c) || c == '_')) return false;
  return true;
}

// Expects a hexadecimal digit that the caller has checked; other characters give meaningless
// values.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Decimal digits to a value: short ones directly, long ones by halving the
// digit string, which gives the value bit by bit (only the low 64 bits stay).
uint64_t decimal_value(std::string digits) {
  size_t start = digits.find_first_not_of('0');
  if (start == std::string::npos) return 0;
  digits.erase(0, start);
  // Up to 3999999999 the value fits in 32 bits, so the simple loop cannot overflow.
  if (digits.size() < 10 || (digits.size() == 10 && digits[0] < '4')) {
    uint32_t v = 0;
    for (char c : digits) v = v * 10 + static_cast<uint32_t>(c - '0');
    return v;
  }
  uint64_t v = 0;
  // Each pass divides the digit string by 2 and the remainder is the next bit. "13" becomes "6",
  // "3", "1" and empty with remainders 1, 0, 1, 1, giving 1 + 4 + 8 = 13.
  for (int bit = 0; !digits.empty() && bit < 64; ++bit) {
    int carry = 0;
    std::string half;
    for (char c : digits) {
      int d = carry * 10 + (c - '0');
      // Leading zeros of the half are dropped, so the string becomes empty once the value reaches
      // 0, which ends the loop.
      if (!half.empty() || d / 2) half += static_cast<char>('0' + d / 2);
      carry = d % 2;
    }
    if (carry) v |= uint64_t{1} << bit;
    digits = half;
  }
  return v;
}

// Reads a '$' reference and pushes the variable's value as input.
void replace_environment() {
  // The chain is taken while the '$' is still current, before reading on can change the input, and
  // then goes along with the pushed text.
  std::vector<std::string> chain = eel_pp_environment_chain();
  eel_pp_advance();
  std::string name;
  if (eel_pp_current() == '(') {
    eel_pp_advance();
    for (;;) {
      int c = eel_pp_current();
      if (c == ')') {
        eel_pp_advance();
        break;
      }
      // The ')' test comes first, so a name of exactly 99 characters can still be closed.
      if (c == '\n' || c == EEL_PP_END || c == 0 || name.size() >= kEnvironmentNameLimit) {
        eel_report_error("Missing ')' at line %d", static_cast<int>(eel_pp_line()));
        break;
      }
      name += static_cast<char>(c);
      eel_pp_advance();
    }
  } else {
    int c = eel_pp_current();
    if (c == '\n' || c == EEL_PP_END || c == 0) {
      eel_report_error("syntax error at line %d", static_cast<int>(eel_pp_line()));
      return;
    }
    // Without parentheses the name is a single character: "$AB" refers to A, and B stays in the
    // input.
    name = static_cast<char>(c);
    eel_pp_advance();
  }
  // A variable that is not set pushes nothing, so the reference simply disappears from the input.
  if (const char *text = host_getenv(name.c_str()))
    eel_pp_push_environment(name, text, std::move(chain));
}

// Reads a quoted string (the opening quote is current).
void read_string() {
  eel_pp_advance();
  std::string text;
  for (;;) {
    int c = eel_pp_current();
    if (c == EEL_PP_END || c == 0) break;
    eel_pp_advance();
    if (c == '"') break;
    // Characters beyond the limit are still consumed, so reading resumes after the closing quote.
    // A newline does not end the string, and a backslash is an ordinary character.
    if (text.size() < EEL_STRING_LIMIT) text += static_cast<char>(c);
  }
  last_text = text;
  value.name = eel_arena_strdup(text.c_str());
}

// Scans a word; returns the token: a character, a number or a name.
int scan_word() {
  int c = eel_pp_current();
  // A character that cannot start a word becomes its own token, and consuming it guarantees
  // progress.
  if (!is_word_char(c)) {
    eel_pp_advance();
    last_text = std::string(1, static_cast<char>(c));
    return c;
  }
  std::string word;
  while (is_word_char(eel_pp_current())) {
    // An overlong word is cut but read to its end, so its tail does not turn up as another word.
    if (word.size() < EEL_WORD_LIMIT) word += static_cast<char>(eel_pp_current());
    eel_pp_advance();
  }
  last_text = word;
  uint64_t number;
  // A word that starts with a digit but is no valid number, such as "08" or "1x", falls through
  // and becomes a name.
  if (is_digit(word[0]) && eel_lexer_number(word.c_str(), number)) {
    value.number = eel_number(number);
    return EEL_TOKEN_NUMBER;
  }
  return EEL_TOKEN_NAME;
}

// Two-character operators: the first is current.
int scan_operator(int c) {
  struct Pair {
    char first, second;
    int token;
  };
  static constexpr Pair pairs[] = {
      {'!', '=', EEL_TOKEN_NOT_EQUAL},   {'&', '&', EEL_TOKEN_AND_AND},
      {'<', '=', EEL_TOKEN_LESS_EQUAL},  {'<', '<', EEL_TOKEN_SHIFT_LEFT},
      {'=', '=', EEL_TOKEN_EQUAL},       {'>', '=', EEL_TOKEN_GREATER_EQUAL},
      {'>', '>', EEL_TOKEN_SHIFT_RIGHT}, {'|', '|', EEL_TOKEN_OR_OR},
  };
  // The second character is consumed just when a pair matches; in "<a" the 'a' stays current for
  // the next token.
  eel_pp_advance();
  int next = eel_pp_current();
  for (const Pair &p : pairs) {
    if (p.first == c && p.second == next) {
      eel_pp_advance();
      last_text = std::string{p.first, p.second};
      return p.token;
    }
  }
  last_text = std::string(1, static_cast<char>(c));
  return c;
}

int next_token() {
  for (;;) {
    int c = eel_pp_current();
    if (c == EEL_PP_END) {
      last_text.clear();
      return EEL_TOKEN_END;
    }
    // Zero must be caught here: strchr finds the terminator when asked for 0, so the operator
    // tests below would accept it.
    if (is_blank(c) || c == 0) {
      eel_pp_advance();
      continue;
    }
    if (c == '\n') {
      // The newline is not consumed, so in directive mode further calls keep returning the line
      // end until the directive code moves on.
      if (eel_pp_directive_mode()) return EEL_TOKEN_LINE_END;
      while (is_blank(eel_pp_current()) || eel_pp_current() == '\n') eel_pp_advance();
      // A '#' counts as a directive after a newline and optional blanks; elsewhere on a line it is
      // an ordinary character.
      if (eel_pp_current() == '#') eel_directive_process();
      continue;
    }
    if (c == '"') {
      read_string();
      // Quoted text goes straight out as a name, so "page" in quotes is neither expanded nor taken
      // as a keyword.
      return EEL_TOKEN_NAME;
    }
    if (c == '$') {
      replace_environment();
      continue;
    }
    int token;
    // After cpu, memory or software a word may begin with ':', and operator characters come back
    // singly instead of being paired.
    if (plain_next) {
      token = scan_word();
    } else if (std::strchr("!&<=>|", c)) {
      return scan_operator(c);
    } else if (std::strchr("%*+-/:^~", c)) {
      eel_pp_advance();
      last_text = std::string(1, static_cast<char>(c));
      return c;
    } else {
      token = scan_word();
    }
    if (token != EEL_TOKEN_NAME) return token;
    bool expand = !no_expand_next;
    // Cleared by the first unquoted name; numbers and operators in between leave it set.
    no_expand_next = false;
    // Expansion comes before the keyword lookup, so a macro can replace a keyword, and its text is
    // scanned again from the top of the loop.
    if (expand && is_identifier(last_text) && eel_pp_expand(last_text.c_str())) continue;
    // Directives have no keywords: in an #if, "page" is a plain name.
    if (!eel_pp_directive_mode()) {
      bool lookup = keywords_on;
      keywords_on = true;
      if (lookup) {
        if (const EelKeyword *k = eel_lexer_keyword(last_text.c_str())) return k->token;
      }
    }
    value.name = eel_arena_strdup(last_text.c_str());
    return EEL_TOKEN_NAME;
  }
}

}  // namespace

int eel_lexer_next() {
  int token = next_token();
  plain_next = token == EEL_TOKEN_CPU || token == EEL_TOKEN_MEMORY || token == EEL_TOKEN_SOFTWARE;
  return token;
}

// Refers to the one shared value, so it must be read before another token overwrites it.
EelTokenValue &eel_lexer_value() { return value; }
const char *eel_lexer_text() { return last_text.c_str(); }

// The guard matters: linking the rows a second time would make a chain point back to itself, and a
// failed lookup would never end.
void eel_lexer_build_keywords() {
  if (keywords_built) return;
  for (EelKeyword &row : keyword_rows) {
    unsigned h = keyword_hash(row.text);
    row.next = keyword_buckets[h];
    keyword_buckets[h] = &row;
  }
  keywords_built = true;
}

const EelKeyword *eel_lexer_keyword(const char *text) {
  eel_lexer_build_keywords();
  for (const EelKeyword *k = keyword_buckets[keyword_hash(text)]; k; k = k->next)
    if (std::strcmp(k->text, text) == 0) return k;
  return nullptr;
}

void eel_lexer_keywords_off() { keywords_on = false; }
void eel_lexer_no_expand_next() { no_expand_next = true; }

// Restores the flags; the keyword buckets stay, as their contents do not change after building.
void eel_lexer_reset() {
  keywords_on = true;
  plain_next = false;
  no_expand_next = false;
}

// Tries the notations in a fixed order and writes result just on success. The H suffix is tested
// before octal and decimal, so "10H" is 16, while "010" is 8 and "10" is 10.
bool eel_lexer_number(const char *word, uint64_t &result) {
  std::string w(word);
  size_t n = w.size();
  if (n == 0 || !is_digit(w[0])) return false;
  // Hexadecimal: 0x digits, or a decimal digit, hexadecimal digits and H.
  if (n > 2 && w[0] == '0' && w[1] == 'x' &&
      w.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos) {
    uint64_t v = 0;
    // More than 16 digits push the upper ones out, leaving the low 64 bits.
    for (size_t i = 2; i < n; ++i) v = (v << 4) | static_cast<uint64_t>(digit_value(w[i]));
    result = v;
    return true;
  }
  if (n >= 2 && (w[n - 1] == 'H' || w[n - 1] == 'h')) {
    bool hex = true;
    // The bound leaves out the final H, so "0FFH" tests and converts "0FF", giving 255.
    for (size_t i = 0; i + 1 < n; ++i) hex = hex && is_hex_digit(w[i]);
    if (hex) {
      uint64_t v = 0;
      for (size_t i = 0; i + 1 < n; ++i) v = (v << 4) | static_cast<uint64_t>(digit_value(w[i]));
      result = v;
      return true;
    }
  }
  // Octal: 0 followed only by 0 to 7.
  if (w[0] == '0' && w.find_first_not_of("01234567") == std::string::npos) {
    uint64_t v = 0;
    for (char c : w) v = (v << 3) | static_cast<uint64_t>(c - '0');
    result = v;
    return true;
  }
  // Decimal, with one optional suffix k, K, M or G.
  int shift = 0;
  std::string digits = w;
  char last = w[n - 1];
  if (last == 'k' || last == 'K' || last == 'M' || last == 'G') {
    // The suffixes are powers of two: "4k" is 4 << 10 = 4096 and "2M" is 2 << 20 = 2097152.
    shift = last == 'M' ? 20 : last == 'G' ? 30 : 10;
    digits.pop_back();
  }
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  // A leading zero is refused here, as plain octal was handled above: "010k" is no number. Zero
  // with a suffix is allowed, so "0k" gives 0.
  if (digits[0] == '0' && (shift == 0 || digits.find_first_not_of('0') != std::string::npos))
    return false;
  result = decimal_value(digits) << shift;
  return true;
}
