// Internal consistency checks of the IEEE-695 library. A violated check is a
// fault of the program, not of its input: the tool stops at once, naming the
// condition, the library module and the source line.
#pragma once

// Prints "Assertion failed: <text>, file <module>, line <line>" on standard
// error and stops the process (abort).
[[noreturn]] void i3e_check_failed(const char *text, const char *module, int line);

// Stops the tool with the given condition text and module name when cond is false.
#define I3E_CHECK(cond, text, module)                          \
  do {                                                         \
    if (!(cond)) i3e_check_failed((text), (module), __LINE__); \
  } while (0)
