// User node slots: how a tool plugs its own node kinds into the library.
#include "i3e_usr.h"

#include "i3e_check.h"
#include "i3e_exp.h"

// Holds the four functions through which a tool's own node kinds are evaluated, copied and
// released; i3e_usr_init checks and installs them together with the node size, and the two
// exchange functions replace a single slot later.
UserNodeSlots i3e_usr_slots = {nullptr, nullptr, nullptr, nullptr};

void i3e_usr_init(UserEvaluateCallback eval, UserIsOperandCallback is_oprnd,
                  UserFreeCallback free_fn, UserCopyCallback copy_fn, int node_size) {
  I3E_CHECK(eval != nullptr, "(func_usr_eval!=NULL)", "i3e_usr");
  I3E_CHECK(is_oprnd != nullptr, "(func_is_oprnd!=NULL)", "i3e_usr");
  // The sign is tested first, because a negative size cast to size_t would pass as a huge one.
  I3E_CHECK(node_size >= 0 && (size_t)node_size >= sizeof(EXPR_N),
            "(size_t)us_expr_size>=sizeof(EXPR_N)", "i3e_usr");
  i3e_usr_slots.eval = eval;
  i3e_usr_slots.is_oprnd = is_oprnd;
  i3e_usr_set_free(free_fn);
  i3e_usr_set_copy(copy_fn);
  i3e_node_set_size(size_t(node_size));
}

UserFreeCallback i3e_usr_set_free(UserFreeCallback fn) {
  UserFreeCallback prev = i3e_usr_slots.free_fn;
  i3e_usr_slots.free_fn = fn;
  return prev;
}

UserCopyCallback i3e_usr_set_copy(UserCopyCallback fn) {
  UserCopyCallback prev = i3e_usr_slots.copy_fn;
  i3e_usr_slots.copy_fn = fn;
  return prev;
}

void i3e_usr_clear() { i3e_usr_slots = {nullptr, nullptr, nullptr, nullptr}; }
