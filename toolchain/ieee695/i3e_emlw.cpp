// Object module writer: module information, the part table and the records of
// parts 0 to 7, in the own dialect and in strict IEEE 695.
#include "i3e_emlw.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <unordered_set>

#include "host.h"
#include "i3e_exp.h"
#include "i3e_section.h"

int i3e_object_format = I3E_FORMAT_RELOCATABLE;
// A negative value means unset: i3e_write_ad_extension then writes no Gval comment.
int32_t i3e_g_threshold = -1;
PtrVec *i3e_kept_externals = nullptr;

namespace {

constexpr int kParts = 8;
constexpr int kLdFillMax = 128;
// Most expression bytes of an LR item gathered in one piece.
constexpr uint32_t kLrPieceBytes = 512;
constexpr uint32_t kMaxItemBytes = 0xFFFF;  // the count of an LD or LR item is a 16-bit number

// Indexed by the object format number, so the order must follow the I3E_FORMAT constants.
constexpr const char *kFormatNames[] = {"Unknown", "Absolute", "Relocatable", "Loadable",
                                        "Library"};

// Comment numbers of the environment and part 0.
constexpr int kCoThreshold = 4, kCoVersion = 37, kCoFormat = 38, kCoCommand = 51, kCoHost = 53,
              kCoTool = 54;
// Attribute numbers of the strict form of parts 0 and 1.
constexpr int kAtVersion = 37, kAtFormat = 38, kAtDate = 50;

struct DateTime {
  int year, month, day, hour, minute, second;
};
// Stands in for the clock when fixed_date is set, so that the output does not change from run to
// run.
constexpr DateTime kFixedDate = {1952, 9, 15, 10, 15, 0};

// The text is a strdup copy released with free, while the node itself comes from new and goes with
// delete.
struct EnvComment {
  int number;
  char *text;
  EnvComment *next;
};

// State of the module being written, shared by the header, the part writers and i3e_patch_parts.
// The text fields are owned copies. part_pos holds the file offset at which each part begins,
// placeholder_pos the offset of the number in the header that will receive it.
struct ModuleInfo {
  char *processor = nullptr;
  char *module = nullptr;
  uint16_t mau_bits = 0;
  uint16_t addr_width = 0;
  uint8_t byte_order = 0xCD;  // 'M'
  char *command_line = nullptr;
  char *host = nullptr;
  bool fixed_date = false;
  uint32_t part_pos[kParts] = {};
  long placeholder_pos[kParts] = {};
  bool have_placeholders = false;
  EnvComment *comments = nullptr;  // newest first
};

ModuleInfo g_info;
// Kept outside g_info, so the tool's name and version outlive i3e_module_reset.
char *g_tool_name = nullptr;
char *g_tool_version = nullptr;
bool g_date_taken = false;  // the date is taken once per run
DateTime g_date = {};

// Clears *ok on failure but never sets it, so several copies can share one flag that is tested
// once at the end. A null text is copied as null and counts as success.
char *copy_text(const char *text, bool *ok) {
  if (!text) return nullptr;
  char *c = strdup(text);
  if (!c) {
    *ok = false;
    i3e_out_of_memory();
  }
  return c;
}

// Unlinks the head before deleting it and leaves the list empty, so a second call does nothing.
void free_comments() {
  while (EnvComment *c = g_info.comments) {
    g_info.comments = c->next;
    std::free(c->text);
    delete c;
  }
}

// Gives 0 without a file or when ftell fails; part offsets are kept in 32 bits.
uint32_t position(FILE *ctx) {
  if (!ctx) return 0;
  long p = std::ftell(ctx);
  return p < 0 ? 0 : static_cast<uint32_t>(p);
}

void begin_part(int part, FILE *ctx) { g_info.part_pos[part] = position(ctx); }

// Record output that remembers whether every item was written.
struct Out {
  void *ctx;
  // Only ever goes from true to false. Items after a failure are still attempted, except in loops
  // that test ok themselves.
  bool ok = true;

  explicit Out(void *c) : ctx(c) {}
  void check(int n) {
    if (n == 0) ok = false;
  }
  void rec(int kind) {
    if (kind == I3E_REC_LR) {
      i3e_write_record(kind, ctx);  // 0 bytes when it continues an LR
      return;
    }
    check(i3e_write_record(kind, ctx));
  }
  void num(int v) { check(i3e_write_number(v, ctx)); }
  void num32(uint32_t v) { check(i3e_write_number32(v, ctx)); }
  void letter(int l) { check(i3e_write_letter(l, ctx)); }
  void byte(int b) { check(i3e_write_byte(b, ctx)); }
  void name(const char *n) { check(i3e_write_name(n, ctx)); }
  void bytes(const uint8_t *b, uint32_t n) {
    // Zero bytes written would count as a failure in check, so an empty block is not passed on at
    // all.
    if (n) check(i3e_write_bytes(b, n, ctx));
  }
  // An expression; one that writes no byte at all is also a failure here.
  void expr(const EXPR_N *e) { check(i3e_write_expr(e, ctx)); }
  void comment(int number, const char *text) {
    rec(I3E_REC_CO);
    num(number);
    name(text);
  }
  // An unnamed N variable: its NN record.
  void unnamed(uint32_t n) {
    rec(I3E_REC_NN);
    num32(n);
    name(nullptr);
  }
  // The head of an AT record of N variable n: the attribute number follows.
  void n_attribute(uint32_t n, int attribute) {
    // Writes the letter N, the index, a 0 and the attribute number; the caller must follow with
    // the attribute's values.
    rec(I3E_REC_AT);
    letter('N');
    num32(n);
    num(0);
    num(attribute);
  }
  int result() const { return ok ? 0 : -1; }
};

// Calls fn on every record filed under the letter, in index order.
template <typename Fn>
void for_each_record(int letter, Fn fn) {
  MUFOM_STORE *store = i3e_store();
  if (!store) return;
  // The low five bits of the letter pick its page table: 'O' is 0x4F and gives 15, 'X' is 0x58 and
  // gives 24.
  MUFOM **const *pages = store->page[letter & 31];
  for (uint32_t p = 0; p < I3E_STORE_PAGES; ++p) {
    MUFOM **page = pages[p];
    if (!page) continue;
    for (uint32_t s = 0; s < I3E_STORE_SLOTS; ++s)
      if (MUFOM *rec = page[s]) fn(rec);
  }
}

// A new unnamed N record filed under the next N index; its index, or -1.
int32_t new_unnamed_n() {
  MUFOM *rec = i3e_mufom_new();
  if (!rec) return -1;
  int32_t n = i3e_make_n(rec);
  // A record that could not be filed is in no store table, so it has to be released here.
  if (n < 0) i3e_mufom_release(rec);
  return n;
}

const char *format_name(int format) {
  return format >= 0 && format < static_cast<int>(sizeof kFormatNames / sizeof kFormatNames[0])
             ? kFormatNames[format]
             : kFormatNames[I3E_FORMAT_UNKNOWN];
}

void take_date() {
  if (g_date_taken) return;
  // Set before the clock is read, so every module written in one run carries the same date.
  g_date_taken = true;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  if (!localtime_r(&now, &tm)) return;
  // The tm structure counts years from 1900 and months from 0.
  g_date = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// Section address-unit bits: the section's own, else the module's.
uint32_t section_mau(int index) {
  const SECTION_REC *s = i3e_section_at(index);
  return s && s->mau_bits ? s->mau_bits : g_info.mau_bits;
}

// Items of a code, a count and the bytes, split into items of at most
// kMaxItemBytes bytes on whole groups of `group` bytes (no bytes: a failure).
void write_byte_items(Out &out, int kind, uint64_t n, uint32_t group, const uint8_t *bytes) {
  if (!bytes) {
    out.ok = false;
    return;
  }
  // Avoids a division by zero in the next step when the unit size is 0.
  if (group == 0) group = 1;
  // Rounds the limit down to whole groups: a group of 2 gives items of 0xFFFE bytes, a group of 3
  // the full 0xFFFF.
  uint32_t chunk = kMaxItemBytes / group * group;
  // A group larger than the limit rounds down to 0, and with an empty chunk the loop below would
  // never advance.
  if (chunk == 0) chunk = kMaxItemBytes;
  while (n > 0 && out.ok) {
    uint32_t k = n > chunk ? chunk : static_cast<uint32_t>(n);
    out.rec(kind);
    out.num(static_cast<int>(k));
    out.bytes(bytes, k);
    bytes += k;
    n -= k;
  }
}

// Bytes of count units of the module's size (whole bytes per unit).
uint64_t module_unit_bytes(uint32_t count, uint32_t *group) {
  // Rounds each unit up to whole bytes: 8 bits take 1 byte, 12 bits take 2. The product below is
  // formed in 64 bits because a large count could overflow 32.
  uint32_t per_unit = (g_info.mau_bits + 7u) / 8u;
  *group = per_unit;
  return static_cast<uint64_t>(per_unit) * count;
}

// Bytes of count units of a section's size (units packed; 8 units make whole bytes).
uint64_t section_unit_bytes(int index, uint32_t count, uint32_t *group) {
  uint32_t mau = section_mau(index);
  *group = mau ? mau : 1;
  // Nine units of 1 bit need (9 + 7) / 8 = 2 bytes. The group is mau bytes because eight units of
  // mau bits fill exactly that many, so an item never ends inside a unit.
  uint64_t n = (static_cast<uint64_t>(mau) * count + 7) / 8;
  return n ? n : 1;
}

// Every N variable of an expression, in the order of the tree (first operands
// before second ones), that was not named yet in this module gets its NN record.
void name_n_variables(Out &out, const EXPR_N *e, std::unordered_set<const MUFOM *> &named) {
  // Recurses for first operands only and loops along the second ones, so a long chain of second
  // operands does not deepen the stack.
  while (e) {
    unsigned kind = e->kind;
    if (i3e_kind_is_variable(kind)) {
      MUFOM *rec = e->var.rec;
      // A variable may carry only its index; the record is then looked up, since the set of named
      // variables is keyed by record.
      if (!rec && kind == I3E_KIND_N) rec = i3e_var_find('N', e->var.index);
      // insert reports true only the first time a record is added, which keeps a variable used in
      // several expressions to one NN record.
      if (rec && rec->kind == I3E_KIND_N && named.insert(rec).second) {
        out.rec(I3E_REC_NN);
        out.num32(rec->index);
        out.name(rec->name);
      }
      return;
    }
    if (!i3e_kind_is_operator(kind)) return;
    // A partner's second field names its partner, not an operand.
    if (kind == EXPR_DUP || kind == EXPR_EXCH_P) {
      e = e->op.first;
      continue;
    }
    name_n_variables(out, e->op.first, named);
    e = e->op.second;
  }
}

// The type letters of one section, as the ST record gives them.
void write_section_letters(Out &out, const SECTION_REC *s) {
  // The strict form knows only A, S and O here; the page goes out as a number after the name, in
  // write_section.
  if (i3e_ieee_mode) {
    if (s->attr1 & I3E_SA1_A) {
      out.letter('A');
      out.letter('S');
    }
    if (s->attr2 & I3E_SA2_S) out.letter('S');
    if (s->attr2 & I3E_SA2_O) out.letter('O');
    return;
  }
  struct Bit {
    uint16_t bit;
    char letter;
  };
  // The order of these tables is the order of the letters in the record, with the page letter
  // between the first and second word.
  static constexpr Bit kWord1[] = {{I3E_SA1_W, 'W'}, {I3E_SA1_R, 'R'}, {I3E_SA1_X, 'X'},
                                   {I3E_SA1_A, 'A'}, {I3E_SA1_G, 'G'}, {I3E_SA1_B, 'B'},
                                   {I3E_SA1_I, 'I'}, {I3E_SA1_F, 'F'}, {I3E_SA1_J, 'J'}};
  static constexpr Bit kWord2[] = {{I3E_SA2_Q, 'Q'}, {I3E_SA2_E, 'E'}, {I3E_SA2_M, 'M'},
                                   {I3E_SA2_U, 'U'}, {I3E_SA2_C, 'C'}, {I3E_SA2_S, 'S'},
                                   {I3E_SA2_O, 'O'}};
  static constexpr Bit kWord3[] = {{I3E_SA3_N, 'N'}, {I3E_SA3_P, 'P'}};
  for (const Bit &b : kWord1)
    if (s->attr1 & b.bit) out.letter(b.letter);
  // Page 1 has the letter Z of its own; any other nonzero page is Y followed by its number.
  if (s->page == 1) {
    out.letter('Z');
  } else if (s->page) {
    out.letter('Y');
    out.num(s->page);
  }
  for (const Bit &b : kWord2)
    if (s->attr2 & b.bit) out.letter(b.letter);
  for (const Bit &b : kWord3)
    if (s->attr3 & b.bit) out.letter(b.letter);
}

void write_section(Out &out, SECTION_REC *s, VALUE_FN value_fn) {
  int index = s->index;
  // Changes the section record itself. It must come before the letters are written, as they take Z
  // from the page and not from the flag.
  if ((s->attr1 & I3E_SA1_Z) && s->page == 0) s->page = 1;
  out.rec(I3E_REC_ST);
  out.num(index);
  write_section_letters(out, s);
  // A name that starts with a blank is written as no name, unless the O or J flag is set.
  bool anonymous =
      !s->name || (s->name[0] == ' ' && !(s->attr2 & I3E_SA2_O) && !(s->attr1 & I3E_SA1_J));
  out.name(anonymous ? nullptr : s->name);
  if (i3e_ieee_mode && s->page) out.num(s->page);

  // The module's unit size from the AD record is the default, so only a section that differs from
  // it gets this record.
  if (!i3e_ieee_mode && s->mau_bits && s->mau_bits != g_info.mau_bits) {
    out.rec(I3E_REC_SECT_MAU);
    out.num(index);
    out.num(s->mau_bits);
  }
  if (s->alignment != 1 || s->page_size) {
    out.rec(I3E_REC_SA);
    out.num(index);
    out.num32(s->alignment ? s->alignment : 1);
    // The numbers are read by position, so a missing page size is written as 0 when sa_extra
    // follows: alignment 4 with sa_extra 2 gives 4, 0, 2.
    if (s->page_size) {
      out.num32(s->page_size);
    } else if (s->sa_extra && !i3e_ieee_mode) {
      out.num(0);
    }
    if (!i3e_ieee_mode && s->sa_extra) out.num32(s->sa_extra);
  }
  // The L and S variables of a section are filed under the section's own index.
  for (int letter : {'L', 'S'}) {
    MUFOM *rec = i3e_var_find(letter, static_cast<uint32_t>(index));
    if (!rec) continue;
    // Without a value the assignment would be cut short: it is left out.
    EXPR_N *value = value_fn ? value_fn(rec) : nullptr;
    if (!value) continue;
    out.rec(I3E_REC_AS);
    out.letter(letter);
    out.num(index);
    out.expr(value);
  }
}

void write_attribute(Out &out, MUFOM *rec, VALUE_FN value_fn) {
  out.rec(I3E_REC_AT);
  out.byte(rec->kind);
  out.num32(rec->index);
  if (!i3e_ieee_mode) {
    out.num(rec->type);
    out.num32(rec->attr_value);
    // The weak bit is masked out; for externals i3e_write_externals expresses it as a WX record.
    // If it is the only flag set, a 0 is still written.
    if (rec->flags) out.num(rec->flags & ~I3E_MF_WEAK);
    return;
  }
  // The 16 form wins when both flags are set; 8 is used when neither is.
  int form = (rec->flags & I3E_MF_FORM16) ? 16 : (rec->flags & I3E_MF_FORM19) ? 19 : 8;
  out.num(0);
  out.num(form);
  out.num32(rec->attr_value);
  if (form == 16) {
    out.num(1);
    EXPR_N *value = value_fn ? value_fn(rec) : nullptr;
    if (value) {
      out.expr(value);
    } else {
      out.num(0);
    }
    out.num32(0);
  }
}

}  // namespace

// Only collects the record; whether it still is a filed external is tested when the LX records are
// written.
int i3e_add_kept_external(MUFOM *rec) {
  if (!i3e_kept_externals) i3e_kept_externals = ptrvec_new(0);
  if (!i3e_kept_externals) return -1;
  return ptrvec_append(i3e_kept_externals, rec);
}

void i3e_clear_kept_externals() {
  ptrvec_free(i3e_kept_externals);
  i3e_kept_externals = nullptr;
}

void i3e_set_tool(const char *name, const char *version) {
  bool ok = true;
  std::free(g_tool_name);
  std::free(g_tool_version);
  g_tool_name = copy_text(name, &ok);
  g_tool_version = copy_text(version, &ok);
}

namespace {

// Gives back the module information and its comments.
void release_module_info() {
  free_comments();
  std::free(g_info.processor);
  std::free(g_info.module);
  std::free(g_info.command_line);
  std::free(g_info.host);
  // The assignment frees nothing, so the strings must be released before it. It also clears the
  // pointers just freed and restores the defaults, among them fixed_date and have_placeholders.
  g_info = ModuleInfo{};
}

}  // namespace

int i3e_module_info(const char *processor, const char *module, int mau_bits, int addr_width,
                    int byte_order, const char *command_line) {
  // Drops everything kept for the previous module, including its comments, so i3e_add_env_comment
  // has to be called after this function.
  release_module_info();
  bool ok = true;
  g_info.processor = copy_text(processor, &ok);
  g_info.module = copy_text(module, &ok);
  g_info.command_line = copy_text(command_line, &ok);
  g_info.mau_bits = static_cast<uint16_t>(mau_bits);
  g_info.addr_width = static_cast<uint16_t>(addr_width);
  // Keeps the low five bits of the letter and adds 0xC0: 'M' is 0x4D, giving 13 and so 0xCD; 'L'
  // gives 0xCC. A byte order of 0 counts as 'M'.
  g_info.byte_order = static_cast<uint8_t>(0xC0 + ((byte_order ? byte_order : 'M') & 31));

  const char *env = host_getenv("VLX_QUORVAN");
  const char *host = "WINDOWS";
  // A variable with text names the host. One that is set but empty or starts with a blank selects
  // the fixed host name and fixed date, and an unset one leaves the default.
  if (env && env[0] != '\0' && env[0] != ' ') {
    host = env;
  } else if (env) {
    host = "Qual_host";
    g_info.fixed_date = true;
  }
  g_info.host = copy_text(host, &ok);
  return ok ? 0 : -1;
}

void i3e_module_reset() {
  release_module_info();
  i3e_lr_reset();
}

int i3e_module_mau() { return g_info.mau_bits; }

int i3e_write_header(FILE *ctx) {
  Out out(ctx);
  // Offsets of an earlier file must not remain, since a part that is never begun would keep them.
  for (uint32_t &p : g_info.part_pos) p = 0;
  out.rec(I3E_REC_MB);
  out.name(g_info.processor);
  out.name(g_info.module);
  out.rec(I3E_REC_AD);
  out.num(g_info.mau_bits);
  out.num(g_info.addr_width);
  out.byte(g_info.byte_order);
  for (int i = 0; i < kParts; ++i) {
    out.rec(I3E_REC_AS);
    out.letter('W');
    out.num(i);
    // Taken after the letter and the index, so it points at the number itself, the only bytes that
    // i3e_patch_parts overwrites.
    g_info.placeholder_pos[i] = ctx ? std::ftell(ctx) : 0;
    // 0x84 and four bytes make a number of fixed size, so the real offset fits later without
    // moving anything behind it.
    out.byte(0x84);
    for (int k = 0; k < 4; ++k) out.byte(0);
  }
  g_info.have_placeholders = ctx != nullptr;
  return out.result();
}

int i3e_write_ad_extension(FILE *ctx) {
  // The offset has to be noted before the part's first byte goes out; the other part writers do
  // the same.
  begin_part(0, ctx);
  Out out(ctx);
  int format = i3e_object_format >= 0 && i3e_object_format <= I3E_FORMAT_LIBRARY
                   ? i3e_object_format
                   : I3E_FORMAT_UNKNOWN;
  char text[64];
  // The own dialect states version and format as CO comment texts. The strict form hangs them as
  // numbered attributes on a new unnamed N variable, which uses up one N index.
  if (!i3e_ieee_mode) {
    std::snprintf(text, sizeof text, "Object version: %d.%d", 1, 1);
    out.comment(kCoVersion, text);
    std::snprintf(text, sizeof text, "Object format: %s", format_name(format));
    out.comment(kCoFormat, text);
    if (i3e_g_threshold >= 0) {
      std::snprintf(text, sizeof text, "Gval = %d", static_cast<int>(i3e_g_threshold));
      out.comment(kCoThreshold, text);
    }
    return out.result();
  }
  int32_t n = new_unnamed_n();
  if (n < 0) return -1;
  out.unnamed(static_cast<uint32_t>(n));
  out.n_attribute(static_cast<uint32_t>(n), kAtVersion);
  out.num(1);
  out.num(1);
  out.n_attribute(static_cast<uint32_t>(n), kAtFormat);
  out.num(format);
  return out.result();
}

int i3e_add_env_comment(int number, const char *text) {
  bool ok = true;
  char *copy = copy_text(text ? text : "", &ok);
  if (!ok) return -1;
  // Put at the head of the list, so i3e_write_environment writes the newest comment first. The
  // node takes over the copy.
  auto *c = new (std::nothrow) EnvComment{number, copy, g_info.comments};
  if (!c) {
    std::free(copy);
    i3e_out_of_memory();
    return -1;
  }
  g_info.comments = c;
  return 0;
}

int i3e_write_environment(FILE *ctx) {
  begin_part(1, ctx);
  // With the fixed date the clock is not read at all.
  if (!g_info.fixed_date) take_date();
  const DateTime d = g_info.fixed_date ? kFixedDate : g_date;
  Out out(ctx);
  if (i3e_ieee_mode) {
    int32_t n = new_unnamed_n();
    if (n < 0) return -1;
    out.unnamed(static_cast<uint32_t>(n));
    out.n_attribute(static_cast<uint32_t>(n), kAtDate);
    for (int v : {d.year, d.month, d.day, d.hour, d.minute, d.second}) out.num(v);
    return out.result();
  }
  out.rec(I3E_REC_DT);
  for (int v : {d.year, d.month, d.day, d.hour, d.minute, d.second}) out.num(v);
  if (g_info.command_line) out.comment(kCoCommand, g_info.command_line);
  out.comment(kCoHost, g_info.host ? g_info.host : "WINDOWS");
  const char *tool = g_tool_name ? g_tool_name : "";
  // The version is left out together with the real date, so the output stays the same when only
  // the version changes.
  if (g_info.fixed_date) {
    out.comment(kCoTool, tool);
  } else {
    const char *version = g_tool_version ? g_tool_version : "";
    // The 4 covers the blank, the two parentheses and the final zero byte: "ld" and "1.0" need 2 +
    // 3 + 4 = 9 bytes for "ld (1.0)".
    size_t len = std::strlen(tool) + std::strlen(version) + 4;
    char *text = static_cast<char *>(std::malloc(len));
    if (!text) {
      i3e_out_of_memory();
      return -1;
    }
    std::snprintf(text, len, "%s (%s)", tool, version);
    out.comment(kCoTool, text);
    std::free(text);
  }
  for (EnvComment *c = g_info.comments; c; c = c->next) out.comment(c->number, c->text);
  // The comments belong to one module; once written they must not show up in the next one.
  free_comments();
  return out.result();
}

int i3e_write_sections(VALUE_FN value_fn, FILE *ctx) {
  begin_part(2, ctx);
  Out out(ctx);
  int count = i3e_section_count();
  // Starts at 1, so a section at index 0 is never written.
  for (int i = 1; i < count; ++i) {
    SECTION_REC *s = i3e_section_at(i);
    if (!s || (s->attr3 & I3E_SA3_OMIT)) continue;
    write_section(out, s, value_fn);
  }
  // The call graph: each O record's value, after the names of its N variables.
  std::unordered_set<const MUFOM *> named;
  for_each_record('O', [&](MUFOM *rec) {
    EXPR_N *value = value_fn ? value_fn(rec) : nullptr;
    if (!value) return;
    // The NN records have to be complete before the AS record starts, as they would otherwise land
    // in the middle of its expression.
    name_n_variables(out, value, named);
    out.rec(I3E_REC_AS);
    out.letter('O');
    out.num32(rec->index);
    out.expr(value);
  });
  return out.result();
}

int i3e_write_externals(VALUE_FN value_fn, FILE *ctx) {
  begin_part(3, ctx);
  Out out(ctx);
  for_each_record('X', [&](MUFOM *rec) {
    out.rec(I3E_REC_NX);
    out.num32(rec->index);
    out.name(rec->name);
    write_attribute(out, rec, value_fn);
    // The weak record repeats the index and ends with the default value, or 0 when there is none.
    if (rec->flags & I3E_MF_WEAK) {
      out.rec(I3E_REC_WX);
      out.num32(rec->index);
      EXPR_N *value = value_fn ? value_fn(rec) : nullptr;
      if (value) {
        out.expr(value);
      } else {
        out.num(0);
      }
    }
  });
  int kept = ptrvec_count(i3e_kept_externals);
  for (int i = 0; i < kept; ++i) {
    auto *rec = static_cast<MUFOM *>(ptrvec_get(i3e_kept_externals, i));
    // The list is filled ahead of time, so an entry is skipped when its record has changed kind or
    // no X record is filed under its index any more.
    if (!rec || rec->kind != I3E_KIND_X || !i3e_var_find('X', rec->index)) continue;
    out.rec(I3E_REC_LX);
    out.num32(rec->index);
    out.name(rec->name);
  }
  for_each_record('I', [&](MUFOM *rec) {
    out.rec(I3E_REC_NI);
    out.num32(rec->index);
    out.name(rec->name);
    write_attribute(out, rec, value_fn);
    // The attribute just written already holds the value.
    if (i3e_ieee_mode && (rec->flags & I3E_MF_FORM16)) return;
    EXPR_N *value = value_fn ? value_fn(rec) : nullptr;
    if (!value) return;
    out.rec(I3E_REC_AS);
    out.letter('I');
    out.num32(rec->index);
    out.expr(value);
  });
  return out.result();
}

// Only notes the offset, so it must be called before the first byte of the debug part is written;
// the same holds for i3e_begin_data_part.
void i3e_begin_debug_part(FILE *ctx) { begin_part(4, ctx); }

void i3e_begin_data_part(FILE *ctx) { begin_part(5, ctx); }

int i3e_write_set_section(int index, int with_pc, void *ctx) {
  Out out(ctx);
  out.rec(I3E_REC_SB);
  out.num(index);
  // Assigns the section's R variable to its P variable, both under the section index.
  if (with_pc) {
    out.rec(I3E_REC_AS);
    out.letter('P');
    out.num32(static_cast<uint32_t>(index));
    out.letter('R');
    out.num32(static_cast<uint32_t>(index));
  }
  return out.result();
}

// The expression stands between 0xBE and 0xBF. A width equal to the module's address width is left
// out as the default, and a width of 0 writes nothing and succeeds. The first parameter is not
// used.
int i3e_write_lr_expr(int, int width, const EXPR_N *expr, void *ctx) {
  if (width == 0) return 0;
  Out out(ctx);
  out.rec(I3E_REC_LR);
  out.byte(0xBE);
  if (expr) out.expr(expr);
  if (width != g_info.addr_width) out.num(width);
  out.byte(0xBF);
  return out.result();
}

int i3e_write_lr_expr_bytes(int width, const uint8_t *expr, uint32_t n, void *ctx) {
  if (width == 0) return 0;
  // An operand's few dozen bytes go out as one piece: the frame, the bytes and a
  // width below 0x80 (one number byte) gathered first.
  unsigned w = static_cast<unsigned>(width) & 0xFFFF;
  bool wide = width != g_info.addr_width;
  if (n > 0 && n <= kLrPieceBytes && (!wide || w < 0x80)) {
    Out out(ctx);
    out.rec(I3E_REC_LR);
    // The three extra bytes are the opening mark, the width and the closing mark.
    uint8_t piece[kLrPieceBytes + 3];
    size_t k = 0;
    piece[k++] = 0xBE;
    std::memcpy(piece + k, expr, n);
    k += n;
    if (wide) piece[k++] = static_cast<uint8_t>(w);
    piece[k++] = 0xBF;
    out.bytes(piece, static_cast<uint32_t>(k));
    return out.result();
  }
  // Long expressions and widths of 0x80 or more go out item by item, in the same layout as the
  // gathered piece.
  Out out(ctx);
  out.rec(I3E_REC_LR);
  out.byte(0xBE);
  if (n == 0) out.ok = false;  // as an expression that writes no byte
  out.bytes(expr, n);
  if (width != g_info.addr_width) out.num(width);
  out.byte(0xBF);
  return out.result();
}

// Avoids copying by completing the caller's buffer in place. The n expression bytes must start at
// frame[1], and the buffer needs n + 3 bytes: frame[0] and up to two bytes at the end are
// overwritten.
int i3e_write_lr_frame(int width, uint8_t *frame, uint32_t n, void *ctx) {
  if (width == 0) return 0;
  unsigned w = static_cast<unsigned>(width) & 0xFFFF;
  bool wide = width != g_info.addr_width;
  // A wider width takes a longer number than the room after the bytes holds.
  if (n == 0 || (wide && w >= 0x80)) return i3e_write_lr_expr_bytes(width, frame + 1, n, ctx);
  Out out(ctx);
  out.rec(I3E_REC_LR);
  size_t k = 0;
  frame[k++] = 0xBE;
  // Steps over the bytes already there: with n = 5 and a width to write, the width goes to
  // frame[6] and the closing mark to frame[7], 8 bytes in all.
  k += n;
  if (wide) frame[k++] = static_cast<uint8_t>(w);
  frame[k++] = 0xBF;
  out.bytes(frame, static_cast<uint32_t>(k));
  return out.result();
}

namespace {

// Writes count bytes as items of one record kind, counted in the units of
// section index (in_section) or of the module; at least one unit when at_least_one.
int write_data_bytes(int kind, bool in_section, int index, uint32_t count, const uint8_t *bytes,
                     bool at_least_one, void *ctx) {
  // A count of 0 succeeds even without a byte pointer; with a nonzero count a null pointer is a
  // failure in write_byte_items.
  if (count == 0) return 0;
  Out out(ctx);
  uint32_t group;
  uint64_t n =
      in_section ? section_unit_bytes(index, count, &group) : module_unit_bytes(count, &group);
  if (at_least_one && n == 0) n = 1;
  write_byte_items(out, kind, n, group, bytes);
  return out.result();
}

}  // namespace

int i3e_write_lr_bytes(uint32_t count, const uint8_t *bytes, void *ctx) {
  return write_data_bytes(I3E_REC_LR, false, 0, count, bytes, true, ctx);
}

int i3e_write_lr_bytes_section(int index, uint32_t count, const uint8_t *bytes, void *ctx) {
  return write_data_bytes(I3E_REC_LR, true, index, count, bytes, false, ctx);
}

int i3e_write_ld(uint32_t count, const uint8_t *bytes, void *ctx) {
  return write_data_bytes(I3E_REC_LD, false, 0, count, bytes, false, ctx);
}

int i3e_write_ld_section(int index, uint32_t count, const uint8_t *bytes, void *ctx) {
  // An instruction's or a data line's few bytes make one item with a one-byte count:
  // written as one piece (the same bytes as the item writer's).
  if (count != 0 && bytes) {
    uint32_t group;
    uint64_t n = section_unit_bytes(index, count, &group);
    if (n < 0x80) return i3e_write_short_ld(static_cast<uint32_t>(n), bytes, ctx) ? 0 : -1;
  }
  return write_data_bytes(I3E_REC_LD, true, index, count, bytes, false, ctx);
}

// The count is in bytes, not in address units. It is split into items of at most 128: 300 becomes
// 128, 128 and 44.
int i3e_write_ld_fill(uint32_t count, int byte, void *ctx) {
  Out out(ctx);
  uint8_t fill[kLdFillMax];
  std::memset(fill, byte & 0xFF, sizeof fill);
  while (count > 0 && out.ok) {
    uint32_t k = count > kLdFillMax ? kLdFillMax : count;
    out.rec(I3E_REC_LD);
    out.num(static_cast<int>(k));
    out.bytes(fill, k);
    count -= k;
  }
  return out.result();
}

// Operands come before their operator: P of the section, the count, then EXPR_ADD, so P is
// assigned its own value plus count.
int i3e_write_pc_advance(uint32_t count, int index, void *ctx) {
  Out out(ctx);
  out.rec(I3E_REC_AS);
  out.letter('P');
  out.num32(static_cast<uint32_t>(index));
  out.letter('P');
  out.num32(static_cast<uint32_t>(index));
  out.num32(count);
  out.byte(EXPR_ADD);
  return out.result();
}

int i3e_write_trailer(const EXPR_N *start, FILE *ctx) {
  begin_part(6, ctx);
  // Without a start address part 6 stays empty. Its offset then equals that of part 7, which
  // i3e_patch_parts recognises.
  if (!start) return 0;
  Out out(ctx);
  out.rec(I3E_REC_AS);
  out.letter('G');
  if (i3e_ieee_mode) out.byte(0xBE);
  out.expr(start);
  if (i3e_ieee_mode) out.byte(0xBF);
  return out.result();
}

int i3e_write_module_end(FILE *ctx) {
  begin_part(7, ctx);
  Out out(ctx);
  out.rec(I3E_REC_ME);
  return out.result();
}

// Meant to run after the last part is begun, as it turns the noted offsets into the final ones and
// writes them over the header's placeholders. Without a file or placeholders it does nothing and
// succeeds.
int i3e_patch_parts(FILE *ctx) {
  if (!ctx || !g_info.have_placeholders) return 0;
  uint32_t *pos = g_info.part_pos;
  // A part that begins where the next one does is empty and gets 0: 100, 100, 250 becomes 0, 100,
  // 250. Going upwards matters, because each comparison needs the next offset unchanged.
  for (int i = 0; i < kParts - 1; ++i)
    if (pos[i] == pos[i + 1]) pos[i] = 0;
  // Remembered so that the file position returns to where it was and later output does not
  // overwrite the header.
  long end = std::ftell(ctx);
  Out out(ctx);
  for (int i = 0; i < kParts && out.ok; ++i) {
    if (std::fseek(ctx, g_info.placeholder_pos[i], SEEK_SET) != 0) return -1;
    out.byte(0x84);
    // Most significant byte first: 0x00012345 is written as 00 01 23 45.
    for (int k = 3; k >= 0; --k) out.byte(static_cast<int>(pos[i] >> (8 * k)));
  }
  if (end >= 0 && std::fseek(ctx, end, SEEK_SET) != 0) return -1;
  return out.result();
}

// Replaces the noted offset, which i3e_patch_parts will then write; a part number outside 0 to 7
// is ignored.
void i3e_set_part(int part, uint32_t position) {
  if (part >= 0 && part < kParts) g_info.part_pos[part] = position;
}

// A result of 0 can mean a bad part number, a part not begun or, after i3e_patch_parts, an empty
// part.
uint32_t i3e_get_part(int part) { return part >= 0 && part < kParts ? g_info.part_pos[part] : 0; }
