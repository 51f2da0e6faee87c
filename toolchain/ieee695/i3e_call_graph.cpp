// Call graph: nodes and edges in hash tables keyed by function name, attribute
// merging, emission into N and O variables, and the call-node accessors.
#include "i3e_call_graph.h"

#include <cstring>
#include <string>
#include <vector>

#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "mmi.h"

namespace {

constexpr uint32_t kGraphBuckets = 511;
constexpr uint32_t kEdgeBuckets = 17;

CG_GRAPH *g_default = nullptr;
uint32_t g_next_o = 0;             // next O index to try
CallGraphInitCallback g_init = nullptr;      // init function of the current emission
CallGraphAssignCallback g_assign = nullptr;  // assignment function of the current emission
EXPR_N *g_expr = nullptr;          // call expression under construction

// A StrBuf view of a C string, for lookups by name (never grown or freed).
StrBuf name_key(const char *name) {
  char *p = const_cast<char *>(name);
  size_t len = std::strlen(name);
  return StrBuf{p, p + len, static_cast<uint32_t>(len + 1)};
}

bool same_text(const StrBuf *a, const StrBuf *b) {
  size_t la = static_cast<size_t>(a->cursor - a->start),
         lb = static_cast<size_t>(b->cursor - b->start);
  return la == lb && std::memcmp(a->start, b->start, la) == 0;
}

const void *node_key(const void *item) {
  return i3e_cg_node_key(static_cast<const CG_NODE *>(item));
}
int node_compare(const void *key, const void *item) {
  return same_text(static_cast<const StrBuf *>(key), static_cast<const CG_NODE *>(item)->name) ? 1
                                                                                               : 0;
}
const void *edge_key(const void *item) { return static_cast<const CG_EDGE *>(item)->callee->name; }
int edge_compare(const void *key, const void *item) {
  return same_text(static_cast<const StrBuf *>(key),
                   static_cast<const CG_EDGE *>(item)->callee->name)
             ? 1
             : 0;
}

CG_NODE *find_node(CG_GRAPH *graph, const char *name) {
  StrBuf key = name_key(name);
  return static_cast<CG_NODE *>(htab_find(graph, &key));
}

void free_node(CG_NODE *node) {
  strbuf_free(node->name);
  htab_free(node->edges);
  i3e_expr_free(node->expr);
  mmi_free(node, sizeof(CG_NODE));
}

// The node of a name, made and entered when absent; nullptr when memory runs out.
CG_NODE *get_node(CG_GRAPH *graph, const char *name) {
  if (CG_NODE *n = find_node(graph, name)) return n;
  auto *node = static_cast<CG_NODE *>(mmi_calloc(sizeof(CG_NODE)));
  if (!node) return nullptr;
  node->name = strbuf_from_cstr(name);
  node->edges = htab_new(kEdgeBuckets, htab_hash_nocase, edge_compare, edge_key);
  if (!node->name || !node->edges || htab_insert(graph, node) != 0) {
    free_node(node);
    return nullptr;
  }
  return node;
}

// One (key, value) pair of an attribute list and the place of the rest.
struct AttributePair {
  EXPR_N *key;
  EXPR_N **value_slot;
  EXPR_N *rest;
};

// Reads the pair at the head of an attribute list; false when it is no pair.
bool read_pair(EXPR_N *list, AttributePair *p) {
  if (!list || list->kind != EXPR_NOP || !list->op.first || !list->op.second) return false;
  p->key = list->op.first;
  EXPR_N *tail = list->op.second;
  if (tail->kind == EXPR_NOP) {
    p->value_slot = &tail->op.first;
    p->rest = tail->op.second;
  } else {
    p->value_slot = &list->op.second;
    p->rest = nullptr;
  }
  return *p->value_slot != nullptr;
}

bool same_key(const EXPR_N *a, const EXPR_N *b) {
  return i3e_kind_is_value(a->kind) && i3e_kind_is_value(b->kind) && i3e_num_eq(nullptr, a, b);
}

// Merges an attribute list (taken over) into an edge's list: a key already
// there keeps the larger value, a new key is put in front.
void merge_attrs(CG_EDGE *edge, EXPR_N *attrs) {
  // Take the new list apart into its pairs; its pair nodes are released.
  std::vector<std::pair<EXPR_N *, EXPR_N *>> pairs;
  AttributePair p;
  EXPR_N *list = attrs;
  while (read_pair(list, &p)) {
    pairs.emplace_back(p.key, *p.value_slot);
    EXPR_N *tail = list->op.second;
    if (tail->kind == EXPR_NOP) i3e_node_free(tail);
    i3e_node_free(list);
    list = p.rest;
  }
  i3e_expr_free(list);  // whatever was no pair
  for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
    EXPR_N *key = it->first, *value = it->second;
    AttributePair old;
    bool found = false;
    for (EXPR_N *l = edge->attrs; read_pair(l, &old); l = old.rest) {
      if (!same_key(old.key, key)) continue;
      found = true;
      EXPR_N *&stored = *old.value_slot;
      if (i3e_kind_is_value(value->kind) && i3e_kind_is_value(stored->kind) &&
          i3e_num_gt(nullptr, value, stored)) {
        i3e_expr_free(stored);
        stored = value;
      } else {
        i3e_expr_free(value);
      }
      i3e_expr_free(key);
      break;
    }
    if (!found)
      edge->attrs = edge->attrs ? i3e_nop_pair(key, i3e_nop_pair(value, edge->attrs))
                                : i3e_nop_pair(key, value);
  }
}

EXPR_N *variable_of(MUFOM *rec) {
  i3e_push_mufom(rec);
  return i3e_pop();
}

// The first free O record from the counter on; nullptr when the store is full.
MUFOM *take_o_record() {
  while (g_next_o < I3E_STORE_LIMIT && i3e_var_find('O', g_next_o)) ++g_next_o;
  if (g_next_o >= I3E_STORE_LIMIT) return nullptr;
  int created = 0;
  return i3e_var_get('O', g_next_o++, g_init, &created);
}

void emit_node(CG_NODE *node);

// Appends one call to the expression under construction (a walk function).
int build_edge(void *item) {
  auto *edge = static_cast<CG_EDGE *>(item);
  EXPR_N *so_far = g_expr;
  emit_node(edge->callee);
  g_expr = so_far;
  EXPR_N *callee = i3e_expr_copy(edge->callee->expr);
  EXPR_N *call = i3e_node_alloc();
  call->kind = I3E_CG_CALL;
  call->op.first = so_far;
  call->op.second = edge->attrs ? i3e_nop_pair(callee, i3e_expr_copy(edge->attrs)) : callee;
  g_expr = call;
  return 1;
}

// The call expression of a node: its N variable followed by a call per edge.
EXPR_N *build(CG_NODE *node) {
  EXPR_N *saved = g_expr;
  g_expr = variable_of(node->n_rec);
  htab_walk(node->edges, build_edge);
  EXPR_N *result = g_expr;
  g_expr = saved;
  return result;
}

void assign(EXPR_N *value, MUFOM *rec) {
  if (g_assign) {
    g_assign(value, rec);
  } else {
    i3e_assign(value, rec);
  }
}

void emit_node(CG_NODE *node) {
  if (node->expr) return;
  if (!node->n_rec) {
    std::string name = "@";
    name.append(node->name->start, static_cast<size_t>(node->name->cursor - node->name->start));
    node->n_rec = i3e_n_by_name(name.c_str(), g_init);
  }
  if ((node->callers == 1 || htab_count(node->edges) == 0) && !node->busy) {
    // Called from one place, or a leaf: written inline where it is called.
    node->busy = 1;
    EXPR_N *e = build(node);
    node->busy = 0;
    if (node->o_rec) {
      assign(e, node->o_rec);  // a cycle gave it an O variable meanwhile
    } else {
      i3e_expr_free(node->expr);
      node->expr = e;
    }
    return;
  }
  MUFOM *o = take_o_record();
  if (!o) {
    // No O variable to be had: the node stands for itself.
    node->expr = variable_of(node->n_rec);
    return;
  }
  node->o_rec = o;
  node->expr = variable_of(o);
  if (!node->busy) assign(build(node), o);
}

int emit_walk(void *item) {
  emit_node(static_cast<CG_NODE *>(item));
  return 1;
}

int free_edge(void *item) {
  auto *edge = static_cast<CG_EDGE *>(item);
  i3e_expr_free(edge->attrs);
  mmi_free(edge, sizeof(CG_EDGE));
  return 1;
}

int free_walk(void *item) {
  auto *node = static_cast<CG_NODE *>(item);
  htab_walk(node->edges, free_edge);
  free_node(node);
  return 1;
}

}  // namespace

CG_GRAPH *i3e_cg_new() { return htab_new(kGraphBuckets, htab_hash_nocase, node_compare, node_key); }

void i3e_cg_free(CG_GRAPH *graph) {
  if (!graph) {
    graph = g_default;
    g_default = nullptr;
  } else if (graph == g_default) {
    g_default = nullptr;
  }
  if (!graph) return;
  htab_walk(graph, free_walk);
  htab_free(graph);
}

CG_GRAPH *i3e_cg_default(CG_GRAPH *graph) {
  if (graph) return graph;
  if (!g_default) g_default = i3e_cg_new();
  return g_default;
}

void i3e_cg_add_call(const char *caller, const char *callee, EXPR_N *attrs) {
  if (!caller || !callee) {
    i3e_expr_free(attrs);
    return;
  }
  i3e_cg_add_edge(nullptr, caller, callee, attrs);
}

void i3e_cg_add_call_attr(const char *caller, const char *callee, int32_t key, int32_t value) {
  EXPR_N *attrs = nullptr;
  if (key != -1 && caller && callee) {
    EXPR_N *k = i3e_node_alloc();
    EXPR_N *v = i3e_node_alloc();
    i3e_num_from_i32(key, k);
    i3e_num_from_i32(value, v);
    attrs = i3e_nop_pair(k, v);
  }
  i3e_cg_add_call(caller, callee, attrs);
}

int i3e_cg_add_edge(CG_GRAPH *graph, const char *caller, const char *callee, EXPR_N *attrs) {
  graph = i3e_cg_default(graph);
  if (!graph || !caller || !callee) {
    i3e_expr_free(attrs);
    return -1;
  }
  std::string end_name;
  if (!*callee) {
    end_name = std::string(I3E_CG_END_PREFIX) + caller;
    callee = end_name.c_str();
  }
  CG_NODE *from = get_node(graph, caller);
  if (!from) {
    i3e_expr_free(attrs);
    return -1;
  }
  StrBuf key = name_key(callee);
  if (auto *edge = static_cast<CG_EDGE *>(htab_find(from->edges, &key))) {
    if (attrs) merge_attrs(edge, attrs);
    return 0;
  }
  CG_NODE *to = get_node(graph, callee);
  auto *edge = to ? static_cast<CG_EDGE *>(mmi_calloc(sizeof(CG_EDGE))) : nullptr;
  if (!edge) {
    i3e_expr_free(attrs);
    return -1;
  }
  edge->callee = to;
  edge->attrs = attrs;
  if (htab_insert(from->edges, edge) != 0) {
    free_edge(edge);
    return -1;
  }
  ++to->callers;
  return 0;
}

void i3e_cg_emit(CG_GRAPH *graph, CallGraphInitCallback init, CallGraphAssignCallback assign_fn) {
  graph = i3e_cg_default(graph);
  g_init = init;
  g_assign = assign_fn;
  if (graph) htab_walk(graph, emit_walk);
}

int i3e_cg_caller_count(CG_GRAPH *graph, const char *name) {
  CG_NODE *node = i3e_cg_find(graph, name);
  return node ? static_cast<int>(node->callers) : -1;
}

CG_NODE *i3e_cg_find(CG_GRAPH *graph, const char *name) {
  if (!graph) graph = g_default;
  if (!graph || !name) return nullptr;
  return find_node(graph, name);
}

const StrBuf *i3e_cg_node_key(const CG_NODE *node) { return node ? node->name : nullptr; }

EXPR_N *i3e_cg_prev(EXPR_N *call) {
  return call && call->kind == I3E_CG_CALL ? call->op.first : nullptr;
}

EXPR_N **i3e_cg_prev_slot(EXPR_N *call) {
  return call && call->kind == I3E_CG_CALL ? &call->op.first : nullptr;
}

EXPR_N **i3e_cg_callee_slot(EXPR_N *call) {
  if (!call || call->kind != I3E_CG_CALL || !call->op.second) return nullptr;
  EXPR_N *second = call->op.second;
  return second->kind == EXPR_NOP ? &second->op.first : &call->op.second;
}

EXPR_N *i3e_cg_callee(EXPR_N *call) {
  EXPR_N **slot = i3e_cg_callee_slot(call);
  return slot ? *slot : nullptr;
}

EXPR_N *i3e_cg_attr(EXPR_N *call) {
  if (!call || call->kind != I3E_CG_CALL || !call->op.second) return nullptr;
  EXPR_N *second = call->op.second;
  return second->kind == EXPR_NOP ? second->op.second : nullptr;
}

int i3e_cg_attr_collect(PtrVec *vec, EXPR_N *call) {
  EXPR_N *list = i3e_cg_attr(call);
  if (!vec || !list) return 0;
  int result = 1;
  AttributePair p;
  for (; read_pair(list, &p); list = p.rest) {
    const EXPR_N *key = p.key, *value = *p.value_slot;
    // Keys come from object files: only a small table of them is accepted.
    if (!i3e_kind_is_value(key->kind) || !i3e_kind_is_value(value->kind) || i3e_num_len(key) > 4 ||
        i3e_num_to_u32(key) > I3E_CG_MAX_ATTR_KEY) {
      result = -1;
      continue;
    }
    int index = static_cast<int>(i3e_num_to_u32(key));
    auto *cell = static_cast<uint32_t *>(ptrvec_get(vec, index));
    if (!cell) {
      cell = static_cast<uint32_t *>(mmi_alloc(sizeof(uint32_t)));
      if (!cell || ptrvec_set(vec, index, cell) != 0) {
        if (cell) mmi_free(cell, sizeof(uint32_t));
        return -1;
      }
    }
    *cell = i3e_num_to_u32(value);
  }
  if (list) result = -1;  // the list did not end in a pair
  return result;
}

void i3e_cg_reset() {
  i3e_cg_free(nullptr);
  g_next_o = 0;
  g_init = nullptr;
  g_assign = nullptr;
  g_expr = nullptr;
}
