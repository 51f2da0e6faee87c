// drev makefile reader: the target, file and command tables, the makefile
// language (conditionals, include, export, rules, special targets, command
// prefixes), quote removal and word splitting.
#pragma once

#include "drev_main.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// One file name that stands as a target or dependency, with its time.
struct FileStamp {
  unsigned short key = 0;
  std::string name;
  MakeTime time = kTimeMissing;  // kTimeMissing: not yet examined
  FileStamp *next = nullptr;
};

// Command prefix flags.
enum CommandFlag : unsigned {
  kCommandSilent = 1u << 0,  // '@'
  kCommandIgnore = 1u << 1,  // '-'
  kCommandPlus = 1u << 2,    // '+': accepted, no effect
};

// One command line of a rule.
struct CommandDef {
  std::string text;  // after its prefixes, comment removed, not expanded
  unsigned flags = 0;
  CommandDef *next = nullptr;  // the global list of all commands
};

// One target: a name that stands left of a ':'.
struct TargetDef {
  unsigned short key = 0;
  unsigned short busy = 0;
  TargetDef *next = nullptr;
  FileStamp *stamp = nullptr;
  bool has_dependencies = false;
  std::vector<FileStamp *> dependencies;
  bool has_commands = false;
  std::vector<CommandDef *> commands;
};

// Heads of the three tables (saved and emptied around a recursive run), and
// the targets and files by name, so that a lookup does not walk the lists.
struct MakeTables {
  TargetDef *targets = nullptr;
  FileStamp *files = nullptr;
  CommandDef *commands = nullptr;
  std::unordered_map<std::string, TargetDef *> targets_by_name;
  std::unordered_map<std::string, FileStamp *> files_by_name;
};
MakeTables &make_tables();
// Releases every record of the tables and empties them.
void make_tables_release();

// Finds a target by name (or its quoted twin); nullptr when there is none.
TargetDef *find_target(std::string_view name);
// Finds or makes the file record of a name (or its quoted twin).
FileStamp *find_file(std::string_view name, bool create);
// The special target's dependency names (the suffix list for ".SUFFIXES").
const std::vector<FileStamp *> *special_dependencies(const char *name);

// Reads a whole makefile; false when the file is not open.
bool read_makefile(FILE *file, const std::string &name);

// The text with its quotes removed.
std::string make_unquote(std::string_view text);
// End of the word that starts at pos: white space or a delimiter character
// ends it, quoted parts are kept whole.
size_t make_word_end(std::string_view text, size_t pos, const char *delimiters);
// The words of a text (white space separates, quoted parts stay with their quotes).
std::vector<std::string> make_split_words(std::string_view text);
// Cuts the comment (a '#' outside quotes) and the white space before it.
std::string make_strip_comment(std::string_view line);
