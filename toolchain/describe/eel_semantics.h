// What the parse of a description builds: the actions run at each reduction
// of the grammar, filling the records of the model.
#pragma once

#include <cstdint>

#include "eel_model.h"

struct PtrVec;

// Attribute values that an attribute statement yields to the rule it belongs to.
enum EelAttributeKind : int {
  EEL_ATTRIBUTE_LETTERS,
  EEL_ATTRIBUTE_ALIGN,
  EEL_ATTRIBUTE_ADDRESS,
  EEL_ATTRIBUTE_GROUP,
  EEL_ATTRIBUTE_ODD,
  EEL_ATTRIBUTE_LENGTH,
  EEL_ATTRIBUTE_PAGE,
  EEL_ATTRIBUTE_LABEL,
};

struct EelAttributeValue {
  EelAttributeKind kind;
  const char *text;
  EXPR_N number;
};

// Attributes of one statement, collected before they are merged into its rule.
struct EelAttributeSet {
  uint16_t required;
  uint16_t allowed;
  uint16_t align;
  uint32_t odd;
  EXPR_N address;
  EXPR_N page;
  EXPR_N length;
  const char *group;
  const char *label;
};

// Which definition a "mau", "attr" or "map" belongs to.
enum EelOwner : int { EEL_OWNER_AMODE, EEL_OWNER_SPACE, EEL_OWNER_BUS };

// ---- Expressions ----

// Applies a two-operand operator (its token) to a and b.
EXPR_N eel_semantics_binary(int token, const EXPR_N &a, const EXPR_N &b);
// Applies a unary operator ('-', '~', '!').
EXPR_N eel_semantics_unary(int token, const EXPR_N &a);
// The decimal text of a value (for "attr" expr).
const char *eel_semantics_decimal(const EXPR_N &value);
// Joins letters: a, "-" and b.
const char *eel_semantics_join_letters(const char *a, const char *b);

// ---- Name lists ----

EelNameCell *eel_semantics_cell(const char *name);
EelNameCell *eel_semantics_number_cell(const EXPR_N &number);
// Appends a cell to a ','-list or a '|'-list.
EelNameCell *eel_semantics_append(EelNameCell *list, EelNameCell *cell);
EelNameCell *eel_semantics_append_bar(EelNameCell *list, EelNameCell *cell);

// ---- Parts ----

// Opens the file named after "cpu", "memory", "software" or "layout".
void eel_semantics_include(const char *name);
void eel_semantics_register_file(const char *name);

// ---- Amodes, spaces, buses and chips ----

void eel_semantics_definition_begin(EelOwner owner);
void eel_semantics_definition_end(EelOwner owner, EelNameCell *names);
void eel_semantics_mau(const EXPR_N &value);
void eel_semantics_amode_letters(const char *letters);
void eel_semantics_map_begin();
void eel_semantics_map_end();
void eel_semantics_mem_begin();
void eel_semantics_mem_end();
// Map clause attributes.
void eel_semantics_map_src(const EXPR_N &value);
void eel_semantics_map_size(const EXPR_N &value);
void eel_semantics_map_dst(const EXPR_N &value);
void eel_semantics_map_label(const char *name);
void eel_semantics_map_align(const EXPR_N &value);
void eel_semantics_map_page(const EXPR_N &value);
void eel_semantics_map_amode(const char *name);
void eel_semantics_map_space(const char *name);
void eel_semantics_map_bus(EelNameCell *names);
void eel_semantics_mem_chips(EelNameCell *rows);
void eel_semantics_chips_begin();
void eel_semantics_chip_mau(const EXPR_N &value);
void eel_semantics_chip_letters(const char *letters);
void eel_semantics_chip_size(const EXPR_N &value);
void eel_semantics_chips_end(EelNameCell *names);

// ---- Load modules ----

void eel_semantics_load_module_begin();
void eel_semantics_load_module_start(const char *label);
void eel_semantics_load_module_processes(EelNameCell *values);
void eel_semantics_load_module_end(const char *name);

// ---- Layouts ----

void eel_semantics_layout_space_begin(const char *name);
void eel_semantics_layout_space_end(EelCluster *entries);
void eel_semantics_block_begin(const char *name);
EelCluster *eel_semantics_block_end(EelCluster *entries);
void eel_semantics_cluster_begin(const char *name);
EelCluster *eel_semantics_cluster_end(const char *name, EelSectionRule *rules);
EelCluster *eel_semantics_cluster_names(EelNameCell *names);
EelCluster *eel_semantics_entry(uint32_t kind, const EXPR_N *value);
EelCluster *eel_semantics_label_entry(const char *name);
// An entry without a name that stands in for one the parser dropped.
EelCluster *eel_semantics_empty_entry();
EelCluster *eel_semantics_join_entries(EelCluster *a, EelCluster *b);

void eel_semantics_amode_group_begin(EelNameCell *names);
EelSectionRule *eel_semantics_amode_group_end(EelNameCell *names, EelSectionRule *rules);
EelSectionRule *eel_semantics_amode_marker(EelNameCell *names);
EelSectionRule *eel_semantics_attribute_marker(const char *letters);
EelSectionRule *eel_semantics_join_rules(EelSectionRule *a, EelSectionRule *b);

// ---- Section rules ----

// An empty attribute set.
EelAttributeSet *eel_semantics_attributes_begin();
void eel_semantics_attribute(EelAttributeSet *set, const EelAttributeValue &value);
// Attribute values.
EelAttributeValue eel_semantics_value(EelAttributeKind kind, const EXPR_N &number);
EelAttributeValue eel_semantics_text(EelAttributeKind kind, const char *text);

// The statements. selector is null for a named section.
EelSectionRule *eel_semantics_section(const char *name, const char *selection, EelAttributeSet *set,
                                      bool copy);
EelSectionRule *eel_semantics_copy_any();
EelSectionRule *eel_semantics_fixed(const EXPR_N &address);
EelSectionRule *eel_semantics_gap();
EelSectionRule *eel_semantics_reserved(EelAttributeSet *set);
EelSectionRule *eel_semantics_stack(EelAttributeSet *set, bool heap);
EelSectionRule *eel_semantics_table(EelAttributeSet *set);
EelSectionRule *eel_semantics_label(const char *name, EelAttributeSet *set);
EelSectionRule *eel_semantics_assert(EXPR_N *condition, const char *message);
EelSectionRule *eel_semantics_group(bool overlay, const EXPR_N *address, EelSectionRule *members);
void eel_semantics_group_entry(const char *name, const EelAttributeValue &value);

// ---- Assert conditions ----

EXPR_N *eel_semantics_condition_number(const EXPR_N &number);
EXPR_N *eel_semantics_condition_symbol(const char *name);
EXPR_N *eel_semantics_condition_operator(int kind, EXPR_N *a, EXPR_N *b);

// ---- Hide ----

void eel_semantics_hide_criterion(PtrVec **criteria, int token, const char *text);
void eel_semantics_hide(PtrVec *criteria);

// ---- Word ----

// The text of a word: a NAME, or "error" after E13 for a NUMBER.
const char *eel_semantics_number_word();
// Parse-time state back to its start (start of a read and eel_reset).
void eel_semantics_reset();
