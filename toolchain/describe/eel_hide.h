// "hide" directives of a layout: the hide table, and the test whether a
// section falls under a directive.
#pragma once

#include <cstdint>

struct PtrVec;
struct StrBuf;

// Kinds of a hide criterion.
enum : uint32_t { EEL_HIDE_SECTION = 0, EEL_HIDE_SELECTION = 1, EEL_HIDE_AMODE = 2 };
// Scope levels of a hide directive.
enum : uint32_t {
  EEL_HIDE_AMODE_GROUP = 0,
  EEL_HIDE_CLUSTER = 1,
  EEL_HIDE_BLOCK = 2,
  EEL_HIDE_SPACE = 3,
};

struct EelHideCriterion {
  uint32_t kind;
  StrBuf *name;       // kinds 0 and 2
  uint32_t required;  // kind 1: attributes a section must have
  uint32_t allowed;   // kind 1: attributes a section may have
};

struct EelHide {
  PtrVec *criteria;  // EelHideCriterion records in source order
  uint32_t level;
  StrBuf *scope;
};

// A criterion by section or amode name (a copy of the name is kept).
EelHideCriterion *eel_hide_criterion_name(uint32_t kind, const char *name);
// A criterion by attributes.
EelHideCriterion *eel_hide_criterion_attributes(uint32_t required, uint32_t allowed);
// Enters a directive with its criteria (the vector is taken over) into the table.
void eel_hide_add(PtrVec *criteria, uint32_t level, const char *scope);

// Number of directives; 0 without a hide table.
uint32_t eel_hide_count();
// The directive at a position (0 to count - 1), or null.
EelHide *eel_hide_at(uint32_t index);
// 1 and the index of the first criterion that matches, else 0.
int eel_hide_match(const EelHide *hide, uint32_t *index, const StrBuf *section_name,
                   uint32_t attributes, const StrBuf *amode_name);
// Releases the table with every directive, criterion and name.
void eel_free_hides();
