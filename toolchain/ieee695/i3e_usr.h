// User node slots of the IEEE-695 library, as the library's own modules read
// them: the functions through which a tool's node kinds are evaluated, copied
// and released. Tools install them with i3e_usr_init (i3e_exp.h).
#pragma once

#include <cstddef>

#include "i3e_exp.h"

// The installed slots (all nullptr until i3e_usr_init).
struct UserNodeSlots {
  UserEvaluateCallback eval;          // evaluates a tool node
  UserIsOperandCallback is_oprnd;  // tells whether its operand fields hold subtrees
  UserFreeCallback free_fn;       // releases its payload
  UserCopyCallback copy_fn;       // completes its copy
};

// The slots.
extern UserNodeSlots i3e_usr_slots;

// Installs the user node slots and the node size (at least sizeof(EXPR_N); it
// can only grow before the first node is made). eval and is_oprnd are required.
void i3e_usr_init(UserEvaluateCallback eval, UserIsOperandCallback is_oprnd,
                  UserFreeCallback free_fn, UserCopyCallback copy_fn, int node_size);
// Exchanges the free slot; returns the previous function.
UserFreeCallback i3e_usr_set_free(UserFreeCallback fn);
// Exchanges the copy slot; returns the previous function.
UserCopyCallback i3e_usr_set_copy(UserCopyCallback fn);
// Empties the four slots (the node size stays).
void i3e_usr_clear();
