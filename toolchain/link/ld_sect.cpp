// Link-wide sections.
#include "ld_sect.h"

#include <string>
#include <vector>

#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_low.h"
#include "i3e_section.h"
#include "ld_msg.h"
#include "ld_settings.h"
#include "ld_store.h"
#include "ld_var.h"

namespace {

// Indexed by the module's own section index; 0 marks an index that has not been registered. The
// vector is allocated once and never destroyed, so it can still be used while the program exits.
std::vector<uint16_t> &section_map() {
  static auto *map = new std::vector<uint16_t>(25, 0);
  return *map;
}

int g_unnamed = 0;
void (*g_pool_enter)(uint16_t) = nullptr;
void (*g_pool_place)(uint16_t) = nullptr;

// Padding values by link-wide section, then by module ordinal (0: no cell).
std::vector<std::vector<uint32_t *>> &pad_table() {
  static auto *table = new std::vector<std::vector<uint32_t *>>();
  return *table;
}

// Grows the table and the row on demand and returns the slot itself, null until a value is stored.
// Use the reference before the next call, which may move the row; the number behind the pointer is
// allocated separately and stays put.
uint32_t *&pad_cell(uint16_t section, int ordinal) {
  auto &table = pad_table();
  if (table.size() <= section) table.resize(section + 1u);
  auto &row = table[section];
  if (row.size() <= static_cast<size_t>(ordinal))
    row.resize(static_cast<size_t>(ordinal) + 1, nullptr);
  return row[static_cast<size_t>(ordinal)];
}

const char *section_name(const SECTION_REC *section) {
  return section && section->name ? section->name : "";
}

int current_ordinal() { return ld_module_ordinal(ld_settings().current); }

// The link-wide S record's number, false when it has none.
bool link_size(uint16_t g, uint32_t *size) {
  // On false *size may be untouched, so callers start it at 0.
  MUFOM *s = i3e_var_find('S', g);
  return s && ld_number_value(ld_var(s)->value, size);
}

void set_link_size(uint16_t g, uint32_t size) {
  MUFOM *s = i3e_var_get('S', g, ld_var_init_zero, nullptr);
  if (!s) return;
  EXPR_N *value = i3e_node_alloc();
  i3e_num_set(value, size);
  ld_set_value(value, s);
}

// Appends the module's part behind the aligned link size. Example: link size 10, alignment 4 and
// module size 6 give aligned 12, padding 2 and a new link size of 18.
void merge_concat(uint16_t g, SECTION_REC *section, uint32_t module_size) {
  uint32_t size = 0;
  link_size(g, &size);
  uint32_t aligned = section->alignment != 1 ? ld_align_up(size, section->alignment) : size;
  // Added, not set: ld_section_raise_align may already have padded the link size for this module.
  // The difference here can then be 0, and the earlier padding must survive.
  ld_pad_add(g, current_ordinal(), aligned - size);
  set_link_size(g, aligned + module_size);
}

// The module's address of an absolute section, checked against the link's.
void check_abs_section(uint16_t g, SECTION_REC *section) {
  LinkSettings &s = ld_settings();
  MUFOM *address = ld_mod_var_find('L', g);
  if (!address) {
    // A module without an address gets an L of 0, so the move and the comparison below have a
    // record to work with.
    address = ld_mod_var('L', g, nullptr);
    if (s.pass == 1) ld_message(LD_E214_MISSING_ADDRESS, section_name(section));
    EXPR_N *zero = i3e_node_alloc();
    i3e_num_set(zero, 0);
    ld_set_value(zero, address);
  }
  // Looked up before the move, since after a successful one the lookup would find the module's own
  // record.
  MUFOM *existing = i3e_var_find('L', g);
  if (i3e_var_move('L', g, address)) return;
  if (!existing || existing == address || s.pass != 1) return;
  uint32_t a = 0, b = 0;
  bool known_a = ld_number_value(ld_var(existing)->value, &a);
  bool known_b = ld_number_value(ld_var(address)->value, &b);
  // Two values that are both no numbers pass as equal, because a and b stay 0; a number against a
  // non-number is reported.
  if (known_a != known_b || a != b) ld_message(LD_E215_SECTION_ADDRESS, section_name(section));
}

}  // namespace

bool ld_number_value(const EXPR_N *value, uint32_t *out) {
  if (!value || !i3e_kind_is_value(value->kind)) return false;
  *out = i3e_num_to_u32(value);
  return true;
}

uint32_t ld_align_up(uint32_t value, uint32_t alignment) {
  if (alignment == 0) return value;
  // The negated alignment is a mask that clears the low bits, which needs a power of two. Example:
  // 13 aligned to 8 is 20 & ~7 = 16.
  return (value + alignment - 1) & (0u - alignment);
}

// The entry itself is not counted, and libraries or rescan markers do not use up an ordinal. An
// entry that is not in the list, or null, yields the count of all objects and members.
int ld_module_ordinal(const InputEntry *entry) {
  int ordinal = 0;
  for (const InputEntry *e = ld_settings().inputs; e && e != entry; e = e->next)
    if (e->kind == INPUT_OBJECT || e->kind == INPUT_MEMBER) ++ordinal;
  return ordinal;
}

void ld_pad_set(uint16_t section, int ordinal, uint32_t bytes) {
  uint32_t *&cell = pad_cell(section, ordinal);
  if (!cell) cell = new uint32_t(0);
  *cell = bytes;
}

void ld_pad_add(uint16_t section, int ordinal, uint32_t bytes) {
  uint32_t *&cell = pad_cell(section, ordinal);
  if (!cell)
    cell = new uint32_t(bytes);
  else
    *cell += bytes;
}

// Finds the padding in front of the next module that has a cell for this section. A cell holding 0
// also ends the search: that module follows without a gap, and the paddings after it belong to
// later parts.
uint32_t ld_pad_next(uint16_t section) {
  auto &table = pad_table();
  if (table.size() <= section) return 0;
  auto &row = table[section];
  for (size_t m = static_cast<size_t>(current_ordinal()) + 1; m < row.size(); ++m)
    if (row[m]) return *row[m];
  return 0;
}

void ld_section_set_pool_hooks(void (*enter)(uint16_t), void (*place)(uint16_t)) {
  g_pool_enter = enter;
  g_pool_place = place;
}

uint16_t ld_section_register(const char *name, int16_t module_index, const char *letters) {
  LinkSettings &s = ld_settings();
  std::string generated;
  if (!name) {
    // The text must outlive the block, as name points into it until the function returns.
    generated = " generated" + std::to_string(g_unnamed++);
    name = generated.c_str();
  }
  int status = 0;
  int g = i3e_section_define_attrs(name, s.pass == 1 ? letters : nullptr, &status);
  if (g <= 0 || status < 0) ld_message(LD_F408_OUT_OF_MEMORY);
  SECTION_REC *section = i3e_section_at(g);
  if (status == 1) {
    // A concatenated section starts with a link size of 0, so that ld_sections_merge finds a
    // link-wide S even for the first module and goes through merge_concat.
    if (section->attr2 & I3E_SA2_C)
      i3e_var_get('S', static_cast<uint32_t>(g), ld_var_init_zero, nullptr);
    else if ((section->attr2 & I3E_SA2_Q) && g_pool_enter)
      g_pool_enter(static_cast<uint16_t>(g));
  } else if (status == 2) {
    ld_message(LD_E202_SECTION_ATTRIBUTES, name);
  } else if ((section->attr2 & I3E_SA2_U) && s.pass == 1) {
    ld_message(LD_E212_DUPLICATE_ABSOLUTE, name);
  }
  // Checked before the cast below, which would turn a negative index into a huge one.
  if (module_index < 0) ld_message(LD_F403_SECTION_INDEX);
  auto &map = section_map();
  size_t index = static_cast<size_t>(module_index);
  if (index >= map.size()) {
    // Doubles until the index fits: from 25 entries, index 60 leads to 50 and then 100. New
    // entries are 0, that is, unmapped.
    size_t size = map.size();
    while (size <= index) size *= 2;
    map.resize(size, 0);
  }
  map[index] = static_cast<uint16_t>(g);
  return static_cast<uint16_t>(g);
}

uint16_t ld_section_map(uint64_t module_index) {
  auto &map = section_map();
  return module_index < map.size() ? map[module_index] : 0;
}

uint32_t ld_section_map_size() { return static_cast<uint32_t>(section_map().size()); }

void ld_section_map_clear() {
  auto &map = section_map();
  // The size is kept, so a map grown for one module stays that large for the next ones.
  std::fill(map.begin(), map.end(), 0);
}

void ld_section_reset_unnamed() { g_unnamed = 0; }

void ld_sections_merge() {
  LinkSettings &s = ld_settings();
  auto &map = section_map();
  for (size_t i = 0; i < map.size(); ++i) {
    uint16_t g = map[i];
    if (!g) continue;
    SECTION_REC *section = i3e_section_at(g);
    if (!section) ld_message(LD_F403_SECTION_INDEX);
    // A result of 0 means the slot was empty, so the module gave no size for a section it
    // registered.
    if (ld_mod_var_file('S', g, nullptr) == 0)
      ld_message(LD_F407_MISSING_SIZE, section_name(section));
    MUFOM *module_s = ld_mod_var_find('S', g);
    // When the link has no size yet, the module's record simply becomes the link-wide one; sizes
    // are combined only when the move is refused.
    if (!i3e_var_move('S', g, module_s)) {
      uint32_t module_size = 0, size = 0;
      bool has_module = ld_number_value(ld_var(module_s)->value, &module_size);
      bool has_link = link_size(g, &size);
      // A page size of 0 sets no limit.
      if (section->page_size && has_module && section->page_size < module_size)
        ld_message(LD_E220_PAGE_OVERFLOW, section->page_size, section_name(section),
                   static_cast<unsigned long>(module_size));
      if (section->attr2 & I3E_SA2_C) {
        merge_concat(g, section, module_size);
      } else if (section->attr2 & I3E_SA2_E) {
        if (has_module && has_link && module_size != size && s.pass == 1)
          ld_message(LD_E213_SECTION_SIZE, section_name(section));
      } else if (section->attr2 & I3E_SA2_M) {
        // The largest size wins: 40 in the link and 64 from the module give 64, while a smaller
        // module changes nothing.
        if (has_module && has_link &&
            static_cast<int32_t>(module_size) > static_cast<int32_t>(size))
          set_link_size(g, module_size);
      }
    }
    if ((section->attr2 & I3E_SA2_Q) && !(section->attr2 & I3E_SA2_O) && g_pool_place)
      g_pool_place(g);
    if (section->attr1 & I3E_SA1_A) check_abs_section(g, section);
  }
}

// Example: a link size of 10 raised to alignment 8 becomes 16, with 6 bytes recorded as this
// module's padding. Without a numeric link size, only the alignment changes.
void ld_section_raise_align(uint32_t *alignment, uint32_t new_alignment, uint16_t section) {
  *alignment = new_alignment;
  uint32_t size = 0;
  if (!link_size(section, &size)) return;
  uint32_t aligned = ld_align_up(size, new_alignment);
  ld_pad_set(section, current_ordinal(), aligned - size);
  set_link_size(section, aligned);
}

namespace {

// Carries the stream to advance_one, because the walk's callback receives just a record and its
// index.
FILE *g_advance_stream = nullptr;

void advance_one(MUFOM *record, uint32_t g) {
  uint32_t module_size = 0;
  if (!ld_number_value(ld_var(record)->value, &module_size)) return;
  SECTION_REC *section = i3e_section_at(static_cast<int>(g));
  if (!section || (section->attr3 & LD_SECTION_POOLED) || !(section->attr2 & I3E_SA2_C)) return;
  // The next module's part starts after this module's bytes and the padding in front of that part.
  // Example: 6 bytes plus a padding of 2 advance the base by 8.
  uint32_t n = module_size + ld_pad_next(static_cast<uint16_t>(g));
  if (section->alignment != 1) n = ld_align_up(n, section->alignment);
  if (n == 0) return;
  FILE *out = g_advance_stream;
  // Assigns to the section's R an expression built from the same R and n. Operands are written
  // before the operator, so the order of these calls is the format.
  i3e_write_record(I3E_REC_AS, out);
  i3e_write_letter('R', out);
  i3e_write_number32(g, out);
  i3e_write_letter('R', out);
  i3e_write_number32(g, out);
  EXPR_N *number = i3e_node_alloc();
  i3e_num_set(number, n);
  i3e_write_expr(number, out);
  i3e_node_free(number);
  i3e_write_operator(0xA5, out);
}

}  // namespace

// Needs the module's S records and the current input's ordinal, so it has to run before
// ld_mod_vars_release and before the current input changes.
void ld_write_reloc_advance(FILE *stream) {
  g_advance_stream = stream;
  ld_mod_vars_walk('S', advance_one);
}

void ld_sect_reset() {
  section_map().assign(25, 0);
  // The rows hold plain pointers, so the cells must be deleted before the table is cleared.
  for (auto &row : pad_table())
    for (uint32_t *cell : row) delete cell;
  pad_table().clear();
  g_unnamed = 0;
  g_advance_stream = nullptr;
}
