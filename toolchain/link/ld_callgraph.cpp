// Call graphs and stack usage.
#include "ld_callgraph.h"

#include <cstring>
#include <string>

#include "i3e_call_graph.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_section.h"
#include "ld_map.h"
#include "ld_store.h"
#include "ld_var.h"
#include "mmi.h"
#include "ptrvec.h"

namespace {

// Packs the letter into a kind: 'N' & 31 is 14, so an N variable has kind 0xCE and an O variable
// 0xCF. A null node gives false, so callers need not test first.
bool is_letter(const EXPR_N *node, int letter) {
  return node && node->kind == static_cast<uint16_t>(0xC0 + (letter & 31));
}

// Module-level resolution: the N variable at the bottom of a module O record's chain.
EXPR_N *module_bottom(EXPR_N *node, int depth = 0) {
  // Takes the first operand of operators and looks O variables up in the module. The step limit
  // ends the search if O records refer to each other in a circle.
  while (node && depth++ < 10000) {
    if (is_letter(node, 'N')) return node;
    if (is_letter(node, 'O')) {
      MUFOM *o = ld_mod_var_find('O', node->var.index);
      if (!o) return nullptr;
      node = ld_var(o)->value;
      continue;
    }
    if (!i3e_kind_is_operator(node->kind)) return nullptr;
    node = node->op.first;
  }
  return nullptr;
}

// Returns a pointer into the record's own name, past one leading '@', or nullptr when the record
// or its name is missing.
const char *function_name(const EXPR_N *n_var) {
  MUFOM *record = ld_mod_var_find('N', n_var->var.index);
  if (!record || !record->name) return nullptr;
  return record->name[0] == '@' ? record->name + 1 : record->name;
}

// Resolves the calls of a module's call expression into the link's graph; the
// slot ends up holding the caller's N variable. Returns that slot or nullptr.
EXPR_N **collect(EXPR_N **slot, int depth) {
  // The earliest call sits innermost, so recursion handles it first. For call(call(N main, f), g)
  // the inner node adds main to f and shrinks to N main, then the outer node adds main to g and
  // shrinks the same way.
  EXPR_N *node = *slot;
  if (!node || depth > 10000) return nullptr;
  if (node->kind == I3E_CG_CALL) {
    EXPR_N **caller = collect(&node->op.first, depth + 1);
    // The callee is resolved the same way: a chain written out in place gives
    // its own calls and leaves the callee's N variable.
    EXPR_N **callee_slot = i3e_cg_callee_slot(node);
    EXPR_N **resolved = callee_slot ? collect(callee_slot, depth + 1) : nullptr;
    EXPR_N *callee = resolved ? *resolved : nullptr;
    if (caller && *caller && is_letter(*caller, 'N') && is_letter(callee, 'N')) {
      const char *from = function_name(*caller), *to = function_name(callee);
      if (from && to) {
        EXPR_N *attrs = nullptr;
        if (node->op.second && node->op.second->kind == EXPR_NOP) {
          // The attribute list is detached before it is handed over, so that freeing the call node
          // below cannot reach it.
          attrs = node->op.second->op.second;
          node->op.second->op.second = nullptr;
        }
        i3e_cg_add_call(from, to, attrs);
      }
    }
    // The call node goes; its slot holds the caller's N variable.
    EXPR_N *kept = caller ? *caller : nullptr;
    // The caller's N variable still hangs under the call node here. Clearing that link keeps it
    // out of the free, since the slot now holds it.
    if (caller) *caller = nullptr;
    *slot = kept;
    i3e_expr_free(node);
    return kept ? slot : nullptr;
  }
  if (is_letter(node, 'N')) return slot;
  if (is_letter(node, 'O')) {
    // The bottom found belongs to another record's value, so a copy goes into this slot. This
    // works whether or not that other record has already been collected, as a collected value is
    // itself the N variable.
    EXPR_N *bottom = module_bottom(node);
    if (!bottom) return nullptr;
    *slot = i3e_expr_copy(bottom);
    i3e_expr_free(node);
    return slot;
  }
  return nullptr;
}

void collect_record(MUFOM *record, uint32_t) {
  LinkVar *var = ld_var(record);
  if (var->value) collect(&var->value, 0);
}

// ---- Printing ----

struct CallLine {
  uint32_t depth;
  UsageVector call;
  UsageVector below;
  MUFOM *record;
  uint32_t flags;  // 1 last sibling, 2 recursive, 4 not overlaid
};

constexpr uint32_t kLast = 1, kRecursive = 2, kNotOverlaid = 4;

// The text pieces of one layout. A null connector drops the joining lines and a null open drops
// the usage numbers, which is how the compact style leaves both out.
struct CallGraphStyle {
  const char *indent_last, *indent_other, *connector, *branch, *open, *close, *lead;
};
constexpr CallGraphStyle kFull = {"     ", "  |  ", "  |  ", "  +-", "( ", ")", "-"};
constexpr CallGraphStyle kCompact = {"  ", "  ", nullptr, " ", nullptr, nullptr, " "};

struct Printer {
  FILE *out;
  const CallGraphStyle *style;
  std::vector<CallLine> lines;
  bool recursion = false;
};

// Compares from the last '@' of an overlay section's name, that sign included: a section named
// "X@foo" matches the record "@foo" but not "foo".
bool is_overlay_function(const MUFOM *n) {
  if (!n || !n->name) return false;
  for (int g = 1; g < i3e_section_count(); ++g) {
    SECTION_REC *s = i3e_section_at(g);
    if (!s || !s->name || !(s->attr2 & I3E_SA2_O)) continue;
    const char *at = std::strrchr(s->name, '@');
    if (at && std::strcmp(at, n->name) == 0) return true;
  }
  return false;
}

void add_line(Printer &p, uint32_t depth, const UsageVector &call, const UsageVector &below,
              MUFOM *record, uint32_t flags, bool shared_request) {
  if (record && ((record->flags & LD_CG_SHARED) || shared_request) && is_overlay_function(record))
    flags |= kNotOverlaid;
  p.lines.push_back({depth, call, below, record, flags});
}

// Lines are pushed callees first and the caller after them, so the root ends up last and printing
// runs from the back. Usage flows upwards through below: if f is called with 10 and calls g with 4
// and h with 6, f's line shows 6 below and its caller receives 16.
void walk(Printer &p, EXPR_N *node, uint32_t depth, UsageVector &call, UsageVector &below,
          bool last, bool shared_request, bool outermost = true) {
  if (!node) return;
  if (node->kind == I3E_CG_CALL) {
    UsageVector usage;
    PtrVec *pairs = ptrvec_new(8);
    i3e_cg_attr_collect(pairs, node);
    for (int i = 0; i < ptrvec_count(pairs); ++i) {
      // The position in the list is the index of the usage value. A null cell leaves its place at
      // -1, meaning no value, and each cell is freed here once read.
      if (auto *cell = static_cast<uint32_t *>(ptrvec_get(pairs, i))) {
        if (usage.size() <= static_cast<size_t>(i)) usage.resize(static_cast<size_t>(i) + 1, -1);
        usage[static_cast<size_t>(i)] = *cell;
        mmi_free(cell, sizeof(uint32_t));
      }
    }
    ptrvec_free(pairs);
    UsageVector inner;
    // The outermost call node is the last call of the function, so its callee gets the
    // last-sibling mark; calls further in do not.
    walk(p, i3e_cg_callee(node), depth + 1, usage, inner, outermost, false, true);
    ld_usage_max(below, inner);
    walk(p, node->op.first, depth, call, below, last, shared_request, false);
    return;
  }
  if (is_letter(node, 'N')) {
    add_line(p, depth, call, below, ld_node_record(node), last ? kLast : 0, shared_request);
    // The line is stored before call is added, so it shows the two figures apart while the caller
    // gets their sum.
    ld_usage_add(below, call);
    return;
  }
  if (is_letter(node, 'O')) {
    MUFOM *o = ld_node_record(node);
    if (!o) return;
    UsageVector inner;
    // The flag marks records on the current path, so meeting it again means recursion. The walk
    // stops here with inner empty, and the repeated call adds nothing to the totals.
    if (o->flags & LD_CG_WALKING) {
      p.recursion = true;
      EXPR_N *bottom = ld_chain_bottom(ld_var(o)->value);
      add_line(p, depth, call, inner, bottom ? ld_node_record(bottom) : nullptr,
               (last ? kLast : 0) | kRecursive, false);
    } else {
      o->flags |= LD_CG_WALKING;
      walk(p, ld_var(o)->value, depth, call, inner, last, (o->flags & LD_CG_SHARED) != 0);
      // Cleared on the way out, so a function called from two places is expanded under both and
      // not taken for recursion.
      o->flags &= static_cast<uint16_t>(~LD_CG_WALKING);
    }
    ld_usage_max(below, inner);
  }
}

// Missing values print as 0 and each number is followed by a blank: {12, -1} gives "12 0 ".
std::string numbers(const UsageVector &v) {
  std::string text;
  char cell[24];
  for (int64_t n : v) {
    std::snprintf(cell, sizeof cell, "%lu ", static_cast<unsigned long>(n < 0 ? 0 : n));
    text += cell;
  }
  return text;
}

bool is_end_node(const CallLine &line) {
  return line.record && line.record->name &&
         std::strncmp(line.record->name, I3E_CG_END_PREFIX, std::strlen(I3E_CG_END_PREFIX)) == 0;
}

// The root has no prefix, branch or call usage. End nodes get blanks in place of a name, and a
// line without a record or name shows "?".
void print_line(Printer &p, const CallLine &line, const std::string &prefix) {
  const CallGraphStyle &s = *p.style;
  std::string text;
  if (line.depth != 0) {
    if (s.connector) std::fprintf(p.out, "%s%s\n", prefix.c_str(), s.connector);
    text += prefix;
    text += s.branch;
    if (s.open && !line.call.empty()) text += std::string(s.open) + numbers(line.call) + s.close;
  }
  if (is_end_node(line)) {
    text += "   ";
  } else {
    if (line.depth != 0) text += s.lead;
    const char *name = line.record && line.record->name ? line.record->name : nullptr;
    if (name && name[0] == '@') ++name;
    text += " ";
    text += name ? name : "?";
    text += " ";
  }
  if (s.open && !line.below.empty()) text += std::string(s.open) + numbers(line.below) + s.close;
  if (line.flags & kRecursive) text += "!! RECURSIVE !!";
  if (line.flags & kNotOverlaid)
    text += "!! NOT OVERLAYED !! (referenced by different call graphs)";
  std::fprintf(p.out, "%s\n", text.c_str());
}

// Prints the lines below, from position pos towards the front; returns the new position.
long print_children(Printer &p, long pos, std::string &prefix) {
  const CallGraphStyle &s = *p.style;
  bool compact = p.style == &kCompact;
  // Callees lie just in front of their caller, so this loop handles siblings of one depth and
  // recurses when the next line is deeper. A shallower line ends it and goes back to the calling
  // level.
  uint32_t depth = p.lines[static_cast<size_t>(pos)].depth;
  const CallLine *end_line = nullptr;
  while (pos >= 0 && p.lines[static_cast<size_t>(pos)].depth == depth) {
    const CallLine &line = p.lines[static_cast<size_t>(pos)];
    bool printed_last = false;
    if (is_end_node(line)) {
      // Held back until the siblings are printed, so that it closes the group. The pointer stays
      // valid because the lines do not change during printing.
      if (!compact) end_line = &line;
    } else {
      print_line(p, line, prefix);
      printed_last = (line.flags & kLast) != 0;
    }
    --pos;
    if (pos >= 0 && p.lines[static_cast<size_t>(pos)].depth > depth) {
      size_t keep = prefix.size();
      // The blank indent needs both the last sibling and no waiting end line; otherwise the bar
      // must run on to a line still to come.
      prefix += (printed_last && !end_line) ? s.indent_last : s.indent_other;
      pos = print_children(p, pos, prefix);
      prefix.resize(keep);
    }
  }
  if (end_line) print_line(p, *end_line, prefix);
  return pos;
}

void print_graph(Printer &p, int number) {
  std::fprintf(p.out, "\nCall graph %d:\n\n", number);
  std::string prefix;
  long last = static_cast<long>(p.lines.size()) - 1;
  // The walk pushes the root last. The caller makes sure that there is at least one line.
  const CallLine root = p.lines[static_cast<size_t>(last)];
  print_line(p, root, prefix);
  if (last > 0) print_children(p, last - 1, prefix);
  std::fprintf(p.out, "\n");
  if (p.style == &kFull && !root.below.empty()) {
    std::fprintf(p.out, "Maximum stack usage: %s%s\n", numbers(root.below).c_str(),
                 p.recursion ? "(excluding found recursion)" : "");
    p.recursion = false;
  }
}

}  // namespace

// Adds place by place, with -1 as no value: {5, -1} plus {3, 2} gives {8, 2}.
void ld_usage_add(UsageVector &to, const UsageVector &from) {
  if (to.size() < from.size()) to.resize(from.size(), -1);
  for (size_t i = 0; i < from.size(); ++i) {
    if (from[i] < 0) continue;
    to[i] = to[i] < 0 ? from[i] : to[i] + from[i];
  }
}

// Keeps the larger value in each place separately, so the results may come from different callees:
// {5, -1} and {3, 2} give {5, 2}.
void ld_usage_max(UsageVector &to, const UsageVector &from) {
  if (to.size() < from.size()) to.resize(from.size(), -1);
  for (size_t i = 0; i < from.size(); ++i)
    if (from[i] >= 0 && (to[i] < 0 || from[i] > to[i])) to[i] = from[i];
}

// Uses the record pointer stored in the node when there is one, and otherwise looks it up by kind
// and index. Nodes that are not variables give nullptr.
MUFOM *ld_node_record(const EXPR_N *node) {
  if (!node || !i3e_kind_is_variable(node->kind)) return nullptr;
  if (node->var.rec) return node->var.rec;
  return i3e_var_find(node->kind, node->var.index);
}

// Follows the caller side of call nodes alone. Unlike module_bottom it does not look through O
// variables, so a chain ending in one gives nullptr.
EXPR_N *ld_chain_bottom(EXPR_N *node) {
  for (int depth = 0; node && depth < 100000; ++depth) {
    if (is_letter(node, 'N')) return node;
    if (node->kind != I3E_CG_CALL) return nullptr;
    node = node->op.first;
  }
  return nullptr;
}

void ld_collect_callgraphs() { ld_mod_vars_walk('O', collect_record); }

void ld_print_callgraphs(FILE *stream, bool compact) {
  Printer p{stream, compact ? &kCompact : &kFull, {}, false};
  int graphs = 0;
  bool titled = false;
  MUFOM_STORE *store = i3e_store();
  for (uint32_t page = 0; page < I3E_STORE_PAGES; ++page) {
    MUFOM **slots = store->page['O' & 31][page];
    if (!slots) continue;
    for (uint32_t i = 0; i < I3E_STORE_SLOTS; ++i) {
      MUFOM *o = slots[i];
      if (!o) continue;
      if (!titled) {
        ld_map_line("\n\nCall graph(s)", stream);
        std::fprintf(stream, "=============\n");
        titled = true;
      }
      // Records marked as called do not start a graph of their own. They still count for the
      // title, which is printed at the first O record found.
      if (o->flags & LD_CG_CALLED) continue;
      // The walk starts at the root's value and not at an O node, so the mark is set here by hand;
      // without it a call back to the root would be expanded once more before being noticed.
      o->flags |= LD_CG_WALKING;
      UsageVector call, below;
      p.lines.clear();
      walk(p, ld_var(o)->value, 0, call, below, true, false);
      o->flags &= static_cast<uint16_t>(~LD_CG_WALKING);
      ++graphs;
      if (!p.lines.empty()) print_graph(p, graphs);
      p.lines.clear();
    }
  }
  if (graphs == 0) std::fprintf(stream, "No call graph found\n");
}
