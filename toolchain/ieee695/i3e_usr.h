// User node slots of the IEEE-695 library, as the library's own modules read
// them: the functions through which a tool's node kinds are evaluated, copied
// and released. Tools install them with i3e_usr_init (i3e_exp.h).
#pragma once

#include <cstddef>

#include "i3e_exp.h"

// The installed slots (all nullptr until i3e_usr_init).
struct I3E_USR_SLOTS {
  I3E_USR_EVAL eval;          // evaluates a tool node
  I3E_USR_IS_OPRND is_oprnd;  // tells whether its operand fields hold subtrees
  I3E_USR_FREE free_fn;       // releases its payload
  I3E_USR_COPY copy_fn;       // completes its copy
};

// The slots.
extern I3E_USR_SLOTS i3e_usr_slots;

// Installs the user node slots and the node size (at least sizeof(EXPR_N); it
// can only grow before the first node is made). eval and is_oprnd are required.
void i3e_usr_init(I3E_USR_EVAL eval, I3E_USR_IS_OPRND is_oprnd, I3E_USR_FREE free_fn,
                  I3E_USR_COPY copy_fn, int node_size);
// Exchanges the free slot; returns the previous function.
I3E_USR_FREE i3e_usr_set_free(I3E_USR_FREE fn);
// Exchanges the copy slot; returns the previous function.
I3E_USR_COPY i3e_usr_set_copy(I3E_USR_COPY fn);
// Empties the four slots (the node size stays).
void i3e_usr_clear();
