// The reader of the locator's map for absolute listings (see asm_label.h): the
// located addresses of global and external symbols and of the module's sections.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "asm_diagnostic.h"
#include "asm_expression.h"
#include "asm_file.h"
#include "asm_label.h"
#include "asm_main.h"
#include "asm_map_reader.h"
#include "asm_section.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "strbuf.h"

namespace {

DiagList *g_map_diag = nullptr;

void map_open_failed(const char *name) {
  diag_fatal(g_map_diag, nullptr, F_ERROR_OPENING_FILE, "", name);
}

// The line without its line end.
std::string chomp(const char *line) {
  std::string s = line != nullptr ? line : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

bool starts_with(const std::string &s, const std::string &prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// Reads lines up to one that begins with prefix; false at the end of the file.
bool skip_to(FILE **file, const std::string &prefix) {
  while (const char *line = read_line(file))
    if (starts_with(chomp(line), prefix)) return true;
  return false;
}

// Takes a line "  name   - 00001234 ..." apart; false for a line of another form.
bool split_entry(const std::string &line, std::string *name, uint32_t *address) {
  // Headings and other lines of the map have no " - " between name and address.
  size_t dash = line.find(" - ");
  if (dash == std::string::npos) return false;
  size_t start = line.find_first_not_of(" \t");
  size_t end = line.find_last_not_of(" \t", dash);
  if (start == std::string::npos || end == std::string::npos || end < start) return false;
  *name = line.substr(start, end - start + 1);
  const char *p = line.c_str() + dash + 3;
  while (*p == ' ' || *p == '\t') ++p;
  if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
  *address = static_cast<uint32_t>(std::strtoul(p, nullptr, 16));
  return true;
}

EXPR_N *number(uint32_t v) {
  EXPR_N *n = i3e_node_alloc();
  i3e_num_from_u32(v, n);
  return n;
}

void set_value(MUFOM *rec, EXPR_N *value) {
  SymbolRecord *sym = sym_of(rec);
  i3e_expr_free(sym->value);
  sym->value = value;
}

// The next "name address" entry of a block: false at the blank line that ends the block
// or at the end of the file; lines of another shape are passed over.
bool next_entry(FILE **file, std::string *name, uint32_t *address) {
  while (const char *raw = read_line(file)) {
    std::string line = chomp(raw);
    if (line.find_first_not_of(" \t") == std::string::npos) return false;
    if (split_entry(line, name, address)) return true;
  }
  return false;
}

int fail(FILE **file, StrBuf *result, const char *text) {
  msg_keep_first_error(result, text);
  file_close(file, 0);
  return -1;
}

}  // namespace

int map_read(const char *map_name, const char *base_name, DiagList *diag, StrBuf *result) {
  g_map_diag = diag;
  FILE *file = file_open_input(map_name, map_open_failed);
  if (file == nullptr)
    return fail(&file, result, diag_error(diag, E_SYMBOLS_PART_NOT_FOUND, map_name));
  if (!skip_to(&file, "Symbols:"))
    return fail(&file, result, diag_error(diag, E_SYMBOLS_PART_NOT_FOUND, map_name));
  read_line(&file);
  read_line(&file);
  std::string name;
  uint32_t address = 0;
  while (next_entry(&file, &name, &address)) {
    SymbolRecord *sym = sym_find(name.c_str());
    if (sym == nullptr) continue;
    bool visible = (sym->sflags & (SYM_GLOBAL | SYM_EXTERN)) != 0 || sym->m.kind == I3E_KIND_I ||
                   sym->m.kind == I3E_KIND_X;
    if (visible) set_value(&sym->m, number(address));
  }
  if (!skip_to(&file, "Sections:"))
    return fail(&file, result, diag_error(diag, E_SECTIONS_PART_NOT_FOUND, map_name));
  std::string module = std::string(base_name != nullptr ? base_name : "") + ":";
  if (!skip_to(&file, module))
    return fail(
        &file, result,
        diag_error(diag, E_MODULE_NOT_FOUND_MAP, base_name != nullptr ? base_name : "", map_name));
  while (next_entry(&file, &name, &address)) {
    int index = i3e_section_index(name.c_str());
    SectionRecord *s = sect_at(index);
    if (s == nullptr || (s->flags & SECT_LOCATED) != 0) continue;
    s->flags |= SECT_LOCATED;
    MUFOM *l = i3e_var_get('L', static_cast<uint32_t>(index), nullptr, nullptr);
    MUFOM *r = i3e_var_get('R', static_cast<uint32_t>(index), nullptr, nullptr);
    if (l == nullptr || r == nullptr) continue;
    set_value(l, number(address));
    i3e_push_mufom(l);
    set_value(r, i3e_pop());
  }
  file_close(&file, 0);
  return 0;
}

void asm_map_reader_reset() { g_map_diag = nullptr; }
