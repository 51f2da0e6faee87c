// Assembler controls.
#include "asm_control.h"

#include <cctype>
#include <cstring>
#include <string>

#include "asm_access.h"
#include "asm_convert.h"
#include "asm_diagnostic.h"
#include "asm_directive.h"
#include "asm_expression.h"
#include "asm_listing.h"
#include "asm_macro.h"
#include "asm_main.h"
#include "asm_options.h"
#include "asm_parse.h"
#include "asm_scan.h"
#include "asm_symbolic_debug_driver.h"
#include "asm_section.h"
#include "asm_source.h"
#include "asm_target.h"
#include "host.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_var.h"
#include "strbuf.h"

namespace {

// Set once the first $LIST ON or OFF of the run was seen.
bool g_list_seen = false;

// Warning 101 with the control's name when a section is active; true then.
bool too_late(const char *name) {
  // False leaves the message list untouched. After true the caller has nothing more to report and
  // just drops the control.
  if (!sect_is_active(asm_ctx)) return false;
  diag_add(diag(), parse_current_line(), diag_warning(diag(), W_DIRECTIVE_AT_START, name));
  return true;
}

// 1 ON, 0 OFF, -1 another word.
int on_off(const StrBuf *word) {
  // An absent word counts as a wrong one, so callers need no null check of their own.
  if (!word) return -1;
  if (kw_equal(word, "ON") == 0) return 1;
  if (kw_equal(word, "OFF") == 0) return 0;
  return -1;
}

// This only reports. What happens next is up to the caller: ctl_warning goes on as if ON had been
// written, while ctl_list and ctl_debug stop.
void warn_on_off() {
  diag_add(diag(), parse_current_line(), diag_warning(diag(), W_ON_OR_OFF_EXPECTED));
}

// The long form of a control's name: its keyword name followed by suffix.
std::string long_name(int token, const char *dflt, const char *suffix) {
  // The result is a new string, so callers keep it in a variable for as long as they use its
  // c_str().
  return std::string(dir_keyword_name(token, dflt)) + suffix;
}

// One $OPTIMIZE letter with its on/off decision; letter_form: the letter form of the control.
void optimize_letter(AsmContext *ctx, char c, bool on, bool letter_form, const char *word) {
  uint64_t &opts = ctx->listing_opts;
  if (c == 'h' || c == 'H') {
    // In the letter form, a setting already marked as given stays as it is. After an ON or OFF
    // word that mark is not looked at and the letter takes effect.
    if (!(letter_form && (opts & ASM_LST_O_H_GIVEN)))
      opts = on ? (opts | ASM_LST_O_HARDWARE) : (opts & ~ASM_LST_O_HARDWARE);
    return;
  }
  if (c == 'j' || c == 'J') {
    if (!(letter_form && (opts & ASM_LST_O_GIVEN)))
      opts = on ? (opts | ASM_LST_O_JUMPS) : (opts & ~ASM_LST_O_JUMPS);
    return;
  }
  char letter[2] = {c, '\0'};
  const TargetDescription *t = ctx->target;
  // Letters other than h and j are left to the target. The warning covers three cases: no target,
  // a target without the hook, and a hook that turns the letter down with a nonzero answer. The
  // order of the tests keeps the call from going through a null pointer.
  if (!t || !t->hooks.control || t->hooks.control(ctx, "$optimize", word, letter) != 0)
    diag_add(ctx->diag, parse_current_line(),
             diag_warning(ctx->diag, W_UNKOWN_PARAMETER_CONTROL, letter, "$OPTIMIZE"));
}

}  // namespace

// The answer is 0 for a match, as with strcmp, and 1 for null. Only the text is raised to upper
// case, so the keyword must be given in capitals. Both must end together: "on" matches "ON", but
// "O" and "ONE" do not.
int kw_equal(const StrBuf *text, const char *keyword) {
  if (!text || !keyword) return 1;
  const char *p = text->start;
  int n = strbuf_length(text);
  int i = 0;
  for (; i < n && keyword[i]; ++i)
    if (std::toupper(static_cast<unsigned char>(p[i])) != static_cast<unsigned char>(keyword[i]))
      return 1;
  return i == n && keyword[i] == '\0' ? 0 : 1;
}

// The flag outlives an assembly, so it has to be reset between runs; otherwise the first $LIST ON
// of the next run would be treated as a later one.
void ctl_reset_state() { g_list_seen = false; }

// The list belongs to this function and is freed on each way out, so the arguments must be read
// before that. The word applies to the numbers after it, or to warnings in general when there are
// none.
void ctl_warning(List *args) {
  AsmContext *ctx = asm_ctx;
  std::vector<DirArg *> a = dir_args(args);
  // The flag for no warnings is tested before too_late, so a late control adds no message when
  // warnings are off.
  if (!ctx || (ctx->general & ASM_GEN_NO_WARNINGS) ||
      too_late(dir_keyword_name(TK_CTL_WARNING, "$WARNING"))) {
    dirarg_free_list(args);
    return;
  }
  if (a.empty() || a[0]->kind != DIRARG_IDENT) {
    warn_on_off();
    dirarg_free_list(args);
    return;
  }
  int on = on_off(a[0]->text);
  // A wrong word is reported and then taken as ON, so numbers that follow it are switched on.
  if (on < 0) {
    warn_on_off();
    on = 1;
  }
  bool numbers = false;
  for (size_t i = 1; i < a.size(); ++i) {
    // Arguments that are not numbers are passed over without a message. If no number is found at
    // all, the call below with -1 is made, as if the word stood alone.
    if (a[i]->kind != DIRARG_INT) continue;
    diag_set_warning(ctx->diag, int(a[i]->number), on);
    numbers = true;
  }
  if (!numbers) diag_set_warning(ctx->diag, -1, on);
  dirarg_free_list(args);
}

// There are two forms. Letters alone carry their decision in their case: "hJ" turns h on and j
// off. After ON or OFF the word decides for all letters, so ON with "hJ" turns both on.
void ctl_optimize(List *args) {
  AsmContext *ctx = asm_ctx;
  listing_mark_control(listing());
  std::vector<DirArg *> a = dir_args(args);
  if (!ctx || a.empty()) {
    dirarg_free_list(args);
    return;
  }
  size_t i = 0;
  bool letter_form = true;
  bool on = true;
  if (a[0]->kind == DIRARG_IDENT) {
    letter_form = false;
    int v = on_off(a[0]->text);
    // A wrong word draws two warnings: i stays at 0, so the same word is then looked at as the
    // letters, is not a string, and ends in the option-string message.
    if (v < 0) {
      warn_on_off();  // the word stays as the letter argument
    } else {
      on = v == 1;
      ++i;
    }
  }
  const char *word = letter_form ? "" : (on ? "on" : "off");
  if (i < a.size()) {
    DirArg *letters = a[i];
    if (letters->kind == DIRARG_STRING) {
      for (const char *p = strbuf_cstr(letters->text); *p; ++p) {
        bool decision = letter_form ? std::islower(static_cast<unsigned char>(*p)) != 0 : on;
        optimize_letter(ctx, *p, decision, letter_form, word);
      }
    } else if (letter_form) {
      diag_add(ctx->diag, parse_current_line(),
               diag_warning(ctx->diag, W_EXPECTED_AFTER_CONTROL, "ON/OFF or option-string",
                            "$OPTIMIZE"));
    } else {
      std::string name = long_name(TK_CTL_OPTIMIZE, "$OPTIMIZE", " ON/OFF");
      diag_add(ctx->diag, parse_current_line(),
               diag_warning(ctx->diag, W_EXPECTED_AFTER_CONTROL, "option-string", name.c_str()));
    }
  } else if (!letter_form) {
    // ON or OFF without letters sets the jumps bit, unless that was already given, and the target
    // hears the word with a null letter. Its answer is not looked at here, unlike that for a
    // single letter.
    if (!(ctx->listing_opts & ASM_LST_O_GIVEN))
      ctx->listing_opts =
          on ? (ctx->listing_opts | ASM_LST_O_JUMPS) : (ctx->listing_opts & ~ASM_LST_O_JUMPS);
    if (ctx->target && ctx->target->hooks.control)
      ctx->target->hooks.control(ctx, "$optimize", word, nullptr);
  }
  dirarg_free_list(args);
}

// A null file switches the object off. A name is compared with the source, error and list files
// before it is stored, so a refused one leaves output_name unchanged.
void ctl_object(StrBuf *file) {
  AsmContext *ctx = asm_ctx;
  listing_mark_control(listing());
  // This test stands before too_late, so a control that is overruled anyway gives no warning about
  // its place.
  if (!ctx || (ctx->check_flags & ASM_CHK_OUTPUT_GIVEN)) return;
  if (too_late(dir_keyword_name(TK_CTL_OBJECT, "$OBJECT"))) return;
  if (!file) {
    ctx->check_flags &= ~ASM_CHK_OBJECT;
    return;
  }
  const char *name = strbuf_cstr(file);
  const char *other = nullptr;
  auto same = [&](StrBuf *b) {
    return b && strbuf_length(b) > 0 && host_same_output(name, strbuf_cstr(b));
  };
  // The first clash found names the file in the message, in the order source, error, list. Names
  // that are unset or empty cannot clash.
  if (same(ctx->source_name))
    other = "source";
  else if (same(ctx->error_name))
    other = "error";
  else if (same(ctx->list_name))
    other = "list";
  if (other) {
    diag_add(ctx->diag, parse_current_line(),
             diag_error(ctx->diag, E_FILE_WILL_OVERWRITE_FILE, "output", other));
    // After a clash no object is asked for, and the error is also marked for removal of output.
    ctx->check_flags &= ~ASM_CHK_OBJECT;
    ctx->general |= ASM_GEN_REMOVE_ON_ERROR;
    return;
  }
  strbuf_set(ctx->output_name, file);
  ctx->check_flags |= ASM_CHK_OBJECT;
}

// The word is cut from the raw rest of the line, not from parsed arguments: blanks and tabs in
// front are skipped, and a blank, tab, semicolon or line end closes it. From "  abc ; note" the
// hook gets "abc"; from an empty rest it gets an empty word.
void ctl_model() {
  AsmContext *ctx = asm_ctx;
  listing_mark_control(listing());
  if (!ctx) return;
  const char *rest = ctx->scanner ? scanner_rest_text(ctx->scanner, 1) : "";
  while (*rest == ' ' || *rest == '\t') ++rest;
  size_t n = 0;
  while (rest[n] && rest[n] != ' ' && rest[n] != '\t' && rest[n] != ';' && rest[n] != '\n' &&
         rest[n] != '\r')
    ++n;
  std::string word(rest, n);
  const TargetDescription *t = ctx->target;
  int line = parse_current_line();
  if (!t || !t->hooks.model_control || t->hooks.model_control(ctx, word.c_str(), line) != 0)
    diag_add(ctx->diag, line, diag_warning(ctx->diag, W_UNKNOWN_SPECIFIER_IGNORED, "$MODEL"));
}

void ctl_case(StrBuf *word) {
  AsmContext *ctx = asm_ctx;
  listing_mark_control(listing());
  if (!ctx || (ctx->general & ASM_GEN_CASE_GIVEN)) return;
  if (too_late(dir_keyword_name(TK_CTL_CASE, "$CASE"))) return;
  int v = on_off(word);
  int line = parse_current_line();
  if (v < 0) {
    warn_on_off();
  } else if (v == 0) {
    asm_set_case(ctx, line);
  } else if (ctx->symbols_created != 0) {
    // Symbols created so far were entered under the rule without case, so the switch is refused
    // with an error and nothing is changed.
    diag_add(ctx->diag, line, diag_error(ctx->diag, E_CASE_AFTER_SYMBOLS));
  } else {
    // The new rule has to reach both scanners, the macros and the i3e code together, or the same
    // name would be compared differently in different places.
    if (ctx->scanner) scanner_set_case(ctx->scanner, 1);
    if (ctx->second_scanner && ctx->second_scanner != ctx->scanner)
      scanner_set_case(ctx->second_scanner, 1);
    if (ctx->macro) macro_set_case(ctx->macro, 1);
    // This switch is the other way round: it asks for case to be ignored, so its 0 goes with the 1
    // given to the others.
    i3e_set_case_insensitive(0);
    ctx->general |= ASM_GEN_CASE_SENSITIVE;
  }
}

void ctl_debug(StrBuf *word) {
  AsmContext *ctx = asm_ctx;
  listing_mark_control(listing());
  if (!ctx || (ctx->debug_flags & 1u)) return;
  if (too_late(dir_keyword_name(TK_CTL_DEBUG, "$DEBUG"))) return;
  int v = on_off(word);
  if (v < 0) {
    warn_on_off();
    return;
  }
  // Only the local mode follows the word; the hll mode is passed on as it stands.
  ctx->local_mode = v;
  sdbdrv_set_modes(ctx->sdb, ctx->hll_mode, ctx->local_mode);
}

void ctl_debug_flags(StrBuf *letters) {
  AsmContext *ctx = asm_ctx;
  listing_mark_control(listing());
  if (!ctx) return;
  std::string name = long_name(TK_CTL_DEBUG, "$DEBUG", " \"flags\"");
  // Here the place is checked first, so a late control is reported even when the debug bit would
  // have dropped it; ctl_debug tests them in the opposite order.
  if (too_late(name.c_str()) || (ctx->debug_flags & 1u)) return;
  asm_parse_debug_flags(ctx, letters ? strbuf_cstr(letters) : "", parse_current_line());
}

void ctl_ident(int token) {
  AsmContext *ctx = asm_ctx;
  listing_mark_control(listing());
  if (!ctx || too_late(dir_keyword_name(TK_CTL_IDENT, "$IDENT"))) return;
  if (ctx->general & ASM_GEN_SCOPE_CHOSEN) return;
  // TK_LOCAL clears the default of global scope; any other token sets it.
  if (token == TK_LOCAL)
    ctx->general &= ~ASM_GEN_GLOBAL_DEFAULT;
  else
    ctx->general |= ASM_GEN_GLOBAL_DEFAULT;
}

// ON and OFF are counted, and the listing is on while the level is above 0. From level 1, two OFFs
// lead to -1; the next ON gives 0, still off, and another gives 1, on again.
void ctl_list(StrBuf *word) {
  AsmContext *ctx = asm_ctx;
  listing_mark_control(listing());
  if (!ctx) return;
  int v = on_off(word);
  if (v < 0) {
    warn_on_off();
    return;
  }
  // The flag is read before it is set, and a wrong word has returned above, so it does not use up
  // the first place.
  bool first = !g_list_seen;
  g_list_seen = true;
  // Without nesting the level is just 1 or 0, so a single ON undoes any number of OFFs.
  if (ctx->target && ctx->target->listing.no_nesting) {
    ctx->list_level = v;
  } else if (v == 1) {
    // A first ON that finds the level at 1 already leaves it there; otherwise it would rise to 2
    // and one OFF would no longer stop the listing.
    if (!(first && ctx->list_level == 1)) ctx->list_level++;
  } else {
    ctx->list_level--;
  }
  listing_set_on(ctx->listing, ctx->list_level > 0 ? 1 : 0);
}

void ctl_list_flags(StrBuf *letters) {
  AsmContext *ctx = asm_ctx;
  listing_mark_control(listing());
  if (!ctx) return;
  std::string name = long_name(TK_CTL_LIST, "$LIST", " \"flags\"");
  if (too_late(name.c_str()) || (ctx->listing_opts & ASM_LST_L_GIVEN)) return;
  // The flags take effect only after the whole string was parsed with the answer 0.
  if (asm_parse_list_flags(ctx, letters ? strbuf_cstr(letters) : "", parse_current_line()) == 0)
    asm_apply_list_flags(ctx);
}

void ctl_page(List *args) {
  AsmContext *ctx = asm_ctx;
  listing_mark_control(listing());
  std::vector<DirArg *> a = dir_args(args);
  if (!ctx) {
    dirarg_free_list(args);
    return;
  }
  if (a.empty()) {
    listing_new_page(ctx->listing);
    dirarg_free_list(args);
    return;
  }
  const char *name = dir_keyword_name(TK_CTL_PAGE, "page control");
  int line = parse_current_line();
  // A slot left at -1 was not given. Each token argument moves on to the next slot, so 60, token,
  // token, 5 gives 60, -1, 5, -1, -1.
  int16_t slots[5] = {-1, -1, -1, -1, -1};
  int position = 0;
  for (DirArg *arg : a) {
    if (arg->kind == DIRARG_TOKEN) {
      ++position;
      continue;
    }
    // The test of position keeps the write inside the five slots; values beyond them are passed
    // over here and reported once after the loop.
    if (arg->kind != DIRARG_EXPR || position >= 5) continue;
    if (arg->expr && expr_evaluate(arg->expr, EVAL_SHORT_WIDTH) == EVAL_NUMBER &&
        expr_is_number(arg->expr))
      slots[position] = i3e_num_to_i16(arg->expr);
    else
      diag_add(ctx->diag, line,
               diag_error(ctx->diag, E_ERROR_CONTROL, name, "cannot evaluate expression"));
  }
  // A fifth token is already too many, even with nothing behind it, and the page is then left
  // unchanged. A value that could not be evaluated does not stop the call: its slot stays at -1.
  if (position >= 5) {
    diag_add(ctx->diag, line, diag_error(ctx->diag, E_ERROR_CONTROL, name, "too many parameters"));
  } else if (const char *error =
                 listing_set_page(ctx->listing, slots[0], slots[1], slots[2], slots[3], slots[4])) {
    diag_add(ctx->diag, line, diag_error(ctx->diag, E_ERROR_CONTROL, name, error));
  }
  dirarg_free_list(args);
}

void ctl_prctl(List *items) {
  AsmContext *ctx = asm_ctx;
  StrBuf *text = dir_message_text(items, 1);
  if (ctx && text) listing_set_print_control(ctx->listing, text);
  // The text was made for this call, so it is freed here apart from the items it was built from.
  strbuf_free(text);
  dirarg_free_list(items);
}

void ctl_title(StrBuf *text) {
  listing_mark_control(listing());
  if (too_late(dir_keyword_name(TK_CTL_TITLE, "$TITLE"))) return;
  listing_set_title(listing(), text);
}

// There is no check of the place here, so unlike the title the subtitle can change while a section
// is active.
void ctl_stitle(StrBuf *text) {
  listing_mark_control(listing());
  listing_set_subtitle(listing(), text);
}
