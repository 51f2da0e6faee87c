// Command line of the assembler: value-taking words, the target's option hook,
// the generic options and the letter groups of -L, -g, -O and -t, and the input
// files (one source, one locate map).
#include <cctype>
#include <cstring>
#include <string>

#include "asm_diagnostic.h"
#include "asm_file.h"
#include "asm_listing.h"
#include "asm_macro.h"
#include "asm_main.h"
#include "asm_options.h"
#include "asm_scan.h"
#include "asm_symbolic_debug_driver.h"
#include "asm_symbol.h"
#include "i3e_var.h"
#include "list.h"
#include "strbuf.h"

namespace {

// Letters that "-L" alone hides.
constexpr const char kListDefaultHide[] = "celmnpqsxy";
// Listing letters the generic parser knows.
constexpr const char kListLetters[] = "cdegilmnpqsuvwxy";

bool is_exact(const char *word, const char *option) { return std::strcmp(word, option) == 0; }

// Reports word as an illegal option.
void illegal(AsmContext *ctx, const char *word) {
  diag_add_cmdline(ctx->diag, diag_error(ctx->diag, E_ILLEGAL_OPTION, word));
}

// Offers the rest of a letter group to the target as "-X<rest>"; the number of
// letters it took, or 0 when it refused.
int offer_rest(AsmContext *ctx, char option, const char *rest) {
  // The word is rebuilt so that the hook sees the rest as a group of its own starting at position
  // 2. It answers with the next position, so a result of 4 means two letters were taken.
  if (!ctx->target->hooks.option) return 0;
  std::string word = std::string("-") + option + rest;
  int r = ctx->target->hooks.option(ctx, word.c_str(), "", 2, ctx->diag);
  if (r <= 2) return 0;
  int taken = r - 2;
  int len = static_cast<int>(std::strlen(rest));
  // The limit keeps callers, which advance by this count, from stepping past the end of the
  // string.
  return taken > len ? len : taken;
}

// Records warning 111 at a line (0: among the command-line messages).
void unknown_flag(AsmContext *ctx, const char *what, char letter, int line) {
  diag_add(ctx->diag, line, diag_warning(ctx->diag, W_UNKNOWN_FLAG, what, letter));
}

// -D name[=value]: a name of letters, digits and '_' not starting with a digit.
void define_macro(AsmContext *ctx, const char *text) {
  const char *eq = std::strchr(text, '=');
  size_t len = eq ? static_cast<size_t>(eq - text) : std::strlen(text);
  bool ok = len > 0 && (std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_');
  for (size_t i = 0; ok && i < len; ++i)
    ok = std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_';
  if (!ok) {
    diag_add_cmdline(ctx->diag, diag_warning(ctx->diag, W_DEFINE_SYMBOL_NOT_IDENTIFIER, text));
    return;
  }
  auto *def = new AsmDefinition;
  def->name = strbuf_new(len + 1);
  strbuf_append_bytes(def->name, text, len);
  def->value = strbuf_from_cstr(eq ? eq + 1 : "1");
  // The list keeps the pointer, so def is not freed here.
  list_insert(ctx->definitions, 1, def, nullptr);
}

// -w forms; false for an illegal one.
bool warning_option(AsmContext *ctx, const char *word) {
  const char *rest = word + 2;
  if (*rest == '\0') {
    ctx->general |= ASM_GEN_NO_WARNINGS;
    diag_set_warning(ctx->diag, -1, 0);
    return true;
  }
  if (is_exact(rest, "f")) {
    ctx->general |= ASM_GEN_WARN_FLUSHES;
    return true;
  }
  if (is_exact(rest, "r")) {
    ctx->general |= ASM_GEN_WARN_PIPE_ERRORS;
    return true;
  }
  long n = 0;
  for (const char *p = rest; *p; ++p) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    // Stops adding digits once n has six, so a long number cannot overflow.
    if (n < 100000) n = n * 10 + (*p - '0');
  }
  diag_set_warning(ctx->diag, static_cast<int>(n), 0);
  return true;
}

// -t letters: section summary to the console (c) and into the listing (l).
// Returns false after an unknown letter (already reported).
bool summary_option(AsmContext *ctx, const char *word) {
  if (word[2] == '\0') {
    ctx->general |= ASM_GEN_SUMMARY_CONSOLE | ASM_GEN_SUMMARY_LIST;
    return true;
  }
  for (const char *p = word + 2; *p; ++p) {
    switch (*p) {
      case 'c':
        ctx->general |= ASM_GEN_SUMMARY_CONSOLE;
        break;
      case 'C':
        ctx->general &= ~ASM_GEN_SUMMARY_CONSOLE;
        break;
      case 'l':
        ctx->general |= ASM_GEN_SUMMARY_LIST;
        break;
      case 'L':
        ctx->general &= ~ASM_GEN_SUMMARY_LIST;
        break;
      default:
        illegal(ctx, word);
        return false;
    }
  }
  return true;
}

// Generic handling of an option word at position pos; the next position (pos
// itself when the word is illegal). *keep_going is set for the letter groups
// whose errors let the following words be read.
int generic_option(AsmContext *ctx, const char *word, const char *value, int pos,
                   bool *keep_going) {
  const int end = static_cast<int>(std::strlen(word));
  const char *rest = word + 2;
  char letter = word[1];
  if (letter == 'O') {
    // The first call only accepts the O itself. For -Ohj the positions then go 1, 2, 3, 4, with
    // one letter handled per call.
    if (pos == 1) {
      ctx->listing_opts |= ASM_LST_O_GIVEN;
      if (*rest == '\0') {  // -O alone: jumps optimised, not only hardware instructions
        ctx->listing_opts |= ASM_LST_O_JUMPS;
        ctx->listing_opts &= ~ASM_LST_O_HARDWARE;
      }
      return 2;
    }
    switch (word[pos]) {
      case 'h':
        ctx->listing_opts |= ASM_LST_O_HARDWARE | ASM_LST_O_H_GIVEN;
        return pos + 1;
      case 'H':
        // H clears the hardware bit but still records that the choice was given, so an explicit
        // off differs from no choice at all.
        ctx->listing_opts = (ctx->listing_opts & ~ASM_LST_O_HARDWARE) | ASM_LST_O_H_GIVEN;
        return pos + 1;
      case 'j':
        ctx->listing_opts |= ASM_LST_O_JUMPS;
        return pos + 1;
      case 'J':
        ctx->listing_opts &= ~ASM_LST_O_JUMPS;
        return pos + 1;
      case 'p':
        ctx->listing_opts |= ASM_LST_O_PIPELINE;
        return pos + 1;
      case 'P':
        ctx->listing_opts &= ~ASM_LST_O_PIPELINE;
        return pos + 1;
      default:
        *keep_going = true;
        return pos;
    }
  }
  // A later position means the target took the start of the word and left a rest. Generic options
  // do not continue in mid-word, so that rest is refused.
  if (pos != 1) return pos;
  switch (letter) {
    case 'C':
      if (*rest) return pos;
      list_insert(ctx->pre_includes, 1, strbuf_from_cstr(value ? value : ""), nullptr);
      return end;
    case 'D':
      define_macro(ctx, rest);
      return end;
    case 'I':
      include_path_add(ctx->include_path, rest);
      return end;
    case 'J':
      // These three forms are accepted without changing any state here.
      return (*rest == '\0' || is_exact(rest, "a") || is_exact(rest, "r")) ? end : pos;
    case 'L':
      ctx->listing_opts |= ASM_LST_L_GIVEN;
      if (*rest == '\0') {
        // Adds to the hidden letters already set, so a letter hidden by an earlier option stays
        // hidden.
        for (const char *p = kListDefaultHide; *p; ++p) ctx->listing_opts |= asm_list_letter(*p);
      } else {
        // The result is not used: an unknown listing letter gives a warning and does not make the
        // option illegal.
        asm_parse_list_flags(ctx, rest, 0);
      }
      return end;
    case 'c':
      if (*rest) return pos;
      asm_set_case(ctx, 0);
      return end;
    case 'e':
      if (*rest == '\0') {
        ctx->general |= ASM_GEN_REMOVE_ON_ERROR;
        return end;
      }
      if (is_exact(rest, "rr")) {
        ctx->general |= ASM_GEN_ERROR_FILE;
        return end;
      }
      return pos;
    case 'g':
      // Has to come before the letter group, which would otherwise read the rest of this word as
      // debug letters.
      if (is_exact(rest, "enerated")) {
        ctx->check_flags |= ASM_CHK_GENERATED;
        return end;
      }
      ctx->debug_flags |= 1u;
      asm_parse_debug_flags(ctx, rest, 0);
      return end;
    case 'i':
      if (is_exact(rest, "l"))
        ctx->general &= ~ASM_GEN_GLOBAL_DEFAULT;
      else if (is_exact(rest, "g"))
        ctx->general |= ASM_GEN_GLOBAL_DEFAULT;
      else
        return pos;
      // Reached by both forms, so that an explicit choice can be told from the default.
      ctx->general |= ASM_GEN_SCOPE_CHOSEN;
      return end;
    case 'l':
      if (*rest) return pos;
      ctx->list_level = 1;
      return end;
    case 'm':
      // A bare -m is accepted but leaves the preprocessor and pp_chosen as they were.
      if (*rest == '\0') return end;
      if (is_exact(rest, "c"))
        ctx->preprocessor = ASM_PP_C;
      else if (is_exact(rest, "n"))
        ctx->preprocessor = ASM_PP_NONE;
      else if (is_exact(rest, "t"))
        ctx->preprocessor = ASM_PP_MACRO;
      else
        return pos;
      ctx->pp_chosen |= 1u;
      return end;
    case 'o':
      if (*rest) return pos;
      strbuf_set_cstr(ctx->output_name, value ? value : "");
      // Tells asm_input_file not to derive the object name from a source given later on the
      // command line.
      ctx->check_flags |= ASM_CHK_OUTPUT_GIVEN;
      return end;
    case 't':
      // summary_option has already reported the bad letter, so keep_going also spares the word a
      // second report.
      if (!summary_option(ctx, word)) *keep_going = true;
      return *keep_going ? pos : end;
    case 'v':
      if (*rest) return pos;
      ctx->general |= ASM_GEN_VERBOSE;
      return end;
    case 'w':
      return warning_option(ctx, word) ? end : pos;
    default:
      return pos;
  }
}

}  // namespace

// Reads the words in order and stops with -1 at the first failure. The listing flags are only
// collected in ctx during the loop and reach the listing writer once, at the end, so a failed
// command line does not apply them.
int asm_parse_command_line(AsmContext *ctx, int argc, char **argv) {
  const TargetDescription *t = ctx->target;
  for (int i = 1; i < argc; ++i) {
    const char *word = argv[i];
    if (!word) break;
    // A target with its own hook decides alone which words take a value. The built-in list
    // includes -f, for which generic_option has no case, so the option hook has to accept it.
    bool takes_value = t->hooks.option_takes_value
                           ? t->hooks.option_takes_value(word) != 0
                           : (is_exact(word, "-f") || is_exact(word, "-o") || is_exact(word, "-C"));
    if (takes_value) {
      if (i + 1 >= argc || !argv[i + 1]) break;  // a value-taking word at the end is ignored
      if (asm_parse_options(ctx, word, argv[i + 1]) != 0) return -1;
      ++i;
    } else if (asm_parse_options(ctx, word, "") != 0) {
      return -1;
    }
  }
  asm_apply_list_flags(ctx);
  return 0;
}

// Offers each position to the target first and to generic_option second, so a target can replace a
// generic option or add letters to its group. Returns 0 to go on with the next word and -1 to
// stop.
int asm_parse_options(AsmContext *ctx, const char *word, const char *value) {
  const TargetDescription *t = ctx->target;
  if (word[0] != '-') {
    // For an input word any result from 0 upwards means that the target has dealt with it; for
    // options the result has to be beyond pos.
    if (t->hooks.option && t->hooks.option(ctx, word, value, 1, ctx->diag) >= 0) return 0;
    return asm_input_file(ctx, word);
  }
  const int end = static_cast<int>(std::strlen(word));
  int pos = 1;
  if (end == 1) {
    illegal(ctx, word);
    return -1;
  }
  while (pos < end) {
    if (t->hooks.option) {
      int r = t->hooks.option(ctx, word, value, pos, ctx->diag);
      if (r > pos) {
        pos = r;
        continue;
      }
    }
    bool keep_going = false;
    int next = generic_option(ctx, word, value, pos, &keep_going);
    // Each round must move pos forward, or the loop would not end. A refused letter also ends the
    // word: in -Ozj, if the target does not take z, the j is not read.
    if (next <= pos) {
      if (!keep_going) {
        illegal(ctx, word);
        return -1;
      }
      // A bad letter of -O or -t: reported, and the following words are still read.
      if (word[1] == 'O') illegal(ctx, word);
      return 0;
    }
    pos = next;
  }
  return 0;
}

// Sorts the word by its extension into the map or the source slot. A non-empty slot shows that
// this kind was already given, and a second one is fatal.
int asm_input_file(AsmContext *ctx, const char *word) {
  const char *ext = ctx->target->names.map_ext;
  size_t len = std::strlen(word);
  size_t elen = ext ? std::strlen(ext) : 0;
  // The length test comes first so that the index of the point cannot fall before the start of the
  // word. With the extension map, a.map has length 5 and the point is looked for at index 1.
  bool is_map = ext && len >= elen + 1 && word[len - elen - 1] == '.' &&
                std::strcmp(word + len - elen, ext) == 0;
  StrBuf *slot = is_map ? ctx->map_name : ctx->source_name;
  if (strbuf_length(slot) > 0) {
    diag_fatal(ctx->diag, nullptr, F_DUPLICATE_INPUT_FILENAME, strbuf_cstr(slot), word);
    return -1;
  }
  strbuf_set_cstr(slot, word);
  if (is_map) {
    ctx->listing_opts |= ASM_LST_MAP;
  } else if (!(ctx->check_flags & ASM_CHK_OUTPUT_GIVEN)) {
    asm_output_name(ctx->output_name, word, ctx->target->names.object_ext);
  }
  return 0;
}

// A lower-case letter hides and an upper-case one shows, so a set bit means hidden. An unknown
// letter makes the result -1, but the remaining letters are still handled. The listing writer sees
// the changes only when asm_apply_list_flags runs.
int asm_parse_list_flags(AsmContext *ctx, const char *letters, int line) {
  int result = 0;
  for (const char *p = letters; *p; ++p) {
    char c = *p;
    char low = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool hide = std::islower(static_cast<unsigned char>(c)) != 0;
    if (!std::isalpha(static_cast<unsigned char>(c)) || !std::strchr(kListLetters, low)) {
      int taken = offer_rest(ctx, 'L', p);
      if (taken > 0) {
        // The loop adds one more itself, hence the minus one.
        p += taken - 1;
        continue;
      }
      unknown_flag(ctx, "list control", c, line);
      result = -1;
      continue;
    }
    uint64_t bit = asm_list_letter(low);
    // The letters g and i are tied together so that this function does not hide both. After gi the
    // second letter is ignored, and after ig the g shows i again; both orders end with only g
    // hidden.
    if (low == 'g') {
      if (hide) {
        ctx->listing_opts |= bit;
        ctx->listing_opts &= ~asm_list_letter('i');  // hiding g shows i again
      } else {
        ctx->listing_opts &= ~bit;
      }
    } else if (low == 'i') {
      // i is hidden only while g is shown.
      if (hide && !(ctx->listing_opts & asm_list_letter('g')))
        ctx->listing_opts |= bit;
      else if (!hide)
        ctx->listing_opts &= ~bit;
    } else if (hide) {
      ctx->listing_opts |= bit;
    } else {
      ctx->listing_opts &= ~bit;
    }
  }
  return result;
}

// The letters a, h and s exclude each other and the last one wins, while l is independent. An
// upper-case letter clears only its own bit, so hA leaves h in force.
int asm_parse_debug_flags(AsmContext *ctx, const char *letters, int line) {
  int result = 0;
  for (const char *p = letters; *p; ++p) {
    switch (*p) {
      case 'a':
        ctx->debug_opts = (ctx->debug_opts & ~(ASM_DBG_H | ASM_DBG_S)) | ASM_DBG_A;
        break;
      case 'h':
        ctx->debug_opts = (ctx->debug_opts & ~(ASM_DBG_A | ASM_DBG_S)) | ASM_DBG_H;
        break;
      case 's':
        ctx->debug_opts = (ctx->debug_opts & ~(ASM_DBG_A | ASM_DBG_H)) | ASM_DBG_S;
        break;
      case 'l':
        ctx->debug_opts |= ASM_DBG_L;
        break;
      case 'A':
        ctx->debug_opts &= ~ASM_DBG_A;
        break;
      case 'H':
        ctx->debug_opts &= ~ASM_DBG_H;
        break;
      case 'S':
        ctx->debug_opts &= ~ASM_DBG_S;
        break;
      case 'L':
        ctx->debug_opts &= ~ASM_DBG_L;
        break;
      default: {
        int taken = offer_rest(ctx, 'g', p);
        if (taken > 0) {
          p += taken - 1;
          break;
        }
        unknown_flag(ctx, "debug control", *p, line);
        result = -1;
        break;
      }
    }
  }
  // Runs even for an empty group or after an unknown letter, so the stored modes follow debug_opts
  // in each case.
  asm_set_debug_modes(ctx);
  return result;
}

// Copies the complete state on each call, shown letters as well as hidden ones, so a repeated call
// also undoes earlier hiding.
void asm_apply_list_flags(AsmContext *ctx) {
  ListingWriter *lw = ctx->listing;
  auto hidden = [&](char c) { return (ctx->listing_opts & asm_list_letter(c)) ? 1 : 0; };
  listing_hide_equates(lw, hidden('q'));
  listing_hide_equate_values(lw, hidden('v'));
  listing_hide_symb(lw, hidden('s'));
  listing_hide_section_dirs(lw, hidden('d'));
  listing_hide_symbol_dirs(lw, hidden('e'));
  listing_hide_cpp_lines(lw, hidden('l'));
  listing_hide_empty_lines(lw, hidden('n'));
  listing_hide_controls(lw, hidden('c'));
  listing_hide_conditionals(lw, hidden('p'));
  listing_hide_macro_expansions(lw, hidden('x'));
  listing_hide_macro_defs(lw, hidden('m'));
  listing_hide_letter_u(lw, hidden('u'));
  listing_hide_generic_expansion(lw, hidden('g'));
  listing_hide_generic_instruction(lw, hidden('i'));
  listing_hide_wrapped(lw, hidden('w'));
  listing_hide_cycles(lw, hidden('y'));
  listing_set_split_code(lw, (ctx->listing_opts & ASM_LST_TARGET_GROUPS) ? 1 : 0);
}

// Turns the option bits into two numbers without changing ctx. The letters sl give hll 3 and local
// 1, because L takes precedence over S for local; s alone gives 3 and 2.
void asm_debug_modes(const AsmContext *ctx, int *hll, int *local) {
  uint32_t d = ctx->debug_opts;
  *hll = (d & ASM_DBG_A) ? 2 : (d & ASM_DBG_H) ? 1 : (d & ASM_DBG_S) ? 3 : 0;
  *local = (d & ASM_DBG_L) ? 1 : (d & ASM_DBG_S) ? 2 : 0;
}

// Keeps the copy in ctx and the modes of the debug driver in step, so a change of debug_opts
// should be followed by this call.
void asm_set_debug_modes(AsmContext *ctx) {
  asm_debug_modes(ctx, &ctx->hll_mode, &ctx->local_mode);
  sdbdrv_set_modes(ctx->sdb, ctx->hll_mode, ctx->local_mode);
}

// Makes names case-insensitive in both scanners, the macro processor and the i3e variables
// together. It is refused once a symbol exists, since that symbol was entered under the earlier
// case rule.
int asm_set_case(AsmContext *ctx, int line) {
  if (ctx->symbols_created != 0) {
    diag_add(ctx->diag, line, diag_error(ctx->diag, E_CASE_AFTER_SYMBOLS));
    return -1;
  }
  if (ctx->scanner) scanner_set_case(ctx->scanner, 0);
  // Both pointers may name the same scanner, which is then set only once.
  if (ctx->second_scanner && ctx->second_scanner != ctx->scanner)
    scanner_set_case(ctx->second_scanner, 0);
  if (ctx->macro) macro_set_case(ctx->macro, 0);
  // This switch has the opposite sense: 1 here asks for the same behaviour as 0 in the calls
  // above.
  i3e_set_case_insensitive(1);
  ctx->general &= ~ASM_GEN_CASE_SENSITIVE;
  ctx->general |= ASM_GEN_CASE_GIVEN;
  return 0;
}
