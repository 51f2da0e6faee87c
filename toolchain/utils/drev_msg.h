// drev's messages: every text the make utility prints, in one catalogue.
#pragma once

// Program name used in messages, the usage text and as the recursion prefix.
inline constexpr const char *kDrevName = "drev";
// Name of the default rules file (without ".mk") and its file name.
inline constexpr const char *kDrevRulesFile = "drev.mk";

// ---- Main procedure ----
inline constexpr const char *kMsgNoEnvSpace = "out of environment space";
inline constexpr const char *kMsgNoMemory = "out of memory";
// Reported when memory runs out while the command line is parsed; elsewhere in the run drev_main
// reports kMsgNoRoom.
inline constexpr const char *kMsgTooManyOptions = "too many options";
inline constexpr const char *kMsgCwdTooLong = "chdir: current working directory name too long";
// Ends in a space because the caller appends the directory, either the -G one or the saved one on
// the way back.
inline constexpr const char *kMsgCannotChdir = "cannot change dir: ";
inline constexpr const char *kMsgCannotOpenErrorFile = "can not open error file";
// A format, unlike its neighbours: the program name goes in, giving "cannot find drev.mk". The
// caller formats it into 64 bytes, so a longer text would be cut.
inline constexpr const char *kMsgCannotFindRules = "cannot find %s.mk";
inline constexpr const char *kMsgCannotOpenStdin = "cannot open standard input.";
inline constexpr const char *kMsgCannotOpen = "cannot open ";
inline constexpr const char *kMsgNoMakefile = "No makefile, don't know what to make.";
// Not an error text: it is passed to read_makefile in the place of a file name when the makefile
// is "-".
inline constexpr const char *kMsgStandardInput = "standard input";
// Starts with a newline so that the message does not continue a half-written line on the terminal.
inline constexpr const char *kMsgInterrupt = "\n%s: ***Interrupt.\n";
// Takes the program name, then the target, as does kMsgNotRemoved.
inline constexpr const char *kMsgRemoved = "%s: %s removed.\n";
inline constexpr const char *kMsgNotRemoved = "%s: %s could not be removed.\n";
// Adds the final newline, so texts given to make_error need none of their own.
inline constexpr const char *kFormatError = "%s: %s\n";
// The arguments are program name, makefile name, line number and text, in that order.
inline constexpr const char *kFormatErrorAtLine = "%s: %s, line %d: %s\n";
// Carries no program name and no line number, unlike the error formats.
inline constexpr const char *kFormatWarning = "%s (warning)\n";

// ---- Makefile reader ----
inline constexpr const char *kMsgUnexpectedEnd = "Unexpected end of line seen";
inline constexpr const char *kMsgIfdefTooDeep = "ifdef/ifndef: nesting too deep";
inline constexpr const char *kMsgIfdefName = "ifdef: missing or invalid macro name";
inline constexpr const char *kMsgTooMuchElse = "else: too much else";
inline constexpr const char *kMsgTooMuchEndif = "endif: too much endif";
inline constexpr const char *kMsgMissingEndif = "missing endif";
inline constexpr const char *kMsgIncludePath = "include: requires a pathname";
inline constexpr const char *kMsgIncludeTooDeep = "include: nesting too deep";
inline constexpr const char *kMsgExportName = "export: missing or invalid macro name";
inline constexpr const char *kMsgRulesFirst = "rules must be after target";
inline constexpr const char *kMsgTooManyRules = "Too many rules defined for target ";
inline constexpr const char *kFormatReading = ">>>>>>>>>>>>>> Reading %s\n";
// The second space after "of" lines the file name up with the one printed by kFormatReading.
inline constexpr const char *kFormatEndOf = ">>>>>>>>>>>>>> End of  %s\n";

// ---- Macros ----
inline constexpr const char *kMsgLoop = "Loop detected while expanding ";
inline constexpr const char *kMsgBadMacro = "Badly formed macro";
inline constexpr const char *kMsgIncomplete = "syntax error, incomplete macro.";
inline constexpr const char *kMsgNestingTooDeep = "Macro/function nesting too deep: ";
inline constexpr const char *kMsgMacroTooLong = "Macro too long: ";
inline constexpr const char *kMsgNameTooLong = "Macro/function name too long: ";
// Brings its own newline, unlike the texts around it; printed through kFormatError it would be
// followed by a second one.
inline constexpr const char *kMsgImproper = "Improper macro.\n";
inline constexpr const char *kMsgUnknownFunction = "Unknown function: ";
inline constexpr const char *kMsgNoRoom = "no room";
inline constexpr const char *kMsgMatchSuffix = "match: first argument (suffix) is missing";
inline constexpr const char *kMsgSeparateMissing =
    "separate: first argument (separator) is missing";
inline constexpr const char *kMsgSeparateTooLong = "separate: first argument too long";
inline constexpr const char *kMsgExistName = "exist: first argument (file name) is missing";
inline constexpr const char *kMsgExistText = "exist: second argument is missing";
inline constexpr const char *kMsgNexistName = "nexist: first argument (file name) is missing";
inline constexpr const char *kMsgNexistText = "nexist: second argument is missing";

// ---- Update engine ----
inline constexpr const char *kMsgCircular = "circular dependency detected for target: ";
inline constexpr const char *kMsgDontKnow = "Don't know how to make ";
// The relation word stands before "than". %lx needs an unsigned long, while MakeTime is a long
// long, so times must be converted. Cut to 32 bits, kTimeMissing prints as 0x80000000; a 64-bit
// unsigned long would show 0xffffffff80000000.
inline constexpr const char *kFormatTrace = "%s (0x%08lx) %s than %s (0x%08lx)\n";
inline constexpr const char *kFormatTouch = "touch %s\n";

// ---- Command execution ----
inline constexpr const char *kMsgTagMissing = "<< requires a tag name";
inline constexpr const char *kMsgNoTempFiles = "Cannot open temporary files";
inline constexpr const char *kMsgNoTempDir = "Can't access temporary directory.";
// Puts the command on a line of its own between the two halves, so it takes the command first and
// the exit value second. kFormatAction takes only the value.
inline constexpr const char *kFormatActionLong = "*** action, \n\t%s\n exited with value %d.";
inline constexpr const char *kFormatActionNamed = "*** action \"%s\", exited with value %d.";
inline constexpr const char *kFormatAction = "*** action exited with value %d.";
inline constexpr const char *kInlineStdout = "stdout";
inline constexpr const char *kMsgRecursionTooDeep = "recursive make nesting too deep";
