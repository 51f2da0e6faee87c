// drev macros: the macro table with its priorities and recursion levels, the
// expander of macro references and substitutions, and the five built-in
// functions.
#pragma once

#include <string>
#include <string_view>

// One macro, kept in one list, newest first.
struct MacroDef {
  unsigned short key = 0;   // sum of the name's characters as signed bytes
  unsigned short busy = 0;  // above 0 while its value is being expanded
  std::string name;
  bool has_value = false;
  std::string value;
  MacroDef *next = nullptr;
  int priority = 0;  // 0 makefile, automatic, environment; 1 command line (and -e)
  int level = 0;     // recursion depth at which it was made
};

// 16-bit key of a name: the sum of its characters taken as signed bytes.
unsigned short make_name_key(std::string_view name);

// Finds the macro or makes it (from the environment when set there).
MacroDef *macro_lookup(const std::string &name, int priority);
// Sets a macro's value unless a command-line value stands above it.
void set_macro(const std::string &name, const std::string &value, int priority);
// Defines "name = value" or "name += value"; false when the text holds no '='.
bool define_macro(std::string_view text, int priority);
// Expands references and function calls; self names the macro being defined.
std::string expand_macros(std::string_view text, const char *self);
// The macro's value, or the empty text.
std::string macro_value(const std::string &name);

// Head of the macro list (saved and restored around a recursive run).
MacroDef *macro_list_head();
// Removes the records made since the list's head was head.
void macro_list_restore(MacroDef *head);
// Releases the whole macro list.
void macro_list_release();
