// The E0R88 target record and hooks (see e0r88_target.h).
#include "e0r88_target.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "asm_access.h"
#include "asm_convert.h"
#include "asm_data.h"
#include "asm_diagnostic.h"
#include "asm_expression.h"
#include "asm_main.h"
#include "asm_section.h"
#include "asm_symbol.h"
#include "e0r88_keyword.h"
#include "e0r88_page_load.h"
#include "e0r88_tables.h"
#include "i3e_cnv.h"
#include "i3e_emlw.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "ptrvec.h"
#include "qvr_startup.h"
#include "strbuf.h"

// Adapts a generic assembler to the E0R88 by filling a target record with names, widths and hooks,
// then handing control to asm_main. The option and control hooks settle the memory model and the
// load-NB insertion in e0r88_state, which the attribute hooks later read to choose address ranges.
// Section attributes are decided in one hook and applied in the next through a shared record, so
// those two calls must stay paired. The address functions such as @CPAG and @CADDR have two forms
// that must agree: direct evaluation for known numbers, and a rewrite into operator trees for the
// other cases. State is static, so a reset must precede each new run.
E0r88State e0r88_state{};

namespace {

// The option summary printed by -? after the usage line.
constexpr const char kSummary[] =
    "\n"
    "Summary of options:\n"
    "\t-?         display invocation syntax\n"
    "\t-V         display version header only\n"
    "\t-C <file>  include file before source\n"
    "\t-Dmac[=def] define preprocessor macro\n"
    "\t-I<path>   add search path for include files\n"
    "\t-L[cdelmnpqswxy] remove from list file source lines containing:\n"
    "\t           lower case enables, upper case disables\n"
    "\t             c - assembler controls           ($PAGE)\n"
    "\t             d - section directives           (DEFSECT,SECT)\n"
    "\t             e - symbol definition directives (EXTERN,GLOBAL,\n"
    "\t                                               LOCAL,CALLS)\n"
    "\t             g - generic instruction expansion\n"
    "\t             l - cpp line information         (#line)\n"
    "\t             m - macro/dup definitions        (MACRO,DUP)\n"
    "\t             n - empty source lines           (newline)\n"
    "\t             p - conditional assembly         (IF,ELSE,ENDIF)\n"
    "\t             q - assembler equates            (EQU)\n"
    "\t             s - hll symbolic debug           (SYMB)\n"
    "\t             w - wrapped source lines\n"
    "\t             x - macro/dup expansions\n"
    "\t             y - show/hide cycle counts\n"
    "\t             default: cDEGlMnPQsWXy\n"
    "\t-M[scdl]   specify model:\n"
    "\t             s - small        64K data, 64K code (default)\n"
    "\t             c - compact      16M data, 64K code\n"
    "\t             d - compact data 64K data,  8M code*\n"
    "\t             l - large        16M data,  8M code*\n"
    "\t             *automatic insertion of load NB instructions\n"
    "\t-O[hjn]    control optimization:\n"
    "\t           lower case enables, upper case disables\n"
    "\t             h - hardware instructions only\n"
    "\t             j - jump and branch optimization\n"
    "\t             n - insertion of load NB instructions\n"
    "\t             default: HJN; -O equals to -OHjn\n"
    "\t-c         switch to case insensitive mode\n"
    "\t-e         remove object file on assembly errors\n"
    "\t-err       redirect error messages\n"
    "\t-f <file>  read options from <file>\n"
    "\t-g[ahls]   select debug information:\n"
    "\t           lower case enables, upper case disables\n"
    "\t             a - assembler source line information\n"
    "\t             h - pass HLL debug information\n"
    "\t             l - local symbols debug information\n"
    "\t             s - always debug; either \"AhL\" or \"aHl\"\n"
    "\t             default: AhLS (only HLL debug)\n"
    "\t-i[lg]     labels by default:\n"
    "\t             l - local (default)\n"
    "\t             g - global\n"
    "\t-l         generate listing file\n"
    "\t-o <file>  define output filename\n"
    "\t-t         section summary\n"
    "\t-v         verbose mode\n"
    "\t-w         suppress all warning messages\n"
    "\t-w<num>    suppress warning message with number <num>\n"
    "\n";

// Number suffixes of the E0R88.
constexpr TargetSuffix kSuffixes[] = {
    {'b', 2},  {'B', 2},  {'o', 8},  {'O', 8},  {'q', 8}, {'Q', 8},
    {'d', 10}, {'D', 10}, {'h', 16}, {'H', 16}, {0, 0},
};

// The filler of code gaps: one byte 0x00.
constexpr unsigned char kFiller[] = {0x00};

// Processor name, whose last character becomes the model letter.
char g_processor[] = "E0R88_";

// The E0R88's own warnings, numbered beside the generic catalogue's.
enum : int {
  W_CODE_ADDRESS_ZERO_PAGE = 170,
  W_OFFSET_OUT_OF_RANGE = 171,
  W_PAGE_OUT_OF_RANGE = 172,
};
// Pairs a warning number with its text; e0r88_message searches the table by number, so the order
// of rows does not matter.
struct TargetMessage {
  int number;
  const char *text;
};
constexpr TargetMessage kMessages[] = {
    {W_CODE_ADDRESS_ZERO_PAGE, "code address maps to zero page"},
    {W_OFFSET_OUT_OF_RANGE, "address offset must be between 0 and FFFF "},
    {W_PAGE_OUT_OF_RANGE, "page number must be between 0 and FF "},
};

// The model of a letter (lower case), or 0 when the character names no model.
char model_of(int c) {
  // The test for zero must come first: strchr also finds the terminating null, so an option that
  // ends after -M would otherwise count as a model letter.
  if (!c || std::strchr("CDLScdls", c) == nullptr) return 0;
  return static_cast<char>(std::tolower(c));
}

// Whether a model other than m was chosen before: the first one stays, and W_SPECIFIED_ONCE
// is reported at the line (0: the command line).
bool model_conflicts(char m, DiagList *diag, int line) {
  // No conflict arises while the model is still 0 or when the same letter is given again, so
  // repeating a choice is silent. The state is left untouched here; the caller decides what to do
  // with the rejected letter.
  if (!e0r88_state.model || e0r88_state.model == m) return false;
  diag_add(diag, line, diag_warning(diag, W_SPECIFIED_ONCE, "$MODEL", e0r88_state.model));
  return true;
}

// The model is chosen (or kept): _MODEL follows, and so does the insertion unless set
// explicitly.
void apply_model(AsmContext *ctx, char model) {
  e0r88_state.model = model;
  e0r88_define_model(ctx, model);
  // Only d and l turn the insertion on by themselves. Once insert_explicit is set, a later model
  // choice leaves insert_nb as it is, so the order of -M and -On does not change the result.
  if (!e0r88_state.insert_explicit) e0r88_state.insert_nb = (model == 'd' || model == 'l');
}

// The insertion of load-NB instructions as the command line sets it.
void set_insertion_from_command_line(int on) {
  e0r88_state.insert_nb = on;
  // insert_cmdline makes bare letters in a later $optimize control yield to the command line,
  // while insert_explicit stops apply_model from deriving the value from the model.
  e0r88_state.insert_cmdline = 1;
  e0r88_state.insert_explicit = 1;
}

// The returned text belongs to the name's buffer and lives no longer than it. A missing entry
// reads as an empty name, so callers need no null test.
const char *name_text(PtrVec *names, int i) {
  auto *sb = static_cast<StrBuf *>(ptrvec_get(names, i));
  return sb ? strbuf_cstr(sb) : "";
}

// Upper-case copy of a name.
std::string upper(const char *s) {
  std::string u = s ? s : "";
  for (char &c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// The range decided by the last section attributes, for e0r88_section_range.
struct SectionDecision {
  int32_t lo = 0, hi = 0xFFFFFF;
  int is_code = 0;
};
// Written at the end of e0r88_section_attributes and read by e0r88_section_range. It holds one
// decision only, so the range must be applied before the next section's attributes are handled.
SectionDecision g_section;

}  // namespace

// Puts back the underscore that e0r88_set_processor_name overwrites, along with the model, the
// insertion flags and the section decision. Without it a second run in the same process would
// start with the previous run's model and report a conflict for a different one.
void e0r88_reset() {
  e0r88_state = E0r88State{};
  std::strcpy(g_processor, "E0R88_");
  g_section = SectionDecision{};
  e0r88_pageload_reset();
}

void e0r88_fill_target(TargetDescription *t) {
  *t = TargetDescription{};
  t->names = TargetNames{
      .processor = g_processor,
      .tool_name = "pilg",
      .include_env = "PILGINC",
      .predefined_symbol = "_PILG",
      .kw_add = e0r88_keywords,
      .suffixes = kSuffixes,
      .location_char = '*',
      .option_summary = kSummary,
  };
  t->widths = TargetWidths{
      .byte_order = 'L',
      .unit_bits = 8,
      .unit_bytes = 1,
      .address_units = 3,
      .word_units = 2,
      .long_units = 4,
      .relative_bits = 16,
      .insn_units = 1,
      .filler = kFiller,
  };
  t->listing = TargetListing{
      .address_title = "ADDR  ",
      .format_address = e0r88_format_address,
      .code_column = 9,
  };
  // The hooks fire at different stages: before_source gives _MODEL its default ahead of the
  // source, while before_emit fixes the processor name only when the model can no longer change
  // it.
  t->hooks = TargetHooks{
      .option = e0r88_option,
      .control = e0r88_optimize_control,
      .section_attributes = e0r88_section_attributes,
      .section_range = e0r88_section_range,
      .symbol_attributes = e0r88_symbol_attributes,
      .model_control = e0r88_model_control,
      .code_address = e0r88_code_address,
      .wrap_coff = e0r88_wrap_coff,
      .function = e0r88_function,
      .before_source = e0r88_default_model,
      .before_emit = e0r88_set_processor_name,
      .item = e0r88_item_hook,
      .item_quiet = e0r88_item_hook_quiet,
      .optimize_start = e0r88_optimize_hook,
      .message = e0r88_message,
  };
  t->instructions.mnemonics = &e0r88_mnemonic_table;
}

// The record is static because the assembler keeps a pointer to it in its context, through which
// e0r88_set_processor_name later writes. The reset comes before asm_main so that options meet a
// state without a model.
int pilg_main(int argc, char **argv) {
  static TargetDescription target;
  qvr_set_tool("E0R88 assembler", "1.0", "1");
  // The object names the tool that made it.
  i3e_set_tool("E0R88 assembler", "1.0");
  e0r88_reset();
  e0r88_fill_target(&target);
  return asm_main(&target, argc, argv);
}

void pilg_reset() {
  e0r88_reset();
  asm_reset();
}

// ---- Options and controls ----

int e0r88_option(AsmContext *ctx, const char *word, const char *, int pos, DiagList *diag) {
  if (!word || word[0] != '-') return -1;
  if (word[1] == 'M') {
    if (pos != 1) return -1;
    char m = model_of(static_cast<unsigned char>(word[2]));
    if (!m) return -1;
    // A second, different model is still consumed: the warning is issued, the first model stays in
    // force and the option counts as handled.
    if (!model_conflicts(m, diag, 0)) apply_model(ctx, m);
    return 3;
  }
  if (word[1] == 'O') {
    if (word[2] == '\0') {
      // -O alone: insertion on; the generic parser then applies -O itself.
      set_insertion_from_command_line(1);
      return -1;
    }
    if (pos < 2) return -1;
    char c = word[pos];
    if (c == 'n' || c == 'N') {
      set_insertion_from_command_line(c == 'n');
      return pos + 1;
    }
    return -1;
  }
  return -1;
}

int e0r88_optimize_control(AsmContext *, const char *name, const char *onoff, const char *letters) {
  if (!name || std::strcmp(name, "$optimize") != 0) return -1;
  int has_onoff = onoff && (std::strcmp(onoff, "on") == 0 || std::strcmp(onoff, "off") == 0);
  int on_value = has_onoff && std::strcmp(onoff, "on") == 0;
  if (letters && *letters) {
    // All letters are checked before any is applied, so a list holding another letter is refused
    // with the state unchanged.
    for (const char *p = letters; *p; ++p)
      if (*p != 'n' && *p != 'N') return -1;
    for (const char *p = letters; *p; ++p) {
      // With on or off present, that word decides and the letter's case is ignored; otherwise n
      // means on and N means off. Letters are applied in turn, so the last one wins: nN ends with
      // the insertion off.
      int decision = has_onoff ? on_value : (*p == 'n');
      // An explicit on or off overrides even the command line, whereas bare letters count only
      // when the command line has not set the insertion.
      if (has_onoff || !e0r88_state.insert_cmdline) {
        e0r88_state.insert_nb = decision;
        e0r88_state.insert_explicit = 1;
      }
    }
    return 0;
  }
  e0r88_state.insert_nb = on_value;
  e0r88_state.insert_explicit = 1;
  return 0;
}

int e0r88_model_control(AsmContext *ctx, const char *text, int line) {
  if (!text || std::strlen(text) != 1) return -1;
  char m = model_of(static_cast<unsigned char>(text[0]));
  if (!m) return -1;
  // A conflicting model keeps the first, which is applied again.
  if (model_conflicts(m, ctx ? ctx->diag : nullptr, line)) m = e0r88_state.model;
  // Applying the kept model again is harmless, since it sets the same letter and rewrites _MODEL
  // with the same text.
  apply_model(ctx, m);
  return 0;
}

void e0r88_define_model(AsmContext *ctx, char model) {
  if (!ctx) return;
  // The counter is saved and put back around dir_set, so that defining _MODEL does not show up in
  // the number of symbols created.
  int kept = ctx->symbols_created;
  StrBuf *name = strbuf_from_cstr("_MODEL");
  char text[2] = {model, 0};
  EXPR_N *value = expr_new_string(text, 1);
  dir_set(name, &value);
  strbuf_free(name);
  ctx->symbols_created = kept;
}

void e0r88_default_model(AsmContext *ctx) {
  // Only the symbol gets the default; e0r88_state.model stays 0. A $MODEL control near the top of
  // the source can therefore still choose another model without a conflict warning.
  if (!e0r88_state.model) e0r88_define_model(ctx, 's');
}

void e0r88_set_processor_name(AsmContext *ctx) {
  size_t n = std::strlen(g_processor);
  // Replaces the last character in place, so the length never changes and repeated calls are fine:
  // E0R88_ becomes E0R88s, and a later call for model l would make it E0R88l.
  if (n) g_processor[n - 1] = e0r88_state.model ? e0r88_state.model : 's';
  if (ctx && ctx->target) ctx->target->names.processor = g_processor;
}

// Returns a static buffer that the next call overwrites, so the text must be used or copied first.
// The address -1 stands for no address and gives six blanks, which keeps the column width.
const char *e0r88_format_address(int32_t address) {
  // Formatted by hand: the listing asks for every row's address.
  static char buf[16];
  if (address == -1) {
    std::memcpy(buf, "      ", 7);
    return buf;
  }
  static constexpr char kPairs[] =
      "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F"
      "202122232425262728292A2B2C2D2E2F303132333435363738393A3B3C3D3E3F"
      "404142434445464748494A4B4C4D4E4F505152535455565758595A5B5C5D5E5F"
      "606162636465666768696A6B6C6D6E6F707172737475767778797A7B7C7D7E7F"
      "808182838485868788898A8B8C8D8E8F909192939495969798999A9B9C9D9E9F"
      "A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF"
      "C0C1C2C3C4C5C6C7C8C9CACBCCCDCECFD0D1D2D3D4D5D6D7D8D9DADBDCDDDEDF"
      "E0E1E2E3E4E5E6E7E8E9EAEBECEDEEEFF0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF";
  // Six digits at least, more while the address has them; written from the right, a byte's
  // two digits at a time.
  uint32_t a = static_cast<uint32_t>(address);
  // For 0x1234567 n is 7: the loop writes 67, 45 and 23 from the right, leaving i at 1 and a at 1,
  // and the odd leading digit 1 is then taken from the second character of its pair.
  int n = a >> 28 ? 8 : a >> 24 ? 7 : 6;
  buf[n] = '\0';
  int i = n;
  for (; i >= 2; i -= 2, a >>= 8) std::memcpy(buf + i - 2, kPairs + 2 * (a & 0xFF), 2);
  if (i == 1) buf[0] = kPairs[2 * (a & 15) + 1];
  return buf;
}

// Maps a linear address to the 16-bit address seen by code: the first 32K stay as they are, and
// higher banks all appear in the window from 0x8000. For example 0x12345 keeps its low 15 bits,
// 0x2345, and becomes 0xA345. @COFF computes the same value, so the two must change together.
int32_t e0r88_code_address(int32_t address) {
  uint32_t a = static_cast<uint32_t>(address);
  if (a < 0x8000) return address;
  return static_cast<int32_t>((a & 0x7FFF) | 0x8000);
}

// Answers for warnings in kMessages and returns null for other letters and numbers. The result,
// such as "170: code address maps to zero page", sits in a static buffer that the next match
// overwrites.
const char *e0r88_message(int letter, int number) {
  static char buf[96];
  if (letter != 'W') return nullptr;
  for (const TargetMessage &m : kMessages)
    if (m.number == number) {
      std::snprintf(buf, sizeof buf, "%3.3d: %s", number, m.text);
      return buf;
    }
  return nullptr;
}

// ---- Attributes ----

int e0r88_parse_attributes(PtrVec *names, PtrVec *values, int line, DiagList *diag,
                           E0r88Attributes *a) {
  *a = E0r88Attributes{};
  int result = 0;
  int n = ptrvec_count(names);
  for (int i = 0; i < n; ++i) {
    std::string u = upper(name_text(names, i));
    int *flag = nullptr;
    int group = -1;
    if (u == "CODE")
      flag = &a->code, group = 0;
    else if (u == "DATA")
      flag = &a->data, group = 0;
    else if (u == "SHORT")
      flag = &a->shrt, group = 1;
    else if (u == "TINY")
      flag = &a->tiny, group = 1;
    else if (u == "ROMDATA")
      flag = &a->romdata;
    if (!flag) {
      // An unknown name is reported but does not end the loop, so one pass reports every bad name
      // and still collects the valid ones.
      diag_add(diag, line, diag_error(diag, E_UNKNOWN_SYMBOL_ATTRIBUTE, u.c_str()));
      result = -1;
      continue;
    }
    *flag = 1;
    // The groups count mentions for the callers' exclusivity checks: group0 for CODE and DATA,
    // group1 for SHORT and TINY. ROMDATA belongs to neither and may stand beside a name from each.
    if (group == 0) a->group0++;
    if (group == 1) a->group1++;
    if (ptrvec_get(values, i))
      diag_add(diag, line, diag_warning(diag, W_EXPECTED_ATTRIBUTE_IGNORED, "a number"));
  }
  return result;
}

E0r88Memory e0r88_memory_kind(const E0r88Attributes *a, int32_t *lo, int32_t *hi) {
  // The order of the tests settles combinations: CODE wins over DATA, and TINY over SHORT for
  // data. Callers that want another outcome must clear flags first. A plain CODE range depends on
  // the model, 0xFFFF for s and c and 0x7FFFFF otherwise.
  char m = e0r88_state.model;
  E0r88Memory type = E0R88_MEMORY_NONE;
  int32_t top = 0xFFFFFF;
  if (a->code && a->shrt)
    type = E0R88_MEMORY_SHORT_CODE, top = 0x7FFF;
  else if (a->code)
    type = E0R88_MEMORY_CODE, top = (m == 's' || m == 'c') ? 0xFFFF : 0x7FFFFF;
  else if (a->data && a->tiny)
    type = E0R88_MEMORY_TINY_DATA, top = 0xFFFF;
  else if (a->data && a->shrt)
    type = E0R88_MEMORY_SHORT_DATA, top = 0x1FF;
  else if (a->data)
    type = E0R88_MEMORY_DATA, top = 0xFFFFFF;
  if (lo) *lo = 0;
  if (hi) *hi = top;
  return type;
}

int e0r88_section_attributes(StrBuf *letters, PtrVec *names, PtrVec *values, int line,
                             DiagList *diag) {
  // The default must be stored before e0r88_memory_kind runs, because a model of 0 would give
  // plain CODE the 0x7FFFFF range instead of 0xFFFF. From here on the model counts as chosen, so a
  // different $MODEL after the first section draws the conflict warning.
  if (!e0r88_state.model) e0r88_state.model = 's';
  E0r88Attributes a;
  int result = e0r88_parse_attributes(names, values, line, diag, &a);
  std::string kept;
  const char *text = letters ? strbuf_cstr(letters) : "";
  for (const char *p = text; *p; ++p) {
    // X and W are taken out of the letters and turned into flags, so that the final decision alone
    // determines which class letters return. The flag test keeps CODE together with X from
    // counting as two classes.
    if (*p == 'X') {
      if (!a.code) a.code = 1, a.group0++;
    } else if (*p == 'W') {
      if (!a.data) a.data = 1, a.group0++;
    } else {
      if (*p == 'R') a.romdata = 1;
      kept += *p;
    }
  }
  // ROMDATA or the letter R without a class implies DATA, which avoids the missing-attribute error
  // below.
  if (a.romdata && !a.code && !a.data) a.data = 1, a.group0++;
  if (a.group0 == 0) {
    diag_add(diag, line, diag_error(diag, E_ATTRIBUTE_REQUIRED, "CODE or DATA"));
    // After the error the section goes on as CODE, so that it still gets a class, a memory type
    // and a range.
    a.code = 1;
    result = -1;
  } else if (a.group0 > 1) {
    diag_add(diag, line, diag_error(diag, E_ONLY_ONE_ATTRIBUTE, "CODE and DATA"));
    result = -1;
    if (a.code && a.tiny)
      a.code = 0;  // CODE with TINY becomes DATA
    else
      a.data = 0;
  }
  if (a.tiny && !a.data) {
    diag_add(diag, line, diag_error(diag, E_SECTION_CANNOT_ATTRIBUTE, "CODE", "TINY"));
    a.tiny = 0;
    // The dropped TINY must also leave the count; otherwise CODE, SHORT, TINY would draw a second
    // error for a pair that no longer exists.
    a.group1--;
    result = -1;
  }
  if (a.group1 > 1) {
    std::string both;
    if (a.shrt) both = "SHORT";
    if (a.tiny) both += both.empty() ? "TINY" : ", TINY";
    diag_add(diag, line, diag_error(diag, E_ONLY_ONE_ATTRIBUTE, both.c_str()));
    result = -1;
  }
  if (!a.romdata) kept += a.data ? "W" : "XR";
  int32_t lo, hi;
  E0r88Memory type = e0r88_memory_kind(&a, &lo, &hi);
  // The memory type travels in the section letters as Y and its number, placed after the class
  // letters.
  if (type != E0R88_MEMORY_NONE) kept += "Y" + std::to_string(type);
  if (letters) strbuf_set_cstr(letters, kept.c_str());
  g_section.lo = lo;
  g_section.hi = hi;
  g_section.is_code = a.code;
  return result;
}

void e0r88_section_range(int section) {
  SectionRecord *s = sect_at(section);
  if (!s) return;
  s->allowed = ValueRange{g_section.lo, g_section.hi};
  // Marks the section as data unless the last decision was CODE; the range and this mark must come
  // from the same decision.
  if (!g_section.is_code) s->data = 1;
}

int e0r88_symbol_attributes(SymbolRecord *sym, PtrVec *names, PtrVec *values, int line,
                            DiagList *diag) {
  E0r88Attributes a;
  int result = e0r88_parse_attributes(names, values, line, diag, &a);
  // When the attributes name no class, the symbol's own flags supply it. SHORT alone on a symbol
  // already marked as code thus gives short code with the range 0 to 0x7FFF.
  if (sym && a.group0 == 0) {
    if (sym->sflags & SYM_CODE)
      a.code = 1;
    else if (sym->sflags & SYM_DATA)
      a.data = 1;
  }
  if (a.group0 > 1) diag_add(diag, line, diag_error(diag, E_ONLY_ONE_ATTRIBUTE, "CODE and DATA"));
  int32_t lo, hi;
  E0r88Memory type = e0r88_memory_kind(&a, &lo, &hi);
  if (sym) {
    sym_set_memory(sym, type, 0);
    // Without a memory type the symbol may lie anywhere: the full range.
    sym_set_allowed(sym, type ? ValueRange{lo, hi} : ValueRange{INT32_MIN, INT32_MAX});
  }
  return result;
}

// ---- Built-in functions ----

namespace {

// Syntax texts of the E0R88 functions, by code from E0R88_FN_CPAG.
constexpr const char *kFunctionUsage[] = {
    "@CPAG(<address>)",
    "@COFF(<address>)",
    "@DPAG(<address>)",
    "@DOFF(<address>)",
    "@CADDR(<code-page>,<offset>)",
    "@DADDR(<data-page>,<offset>)",
    "@MODEL()",
    "@HIGH(<address>)",
    "@LOW(<address>)",
};
// The usage table is indexed by code minus E0R88_FN_CPAG, so a function added to the range without
// its text must stop the build.
static_assert(sizeof kFunctionUsage / sizeof kFunctionUsage[0] == E0R88_FN_LOW - E0R88_FN_CPAG + 1);

// The number of arguments a function takes.
int argument_count(int code) {
  return (code == E0R88_FN_CADDR || code == E0R88_FN_DADDR) ? 2 : code == E0R88_FN_MODEL ? 0 : 1;
}

}  // namespace

void e0r88_wrap_coff(EXPR_N **expr) {
  // Leaves a tree whose root is already @COFF as it is, so wrapping twice adds nothing. Otherwise
  // the new node takes the old tree as its operand.
  if (!expr || !*expr || (*expr)->kind == E0R88_FN_COFF) return;
  *expr = expr_new_op(E0R88_FN_COFF, *expr, nullptr);
}

// The type of arg depends on op: a string buffer for the usage text, the argument count itself for
// the count check, and a function node for conversion and evaluation.
int e0r88_function(int op, int code, void *arg) {
  switch (op) {
    case EXPR_TFN_USAGE: {
      // Codes of other functions are left alone (the buffer keeps its text).
      if (code < E0R88_FN_CPAG || code > E0R88_FN_LOW) return -1;
      if (arg) strbuf_set_cstr(static_cast<StrBuf *>(arg), kFunctionUsage[code - E0R88_FN_CPAG]);
      return 0;
    }
    case EXPR_TFN_KIND:
      return code == E0R88_FN_MODEL ? TARGET_FN_STRING : TARGET_FN_INTEGER;
    case EXPR_TFN_ARGC:
      // The count is carried in the pointer value, not pointed to, so arg must not be dereferenced
      // here.
      return reinterpret_cast<intptr_t>(arg) != argument_count(code) ? TARGET_FN_ARGS_WRONG
                                                                     : TARGET_FN_ARGS_RIGHT;
    case EXPR_TFN_CONVERT:
      if (code == E0R88_FN_MODEL || code == E0R88_FN_PAGE_CHECK) return TARGET_FN_NOT_CONVERTED;
      return e0r88_function_rewrite(static_cast<EXPR_N *>(arg), code);
    case EXPR_TFN_EVALUATE:
      return e0r88_function_evaluate(static_cast<EXPR_N *>(arg), code);
    default:
      return 0;
  }
}

namespace {

// The node takes the place of the tree's root; the node's old operands are released.
void become(EXPR_N *node, EXPR_N *tree) {
  // The operands go first, since the copy overwrites the only pointers to them. The tree must
  // therefore be built from copies of the arguments and not share them with the node. The node
  // keeps its own address, so whatever points at it sees the new root.
  expr_free_operands(node);
  std::memcpy(static_cast<void *>(node), tree, i3e_node_size());
  i3e_node_free(tree);
}

// A copy of argument i of a function node.
EXPR_N *arg_copy(EXPR_N *node, int i) { return i3e_expr_copy(expr_call_arg(node, i)); }

// The constant becomes the right operand: with x on top of the stack, push_op(EXPR_SHR, 15) leaves
// x >> 15.
void push_op(int kind, uint32_t value) {
  i3e_push_u32(value);
  i3e_apply_operator(kind);
}

// Reports a target warning at the current message position.
void target_warning(int number) { diag_add_assembling(diag(), diag_warning(diag(), number)); }

// Evaluates argument i; its unsigned value, or false when it is not a known number of at most 4
// bytes.
bool known_arg(EXPR_N *node, int i, uint32_t *value, bool *too_long) {
  EXPR_N *a = expr_call_arg(node, i);
  if (!a) return false;
  if (expr_eval_lib(a) != 0 || !expr_is_number(a)) return false;
  // A number wider than 4 bytes also fails, but sets too_long so that unknown_arg can tell it from
  // a symbolic argument. On failure *value is not written.
  if (i3e_num_len(a) > 4) {
    if (too_long) *too_long = true;
    return false;
  }
  *value = i3e_num_to_u32(a);
  return true;
}

}  // namespace

TargetFunctionConvert e0r88_function_rewrite(EXPR_N *node, int code) {
  if (!node || code < E0R88_FN_CPAG || code > E0R88_FN_LOW || code == E0R88_FN_MODEL)
    return TARGET_FN_NOT_CONVERTED;
  // The checks all precede the first push, so a refusal leaves both the expression stack and the
  // node unchanged.
  if (expr_arg_count(node) != argument_count(code)) return TARGET_FN_NOT_CONVERTED;
  EXPR_N *a = arg_copy(node, 0);
  i3e_push_expr(a);
  switch (code) {
    case E0R88_FN_CPAG:
      push_op(EXPR_SHR, 15);
      break;
    case E0R88_FN_COFF:
      // (a AND 0x7FFF) OR (IF a >> 15 != 0 THEN 0x8000 ELSE 0), a taken twice from the stack.
      i3e_dup();
      // Masks the upper copy; the swap then brings the untouched address back to the top for the
      // test that yields 0x8000 or 0.
      push_op(EXPR_AND, 0x7FFF);
      i3e_swap();
      push_op(EXPR_SHR, 15);
      push_op(EXPR_NE, 0);
      // The object's conditional takes its condition and then-part marked by @IF
      // and @ELSE; a linker reads no other form.
      i3e_apply_operator(EXPR_IF);
      i3e_push_u32(0x8000);
      i3e_apply_operator(EXPR_ELSE);
      i3e_push_u32(0);
      i3e_apply_operator(EXPR_COND);
      i3e_apply_operator(EXPR_OR);
      break;
    case E0R88_FN_DPAG:
      push_op(EXPR_SHR, 16);
      break;
    case E0R88_FN_DOFF:
      push_op(EXPR_AND, 0xFFFF);
      break;
    case E0R88_FN_CADDR: {
      // IF o > 0x7FFF THEN (p << 15) OR (o AND 0x7FFF) ELSE o; a is the page p.
      EXPR_N *o = arg_copy(node, 1);
      // The page was pushed for the one-argument functions, but here the condition on the offset
      // must come first. Popping takes it off the stack while a still points to it for the later
      // push.
      i3e_pop();
      // The offset is needed three times: two pushes take copies and the last hands over the node
      // itself, so no node ends up in the tree twice.
      i3e_push_copy(o);
      push_op(EXPR_GT, 0x7FFF);
      i3e_apply_operator(EXPR_IF);
      i3e_push_expr(a);
      push_op(EXPR_SHL, 15);
      i3e_push_copy(o);
      push_op(EXPR_AND, 0x7FFF);
      i3e_apply_operator(EXPR_OR);
      i3e_apply_operator(EXPR_ELSE);
      i3e_push_expr(o);
      i3e_apply_operator(EXPR_COND);
      break;
    }
    case E0R88_FN_DADDR: {
      // (o AND 0xFFFF) OR (p << 16).
      EXPR_N *o = arg_copy(node, 1);
      i3e_pop();
      i3e_push_expr(o);
      push_op(EXPR_AND, 0xFFFF);
      i3e_push_expr(a);
      push_op(EXPR_SHL, 16);
      i3e_apply_operator(EXPR_OR);
      break;
    }
    case E0R88_FN_HIGH:
      push_op(EXPR_SHR, 8);
      push_op(EXPR_AND, 0xFF);
      break;
    case E0R88_FN_LOW:
      push_op(EXPR_AND, 0xFF);
      break;
    default:
      break;
  }
  become(node, i3e_pop());
  return TARGET_FN_CONVERTED;
}

namespace {

// The result of a function whose argument is not a known number of 4 bytes at
// most. A symbolic argument leaves the function for later; the argument counted
// its own changes, so nothing happened here. A number wider than 4 bytes is
// evaluated in the operator form instead.
TargetFunctionEvaluate unknown_arg(EXPR_N *node, int code, bool too_long) {
  if (!too_long) {
    i3e_eval_quiet();
    return TARGET_FN_NOT_YET;
  }
  // The rewrite changes the node for good: if the operator form cannot be evaluated yet, the node
  // remains an operator tree and is no longer the function.
  if (e0r88_function_rewrite(node, code) != TARGET_FN_CONVERTED) return TARGET_FN_NOT_YET;
  return expr_eval_lib(node) == 0 ? TARGET_FN_DONE : TARGET_FN_NOT_YET;
}

}  // namespace

TargetFunctionEvaluate e0r88_function_evaluate(EXPR_N *node, int code) {
  if (!node) return TARGET_FN_NOT_YET;
  if (code == E0R88_FN_PAGE_CHECK) return e0r88_page_check(node);
  if (code == E0R88_FN_MODEL) {
    MUFOM *rec = i3e_name_lookup("_MODEL");
    SymbolRecord *sym = rec ? sym_of(rec) : nullptr;
    if (!sym || !sym->value) return TARGET_FN_NOT_YET;
    // Works on a copy because become takes the tree apart, and the value of _MODEL must survive
    // for further uses of @MODEL().
    EXPR_N *value = i3e_expr_copy(sym->value);
    if (!expr_is_constant(value) && expr_eval_lib(value) == 2) {
      i3e_expr_free(value);
      return TARGET_FN_NOT_YET;
    }
    become(node, value);
    return TARGET_FN_DONE;
  }
  if (code < E0R88_FN_CPAG || code > E0R88_FN_LOW) return TARGET_FN_NOT_YET;
  uint32_t v = 0;
  bool too_long = false;
  // Evaluates the first argument for all remaining functions; for @CADDR and @DADDR it is the
  // page.
  if (!known_arg(node, 0, &v, &too_long)) return unknown_arg(node, code, too_long);
  uint32_t r = 0;
  switch (code) {
    case E0R88_FN_CPAG:
      r = v >> 15;
      break;
    case E0R88_FN_COFF:
      r = (v & 0x7FFF) | ((v >> 15) ? 0x8000u : 0u);
      break;
    case E0R88_FN_DPAG:
      r = v >> 16;
      break;
    case E0R88_FN_DOFF:
      r = v & 0xFFFF;
      break;
    case E0R88_FN_HIGH:
      r = (v >> 8) & 0xFF;
      break;
    case E0R88_FN_LOW:
      r = v & 0xFF;
      break;
    case E0R88_FN_CADDR:
    case E0R88_FN_DADDR: {
      uint32_t o = 0;
      // An offset not known yet leaves the function for later (the page alone is no address).
      if (!known_arg(node, 1, &o, &too_long)) return unknown_arg(node, code, too_long);
      // These are warnings only, and the result is still computed: the offset is cut to its low
      // bits, but the page is not, so an oversized page reaches the bits above the normal address.
      if (v > 0xFF) target_warning(W_PAGE_OUT_OF_RANGE);
      if (o > 0xFFFF) target_warning(W_OFFSET_OUT_OF_RANGE);
      if (code == E0R88_FN_DADDR) {
        // For example @DADDR(2, 0x1234) gives 0x20000 | 0x1234 = 0x21234, from which @DPAG and
        // @DOFF recover 2 and 0x1234.
        r = (v << 16) | (o & 0xFFFF);
      } else if (o < 0x8000) {
        // Offsets below 0x8000 lie in the first 32K whatever the page, so the page is ignored and
        // any page other than 0 is reported.
        if (v != 0) target_warning(W_CODE_ADDRESS_ZERO_PAGE);
        r = o;
      } else {
        // For example @CADDR(2, 0x8123) gives 0x10000 | 0x0123 = 0x10123; @CPAG of that is 2 again
        // and @COFF is 0x8123.
        r = (v << 15) | (o & 0x7FFF);
      }
      break;
    }
    default:
      return TARGET_FN_NOT_YET;
  }
  // The arguments are released before the node is turned into a number in place, since afterwards
  // it no longer refers to them.
  expr_free_operands(node);
  i3e_num_from_u32(r, node);
  return TARGET_FN_DONE;
}
