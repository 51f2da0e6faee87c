// The linker's variable record.
#include "ld_var.h"
#include "i3e_exut.h"

// Frees the earlier expression unless the same pointer is stored again, which would leave it
// dangling.
void ld_set_value(EXPR_N *value, MUFOM *record) {
  LinkVar *var = ld_var(record);
  if (var->value && var->value != value) i3e_expr_free(var->value);
  var->value = value;
}

EXPR_N *ld_value_of(MUFOM *record) { return record ? ld_var(record)->value : nullptr; }
