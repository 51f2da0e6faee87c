// Labels, scopes and their resolution (see asm_label.h).
#include "asm_label.h"

#include <cctype>
#include <string>
#include <vector>

#include "asm_access.h"
#include "asm_diagnostic.h"
#include "asm_expression.h"
#include "asm_keyword.h"
#include "asm_main.h"
#include "asm_section.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "strbuf.h"

namespace {

void report(DiagList *diag, int line, const char *text) { diag_add(diag, line, text); }

// The record of the name, or a new one filed as an X variable (*made set), from
// one look-up of the name.
SymbolRecord *find_or_new_symbol(const char *name, bool *made) {
  int created = 0;
  SymbolRecord *sym = sym_of(i3e_x_find_or_make(name, sym_init, &created));
  *made = created != 0;
  return sym;
}

// ---- Scope conflicts ----

// Reports a conflict: at this line with (was, now) and once at the scope line with (now, was).
void conflict(SymbolRecord *sym, DiagList *diag, int line, bool warning, const char *was,
              const char *now) {
  const char *name = sym->m.name != nullptr ? sym->m.name : "";
  report(diag, line,
         warning ? diag_warning(diag, W_LABEL_DEFINED_TWICE, name, was, now)
                 : diag_error(diag, E_LABEL_DEFINED_TWICE, name, was, now));
  if ((sym->sflags & SYM_SCOPE_CONF) == 0) {
    sym->sflags |= SYM_SCOPE_CONF;
    report(diag, sym->scope_line,
           warning ? diag_warning(diag, W_LABEL_DEFINED_TWICE, name, now, was)
                   : diag_error(diag, E_LABEL_DEFINED_TWICE, name, now, was));
  }
}

// The name of the EXTERN directive as the keyword tables give it.
const char *extern_name() {
  for (const KeywordEntry *row = kw_directive_table; row->name != nullptr; ++row)
    if (row->kind == KW_DIRECTIVE && str_casecmp(row->name, "EXTERN") == 0) return row->name;
  return "external";
}

bool name_accepted(const char *name) {
  const TargetDescription *t = target();
  return t != nullptr && t->hooks.symbol_name_test != nullptr && name != nullptr &&
         t->hooks.symbol_name_test(name) != 0;
}

// Every record of a letter, collected first so that the caller may refile them.
std::vector<SymbolRecord *> records_of(int letter) {
  std::vector<SymbolRecord *> out;
  sym_walk_letter(
      letter,
      [](SymbolRecord *s, void *arg) {
        static_cast<std::vector<SymbolRecord *> *>(arg)->push_back(s);
      },
      &out);
  return out;
}

// The X records that are neither defined nor predefined, collected first so that the
// caller may refile them. Resolving one record never takes a definition from another,
// so these are all the records that can need resolving; the rest are not copied.
std::vector<SymbolRecord *> records_without_definition() {
  std::vector<SymbolRecord *> out;
  sym_walk_letter(
      'X',
      [](SymbolRecord *s, void *arg) {
        if ((s->sflags & (SYM_DEFINED | SYM_PREDEFINED)) == 0)
          static_cast<std::vector<SymbolRecord *> *>(arg)->push_back(s);
      },
      &out);
  return out;
}

// Records that are defined or external, found by their names without regard to
// case: the candidates of which an undefined name of another spelling becomes an
// alias. It holds the records alone, never copies of their names (a source of a
// million labels would otherwise copy every name at the end of its source pass),
// chained by a hash of the upper-case name, each chain from the latest record back.
struct AliasIndex {
  std::vector<SymbolRecord *> records;  // in the order they were added
  std::vector<uint32_t> hashes;         // hash of each record's upper-case name
  std::vector<int32_t> earlier;         // previous record of the same chain, -1 for none
  std::vector<int32_t> latest;          // latest record of each chain, -1 for none
};

uint32_t upper_hash(const char *name) {
  uint32_t h = 2166136261u;
  for (const char *c = name; *c != '\0'; ++c) {
    h ^= static_cast<uint32_t>(std::toupper(static_cast<unsigned char>(*c)));
    h *= 16777619u;
  }
  return h;
}

void index_chain(AliasIndex &index, int32_t at) {
  auto mask = static_cast<uint32_t>(index.latest.size() - 1);
  int32_t &head = index.latest[index.hashes[static_cast<size_t>(at)] & mask];
  index.earlier[static_cast<size_t>(at)] = head;
  head = at;
}

// Makes the chains anew with at least one chain per record.
void index_rehash(AliasIndex &index) {
  size_t chains = 64;
  while (chains < index.records.size()) chains *= 2;
  index.latest.assign(chains, -1);
  index.earlier.resize(index.records.size());
  for (size_t i = 0; i < index.records.size(); ++i) index_chain(index, static_cast<int32_t>(i));
}

bool index_wants(const SymbolRecord *sym) {
  return sym->m.name != nullptr && (sym->sflags & (SYM_DEFINED | SYM_EXTERN)) != 0;
}

void index_add(AliasIndex &index, SymbolRecord *sym) {
  if (!index_wants(sym)) return;
  index.records.push_back(sym);
  index.hashes.push_back(upper_hash(sym->m.name));
  index.earlier.push_back(-1);
  if (index.records.size() > index.latest.size())
    index_rehash(index);
  else
    index_chain(index, static_cast<int32_t>(index.records.size() - 1));
}

AliasIndex alias_index() {
  AliasIndex index;
  const int letters[] = {'X', 'I', 'N', 'W'};
  // Building the index refiles nothing: the records are visited where they lie.
  for (int letter : letters)
    sym_walk_letter(
        letter,
        [](SymbolRecord *s, void *arg) {
          auto *into = static_cast<AliasIndex *>(arg);
          if (index_wants(s)) into->records.push_back(s);
        },
        &index);
  index.hashes.reserve(index.records.size());
  for (const SymbolRecord *s : index.records) index.hashes.push_back(upper_hash(s->m.name));
  index_rehash(index);
  return index;
}

// The alias index, built when the first undefined name needs it (most sources
// have none, and building it walks every name).
struct LazyAliasIndex {
  bool built = false;  // index holds the records
  AliasIndex index;    // valid once built
};

AliasIndex &alias_index_of(LazyAliasIndex &lazy) {
  if (!lazy.built) {
    lazy.index = alias_index();
    lazy.built = true;
  }
  return lazy.index;
}

// Another record of the same name (compared without regard to case) that is
// defined or external; of several, the one added to the index first.
SymbolRecord *alias_candidate(SymbolRecord *sym, const AliasIndex &index) {
  if (sym->m.name == nullptr) return nullptr;
  MUFOM *exact = i3e_name_lookup(sym->m.name);
  if (exact != nullptr && exact != &sym->m &&
      (sym_of(exact)->sflags & (SYM_DEFINED | SYM_EXTERN)) != 0)
    return sym_of(exact);
  if (index.latest.empty()) return nullptr;
  uint32_t h = upper_hash(sym->m.name);
  auto mask = static_cast<uint32_t>(index.latest.size() - 1);
  SymbolRecord *found = nullptr;
  // The chain runs from the latest record back: the last match is the first added.
  for (int32_t at = index.latest[h & mask]; at >= 0; at = index.earlier[static_cast<size_t>(at)]) {
    SymbolRecord *other = index.records[static_cast<size_t>(at)];
    if (index.hashes[static_cast<size_t>(at)] == h && other != sym &&
        (other->sflags & (SYM_DEFINED | SYM_EXTERN)) != 0 &&
        str_casecmp(other->m.name, sym->m.name) == 0)
      found = other;
  }
  return found;
}

void resolve_undefined(SymbolRecord *sym, DiagList *diag, LazyAliasIndex &lazy) {
  // Built before this record changes, as if built before the first call.
  AliasIndex &index = alias_index_of(lazy);
  const char *name = sym->m.name != nullptr ? sym->m.name : "";
  if (sym->sflags & SYM_SET) {
    report(diag, sym->ref_line, diag_error(diag, E_UNKNOWN_LABEL, name));
    sym->sflags |= SYM_EXTERN;
    index_add(index, sym);
    return;
  }
  if (sym->sflags & (SYM_GLOBAL | SYM_LOCAL)) {
    report(diag, sym->scope_line,
           diag_warning(diag, W_LABEL_NOT_DEFINED_MODULE,
                        (sym->sflags & SYM_GLOBAL) ? "global" : "local", name));
    sym->sflags &= ~(SYM_GLOBAL | SYM_LOCAL);
    if (asm_ctx != nullptr && (asm_ctx->check_flags & ASM_CHK_GENERATED))
      report(diag, sym->scope_line,
             diag_error(diag, E_GENERATED_CHECK, "label not defined in module"));
    sym->sflags |= SYM_EXTERN;
    index_add(index, sym);
    return;
  }
  if (sym->sflags & SYM_EXTERN) return;
  if (SymbolRecord *other = alias_candidate(sym, index)) {
    sym_make_alias(sym, other);
    return;
  }
  if (!name_accepted(name))
    report(diag, sym->ref_line, diag_warning(diag, W_INSERTED, extern_name(), name));
  sym->sflags |= SYM_EXTERN;
  index_add(index, sym);
}

void final_scope(SymbolRecord *sym, int global_default, DiagList *diag) {
  const char *name = sym->m.name != nullptr ? sym->m.name : "";
  uint32_t f = sym->sflags;
  bool defined = (f & SYM_DEFINED) != 0;
  bool referenced = (f & SYM_REFERENCED) != 0;
  if (f & SYM_GLOBAL) {
    if (defined) {
      i3e_make_i(&sym->m);
    } else if (!referenced) {
      report(diag, sym->scope_line, diag_warning(diag, W_LABEL_NOT_USED, name));
      sym_release(sym);
      return;
    } else {
      report(diag, sym->ref_line, diag_error(diag, E_UNKNOWN_LABEL, name));
    }
  } else if (f & SYM_LOCAL) {
    if (!referenced && !defined)
      report(diag, sym->scope_line, diag_error(diag, E_UNKNOWN_LABEL, name));
    else if (!referenced)
      report(diag, sym->def_line, diag_warning(diag, W_LABEL_NOT_USED, name));
    i3e_make_n(&sym->m);
    if ((f & SYM_VALUE) == 0) sym->m.flags |= SYM_LIB_LOCAL;
  } else if (f & SYM_EXTERN) {
    if (defined) {
      report(diag, sym->def_line, diag_warning(diag, W_EXTERN_LABEL_DEFINED_MODULE, name));
      i3e_make_i(&sym->m);
    }
  } else if (f & SYM_VALUE) {
    i3e_make_n(&sym->m);
  } else if (defined) {
    if (global_default) {
      i3e_make_i(&sym->m);
    } else {
      i3e_make_n(&sym->m);
      sym->m.flags |= SYM_LIB_LOCAL;
    }
  }
  if (sym->sflags & SYM_VALUE) sym->m.flags |= SYM_LIB_MEM_UNKNOWN;
}

// Base name of the module in parentheses before the '*' part of a stub name.
std::string with_module(const char *name) {
  std::string n = name != nullptr ? name : "";
  std::string base =
      asm_ctx != nullptr && asm_ctx->base_name != nullptr ? strbuf_cstr(asm_ctx->base_name) : "";
  size_t star = n.find('*');
  if (star == std::string::npos) return n + "(" + base + ")";
  return n.substr(0, star) + "(" + base + ")" + n.substr(star);
}

}  // namespace

// ---- Look-up ----

SymbolRecord *sym_find(const char *name) {
  if (name == nullptr) return nullptr;
  MUFOM *m = i3e_name_lookup(name);
  return m != nullptr ? sym_of(m) : nullptr;
}

SymbolRecord *sym_find_text(StrBuf *name) {
  return name != nullptr ? sym_find(strbuf_cstr(name)) : nullptr;
}

SymbolRecord *sym_find_known_cstr(const char *name) {
  SymbolRecord *s = sym_find(name);
  return s != nullptr && (s->sflags & (SYM_DEFINED | SYM_EXTERN)) != 0 ? s : nullptr;
}

SymbolRecord *sym_find_known(StrBuf *name) {
  return name != nullptr ? sym_find_known_cstr(strbuf_cstr(name)) : nullptr;
}

// ---- Definitions and references ----

SymbolRecord *sym_define_label(const char *name, int section, int local, DiagList *diag, int line) {
  bool made = false;
  SymbolRecord *sym = find_or_new_symbol(name, &made);
  if (made) {
    if (local) sym->sflags |= SYM_LOCAL;
  } else if (sym->sflags & SYM_DEFINED) {
    report(diag, line, diag_error(diag, E_LABEL_DEFINITION, "second", name));
    if ((sym->sflags & SYM_SECOND_DEF) == 0) {
      sym->sflags |= SYM_SECOND_DEF;
      report(diag, sym->def_line, diag_error(diag, E_LABEL_DEFINITION, "first", name));
    }
    return nullptr;
  } else {
    if (local) sym->sflags |= SYM_LOCAL;
    if (sym->sflags & SYM_EXTERN) {
      const TargetDescription *t = target();
      ExternLabelDefinition mode =
          t != nullptr ? t->symbols.extern_label_definition : EXTERN_LABEL_SILENT;
      if (mode == EXTERN_LABEL_WARNING)
        report(diag, line, diag_warning(diag, W_REDEFINITION_EXTERNAL_LABEL, name));
      else if (mode == EXTERN_LABEL_ERROR)
        report(diag, line, diag_error(diag, E_REDEFINITION_EXTERNAL_LABEL, name));
      sym->sflags &= ~SYM_EXTERN;
    }
  }
  sym->sflags |= SYM_DEFINED;
  sym->def_line = line;
  sym->section = static_cast<uint16_t>(section);
  if (SectionRecord *s = sect_at(section)) {
    if (s->flags & SECT_BOUND)
      sym->sflags |= SYM_BOUND;
    else
      sym->sflags &= ~SYM_BOUND;
    sym->section_id = s->id;
  }
  return sym;
}

SymbolRecord *sym_reference(const char *name, int section, int default_scope, int line) {
  (void)section;
  bool made = false;
  SymbolRecord *sym = find_or_new_symbol(name, &made);
  if (made) {
    sym->ref_line = line;
    if (default_scope) sym->sflags |= SYM_BOUND;
    sym->section_id = -1;
  } else if (sym->ref_line == 0) {
    sym->ref_line = line;
  }
  sym->sflags |= SYM_REFERENCED;
  return sym;
}

SymbolRecord *sym_declare_local(const char *name, DiagList *diag, int line) {
  bool made = false;
  SymbolRecord *sym = find_or_new_symbol(name, &made);
  if (made) {
    sym->sflags |= SYM_LOCAL | SYM_BOUND;
    sym->scope_line = line;
    sym->m.flags |= SYM_LIB_LOCAL;
    sym->section_id = -1;
    return sym;
  }
  if (sym->sflags & SYM_GLOBAL) {
    conflict(sym, diag, line, false, "global", "local");
    return nullptr;
  }
  if (sym->sflags & SYM_EXTERN) {
    conflict(sym, diag, line, false, "extern", "local");
    return nullptr;
  }
  if ((sym->sflags & SYM_LOCAL) == 0) {
    sym->sflags |= SYM_LOCAL;
    sym->m.flags |= SYM_LIB_LOCAL;
    sym->scope_line = line;
  }
  return sym;
}

SymbolRecord *sym_declare_global(const char *name, DiagList *diag, int line) {
  bool made = false;
  SymbolRecord *sym = find_or_new_symbol(name, &made);
  if (made) {
    sym->sflags |= SYM_GLOBAL | SYM_BOUND;
    sym->scope_line = line;
    sym->section_id = -1;
    return sym;
  }
  if (sym->sflags & SYM_LOCAL) {
    conflict(sym, diag, line, false, "local", "global");
    return nullptr;
  }
  if (sym->sflags & SYM_EXTERN) {
    conflict(sym, diag, line, true, "extern", "global");
    return nullptr;
  }
  if ((sym->sflags & SYM_GLOBAL) == 0) {
    sym->sflags |= SYM_GLOBAL;
    sym->scope_line = line;
  }
  return sym;
}

SymbolRecord *sym_declare_extern(const char *name, DiagList *diag, int line) {
  bool made = false;
  SymbolRecord *sym = find_or_new_symbol(name, &made);
  if (made) {
    sym->sflags |= SYM_EXTERN;
    sym->scope_line = line;
    return sym;
  }
  if (sym->sflags & SYM_LOCAL) {
    conflict(sym, diag, line, false, "local", "extern");
    return nullptr;
  }
  if (sym->sflags & SYM_GLOBAL) {
    conflict(sym, diag, line, true, "global", "extern");
    return nullptr;
  }
  if ((sym->sflags & SYM_DEFINED) == 0 && (sym->sflags & SYM_EXTERN) == 0) {
    sym->sflags |= SYM_EXTERN;
    sym->scope_line = line;
  }
  return sym;
}

void sym_make_alias(SymbolRecord *sym, SymbolRecord *other) {
  i3e_push_mufom(&other->m);
  EXPR_N *value = i3e_pop();
  i3e_expr_free(sym->value);
  sym->value = value;
  sym_make_w_variable(sym);
  if (sym->m.name != nullptr && i3e_name_lookup(sym->m.name) == &sym->m)
    i3e_name_unlink(sym->m.name);
  sym->sflags |= SYM_PREDEFINED | SYM_DEFINED;
  sym->section = other->section;
  if ((sym->sflags | other->sflags) & SYM_REFERENCED) {
    sym->sflags |= SYM_REFERENCED;
    other->sflags |= SYM_REFERENCED;
  }
}

// ---- End of the source ----

void scope_end_of_source(int global_default, int default_scope, DiagList *diag) {
  std::vector<SymbolRecord *> stubs;
  if (default_scope) {
    // Stubs whose target lies in their own section are the target itself.
    for (SymbolRecord *sym : records_of('X')) {
      SymbolRecord *t = sym_stub_of(sym);
      if (t == nullptr) continue;
      if (t->section == sym_stub_section(sym) && t->section != 0) {
        sym_make_alias(sym, t);
        sym_set_stub(sym, nullptr, sym_stub_section(sym));
      } else {
        stubs.push_back(sym);
      }
    }
  }
  LazyAliasIndex index;
  for (SymbolRecord *sym : records_without_definition()) {
    uint32_t f = sym->sflags;
    if ((f & SYM_REFERENCED) && !(f & SYM_DEFINED) && !(f & SYM_PREDEFINED))
      resolve_undefined(sym, diag, index);
  }
  for (SymbolRecord *sym : records_of('X')) final_scope(sym, global_default, diag);
  for (SymbolRecord *stub : stubs) {
    SymbolRecord *t = sym_stub_of(stub);
    if (stub->m.name != nullptr) sym_rename(stub, with_module(stub->m.name).c_str());
    if (t != nullptr && t->m.name != nullptr && (t->sflags & SYM_DEFINED)) {
      sym_rename(t, with_module(t->m.name).c_str());
      t->sflags |= SYM_GLOBAL;
      i3e_make_i(&t->m);
    }
  }
}

void resolve_scopes(int global_default, DiagList *diag) {
  (void)global_default;
  (void)diag;
  const TargetDescription *t = target();
  if (t == nullptr || t->hooks.symbol_name_test == nullptr) return;
  for (SymbolRecord *sym : records_of('X')) {
    uint32_t f = sym->sflags;
    if (f & (SYM_GLOBAL | SYM_LOCAL | SYM_EXTERN | SYM_VALUE | SYM_DEFINED)) continue;
    if (sym->m.name != nullptr && t->hooks.symbol_name_test(sym->m.name) != 0) sym_release(sym);
  }
}
