// Leaks of outside libraries that the widget tests load (the same as
// tests/lsan.supp), named in the program so they hold however it is started.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
