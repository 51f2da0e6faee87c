// Call graph: the calls between functions that an object module carries, so
// that the linker can build the program's call tree, overlay pools and stack
// usage. Calls are recorded between named functions with optional (key, value)
// attributes; at emission every function gets an N variable "@name", and the
// graph is folded into call expressions that are stored in O variables (a
// function called from one place is written inline in its caller's expression).
// The linker reads such expressions back with the accessors at the end.
#pragma once

#include <cstdint>

#include "htab.h"
#include "i3e_exp.h"
#include "i3e_var.h"
#include "ptrvec.h"
#include "strbuf.h"

// Operator kind of a call node: first operand the calls so far, second the
// callee's expression or a pair (callee's expression, attribute list).
constexpr uint16_t I3E_CG_CALL = 0x9F;
// Attribute keys run from 0 to this value; i3e_cg_attr_collect refuses others.
constexpr uint32_t I3E_CG_MAX_ATTR_KEY = 255;
// Prefix of the name of a function's end-of-function node.
constexpr const char *I3E_CG_END_PREFIX = "@ end of ";

// One function of the graph.
struct CG_NODE {
  uint32_t callers;  // number of distinct callers recorded
  StrBuf *name;      // the function's name
  uint32_t busy;     // set while its call expression is built (breaks cycles)
  MUFOM *n_rec;      // its N record "@name", once emitted
  MUFOM *o_rec;      // its O record, when it has one
  EXPR_N *expr;      // its call expression, once built
  HashTable *edges;  // outgoing CG_EDGEs, keyed by the callee's name
};

// One call from a function.
struct CG_EDGE {
  CG_NODE *callee;  // the function called
  EXPR_N *attrs;    // attribute list NOP(key, NOP(value, rest)), or nullptr
};

// A call graph: CG_NODEs keyed by the function's name.
using CG_GRAPH = HashTable;

// Init function of new N and O records (as for i3e_n_by_name and i3e_var_get).
using CallGraphInitCallback = void (*)(MUFOM *rec);
// Assignment function: stores a value expression (taken over) in a record.
using CallGraphAssignCallback = void (*)(EXPR_N *value, MUFOM *rec);

// A new empty graph; nullptr when memory runs out.
CG_GRAPH *i3e_cg_new();
// Frees a graph (nullptr: the default graph) with its nodes, edges and expressions;
// call it before the N and O letters of the variable store are freed.
void i3e_cg_free(CG_GRAPH *graph);
// The graph given, or the default graph (made on first use).
CG_GRAPH *i3e_cg_default(CG_GRAPH *graph);
// Records in the default graph that caller calls callee; the attribute list is
// taken over (released when not kept). Nothing when either name is nullptr.
void i3e_cg_add_call(const char *caller, const char *callee, EXPR_N *attrs);
// The same with the single attribute (key, value); key -1 means none.
void i3e_cg_add_call_attr(const char *caller, const char *callee, int32_t key, int32_t value);
// Records a call in a graph; an empty callee name stands for the caller's
// end-of-function node "@ end of <caller>". 0, or -1 when it could not be added.
int i3e_cg_add_edge(CG_GRAPH *graph, const char *caller, const char *callee, EXPR_N *attrs);
// Builds the call expressions of every node and stores them in O records
// (init nullptr: the store's hook; assign nullptr: i3e_assign).
void i3e_cg_emit(CG_GRAPH *graph, CallGraphInitCallback init, CallGraphAssignCallback assign);
// Number of callers of a function; -1 when the graph has no such node.
int i3e_cg_caller_count(CG_GRAPH *graph, const char *name);
// The node of a function, or nullptr.
CG_NODE *i3e_cg_find(CG_GRAPH *graph, const char *name);
// The node's name, nullptr for nullptr (the key function of the graph).
const StrBuf *i3e_cg_node_key(const CG_NODE *node);
// First operand of a call node (the calls before it); nullptr for other nodes.
EXPR_N *i3e_cg_prev(EXPR_N *call);
// Address of the first operand of a call node; nullptr for other nodes.
EXPR_N **i3e_cg_prev_slot(EXPR_N *call);
// The callee's expression of a call node; nullptr for other nodes or none.
EXPR_N *i3e_cg_callee(EXPR_N *call);
// Address of the field that holds the callee's expression; nullptr as above.
EXPR_N **i3e_cg_callee_slot(EXPR_N *call);
// The attribute list of a call node; nullptr when it has none.
EXPR_N *i3e_cg_attr(EXPR_N *call);
// For each (key, value) attribute of a call stores, at index key of the vector,
// a 4-byte block of the memory manager holding the value (a block already there
// is reused). 1 done; 0 no attributes or no vector; -1 when a key was not a
// number within 0..I3E_CG_MAX_ATTR_KEY (that pair is skipped).
int i3e_cg_attr_collect(PtrVec *vec, EXPR_N *call);
// Frees the default graph and forgets the emission in progress (a test seam, as
// i3e_exp_reset).
void i3e_cg_reset();
