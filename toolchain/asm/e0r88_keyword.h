// Keyword rows of the E0R88 target: its register and condition names and its
// own built-in functions, merged into the scanners' keyword tables.
#pragma once

#include <cstdint>

struct KeywordEntry;

// Codes of the E0R88's own built-in functions (node kinds from EXPR_TARGET_FN on).
enum E0r88Function : uint16_t {
  E0R88_FN_CPAG = 427,        // @CPAG(address): code page
  E0R88_FN_COFF = 428,        // @COFF(address): offset in the code bank window
  E0R88_FN_DPAG = 429,        // @DPAG(address): data page
  E0R88_FN_DOFF = 430,        // @DOFF(address): offset in the data page
  E0R88_FN_CADDR = 431,       // @CADDR(page, offset): code address
  E0R88_FN_DADDR = 432,       // @DADDR(page, offset): data address
  E0R88_FN_MODEL = 433,       // @MODEL(): the memory model letter
  E0R88_FN_HIGH = 434,        // @HIGH(address): bits 8 to 15
  E0R88_FN_LOW = 435,         // @LOW(address): bits 0 to 7
  E0R88_FN_PAGE_CHECK = 436,  // no keyword: the page check of an inserted page load
};

// The 44 E0R88 keyword rows (lower case, null-name-terminated).
extern const KeywordEntry e0r88_keywords[];
