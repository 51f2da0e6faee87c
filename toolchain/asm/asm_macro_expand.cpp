// Macro expansion: macro calls and DUP repetitions as frames on the expansion
// stack, their body lines with arguments substituted and the %, ? and ^
// operators applied, and the answers to @ARG and @CNT.
#include <cstdio>
#include <cstring>

#include "asm_diagnostic.h"
#include "asm_expression.h"
#include "asm_keyword.h"
#include "asm_label.h"
#include "asm_macro.h"
#include "asm_macro_expand.h"
#include "asm_scan.h"
#include "asm_symbol.h"
#include "htab.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "strbuf.h"

namespace {

// Gives 0 while no scanner is attached, so messages can still be recorded.
long running_line(const MacroState *ms) { return ms->scanner ? ms->scanner->running_line : 0; }

// The list is a parameter of its own because macro_substitute_args may be given one other than the
// state's.
void report(MacroState *ms, DiagList *diag, const char *text) {
  if (text) diag_add(diag, static_cast<int>(running_line(ms)), text);
}

const char *keyword(MacroState *ms, int token, const char *dflt) {
  return ms->keywords ? kw_name(ms->keywords, token, 0, 0, dflt) : dflt;
}

// The nesting check before a frame is pushed.
void check_nesting(MacroState *ms) {
  if (static_cast<int>(ms->frames.size()) > MACRO_MAX_NESTING)
    diag_fatal(ms->diag, nullptr, F_MACRO_CALLS_NESTED_TOO);
}

std::string print_long(int32_t v) {
  // Room enough for the longest value, -2147483648, which takes 11 characters and the terminator.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(v));
  return buf;
}

// Decides the next repetition of a DUP frame: true when one runs (the actual set).
bool next_repetition(MacroState *ms, MacroCall *f) {
  DupDef *d = f->dup;
  // Replaces the whole argument list with one pair, so the value of the previous repetition is
  // gone and @ARG and @CNT see just the current one.
  auto set_actual = [&](const std::string &v) {
    f->args.assign(1, MacroArgument{true, d->formal, v});
  };
  switch (d->kind) {
    case DUP_PLAIN:
      // A count of 3 runs with 2, 1 and 0 left and stops at the fourth question. No argument is
      // set for this kind.
      if (d->count <= 0) return false;
      --d->count;
      return true;
    case DUP_A:
      if (d->values.empty()) return false;
      set_actual(d->values.front());
      d->values.erase(d->values.begin());
      return true;
    case DUP_C:
      if (d->chars.empty()) return false;
      set_actual(d->chars.substr(0, 1));
      d->chars.erase(0, 1);
      return true;
    case DUP_F: {
      // The end value is included: 1 to 5 step 2 runs with 1, 3 and 5, then stops at 7. A step of
      // 0 satisfies neither side and runs nothing.
      bool runs = (d->step >= 1 && d->value <= d->end) || (d->step < 0 && d->value >= d->end);
      if (d->last || !runs) return false;
      set_actual(print_long(d->value));
      // Stop cleanly where the next value would leave the 32-bit range.
      int64_t next = static_cast<int64_t>(d->value) + d->step;
      if (next > INT32_MAX || next < INT32_MIN)
        d->last = 1;
      else
        d->value = static_cast<int32_t>(next);
      return true;
    }
    default:
      return false;
  }
  (void)ms;
}

// A frame owns its DupDef. Macro calls hold null there, which delete accepts.
void free_frame(MacroCall *f) {
  delete f->dup;
  delete f;
}

// Operator pass helper: value of a symbol for % and ?, or false after reporting.
bool operator_value(MacroState *ms, DiagList *diag, char op, const std::string &name,
                    uint32_t *out) {
  SymbolRecord *sym = sym_find(name.c_str());
  if (!sym) {
    report(ms, diag, diag_error(diag, E_CANNOT_FIND, name.c_str()));
    return false;
  }
  // The symbol is known but has no value yet, which gets a different message from a value that
  // exists and cannot be reduced to an integer.
  if (!sym->value) {
    report(ms, diag, diag_error(diag, E_CANNOT_EVALUATE_VALUE_UNKNOWN, op, name.c_str()));
    return false;
  }
  int32_t v = 0;
  if (macro_eval_int(sym->value, &v, 1) != MACRO_INT_DONE) {
    report(ms, diag, diag_error(diag, E_CANNOT_EVALUATE_VALUE_DEPENDS, op, name.c_str()));
    return false;
  }
  *out = static_cast<uint32_t>(v);
  return true;
}

// A new expansion frame over a copy of body: a macro call, or a DUP repetition of dup.
MacroCall *new_call(MacroState *ms, int is_macro, const std::vector<std::string> &body,
                    DupDef *dup) {
  // The parentheses zero the plain members, so the counts of open IF groups and INCLUDE files
  // start at 0.
  MacroCall *f = new MacroCall();
  // Callers raise the state's serial first, so separate expansions get different suffixes for
  // their ^ labels.
  f->serial = ms->serial;
  f->is_macro = is_macro;
  f->body = body;
  f->cursor = 0;
  f->dup = dup;
  return f;
}

}  // namespace

void macro_call_begin(MacroState *ms, MacroDefinition *def,
                      const std::vector<std::string> &actuals) {
  check_nesting(ms);
  ++ms->serial;
  // Returns with no frame pushed; dir_macro_call notices this from the unchanged stack depth.
  if (!def || def->body.empty()) return;
  MacroCall *f = new_call(ms, 1, def->body, nullptr);
  // Pairs run to the longer of the two lists. Formals A,B with actual 1 give A=1 and an empty B;
  // formal A with actuals 1,2 gives A=1 and a nameless 2. Pairs with a formal thus come first,
  // which lets lookups by name stop at the first one without.
  size_t n = def->formals.size() > actuals.size() ? def->formals.size() : actuals.size();
  for (size_t i = 0; i < n; ++i) {
    MacroArgument a{i < def->formals.size(),
                    i < def->formals.size() ? def->formals[i] : std::string(),
                    i < actuals.size() ? actuals[i] : std::string()};
    f->args.push_back(a);
  }
  f->formal_count = static_cast<int>(def->formals.size());
  f->actual_count = static_cast<int>(actuals.size());
  if (def->formals.size() > actuals.size())
    report(ms, ms->diag, diag_warning(ms->diag, W_NUMBER_MACRO_ARGUMENTS_LESS));
  if (def->formals.size() < actuals.size())
    report(ms, ms->diag, diag_warning(ms->diag, W_NUMBER_MACRO_ARGUMENTS_GREATER));
  ms->frames.push_back(f);
  macro_refresh_gate(ms);
}

int dup_start(MacroState *ms) {
  // Clearing pending_dup hands the definition over to the frame made below, so that it has a
  // single owner.
  DupDef *d = ms->pending_dup;
  ms->pending_dup = nullptr;
  if (!d) return 0;
  check_nesting(ms);
  ++ms->serial;
  MacroCall *f = new_call(ms, 0, d->body, d);
  if (d->kind == DUP_A && d->values.empty())
    report(ms, ms->diag,
           diag_warning(ms->diag, W_NEEDS_LEAST_ONE_VALUE, keyword(ms, TK_DUPA, "DUPA")));
  // Nothing to run: freeing the frame frees the DUP definition too, and the result 0 tells the
  // caller that no expansion level was entered.
  if (f->body.empty() || !next_repetition(ms, f)) {
    free_frame(f);
    return 0;
  }
  ms->frames.push_back(f);
  macro_refresh_gate(ms);
  return 1;
}

int macro_expansion_end(MacroState *ms, int exiting) {
  if (ms->frames.empty()) {
    report(ms, ms->diag,
           diag_error(ms->diag, E_WITHOUT_CORRESPONDING_OR_DEFINITION, keyword(ms, TK_ENDM, "ENDM"),
                      keyword(ms, TK_MACRO, "MACRO"), keyword(ms, TK_DUP, "DUP")));
    return 0;
  }
  MacroCall *f = ms->frames.back();
  ms->frames.pop_back();
  // A DUP with a repetition left goes back on the stack as the same frame, read again from its
  // first line. Its serial and counters carry over.
  if (!f->is_macro && next_repetition(ms, f)) {
    f->cursor = 0;
    ms->frames.push_back(f);
    return 0;
  }
  macro_refresh_gate(ms);
  if (f->open_ifs > 0) {
    if (exiting) {
      // EXITM drops the groups opened in the expansion; the flags stay as they are.
      for (int i = 0; i < f->open_ifs && !ms->conds.empty(); ++i) {
        // The saved line belongs to the enclosing group, so it has to be read before the entry is
        // popped.
        ms->if_line = ms->conds.back().if_line;
        ms->conds.pop_back();
      }
    } else {
      report(ms, ms->diag,
             diag_error(ms->diag, E_WITHIN, keyword(ms, TK_ENDM, "ENDM"), keyword(ms, TK_IF, "IF"),
                        keyword(ms, TK_ELSE, "ELSE")));
      // The groups stay open; the enclosing expansion (if any) now holds them.
      if (!ms->frames.empty()) ms->frames.back()->open_ifs += f->open_ifs;
    }
  }
  // From here on the frame is gone; callers must not keep a pointer to it across this call.
  free_frame(f);
  return 1;
}

bool macro_expanding(const MacroState *ms) { return ms && !ms->frames.empty(); }

bool macro_expansion_in_file(const MacroState *ms) {
  return macro_expanding(ms) && ms->frames.back()->open_includes > 0;
}

// Needs an active expansion, as the innermost frame is used unchecked.
void macro_next_body_line(MacroState *ms, std::string *line) {
  MacroCall *f = ms->frames.back();
  // A body that has run out without ending its frame is closed as by ENDM, and the caller gets an
  // empty line.
  if (f->cursor >= f->body.size()) {
    macro_expansion_end(ms, 0);
    *line = "\n";
    return;
  }
  const std::string &raw = f->body[f->cursor++];
  // The result lies in the state's shared buffer, so it is copied before another substitution
  // overwrites it.
  line->assign(macro_substitute_args(ms, f, raw.c_str(), ms->diag));
}

// Lines of a file included from within an expansion see that expansion's arguments; outside one
// the line is left as it is.
void macro_substitute_file_line(MacroState *ms, std::string *line) {
  if (!macro_expanding(ms)) return;
  std::string raw = *line;
  line->assign(macro_substitute_args(ms, ms->frames.back(), raw.c_str(), ms->diag));
}

void macro_file_opened(MacroState *ms) {
  if (macro_expanding(ms)) ++ms->frames.back()->open_includes;
}

void macro_file_closed(MacroState *ms) {
  // A file opened before the expansion is not in its count, so closing one at 0 must not make the
  // count negative.
  if (macro_expanding(ms) && ms->frames.back()->open_includes > 0)
    --ms->frames.back()->open_includes;
}

// Formals are replaced first so that the operators act on the actual text. With actual cnt for
// formal N, and cnt equal to 26, ?N becomes 26 and %N becomes 1A. The result stays valid until the
// next call with the same state.
const char *macro_substitute_args(MacroState *ms, MacroCall *frame, const char *line,
                                  DiagList *diag) {
  // Pass 1: formal parameters (not inside single quotes).
  std::string p1;
  {
    // Double quotes are tracked so that an apostrophe inside them does not count as the start of a
    // single-quoted string. Formals inside double quotes are replaced.
    bool in_dq = false, in_sq = false;
    const char *p = line;
    while (*p) {
      char c = *p;
      if (c == '"' && !in_sq) {
        in_dq = !in_dq;
      } else if (c == '\'' && !in_dq) {
        in_sq = !in_sq;
      } else if (!in_sq) {
        size_t n = macro_ident_length(ms, p);
        if (n > 0) {
          // Whole identifiers are compared, so a formal AB does not match inside ABC.
          std::string name(p, n);
          const MacroArgument *hit = nullptr;
          for (const MacroArgument &a : frame->args) {
            if (!a.has_formal) break;
            if (macro_same_name(ms, a.formal, name)) {
              hit = &a;
              break;
            }
          }
          // Scanning goes on in the source line, not in the inserted text, so an actual that
          // spells another formal is not replaced again.
          p1.append(hit ? hit->actual : name);
          p += n;
          continue;
        }
      }
      p1.push_back(c);
      ++p;
    }
  }
  // Pass 2: the operators, quotes and backslashes.
  std::string &out = ms->subst;
  out.clear();
  bool in_dq = false, in_sq = false;
  // An operator is held back here until it is clear whether an identifier follows.
  char pending = 0;
  size_t i = 0;
  while (i < p1.size()) {
    char c = p1[i];
    size_t n = in_sq ? 0 : macro_ident_length(ms, p1.c_str() + i);
    // A character that can start an identifier under the current sets is not taken as an operator.
    // Of two operators in a row, the first is output as plain text and the second is held.
    if (n == 0 && (c == '%' || c == '?' || c == '^') && !in_sq) {
      if (pending) out.push_back(pending);
      pending = c;
      ++i;
      continue;
    }
    // No identifier follows, so the character was ordinary text: in 5 % 2 the percent sign is
    // output before the space.
    if (n == 0 && pending) {
      out.push_back(pending);
      pending = 0;
    }
    if (c == '"') {
      if (in_sq) {
        out.push_back(c);
      } else {
        // Double-quoted strings come out in single quotes: "it's" becomes 'it''s'.
        out.push_back('\'');
        in_dq = !in_dq;
      }
      ++i;
    } else if (c == '\'') {
      if (!in_dq) {
        in_sq = !in_sq;
        out.push_back(c);
      } else {
        // The string leaves the expansion in single quotes: double the apostrophe.
        out.append("''");
      }
      ++i;
    } else if (c == '\\' && !in_sq) {
      char d = i + 1 < p1.size() ? p1[i + 1] : 0;
      // An escaped double quote comes out as a real one, without the change to a single quote, but
      // still switches the string state.
      if (d == '"') {
        out.push_back('"');
        in_dq = !in_dq;
        i += 2;
      } else if (d == '\\') {
        out.push_back('\\');
        i += 2;
      } else {
        // Kept, so that path names in macro bodies survive.
        out.push_back('\\');
        ++i;
      }
    } else if (n > 0) {
      std::string name = p1.substr(i, n);
      i += n;
      if (pending == '%' || pending == '?') {
        // Negative values are printed as unsigned 32-bit numbers: -1 gives 4294967295 with ? and
        // FFFFFFFF with %. On failure the bare name is output, without its operator.
        uint32_t v;
        if (operator_value(ms, diag, pending, name, &v)) {
          char buf[16];
          std::snprintf(buf, sizeof buf, pending == '?' ? "%lu" : "%lX",
                        static_cast<unsigned long>(v));
          out.append(buf);
        } else {
          out.append(name);
        }
      } else if (pending == '^') {
        char buf[24];
        // With serial 12 the name L becomes L__M_L000012.
        std::snprintf(buf, sizeof buf, "%s%.6ld", MACRO_LOCAL_MARK, frame->serial);
        name.append(buf);
        // Recorded so that the name can later be recognised as a generated one.
        macro_add_local_label(ms, name.c_str());
        out.append(name);
      } else {
        out.append(name);
      }
      pending = 0;
    } else {
      out.push_back(c);
      ++i;
    }
  }
  // An operator at the very end of the line has no identifier after it and is kept as text.
  if (pending) out.push_back(pending);
  return out.c_str();
}

int macro_arg_given(MacroState *ms, EXPR_N *arg) {
  if (!macro_expanding(ms) || !arg) return 0;
  MacroCall *f = ms->frames.back();
  // Evaluation works on a copy, so the caller's expression stays unchanged and is still the
  // caller's to free.
  EXPR_N *e = i3e_expr_copy(arg);
  if (e->kind != EXPR_STRING) expr_evaluate(e);
  int result = 0;
  // A string selects an argument by its formal name, anything else by position.
  if (e->kind == EXPR_STRING) {
    StrBuf *t = expr_string_text(e);
    std::string name(t->start, static_cast<size_t>(strbuf_length(t)));
    for (const MacroArgument &a : f->args) {
      if (!a.has_formal) break;
      if (macro_same_name(ms, a.formal, name)) {
        result = !a.actual.empty();
        break;
      }
    }
  } else {
    int32_t n = 0;
    MacroIntStatus r = macro_eval_int(arg, &n, 0);
    if (r == MACRO_INT_UNKNOWN) {
      report(ms, ms->diag, diag_error(ms->diag, E_CANNOT_EVALUATE_ARGUMENT_UNKNOWN, "@ARG", ""));
    } else if (r == MACRO_INT_NOT_INTEGRAL) {
      report(ms, ms->diag, diag_error(ms->diag, E_ILLEGAL_ARGUMENT, "@ARG"));
    } else if (n >= 1 && static_cast<size_t>(n) <= f->args.size()) {
      result = !f->args[static_cast<size_t>(n) - 1].actual.empty();
    }
  }
  i3e_expr_free(e);
  return result;
}

int macro_arg_count(MacroState *ms) {
  if (!macro_expanding(ms)) return 0;
  int n = 0;
  // Surplus actuals count too, while empty ones do not: a call with a,,c gives 2.
  for (const MacroArgument &a : ms->frames.back()->args) n += !a.actual.empty();
  return n;
}
