// Expression nodes and the expression stack on which trees are built in postfix order.
#include <cstdlib>
#include <cstring>

#include "chunkalloc.h"
#include "i3e_check.h"
#include "i3e_cnv.h"
#include "i3e_exp.h"
#include "i3e_exut.h"
#include "i3e_usr.h"

namespace {

// Nodes are carved from chunks of this many, so a single node is never returned to the heap;
// i3e_node_free only puts it on a list for reuse.
constexpr int kNodesPerChunk = 512;
// Room for the link to the previous chunk; the nodes start 16 bytes in, so the header does not
// disturb their alignment.
constexpr size_t kChunkHeader = 16;

size_t g_node_size = sizeof(EXPR_N);    // step between nodes, a multiple of 8
bool g_nodes_made = false;              // the size is fixed once a node exists
unsigned char *g_chunk_list = nullptr;  // every chunk, newest first
unsigned char *g_chunk = nullptr;       // nodes of the current chunk
// Starting at the full count makes the first allocation create a chunk, with no separate test for
// a missing one.
int g_chunk_used = kNodesPerChunk;      // nodes handed out of it
EXPR_N *g_free_nodes = nullptr;         // released nodes, linked through their first word

EXPR_N *g_stack[I3E_STACK_SIZE];
int g_sp = 0;

void push(EXPR_N *node) {
  I3E_CHECK(g_sp < I3E_STACK_SIZE, "sp < STACK_SIZE", "i3e_exp");
  g_stack[g_sp++] = node;
}

// Does no depth check of its own: callers must have checked g_sp first. The old pointer stays in
// the slot above the top until a push overwrites it.
EXPR_N *pop() { return g_stack[--g_sp]; }

// Operands that i3e_apply_operator takes for a kind (0: duplicate or exchange).
int operand_count(int kind) {
  switch (kind) {
    case 0xA2:
    case 0xA3:
    case 0xA4:
    case 0xB6:
    case 0xB7:
    case 0xB9:
      return 1;
    case 0xB3:
    case 0xB5:
    case 0xB8:
      return 3;
    case 0x92:
    case 0xB4:
      return 4;
    case EXPR_DUP:
    case EXPR_EXCH:
      return 0;
    default:
      return 2;
  }
}

}  // namespace

// Rounds up to a multiple of 8, so 33 becomes 40 and 40 stays 40. Once nodes exist, a smaller
// request is accepted without effect, since the larger step already has room for it.
void i3e_node_set_size(size_t size) {
  size = (size + 7) / 8 * 8;
  if (size == g_node_size) return;
  I3E_CHECK(!g_nodes_made || size <= g_node_size, "node size fixed before the first node",
            "i3e_usr");
  if (!g_nodes_made) g_node_size = size;
}

size_t i3e_node_size() { return g_node_size; }

// Reuses a freed node first and opens a new chunk only when the current one is used up. The result
// is never nullptr, because running out of memory ends the process.
EXPR_N *i3e_node_alloc() {
  EXPR_N *node;
  if (g_free_nodes) {
    node = g_free_nodes;
    // The link must be read before the memset below, which wipes the word that holds it.
    std::memcpy(&g_free_nodes, static_cast<const void *>(node),
                sizeof g_free_nodes);  // the link a freed node holds
  } else {
    if (g_chunk_used == kNodesPerChunk) {
      // Each chunk begins with a link to the previous one, so that all
      // chunks stay reachable for the life of the process.
      size_t bytes = kChunkHeader + kNodesPerChunk * g_node_size;
      unsigned char *chunk = static_cast<unsigned char *>(std::calloc(1, bytes));
      if (!chunk) {
        i3e_out_of_memory();
        std::exit(1);
      }
      std::memcpy(chunk, &g_chunk_list, sizeof g_chunk_list);
      g_chunk_list = chunk;
      g_chunk = chunk + kChunkHeader;
      g_chunk_used = 0;
      g_nodes_made = true;
    }
    // The step is the run-time size, which may exceed sizeof(EXPR_N), so the address is computed
    // in bytes and not by indexing an EXPR_N array.
    node = reinterpret_cast<EXPR_N *>(g_chunk + size_t(g_chunk_used++) * g_node_size);
  }
  // A memset of a constant size is a few stores; of the run-time size, a library call.
  switch (g_node_size) {
    case 24:
      std::memset(static_cast<void *>(node), 0, 24);
      break;
    case 32:
      std::memset(static_cast<void *>(node), 0, 32);
      break;
    case 40:
      std::memset(static_cast<void *>(node), 0, 40);
      break;
    case 48:
      std::memset(static_cast<void *>(node), 0, 48);
      break;
    default:
      std::memset(static_cast<void *>(node), 0, g_node_size);
      break;
  }
  return node;
}

EXPR_N *i3e_nop_pair(EXPR_N *first, EXPR_N *second) {
  EXPR_N *n = i3e_node_alloc();
  n->kind = EXPR_NOP;
  n->op.first = first;
  n->op.second = second;
  return n;
}

EXPR_N *i3e_variable_node(int letter, uint32_t index) {
  EXPR_N *node = i3e_node_alloc();
  // The low five bits give the letter number: 'A' yields 0xC1 and 'Z' yields 0xDA.
  node->kind = static_cast<uint16_t>(0xC0 + (letter & 31));
  node->var.width = 0;
  node->var.index = index;
  node->var.rec = nullptr;
  return node;
}

// Only the first word is overwritten. Children and an attached record's reference count are left
// alone, so the caller deals with them beforehand. A node must be freed only once, or its link
// would point to itself.
void i3e_node_free(EXPR_N *node) {
  if (!node) return;
  std::memcpy(static_cast<void *>(node), &g_free_nodes, sizeof(EXPR_N *));
  g_free_nodes = node;
}

EXPR_N *i3e_push_i32(int32_t value) {
  EXPR_N *n = i3e_node_alloc();
  i3e_num_from_i32(value, n);
  push(n);
  return n;
}

void i3e_push_u32(uint32_t value) {
  EXPR_N *n = i3e_node_alloc();
  i3e_num_from_u32(value, n);
  push(n);
}

void i3e_push_i16(int16_t value) {
  EXPR_N *n = i3e_node_alloc();
  i3e_num_from_i16(value, n);
  push(n);
}

void i3e_push_u16(uint16_t value) {
  EXPR_N *n = i3e_node_alloc();
  i3e_num_from_u16(value, n);
  push(n);
}

void i3e_push_empty() {
  EXPR_N *n = i3e_node_alloc();
  n->kind = EXPR_EMPTY;
  push(n);
}

void i3e_push_expr(EXPR_N *tree) { push(tree); }

EXPR_N *i3e_push_copy(const EXPR_N *tree) {
  EXPR_N *n = i3e_expr_copy(tree);
  push(n);
  return n;
}

void i3e_push_mufom(MUFOM *rec) {
  EXPR_N *n = i3e_node_alloc();
  if (!rec) {
    i3e_num_set(n, 0);
  } else {
    n->kind = rec->kind;
    n->var.index = rec->index;
    n->var.rec = rec;
    // The node now holds the record, so the count rises with each push.
    rec->refs++;
  }
  push(n);
}

void i3e_push_variable(int letter, uint32_t index) {
  EXPR_N *n = i3e_node_alloc();
  n->kind = uint16_t(EXPR_VAR0 + (letter & 31));
  n->var.index = index;
  // A variable without a filed record is still pushed; it keeps its letter and index, and its
  // record field stays nullptr.
  MUFOM *rec = i3e_var_find(letter, index);
  if (rec) {
    n->var.rec = rec;
    rec->refs++;
  }
  push(n);
}

// Operands come off the stack in reverse, so pushing A, then B, then applying EXPR_SUB gives first
// = A and second = B.
void i3e_apply_operator(int kind) {
  I3E_CHECK(i3e_kind_is_operator(unsigned(kind)), "IS_EXPR_OPERAND( ex ) || ex->t.ype == EXPR_NOP",
            "i3e_exp");
  EXPR_N *n = i3e_node_alloc();
  n->kind = uint16_t(kind);
  switch (operand_count(kind)) {
    case 1:
      I3E_CHECK(g_sp >= 1, "sp >= 1", "i3e_exp");
      n->op.first = pop();
      break;
    case 2:
      I3E_CHECK(g_sp >= 2, "sp >= 2", "i3e_exp");
      n->op.second = pop();
      n->op.first = pop();
      break;
    // Entries a, b, c become first = a and second = pair(b, c), because a node has only two
    // operand fields.
    case 3: {
      I3E_CHECK(g_sp >= 3, "sp >= 3", "i3e_exp");
      EXPR_N *third = pop();
      EXPR_N *second = pop();
      n->op.second = i3e_nop_pair(second, third);
      n->op.first = pop();
      break;
    }
    // Entries a, b, c, d become pair(a, b) and pair(c, d).
    case 4: {
      I3E_CHECK(g_sp >= 4, "sp >= 4", "i3e_exp");
      EXPR_N *fourth = pop();
      EXPR_N *third = pop();
      n->op.second = i3e_nop_pair(third, fourth);
      EXPR_N *second = pop();
      EXPR_N *first = pop();
      n->op.first = i3e_nop_pair(first, second);
      break;
    }
    default:
      if (kind == EXPR_DUP) {
        I3E_CHECK(g_sp >= 1, "sp >= 1", "i3e_exp");
        // The top entry X becomes a partner holding X; the new node stands
        // for the same value, which is evaluated once.
        EXPR_N *holder = i3e_node_alloc();
        holder->kind = EXPR_DUP;
        holder->op.first = g_stack[g_sp - 1];
        holder->op.second = n;
        // The new node's first field stays nullptr; it reaches the operand only through the
        // holder, and the two nodes point at each other.
        n->op.second = holder;
        g_stack[g_sp - 1] = holder;
      } else {
        I3E_CHECK(g_sp >= 2, "sp >= 2", "i3e_exp");
        EXPR_N *py = i3e_node_alloc();
        EXPR_N *px = i3e_node_alloc();
        py->kind = px->kind = EXPR_EXCH_P;
        py->op.first = g_stack[g_sp - 2];
        px->op.first = g_stack[g_sp - 1];
        py->op.second = px;
        px->op.second = py;
        n->op.first = px;
        g_stack[g_sp - 2] = py;
        g_stack[g_sp - 1] = n;
        // Both top slots have been replaced in place, so the depth is unchanged and the shared
        // push below must be skipped.
        return;
      }
      break;
  }
  push(n);
}

// Arguments keep their push order. With a count of 0 the new node has no operands and the stack
// grows by one.
EXPR_N *i3e_apply_function(int kind, int count) {
  I3E_CHECK(count >= 0 && g_sp >= count, "sp>=nbr_args", "i3e_exp");
  EXPR_N *root = i3e_node_alloc();
  root->kind = uint16_t(kind);
  EXPR_N **args = g_stack + (g_sp - count);
  if (count == 1) {
    root->op.first = args[0];
  } else if (count == 2) {
    root->op.first = args[0];
    root->op.second = args[1];
  } else if (count >= 3) {
    // P = smallest power of two >= count; the first P - count arguments are
    // leaves one level above the bottom, the rest pair up at the bottom.
    int p = 1;
    while (p < count) p *= 2;
    // For five arguments p is 8, upper 3 and width 4: a0, a1 and a2 stand alone and a3 pairs with
    // a4. The next round gives pair(a0, a1) and pair(a2, pair(a3, a4)).
    int upper = p - count;
    int width = p / 2;
    EXPR_N **level = static_cast<EXPR_N **>(std::malloc(sizeof(EXPR_N *) * size_t(width)));
    if (!level) {
      i3e_out_of_memory();
      std::exit(1);
    }
    for (int i = 0; i < width; ++i) {
      if (i < upper) {
        level[i] = args[i];
      } else {
        int a = upper + 2 * (i - upper);
        level[i] = i3e_nop_pair(args[a], args[a + 1]);
      }
    }
    while (width > 2) {
      // Halving in place works because slot i is written only after slots 2i and 2i + 1 have been
      // read, and no later step needs it. It stops at two entries, one for each operand field of
      // the root.
      for (int i = 0; i < width / 2; ++i) level[i] = i3e_nop_pair(level[2 * i], level[2 * i + 1]);
      width /= 2;
    }
    root->op.first = level[0];
    root->op.second = level[1];
    std::free(level);
  }
  // The arguments are dropped only now, since args points into the stack itself.
  g_sp -= count;
  push(root);
  return root;
}

// The copy is an independent tree, unlike EXPR_DUP, which shares one operand between two partner
// nodes.
EXPR_N *i3e_dup() {
  I3E_CHECK(g_sp >= 1, "sp >= 1", "i3e_exp");
  EXPR_N *n = i3e_expr_copy(g_stack[g_sp - 1]);
  push(n);
  return n;
}

void i3e_swap() {
  I3E_CHECK(g_sp >= 2, "sp >= 2", "i3e_exp");
  EXPR_N *t = g_stack[g_sp - 1];
  g_stack[g_sp - 1] = g_stack[g_sp - 2];
  g_stack[g_sp - 2] = t;
}

EXPR_N *i3e_pop() {
  I3E_CHECK(g_sp >= 1, "sp >= 1", "i3e_exp");
  return pop();
}

int i3e_set_top_width(int w) {
  I3E_CHECK(g_sp >= 1, "sp >= 1", "i3e_exp");
  return i3e_set_width(g_stack[g_sp - 1], w);
}

int i3e_stack_depth() { return g_sp; }

// The stack is not touched, so entries left on it would point into released chunks; empty it with
// i3e_exp_reset as well. The node size keeps its value until it is set again.
void i3e_node_release_all() {
  chunkalloc_free_chunks(g_chunk_list);
  g_chunk_list = nullptr;
  g_chunk = nullptr;
  g_chunk_used = kNodesPerChunk;
  g_free_nodes = nullptr;
  g_nodes_made = false;
}

// Forgets the entries without freeing their nodes, which remain in their chunks.
void i3e_exp_reset() {
  for (int i = 0; i < g_sp; ++i) g_stack[i] = nullptr;
  g_sp = 0;
}
