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

// Sets the node size (rounded up to 8); it can grow only before the first node exists.
void i3e_node_set_size(size_t size);
