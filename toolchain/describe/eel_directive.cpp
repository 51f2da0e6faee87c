// Directive processor and #if evaluator of the description preprocessor.
#include "eel_directive.h"

#include <cstring>
#include <string>

#include "eel_lexer.h"
#include "eel_preprocessor.h"
#include "i3e_cnv.h"

namespace {

// States of an open conditional.
enum : int { kOpen = 1, kTaken = 2, kAfterElse = 3 };

// Tracks the open conditionals. state[1] to state[depth] hold one entry per level, and slot 0
// stays unused. skip_level is the depth at which skipping began, and only an #else, #elif or
// #endif at that same depth can end it. In "#if 0, #if 1, #endif, #else", the inner pair moves
// depth from 1 to 2 and back while skip_level stays 1, so the #else resumes reading.
struct Conditionals {
  int depth = 0;
  int state[EEL_PP_MAX_CONDITIONALS + 1] = {};
  bool skipping = false;
  int skip_level = 0;
};

// File-wide state that outlives a single call of eel_directive_process, since a conditional
// usually spans many calls. eel_directive_reset clears it.
Conditionals cond;

constexpr size_t kIncludeNameLimit = 512;

// The two preprocessor marks count as blanks, so they neither split a directive nor show up as
// trailing text. '\n' is left out on purpose, because it ends a directive and must stop
// skip_blanks.
bool is_space(int c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' ||
         c == EEL_PP_MARK_REPLACEMENT || c == EEL_PP_MARK_NO_EXPAND;
}
bool is_name_char(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

void skip_blanks() {
  while (is_space(eel_pp_current())) eel_pp_advance();
}

bool at_line_end() {
  int c = eel_pp_current();
  return c == '\n' || c == EEL_PP_END;
}

// A directive or macro name: letters, digits, '_' and a leading '?'.
std::string read_name() {
  // Characters beyond EEL_PP_NAME_LIMIT are dropped but still consumed, so an overlong name is cut
  // and its tail is not read as the next item. The result is empty when no name starts here, and
  // callers test for that.
  std::string name;
  for (;;) {
    int c = eel_pp_current();
    if (!(is_name_char(c) || (name.empty() && c == '?'))) break;
    if (name.size() < EEL_PP_NAME_LIMIT) name += static_cast<char>(c);
    eel_pp_advance();
  }
  return name;
}

void check_line_end() {
  skip_blanks();
  if (!at_line_end()) eel_pp_message(EEL_PP_COUNTED_WARNING | EEL_PP_TEXT_AFTER_CONTROL);
}

// ---- Directives ----

// Each handler leaves the rest of the line to the processor's loop; the result
// tells whether the trailing-text check follows.
typedef bool (*DirectiveHandler)();

// Builds a macro with parameters under a name that includes its list with the blanks removed: "F(
// a , b )" becomes "F(a,b)". The '(' must follow the name directly. In "F (a)" the macro is F and
// " (a)" is its body.
bool do_define() {
  std::string name = read_name();
  if (name.empty()) {
    eel_pp_message(EEL_PP_ERROR | EEL_PP_DEFINE_WITHOUT_NAME);
    return false;
  }
  if (eel_pp_current() == '(') {
    eel_pp_advance();
    name += '(';
    bool first = true;
    for (;;) {
      skip_blanks();
      // An empty list is accepted only before the first parameter. In "F(a,)" the loop stops on
      // the missing second name, and the trailing ',' in name then triggers the syntax message.
      if (first && eel_pp_current() == ')') break;
      first = false;
      std::string parameter = read_name();
      skip_blanks();
      if (parameter.empty()) break;
      name += parameter;
      if (eel_pp_current() != ',') break;
      name += ',';
      eel_pp_advance();
    }
    if (eel_pp_current() != ')' || name.back() == ',')
      eel_pp_message(EEL_PP_ERROR | EEL_PP_DEFINE_SYNTAX);
    if (!at_line_end()) eel_pp_advance();
    name += ')';
  }
  // The body is taken as it stands up to the line end, including any blank between the name and
  // the text.
  std::string body;
  while (!at_line_end()) {
    body += static_cast<char>(eel_pp_current());
    eel_pp_advance();
  }
  eel_pp_define(name, body, 0);
  return false;
}

bool do_undef() {
  std::string name = read_name();
  if (!name.empty()) eel_pp_undefine(name);
  return true;
}

bool do_line() {
  int token = eel_lexer_next();
  // Zero stands both for a token that is not a number and for a written 0, so a single test
  // rejects both.
  uint64_t number = token == EEL_TOKEN_NUMBER ? i3e_num_get(&eel_lexer_value().number) : 0;
  if (number == 0) {
    eel_pp_message(EEL_PP_ERROR | EEL_PP_BAD_LINE_NUMBER);
    return false;
  }
  token = eel_lexer_next();
  if (token == EEL_TOKEN_LINE_END || token == EEL_TOKEN_END) {
    eel_pp_set_line(static_cast<unsigned>(number));
    return false;
  }
  if (token != EEL_TOKEN_NAME) {
    eel_pp_message(EEL_PP_ERROR | EEL_PP_BAD_LINE_FILE);
    return false;
  }
  std::string written = eel_lexer_value().name, name;
  // A backslash and three octal digits stand for the character of that code.
  auto octal = [](char c) { return c >= '0' && c <= '7'; };
  // Decodes the octal escapes in the file name: "\101" gives (1 << 6) | (0 << 3) | 1 = 65, which
  // is 'A'. A backslash without three octal digits after it is copied unchanged.
  for (size_t i = 0; i < written.size(); ++i) {
    if (written[i] == '\\' && i + 3 < written.size() && octal(written[i + 1]) &&
        octal(written[i + 2]) && octal(written[i + 3])) {
      name += static_cast<char>(((written[i + 1] - '0') << 6) | ((written[i + 2] - '0') << 3) |
                                (written[i + 3] - '0'));
      i += 3;
      continue;
    }
    name += written[i];
  }
  if (name != eel_pp_current_path()) eel_pp_rename_file(name);
  eel_pp_set_line(static_cast<unsigned>(number));
  return true;
}

// Names ahead of the delimiter are offered for macro expansion, so the file can be given through a
// macro. The handler also runs while lines are skipped, but then it only reads past the name and
// returns without a message or an include.
bool do_include() {
  skip_blanks();
  for (;;) {
    int c = eel_pp_current();
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')) break;
    std::string name = read_name();
    if (!eel_pp_expand(name.c_str())) {
      // A name that does not expand is dropped.
    }
    skip_blanks();
  }
  int open = eel_pp_current();
  if (open != '"' && open != '<') {
    if (!cond.skipping) eel_pp_message(EEL_PP_ERROR | EEL_PP_BAD_INCLUDE);
    return false;
  }
  int close = open == '"' ? '"' : '>';
  eel_pp_set_comments(false);
  eel_pp_advance();
  std::string name;
  bool closed = false;
  for (;;) {
    int c = eel_pp_current();
    if (c == '\n' || c == EEL_PP_END || c == 0) break;
    eel_pp_advance();
    if (c == close) {
      closed = true;
      break;
    }
    // Characters past the limit are dropped, but the loop runs on to the closing delimiter.
    if (name.size() < kIncludeNameLimit) name += static_cast<char>(c);
  }
  eel_pp_set_comments(true);
  if (cond.skipping) return false;
  if (!closed) {
    eel_pp_message(EEL_PP_ERROR | EEL_PP_BAD_INCLUDE);
    return false;
  }
  // The trailing-text check and the rest of the line must be finished before the input moves to
  // the included file. Returning false keeps the caller from repeating the check on the new input.
  check_line_end();
  while (!at_line_end()) eel_pp_advance();
  eel_pp_include(name.c_str(), false);
  return false;
}

bool do_error() {
  std::string text;
  while (!at_line_end()) {
    text += static_cast<char>(eel_pp_current());
    eel_pp_advance();
  }
  if (!cond.skipping) eel_pp_message(EEL_PP_ERROR | EEL_PP_ERROR_DIRECTIVE, text.c_str());
  return false;
}

bool do_pragma() { return false; }
bool do_nothing() { return false; }

// Opens a conditional level; false when the nesting is too deep.
void open_level() {
  if (cond.depth >= EEL_PP_MAX_CONDITIONALS) {
    eel_pp_message(EEL_PP_FATAL | EEL_PP_NESTED_TOO_DEEP);
    return;
  }
  // Levels are counted inside skipped text too, so that each inner #endif closes its own level and
  // not the one being skipped.
  cond.state[++cond.depth] = kOpen;
}

// Skipping starts when the condition is false. It has to run after open_level, because skip_level
// takes the depth of the new conditional, and only when nothing is being skipped yet, or the outer
// skip_level would be lost.
void start_skipping_if(bool condition) {
  if (!condition) {
    cond.skipping = true;
    cond.skip_level = cond.depth;
  }
}

// Inside skipped text the level is only opened and the expression is not evaluated, so it gives no
// messages. An expression that fails to evaluate counts as false.
bool do_if() {
  open_level();
  if (cond.skipping) return false;
  int64_t value = 0;
  bool ok = eel_directive_evaluate(value);
  start_skipping_if(ok && value != 0);
  return true;
}

// Shared by #ifdef (wanted true) and #ifndef (wanted false). A missing name counts as not defined,
// so #ifdef then skips its lines and #ifndef reads them.
bool do_ifdef_kind(bool wanted) {
  open_level();
  if (cond.skipping) return false;
  std::string name = read_name();
  bool defined = !name.empty() && eel_pp_defined(name);
  start_skipping_if(defined == wanted);
  return true;
}
bool do_ifdef() { return do_ifdef_kind(true); }
bool do_ifndef() { return do_ifdef_kind(false); }

// With state kOpen there are three cases: the group just read was the chosen one and skipping
// starts; this level was being skipped and reading resumes; or an outer level is being skipped and
// only the state changes. After kTaken the lines stay skipped. A second #else finds kAfterElse and
// is reported.
bool do_else() {
  int state = cond.depth > 0 ? cond.state[cond.depth] : 0;
  if (state == kOpen) {
    if (!cond.skipping) {
      cond.skipping = true;
      cond.skip_level = cond.depth;
    } else if (cond.skip_level == cond.depth) {
      cond.skipping = false;
    }
    cond.state[cond.depth] = kAfterElse;
  } else if (state == kTaken) {
    cond.state[cond.depth] = kAfterElse;
  } else {
    eel_pp_message(EEL_PP_ERROR | EEL_PP_ELSE_WITHOUT_IF);
  }
  return !cond.skipping;
}

// If the group before it was read, the rest of the chain is skipped and marked kTaken, and the
// expression is not evaluated. Otherwise the expression is evaluated only when the skip belongs to
// this level. When it is true the state stays kOpen, so the next #elif or #else sees a group that
// was read and starts skipping again.
bool do_elif() {
  int state = cond.depth > 0 ? cond.state[cond.depth] : 0;
  if (state == kOpen) {
    if (!cond.skipping) {
      cond.skipping = true;
      cond.skip_level = cond.depth;
      cond.state[cond.depth] = kTaken;
      return false;
    }
    if (cond.skip_level == cond.depth) {
      int64_t value = 0;
      if (eel_directive_evaluate(value) && value != 0) cond.skipping = false;
      return !cond.skipping;
    }
    return false;
  }
  if (state == kTaken) return false;
  eel_pp_message(EEL_PP_ERROR | EEL_PP_ELIF_WITHOUT_IF);
  return true;
}

bool do_endif() {
  if (cond.depth == 0) {
    eel_pp_message(EEL_PP_ERROR | EEL_PP_ENDIF_WITHOUT_IF);
    return true;
  }
  // Compare with skip_level before depth drops, otherwise the #endif of an inner conditional would
  // end the skipping of the outer one.
  if (cond.skipping && cond.skip_level == cond.depth) cond.skipping = false;
  cond.depth--;
  return !cond.skipping;
}

struct Directive {
  const char *name;
  DirectiveHandler handler;
  bool while_skipping;  // handled (read or counted) while lines are passed over
};

// The empty name matches a '#' with no directive name after it. The conditional directives must
// run while skipping, or the depth count would go wrong.
const Directive directives[] = {
    {"define", do_define, false}, {"undef", do_undef, false},    {"line", do_line, false},
    {"", do_nothing, false},      {"include", do_include, true}, {"error", do_error, true},
    {"pragma", do_pragma, true},  {"if", do_if, true},           {"ifdef", do_ifdef, true},
    {"ifndef", do_ifndef, true},  {"else", do_else, true},       {"elif", do_elif, true},
    {"endif", do_endif, true},
};

// Carries out the directive of the line whose '#' is current.
void run_directive() {
  eel_pp_set_directive_mode(true);
  eel_pp_advance();
  skip_blanks();
  std::string name = read_name();
  skip_blanks();
  const Directive *found = nullptr;
  for (const Directive &d : directives)
    if (name == d.name) found = &d;
  if (!found) {
    // Unknown directives are reported only in text that is being read; in skipped lines they pass
    // silently.
    if (!cond.skipping) eel_pp_message(EEL_PP_ERROR | EEL_PP_UNDEFINED_CONTROL);
    return;
  }
  if (cond.skipping && !found->while_skipping) return;
  if (found->handler() && !cond.skipping) check_line_end();
}

// ---- #if expressions ----

enum Operator : int {
  kBottom,
  kParen,
  kNot,
  kComplement,
  kNegate,
  kPlus,
  kMultiply,
  kDivide,
  kRemainder,
  kAdd,
  kSubtract,
  kShiftLeft,
  kShiftRight,
  kLess,
  kGreater,
  kLessEqual,
  kGreaterEqual,
  kEqual,
  kNotEqual,
  kAnd,
  kXor,
  kOr,
  kAndAnd,
  kOrOr,
  kQuestion,
  kConditional,
  kColon,
  kClose,
  kEnd,
};

// Precedence of an operator. An arriving operator is pushed if its incoming value is greater than
// the stacked value of the top one; otherwise the top one is applied first. Incoming below stacked
// groups to the left: in 8 - 3 - 2 the second '-' has 23 against 24, so 8 - 3 is applied first and
// the result is 3. The prefix operators have 27 against 26, so they stack up as in !!a.
struct OperatorRow {
  int incoming;
  int stacked;
  int operands;
};

// Indexed by Operator, so the rows must keep the order of the enumerators, and a new operator
// needs its row at the same position.
constexpr OperatorRow operator_rows[] = {
    {0, 0, 0},                                                                     // bottom
    {29, 1, 0},                                                                    // (
    {27, 26, 1},                                                                   // !
    {27, 26, 1},                                                                   // ~
    {27, 26, 1},                                                                   // unary -
    {27, 26, 1},                                                                   // unary +
    {25, 26, 2}, {25, 26, 2}, {25, 26, 2},                                         // * / %
    {23, 24, 2}, {23, 24, 2},                                                      // + -
    {21, 22, 2}, {21, 22, 2},                                                      // << >>
    {19, 20, 2}, {19, 20, 2}, {19, 20, 2}, {19, 20, 2}, {17, 18, 2}, {17, 18, 2},  // == !=
    {15, 16, 2},                                                                   // &
    {13, 14, 2},                                                                   // ^
    {11, 12, 2},                                                                   // |
    {9, 10, 2},                                                                    // &&
    {7, 8, 2},                                                                     // ||
    {4, 3, 0},                                                                     // ?
    {5, 6, 3},                                                                     // ?:
    {2, 0, 0},                                                                     // :
    {1, 0, 0},                                                                     // )
    {0, 0, 0},                                                                     // end
};

constexpr int kOperandLimit = 20;
constexpr int kOperatorLimit = 20;

// Two fixed stacks for operator-precedence evaluation. Once abandoned is set nothing more is
// computed, but tokens are still read up to the line end.
struct Evaluator {
  int64_t operands[kOperandLimit];
  int operand_count = 0;
  Operator operators[kOperatorLimit];
  int operator_count = 0;
  bool abandoned = false;
};

// A count outside 0 to 31 gives 0, although the values have 64 bits: 1 << 4 is 16 and 1 << 32 is
// 0. Shifting right works on the unsigned value, so zeros enter from the left even for negative
// numbers.
int64_t shift_value(int64_t value, int64_t count, bool left) {
  if (count < 0 || count >= 32) return 0;
  uint64_t v = static_cast<uint64_t>(value);
  return static_cast<int64_t>(left ? v << count : v >> count);
}

// Applies the top operator; false abandons the expression.
bool apply(Evaluator &e, Operator op) {
  int needed = operator_rows[op].operands;
  if (e.operand_count < needed) return false;
  int64_t *top = &e.operands[e.operand_count - needed];
  int64_t a = top[0], b = needed > 1 ? top[1] : 0;
  // Add, subtract, multiply and negate use the unsigned copies, because signed overflow is
  // undefined in C++ while unsigned arithmetic wraps.
  uint64_t ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b);
  int64_t r = 0;
  switch (op) {
    case kNot:
      r = a == 0;
      break;
    case kComplement:
      r = static_cast<int64_t>(~ua);
      break;
    case kNegate:
      r = static_cast<int64_t>(0 - ua);
      break;
    case kPlus:
      r = a;
      break;
    case kMultiply:
      r = static_cast<int64_t>(ua * ub);
      break;
    case kDivide:
    case kRemainder:
      if (b == 0) {
        eel_pp_message(EEL_PP_COUNTED_WARNING | EEL_PP_DIVIDE_BY_ZERO);
        e.operand_count -= needed;
        return false;
      }
      // Dividing the smallest 64-bit value by -1 overflows and can trap, so -1 is handled apart:
      // the quotient is the wrapped negation and the remainder is 0.
      if (b == -1)
        r = op == kDivide ? static_cast<int64_t>(0 - ua) : 0;
      else
        r = op == kDivide ? a / b : a % b;
      break;
    case kAdd:
      r = static_cast<int64_t>(ua + ub);
      break;
    case kSubtract:
      r = static_cast<int64_t>(ua - ub);
      break;
    case kShiftLeft:
      r = shift_value(a, b, true);
      break;
    case kShiftRight:
      r = shift_value(a, b, false);
      break;
    case kLess:
      r = a < b;
      break;
    case kGreater:
      r = a > b;
      break;
    case kLessEqual:
      r = a <= b;
      break;
    case kGreaterEqual:
      r = a >= b;
      break;
    case kEqual:
      r = a == b;
      break;
    case kNotEqual:
      r = a != b;
      break;
    case kAnd:
      r = static_cast<int64_t>(ua & ub);
      break;
    case kXor:
      r = static_cast<int64_t>(ua ^ ub);
      break;
    case kOr:
      r = static_cast<int64_t>(ua | ub);
      break;
    case kAndAnd:
      r = a != 0 && b != 0;
      break;
    case kOrOr:
      r = a != 0 || b != 0;
      break;
    case kConditional:
      // The stack holds condition, first choice, second choice: 1 ? 5 : 7 leaves 1, 5, 7 and
      // yields 5.
      r = a != 0 ? b : top[2];
      break;
    default:
      return false;
  }
  e.operand_count -= needed;
  e.operands[e.operand_count++] = r;
  return true;
}

// '-' and '+' come back in their two-operand form, and the evaluator changes them to the prefix
// form where no operand precedes. Any token not listed becomes kEnd, whose incoming value 0 makes
// the pending operators be applied.
Operator binary_operator(int token) {
  switch (token) {
    case '*':
      return kMultiply;
    case '/':
      return kDivide;
    case '%':
      return kRemainder;
    case '+':
      return kAdd;
    case '-':
      return kSubtract;
    case EEL_TOKEN_SHIFT_LEFT:
      return kShiftLeft;
    case EEL_TOKEN_SHIFT_RIGHT:
      return kShiftRight;
    case '<':
      return kLess;
    case '>':
      return kGreater;
    case EEL_TOKEN_LESS_EQUAL:
      return kLessEqual;
    case EEL_TOKEN_GREATER_EQUAL:
      return kGreaterEqual;
    case EEL_TOKEN_EQUAL:
      return kEqual;
    case EEL_TOKEN_NOT_EQUAL:
      return kNotEqual;
    case '&':
      return kAnd;
    case '^':
      return kXor;
    case '|':
      return kOr;
    case EEL_TOKEN_AND_AND:
      return kAndAnd;
    case EEL_TOKEN_OR_OR:
      return kOrOr;
    case '?':
      return kQuestion;
    case ':':
      return kColon;
    case ')':
      return kClose;
    case '(':
      return kParen;
    case '!':
      return kNot;
    case '~':
      return kComplement;
    default:
      return kEnd;
  }
}

// The operand of "defined": 1 or 0; false after an error.
bool defined_operand(int64_t &value) {
  // Expansion has to be held off before each token that may be the name, with or without '(',
  // since a defined macro would otherwise be replaced before it could be looked up.
  eel_lexer_no_expand_next();
  int token = eel_lexer_next();
  bool paren = token == '(';
  if (paren) {
    eel_lexer_no_expand_next();
    token = eel_lexer_next();
  }
  if (token != EEL_TOKEN_NAME) {
    eel_lexer_no_expand_next();
    eel_pp_message(EEL_PP_ERROR | EEL_PP_DEFINED_WITHOUT_NAME);
    return false;
  }
  value = eel_pp_defined(eel_lexer_value().name);
  if (paren && eel_lexer_next() != ')') {
    eel_pp_message(EEL_PP_ERROR | EEL_PP_MISSING_RIGHT_PAREN);
    return false;
  }
  return true;
}

}  // namespace

// Evaluates the rest of the line with an operand and an operator stack. For 1 + 2 * 3, '*' (25) is
// pushed over '+' (24), and the line end then applies 2 * 3 = 6 and 1 + 6 = 7. On failure a
// message is issued, result stays untouched and false is returned.
bool eel_directive_evaluate(int64_t &result) {
  EelTokenValue saved = eel_lexer_value();
  Evaluator e;
  // kBottom is never popped, so there is always a top operator to look at. It uses one of the
  // kOperatorLimit slots.
  e.operators[e.operator_count++] = kBottom;
  bool last_operand = false;
  int token;
  do {
    token = eel_lexer_next();
    if (e.abandoned) continue;
    if (token == EEL_TOKEN_NUMBER || token == EEL_TOKEN_NAME) {
      int64_t value = 0;
      if (token == EEL_TOKEN_NUMBER) {
        value = static_cast<int64_t>(i3e_num_get(&eel_lexer_value().number));
      } else if (std::strcmp(eel_lexer_value().name, "defined") == 0) {
        if (!defined_operand(value)) {
          e.abandoned = true;
          continue;
        }
      } else {
        // A name that is still a name here counts as 1 if it is defined and 0 if not.
        value = eel_pp_defined(eel_lexer_value().name);
      }
      if (e.operand_count >= kOperandLimit) {
        eel_pp_message(EEL_PP_ERROR | EEL_PP_TOO_MANY_OPERANDS);
        e.abandoned = true;
        continue;
      }
      e.operands[e.operand_count++] = value;
      // Two operands in a row, as in "1 2". The second is pushed first, so that the count at the
      // end is above 1 and selects the missing-operator message.
      if (last_operand) e.abandoned = true;
      last_operand = true;
      continue;
    }
    Operator op = binary_operator(token);
    // Without an operand before it, a sign is a prefix: in 3 - -2 the first '-' subtracts and the
    // second negates, giving 5.
    if (!last_operand && (token == '-' || token == '+')) op = token == '-' ? kNegate : kPlus;
    if (op == kParen && last_operand) {
      eel_pp_message(EEL_PP_ERROR | EEL_PP_MISSING_OPERATOR);
      e.abandoned = true;
      continue;
    }
    int incoming = operator_rows[op].incoming;
    bool handled = false;
    while (!e.abandoned) {
      Operator top = e.operators[e.operator_count - 1];
      if (top == kBottom) {
        if (op == kClose) {
          eel_pp_message(EEL_PP_ERROR | EEL_PP_MISSING_LEFT_PAREN);
          e.abandoned = true;
        }
        break;
      }
      if (incoming > operator_rows[top].stacked) break;
      // Only ')' properly removes an open '('. The end of the line also gets down to it, with 0
      // against 1, and then reports the missing parenthesis.
      if (top == kParen) {
        e.operator_count--;
        if (op == kClose) {
          handled = true;
          // The closed parenthesis now acts as one operand, so an operator may follow. "()" gets
          // this far too, but leaves the operand stack empty and fails the final check.
          last_operand = true;
        } else {
          eel_pp_message(EEL_PP_ERROR | EEL_PP_MISSING_RIGHT_PAREN);
          e.abandoned = true;
        }
        break;
      }
      if (top == kQuestion) {
        if (op == kColon) {
          // The ':' is not pushed. It turns the waiting '?' into the three-operand form, which is
          // applied once the second choice is complete.
          e.operators[e.operator_count - 1] = kConditional;
          handled = true;
          last_operand = false;
        } else {
          e.abandoned = true;
        }
        break;
      }
      e.operator_count--;
      if (!apply(e, top)) e.abandoned = true;
    }
    if (e.abandoned || handled || op == kEnd) continue;
    // A ':' that met an open '(' or the bottom of the stack before any '?' ends up here.
    if (op == kClose || op == kColon) {
      e.abandoned = true;
      continue;
    }
    if (e.operator_count >= kOperatorLimit) {
      eel_pp_message(EEL_PP_ERROR | EEL_PP_TOO_MANY_OPERATORS);
      e.abandoned = true;
      continue;
    }
    e.operators[e.operator_count++] = op;
    last_operand = false;
  } while (token != EEL_TOKEN_LINE_END && token != EEL_TOKEN_END);
  // The lexer's value is shared with whoever asked for the current token, so it is put back after
  // the tokens of the expression have overwritten it.
  eel_lexer_value() = saved;
  if (e.operand_count == 1 && !e.abandoned) {
    result = e.operands[0];
    return true;
  }
  eel_pp_message(EEL_PP_ERROR |
                 (e.operand_count <= 1 ? EEL_PP_MISSING_OPERAND : EEL_PP_MISSING_OPERATOR));
  return false;
}

// Entered with '#' as the current character. It handles that directive and any that follow,
// passing over skipped lines, and returns at the first line to be read or at the end of input.
// Both exits leave directive mode and restore the lexer value.
void eel_directive_process() {
  EelTokenValue saved = eel_lexer_value();
  bool at_directive = true;
  for (;;) {
    if (at_directive) {
      at_directive = false;
      run_directive();
      continue;
    }
    int c = eel_pp_current();
    if (c == EEL_PP_END) break;
    // In skipped text a quoted string is passed as a unit, so a '#' at the start of a line inside
    // it is not taken for a directive.
    if (cond.skipping && c == '"') {
      eel_pp_advance();
      while (eel_pp_current() != '"' && eel_pp_current() != EEL_PP_END) eel_pp_advance();
      if (eel_pp_current() == '"') eel_pp_advance();
      continue;
    }
    eel_pp_advance();
    if (c != '\n') continue;
    // Blanks before a possible '#' have to be consumed to see what follows. If the line turns out
    // to be ordinary text they are pushed back, so the reader gets it complete.
    std::string blanks;
    while (is_space(eel_pp_current())) {
      blanks += static_cast<char>(eel_pp_current());
      eel_pp_advance();
    }
    if (eel_pp_current() == '#') {
      at_directive = true;
      continue;
    }
    if (cond.skipping) continue;
    eel_pp_set_directive_mode(false);
    if (!blanks.empty()) eel_pp_push(blanks);
    eel_lexer_value() = saved;
    return;
  }
  eel_pp_set_directive_mode(false);
  eel_lexer_value() = saved;
}

// Reports conditionals still open at the end in one message with their number, then clears the
// state so that the next read starts at depth 0.
void eel_pp_finish() {
  if (cond.depth > 0) eel_pp_message(EEL_PP_ERROR | EEL_PP_EXPECTED_ENDIF, cond.depth);
  eel_directive_reset();
  eel_pp_set_directive_mode(false);
}

void eel_directive_reset() { cond = Conditionals(); }
