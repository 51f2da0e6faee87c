// Keyword tables of the assembler's scanners: the keyword row, the lookup by
// name and by token/kind/code, the operations that fill and change it, the name
// lookup for messages and the assembler's own directive, control and built-in
// function table.
#pragma once

#include <cstdint>
#include <string_view>

struct EXPR_N;
struct KeywordEntry;

// Value function of a kind-5 row: the row's value as a new expression node.
using KeywordValueCallback = EXPR_N *(*)(const KeywordEntry *row);

// Keyword kinds.
enum : int {
  KW_DIRECTIVE = 0,  // directive or control
  KW_FUNCTION = 1,   // built-in function
  KW_REGISTER = 4,   // register or condition name of the target
  KW_DECLARED = 5,   // name the statement parser declared as a keyword (token 361)
};

// One keyword row; static tables end with a row whose name is null.
struct KeywordEntry {
  const char *name;        // the keyword's text as written in the source
  uint16_t token;          // token code the scanner returns for it
  int kind;                // KW_* kind
  intptr_t code;           // function code (kind 1), value expression (kind 5), else 0
  KeywordValueCallback handler;  // value function of a kind-5 row; null in static tables
};

struct KeywordIndex;

// The keyword lookup of one scanner.
struct KeywordTables {
  int case_sensitive;   // chooses the name comparison
  uint32_t changes;     // rows added, removed or renamed since the table was made
  KeywordIndex *index;  // the rows by name (a perfect hash) and by (token, kind, code)
};

// Number of buckets of the lookup by (token, kind, code).
constexpr uint32_t KW_BUCKETS = 511;

// The directive/control/function table of the assembler (91 rows, null-ended).
extern const KeywordEntry kw_directive_table[];

// Name hash: h = h * 4 + ASCII upper case of each byte (unsigned 32 bits).
uint32_t kw_name_hash(const char *name);
// A new lookup (case flag decides the comparison); null when memory runs out.
KeywordTables *kw_tables_create(int case_sensitive);
// Frees the lookup, the registered rows and the record; null is ignored.
void kw_tables_destroy(KeywordTables *kt);
// kw_add for every row of a null-name-terminated array, in array order.
void kw_register(KeywordTables *kt, const KeywordEntry *rows);
// Copies one row into a new record and adds it to both lookups.
void kw_add(KeywordTables *kt, const KeywordEntry *row);
// Removes and frees the newest row of that name; nothing when there is none.
void kw_remove(KeywordTables *kt, const char *name);
// kw_remove for each name of a null-terminated list.
void kw_remove_list(KeywordTables *kt, const char *const *names);
// The row of that name, or null.
const KeywordEntry *kw_find(const KeywordTables *kt, const char *name);
// The same for a name that need not be NUL-terminated (a token in its line).
const KeywordEntry *kw_find_name(const KeywordTables *kt, std::string_view name);
// The row of token (and kind/code unless the row is a directive), or null.
const KeywordEntry *kw_find_code(const KeywordTables *kt, int token, int kind, intptr_t code);
// Gives the row of old_name the caller's text new_name (no copy is made).
void kw_rename(KeywordTables *kt, const char *old_name, const char *new_name);
// kw_rename for each {old, new} pair of a list ended by a null old name.
void kw_rename_list(KeywordTables *kt, const char *const *pairs);
// Name of the row kw_find_code finds, else dflt (also for a null lookup).
const char *kw_name(const KeywordTables *kt, int token, int kind, intptr_t code, const char *dflt);
