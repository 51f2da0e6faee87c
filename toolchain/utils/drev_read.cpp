// drev makefile reader: logical lines, conditionals, include, export, rules
// and the tables they fill.
#include "drev_read.h"

#include "drev_macro.h"
#include "drev_msg.h"
#include "host.h"

#include <cstring>

namespace {

// Parses a makefile line by line and fills the target, file and command tables that the update
// engine later walks. read_makefile pulls joined logical lines and handle_line sends each one to
// the conditional, include, export, command, macro or rule code. A rule is gathered in g_rule and
// reaches its targets only when close_rule runs, at the next line that starts in the first column
// or at the end of the outermost file. An include re-enters read_makefile, so g_rule and the
// tables carry over between files while the conditional stack belongs to one file. Quote removal,
// word splitting and comment stripping sit at the end.
constexpr int kConditionalDepthMax = 16;
// Includes nest at most this deep, so a file that includes itself ends.
constexpr int kIncludeDepthMax = 32;

MakeTables g_tables;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_quote(char c) { return c == '"' || c == '\''; }

std::string lowered(std::string_view s) {
  std::string r(s);
  for (char &c : r)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return r;
}

// The other spelling that reaches the same record: unquoted, or in double quotes.
std::string quoted_twin(std::string_view name) {
  // Tables may hold either spelling, so foo.c and "foo.c" must lead to one record; each lookup
  // therefore tries both names.
  if (!name.empty() && is_quote(name[0])) return make_unquote(name);
  return "\"" + std::string(name) + "\"";
}

// The 16-bit keys are compared first as a cheap filter. Different names may share a key, so the
// full string comparison still decides.
bool same_name(unsigned short key, const std::string &stored, std::string_view name,
               unsigned short name_key, const std::string &twin, unsigned short twin_key) {
  return (key == name_key && stored == name) || (key == twin_key && stored == twin);
}

// Returns the existing record when the name already has one, so several rules for one target add
// to the same TargetDef. The stamp is the same FileStamp that dependents point to, which is how a
// time set on the target becomes visible to them.
TargetDef *make_target_record(std::string_view name) {
  if (TargetDef *t = find_target(name)) return t;
  TargetDef *t = new TargetDef;
  t->stamp = find_file(name, true);
  t->key = t->stamp->key;
  t->next = g_tables.targets;
  g_tables.targets = t;
  return t;
}

// Prefix characters may be repeated and combined: "@-del x" gives silent plus ignore and the text
// "del x". The first other character, even a blank, ends the prefixes.
CommandDef *make_command(std::string_view text) {
  CommandDef *c = new CommandDef;
  size_t i = 0;
  for (; i < text.size(); ++i) {
    if (text[i] == '@')
      c->flags |= kCommandSilent;
    else if (text[i] == '-')
      c->flags |= kCommandIgnore;
    else if (text[i] == '+')
      c->flags |= kCommandPlus;
    else
      break;
  }
  c->text = text.substr(i);
  // The global list owns the record; the vectors in rules and targets only borrow it, and
  // make_tables_release deletes it through this list.
  c->next = g_tables.commands;
  g_tables.commands = c;
  return c;
}

// The rule whose command lines are being read.
struct OpenRule {
  bool open = false;
  std::vector<TargetDef *> targets;
  std::vector<FileStamp *> dependencies;
  std::vector<CommandDef *> commands;
};
OpenRule g_rule;
int g_include_depth = 0;

// Moves the gathered rule into its targets. Calling it with no open rule does nothing, so callers
// need not check first.
void close_rule() {
  if (!g_rule.open) return;
  for (TargetDef *t : g_rule.targets) {
    const std::string &name = t->stamp->name;
    // Names with a leading dot, suffix rules included, may be given again: new commands replace
    // the old ones, where an ordinary target would run into the error below.
    if (!name.empty() && name[0] == '.') {
      if (name == ".SILENT") make_options().flags |= kFlagSilent;
      if (name == ".IGNORE") make_options().flags |= kFlagIgnore;
      // A special target without dependencies clears its list. ".SUFFIXES:" followed by
      // ".SUFFIXES: .c" leaves just .c, whereas the second line alone would append to what was
      // there.
      if (g_rule.dependencies.empty() && name != ".PRECIOUS") {
        t->dependencies.clear();
        t->has_dependencies = false;
      }
      if (t->has_commands && !g_rule.commands.empty()) {
        t->commands.clear();
        t->has_commands = false;
      }
    }
    if (!g_rule.dependencies.empty()) {
      // Dependencies add up over several rules for the same target; commands do not.
      t->dependencies.insert(t->dependencies.end(), g_rule.dependencies.begin(),
                             g_rule.dependencies.end());
      t->has_dependencies = true;
    }
    if (g_rule.commands.empty()) continue;
    if (t->has_commands) make_error(1, kMsgTooManyRules + name);
    t->commands = g_rule.commands;
    t->has_commands = true;
  }
  g_rule = OpenRule();
}

// Conditional parts of one file.
enum class Part { Reading, Skipping, SkippedWhole };

// The word must be followed by white space or, where end_allowed is set, by the end of the line,
// so "included" is not taken for "include".
bool starts_keyword(std::string_view line, std::string_view word, bool end_allowed) {
  if (line.substr(0, word.size()) != word) return false;
  if (line.size() == word.size()) return end_allowed;
  return is_space(line[word.size()]);
}

std::string_view after_keyword(std::string_view line, size_t n) {
  line.remove_prefix(n);
  while (!line.empty() && is_space(line.front())) line.remove_prefix(1);
  return line;
}

// Pushes one entry for each ifdef or ifndef, even inside skipped text, so that every endif finds
// its own entry to pop. Sixteen levels are accepted and the seventeenth is refused.
void conditional_line(std::string_view p, bool negate, std::vector<Part> &parts) {
  if (int(parts.size()) + 1 > kConditionalDepthMax) make_error(1, kMsgIfdefTooDeep);
  if (!parts.empty() && parts.back() != Part::Reading) {
    // SkippedWhole is left alone by else, so neither branch of a conditional nested in skipped
    // text is read. Its name is not expanded either.
    parts.push_back(Part::SkippedWhole);
    return;
  }
  std::string name = expand_macros(after_keyword(p, negate ? 6 : 5), nullptr);
  if (name.empty() || is_space(name[0])) make_error(1, kMsgIfdefName);
  size_t end = 0;
  while (end < name.size() && !is_space(name[end])) ++end;
  // Only the first word counts; the rest of the line is ignored. A macro with an empty value still
  // counts as defined, because has_value is tested and not the text.
  bool defined = macro_lookup(name.substr(0, end), 0)->has_value;
  parts.push_back(defined != negate ? Part::Reading : Part::Skipping);
}

// The included file's rules and macros land in the same tables. An open rule is not closed here,
// so command lines in the included file, or after the include line, can still belong to it.
void include_line(std::string_view rest) {
  std::string name = expand_macros(make_unquote(rest), nullptr);
  if (name.empty()) make_error(1, kMsgIncludePath);
  if (g_include_depth >= kIncludeDepthMax) make_error(1, kMsgIncludeTooDeep);
  HostFile f(host_fopen(name.c_str(), "r"));
  if (!f) make_error(1, kMsgCannotOpen + name);
  // The raised depth tells the nested read_makefile to leave the last rule open and to restore the
  // line number of the including file.
  ++g_include_depth;
  read_makefile(f.get(), name);
  --g_include_depth;
}

// Puts the expanded value of the named macro into the environment. A macro without a value is
// exported as an empty string.
void export_line(std::string_view rest) {
  std::string text = expand_macros(rest, nullptr);
  if (text.empty() || is_space(text[0])) make_error(1, kMsgExportName);
  size_t end = 0;
  while (end < text.size() && !is_space(text[end])) ++end;
  std::string name = text.substr(0, end);
  MacroDef *m = macro_lookup(name, 0);
  std::string value;
  if (m->has_value) {
    // The macro is marked busy while its own value is being expanded, and the count is put back
    // afterwards.
    ++m->busy;
    value = expand_macros(m->value, nullptr);
    --m->busy;
  }
  if (host_setenv(name.c_str(), value.c_str()) != 0) make_error(1, kMsgNoEnvSpace);
}

// Colon of a rule word, skipping a drive letter's; npos when it has none.
size_t rule_colon(std::string_view word) {
  // In "c:\x.o:" the search starts at index 2 and finds the colon at index 6, not the one of the
  // drive. With a leading quote the drive colon is one place further on.
  size_t from = 0;
  if (word.size() >= 2 && is_letter(word[0]) && word[1] == ':')
    from = 2;
  else if (word.size() >= 3 && is_quote(word[0]) && is_letter(word[1]) && word[2] == ':')
    from = 3;
  return word.find(':', from);
}

// Splits "targets : dependencies ; command" and opens g_rule. For "a.o: a.c; cc a.c" it records
// target a.o, dependency a.c and the command "cc a.c".
void rule_line(const std::string &line) {
  size_t semi = line.find(';');
  // Only the part before the semicolon is expanded. The command after it is appended raw, since
  // command text is stored unexpanded.
  std::string text = expand_macros(std::string_view(line).substr(0, semi), nullptr);
  if (semi != std::string::npos) text += line.substr(semi);

  std::vector<std::string> target_names;
  size_t deps_from = std::string::npos;
  for (size_t pos = 0;;) {
    while (pos < text.size() && is_space(text[pos])) ++pos;
    if (pos >= text.size()) break;
    size_t end = make_word_end(text, pos, "");
    std::string_view word = std::string_view(text).substr(pos, end - pos);
    size_t colon = rule_colon(word);
    if (colon == std::string_view::npos) {
      target_names.emplace_back(word);
      pos = end;
      continue;
    }
    if (colon > 0) target_names.emplace_back(word.substr(0, colon));
    // Dependencies may follow the colon without a blank: in "a.o:b.c" the second loop starts in
    // the middle of the word, at b.c.
    deps_from = pos + colon + 1;
    break;
  }
  if (deps_from == std::string::npos) make_error(-1, kMsgUnexpectedEnd);

  g_rule.open = true;
  for (const std::string &n : target_names) {
    // Ordinary names are folded to lower case, as dependencies are below, so that both meet in one
    // record. Dotted names keep their case, because ".SILENT" and the like are compared in
    // capitals.
    std::string name = (!n.empty() && n[0] == '.') ? n : lowered(n);
    TargetDef *t = make_target_record(name);
    g_rule.targets.push_back(t);
    // The first target without a leading dot becomes the goal when none is given; later rules and
    // included files do not change it.
    if (name[0] != '.' && make_run().first_target.empty()) make_run().first_target = name;
  }
  for (size_t pos = deps_from;;) {
    while (pos < text.size() && is_space(text[pos])) ++pos;
    if (pos >= text.size()) break;
    size_t end = make_word_end(text, pos, "");
    std::string_view word = std::string_view(text).substr(pos, end - pos);
    size_t cut = word.find(';');
    if (cut != std::string_view::npos) {
      if (cut > 0) g_rule.dependencies.push_back(find_file(lowered(word.substr(0, cut)), true));
      std::string_view first = std::string_view(text).substr(pos + cut + 1);
      while (!first.empty() && is_space(first.front())) first.remove_prefix(1);
      g_rule.commands.push_back(make_command(first));
      break;
    }
    g_rule.dependencies.push_back(find_file(lowered(word), true));
    pos = end;
  }
}

// Reads one logical line (continuations joined); false at the end of the file.
bool read_logical_line(FILE *file, std::string &line) {
  if (!host_read_line(file, line)) return false;
  ++make_run().line_number;
  make_check_interrupt();
  for (;;) {
    size_t k = line.find_last_not_of(" \t\f\v");
    // A backslash continues the line only if it is the last character before trailing blanks, is
    // not the first character of the line and is not preceded by another backslash.
    if (k == std::string::npos || k == 0 || line[k] != '\\' || line[k - 1] == '\\') return true;
    std::string next;
    if (!host_read_line(file, next)) {
      line.erase(k);  // a continuation on the last line: the backslash is dropped
      return true;
    }
    ++make_run().line_number;
    make_check_interrupt();
    // A semicolon right before the continuation turns into a newline, so "a ;\" followed by "b"
    // becomes "a ", a newline and "b". Other continuations are joined with nothing in between.
    if (line[k - 1] == ';') line[k - 1] = '\n';
    line.erase(k);
    line += next;
  }
}

// The order of the tests matters. Conditionals come before the skip test, as else and endif must
// work inside skipped text, and all directives come before the command test, so an indented
// "include x" is a directive and not a command.
void handle_line(const std::string &line, std::vector<Part> &parts) {
  size_t first = 0;
  while (first < line.size() && is_space(line[first])) ++first;
  if (first == line.size() || line[first] == '#') return;
  std::string_view p = std::string_view(line).substr(first);

  if (starts_keyword(p, "ifdef", false) || starts_keyword(p, "ifndef", false)) {
    // The third letter tells the two apart: 'd' in ifdef, 'n' in ifndef.
    conditional_line(p, p[2] == 'n', parts);
    return;
  }
  if (starts_keyword(p, "else", true)) {
    if (parts.empty()) make_error(1, kMsgTooMuchElse);
    if (parts.back() == Part::Reading)
      parts.back() = Part::Skipping;
    else if (parts.back() == Part::Skipping)
      parts.back() = Part::Reading;
    return;
  }
  if (starts_keyword(p, "endif", true)) {
    if (parts.empty()) make_error(1, kMsgTooMuchEndif);
    parts.pop_back();
    return;
  }
  if (!parts.empty() && parts.back() != Part::Reading) return;
  if (starts_keyword(p, "include", false)) {
    include_line(after_keyword(p, 7));
    return;
  }
  if (starts_keyword(p, "export", false)) {
    export_line(after_keyword(p, 6));
    return;
  }
  if (make_flag(kFlagEchoLines)) std::fprintf(make_out(), "%s\n", line.c_str());
  std::string text = make_strip_comment(line);
  if (is_blank(line[0])) {
    if (!g_rule.open) make_error(1, kMsgRulesFirst);
    size_t s = 0;
    while (s < text.size() && is_space(text[s])) ++s;
    g_rule.commands.push_back(make_command(std::string_view(text).substr(s)));
    return;
  }
  // Any line starting in the first column that gets this far ends the open rule, a macro
  // definition included, so indented lines after a definition have no rule to join.
  close_rule();
  if (define_macro(text, 0)) return;
  rule_line(text);
}

}  // namespace

MakeTables &make_tables() { return g_tables; }

void make_tables_release() {
  // The open rule is dropped first, because its vectors point to records that are deleted below.
  g_rule = OpenRule();
  for (TargetDef *t = g_tables.targets; t;) {
    TargetDef *next = t->next;
    delete t;
    t = next;
  }
  for (FileStamp *f = g_tables.files; f;) {
    FileStamp *next = f->next;
    delete f;
    f = next;
  }
  for (CommandDef *c = g_tables.commands; c;) {
    CommandDef *next = c->next;
    delete c;
    c = next;
  }
  g_tables = MakeTables();
}

TargetDef *find_target(std::string_view name) {
  const std::string twin = quoted_twin(name);
  const unsigned short k1 = make_name_key(name), k2 = make_name_key(twin);
  for (TargetDef *t = g_tables.targets; t; t = t->next)
    if (same_name(t->key, t->stamp->name, name, k1, twin, k2)) return t;
  return nullptr;
}

// A new record keeps the spelling it was first asked for; a later lookup by the other spelling
// returns that same record. Its time starts as kTimeMissing, which the update engine reads as not
// yet handled.
FileStamp *find_file(std::string_view name, bool create) {
  const std::string twin = quoted_twin(name);
  const unsigned short k1 = make_name_key(name), k2 = make_name_key(twin);
  for (FileStamp *f = g_tables.files; f; f = f->next)
    if (same_name(f->key, f->name, name, k1, twin, k2)) return f;
  if (!create) return nullptr;
  FileStamp *f = new FileStamp;
  f->key = k1;
  f->name = name;
  f->next = g_tables.files;
  g_tables.files = f;
  return f;
}

// The pointer refers to the vector inside the target record, so it lasts only as long as that
// record. A special target that exists with no names gives an empty list, not nullptr.
const std::vector<FileStamp *> *special_dependencies(const char *name) {
  TargetDef *t = find_target(name);
  return t ? &t->dependencies : nullptr;
}

bool read_makefile(FILE *file, const std::string &name) {
  if (!file) return false;
  MakeRun &run = make_run();
  const std::string saved_name = run.makefile_name;
  const int saved_line = run.line_number;
  run.makefile_name = name;
  run.line_number = 0;
  if (make_flag(kFlagEchoLines)) std::fprintf(make_out(), kFormatReading, name.c_str());
  // The stack is local, so a conditional must end in the file where it began.
  std::vector<Part> parts;
  for (std::string line; read_logical_line(file, line);) handle_line(line, parts);
  if (!parts.empty()) make_error(1, kMsgMissingEndif);
  // Only the outermost file closes the last rule; its final commands would otherwise never reach
  // their targets.
  if (g_include_depth == 0) close_rule();
  if (make_flag(kFlagEchoLines)) std::fprintf(make_out(), kFormatEndOf, name.c_str());
  run.makefile_name = saved_name;
  // After the outermost file the line number becomes -1, as no line is being read any more.
  run.line_number = g_include_depth == 0 ? -1 : saved_line;
  return true;
}

// Outside quotes a backslash escapes only a quote or another backslash, so c:\x keeps its
// backslash. Double quotes honour the escaped double quote and backslash; single quotes take
// everything literally. An unclosed quote runs to the end of the text.
std::string make_unquote(std::string_view s) {
  std::string out;
  char mode = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (mode == 0) {
      if (is_quote(c)) {
        mode = c;
      } else if (c == '\\' && i + 1 < s.size() &&
                 (s[i + 1] == '"' || s[i + 1] == '\'' || s[i + 1] == '\\')) {
        out += s[++i];
      } else {
        out += c;
      }
    } else if (mode == '"') {
      if (c == '"')
        mode = 0;
      else if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '"' || s[i + 1] == '\\'))
        out += s[++i];
      else
        out += c;
    } else {
      if (c == '\'')
        mode = 0;
      else
        out += c;
    }
  }
  return out;
}

// Returns pos itself when a delimiter or white space stands there, so a caller that loops must
// step over it. A quoted part may lie in the middle of a word: a"b c"d is one word.
size_t make_word_end(std::string_view text, size_t pos, const char *delimiters) {
  // A NUL byte is part of a word: strchr would find it as the delimiters' end.
  while (pos < text.size() && !is_space(text[pos]) &&
         (text[pos] == '\0' || !std::strchr(delimiters, text[pos]))) {
    char q = text[pos++];
    if (!is_quote(q)) continue;
    while (pos < text.size() && text[pos] != q) {
      if (text[pos] == '\\' && pos + 1 < text.size() &&
          (text[pos + 1] == q || text[pos + 1] == '\\'))
        ++pos;
      ++pos;
    }
    if (pos < text.size()) ++pos;
  }
  return pos;
}

std::vector<std::string> make_split_words(std::string_view text) {
  std::vector<std::string> words;
  for (size_t pos = 0;;) {
    while (pos < text.size() && is_space(text[pos])) ++pos;
    if (pos >= text.size()) break;
    size_t end = make_word_end(text, pos, "");
    words.emplace_back(text.substr(pos, end - pos));
    pos = end;
  }
  return words;
}

// The quotes are skipped by the same rules as in make_word_end, so a "#b" # c is cut to a "#b".
std::string make_strip_comment(std::string_view line) {
  size_t cut = line.size();
  for (size_t pos = 0; pos < line.size();) {
    char c = line[pos];
    if (c == '#') {
      cut = pos;
      break;
    }
    if (is_quote(c)) {
      ++pos;
      while (pos < line.size() && line[pos] != c) {
        if (line[pos] == '\\' && pos + 1 < line.size() &&
            (line[pos + 1] == c || line[pos + 1] == '\\'))
          ++pos;
        ++pos;
      }
      if (pos < line.size()) ++pos;
      continue;
    }
    ++pos;
  }
  while (cut > 0 && is_space(line[cut - 1])) --cut;
  return std::string(line.substr(0, cut));
}
