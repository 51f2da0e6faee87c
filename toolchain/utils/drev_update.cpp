// drev update engine.
#include "drev_update.h"

#include "drev_exec.h"
#include "drev_macro.h"
#include "drev_msg.h"
#include "host.h"

#include <cerrno>
#include <cstring>

namespace {

// Longest suffix-rule name and copied target name.
constexpr size_t kRuleNameMax = 87;
constexpr size_t kSuffixNameMax = 259;

// Set just before commands run or a file is touched. Nothing sets it back to false.
bool g_remade = false;

bool is_dir_separator(char c) { return c == ':' || c == '/' || c == '\\'; }

// Index just after the last separator, or 0 when there is none. The colon counts as one, so
// "c:x.o" gives 2.
size_t file_part_offset(std::string_view s) {
  size_t off = 0;
  for (size_t i = 0; i < s.size(); ++i)
    if (is_dir_separator(s[i])) off = i + 1;
  return off;
}

// Leaves out the separator itself: "src/a.c" gives "src". A name without a directory, or an empty
// value, gives ".".
std::string directory_part(const std::string &value) {
  std::string plain = make_unquote(value);
  size_t off = file_part_offset(plain);
  return off == 0 ? std::string(".") : plain.substr(0, off - 1);
}

std::string file_part(const std::string &value) { return value.substr(file_part_offset(value)); }

// Sets name, nameD and nameF.
void set_with_parts(const std::string &name, const std::string &value) {
  set_macro(name, value, 0);
  set_macro(name + "D", directory_part(value), 0);
  set_macro(name + "F", file_part(value), 0);
}

// Cuts at the last dot only, so "lib/a.b.c" gives "lib/a.b".
std::string stem_of(const std::string &name) {
  std::string plain = make_unquote(name);
  size_t dot = plain.rfind('.');
  return dot == std::string::npos ? plain : plain.substr(0, dot);
}

// Sets '*', '<' and '@' with their directory and file forms.
void set_rule_macros(const std::string &stem, const std::string &source,
                     const std::string &target) {
  set_with_parts("*", stem);
  set_with_parts("<", source);
  set_with_parts("@", target);
}

// The file parts of a list of words, each followed by a blank.
std::string file_parts_of(const std::vector<std::string> &words) {
  std::string r;
  for (const std::string &w : words) {
    // The quotes come off before the directory is cut, and new ones go round the result: "my dir/a
    // b.c" in quotes becomes "a b.c" in quotes. Cutting the quoted word directly would lose the
    // opening quote and keep the closing one.
    if (!w.empty() && (w[0] == '"' || w[0] == '\''))
      r += "\"" + file_part(make_unquote(w)) + "\"";
    else
      r += file_part(w);
    r += ' ';
  }
  return r;
}

std::string joined(const std::vector<std::string> &words) {
  std::string r;
  for (const std::string &w : words) r += w + ' ';
  return r;
}

void trace(const std::string &target, MakeTime t, const std::string &dep, MakeTime d) {
  std::fprintf(make_out(), kFormatTrace, target.c_str(), (unsigned long)(uint32_t)t,
               d > t ? "older" : "newer", dep.c_str(), (unsigned long)(uint32_t)d);
}

void touch(const std::string &name) {
  std::fprintf(make_out(), kFormatTouch, name.c_str());
  std::fflush(make_out());
  if (host_touch(make_unquote(name).c_str()) != 0) {
    std::fprintf(stderr, "touch: %s\n", std::strerror(errno));
    exit_cleanup(1);
  }
}

bool exists(const std::string &name) { return host_exists(make_unquote(name).c_str()); }

}  // namespace

MakeTime file_time(const std::string &name, bool missing_means_now) {
  make_check_interrupt();
  long long t;
  if (host_file_mtime(make_unquote(name).c_str(), &t)) return t;
  return missing_means_now ? make_run().start_time : kTimeMissing;
}

// Runs the .INIT commands, the goals and then the .DONE commands. The result is 1 if some goal
// returned more than 0, so a circle's -1 does not count.
int make_all() {
  int result = 0;
  if (TargetDef *init = find_target(".INIT")) run_commands(init->commands, nullptr);
  std::vector<std::string> goals = make_run().goals;
  if (goals.empty() && !make_run().first_target.empty()) goals.push_back(make_run().first_target);
  for (const std::string &goal : goals)
    if (make_target(goal, true) > 0) result = 1;
  if (TargetDef *done = find_target(".DONE")) run_commands(done->commands, nullptr);
  return result;
}

bool make_anything_remade() { return g_remade; }

// Updates the dependencies first, depth first, then compares times and runs the target's own
// commands or hands over to apply_suffix_rules. The busy count marks targets on the current path,
// so every return after it is raised must lower it again.
int make_target(const std::string &name, bool must_exist) {
  FileStamp *own = find_file(name, false);
  // A recorded time means the name was already handled, so a file shared by several targets is
  // processed once.
  if (own && own->time != kTimeMissing) return 1;
  TargetDef *target = find_target(name);
  if (!target) return apply_suffix_rules(name, nullptr, must_exist, false);
  if (target->busy) {
    make_warning(kMsgCircular + name);
    return -1;
  }
  ++target->busy;
  const MakeTime t = file_time(name, false);
  // Starting one above kTimeMissing makes a missing target out of date even when it has no
  // dependencies: newest > t then holds without any help from the loop.
  MakeTime newest = kTimeMissing + 1;
  int result = 0;
  std::vector<std::string> newer, all;
  const unsigned trace_level = make_options().trace_level;
  // The loop runs over a copy, so it does not depend on the target's vector staying unchanged
  // during the recursion.
  for (FileStamp *dep : std::vector<FileStamp *>(target->dependencies)) {
    result |= make_target(dep->name, must_exist);
    // Read only after the call, because make_target stores the new time in this shared record.
    const MakeTime d = dep->time;
    if (d > newest) newest = d;
    if (d > t) newer.push_back(dep->name);
    all.push_back(dep->name);
    if (trace_level >= 2 || (trace_level == 1 && d > t)) trace(name, t, dep->name, d);
  }
  // Set after the loop, since each nested make_target sets the same macros for its own target.
  set_macro("?", joined(newer), 0);
  set_macro("!", joined(all), 0);
  set_macro("?F", file_parts_of(newer), 0);
  set_macro("!F", file_parts_of(all), 0);

  if (!target->has_commands) {
    const bool forced = newest > t || make_options().always_rebuild;
    // must_exist is passed as false: a target named in a rule may have no file and no way to be
    // made, as with a name that only groups dependencies.
    int made = apply_suffix_rules(name, target, false, forced);
    --target->busy;
    return made != 0 ? 1 : result;
  }
  if (newest > t || make_options().always_rebuild) {
    g_remade = true;
    if (make_flag(kFlagTouch)) {
      touch(name);
    } else {
      set_rule_macros(stem_of(name), "", name);
      if (run_commands(target->commands, &name)) {
        --target->busy;
        return 0;
      }
    }
    // A dry run leaves the file as it was, so the start time stands in for the new one. Otherwise
    // the time is read again, and commands that produce no file also count as finished at the
    // start time.
    target->stamp->time = make_flag(kFlagDryRun) ? make_run().start_time : file_time(name, true);
    --target->busy;
    return 1;
  }
  // The time is a real one here, because a missing target has taken the branch above.
  target->stamp->time = t;
  --target->busy;
  return result;
}

// Tries each suffix in the order of .SUFFIXES. For "foo.o" and the suffix ".c" it looks for the
// rule ".c.o" and the source "foo.c"; a name without a dot looks for the rule ".c".
int apply_suffix_rules(const std::string &name, TargetDef *target, bool must_exist, bool forced) {
  std::string plain = make_unquote(name);
  if (plain.size() > kSuffixNameMax) plain.resize(kSuffixNameMax);
  const size_t dot = plain.rfind('.');
  const std::string suffix = dot == std::string::npos ? std::string() : plain.substr(dot);
  const std::string stem = dot == std::string::npos ? plain : plain.substr(0, dot);
  const MakeTime t = file_time(name, false);
  const unsigned trace_level = make_options().trace_level;
  int made = 0;
  const std::vector<FileStamp *> *suffixes = special_dependencies(".SUFFIXES");
  if (suffixes) {
    for (FileStamp *s : std::vector<FileStamp *>(*suffixes)) {
      // A nonzero result, from the source or from a rule that ran, ends the search, so earlier
      // suffixes take precedence.
      if (made != 0) break;
      std::string rule_name = s->name + suffix;
      if (rule_name.size() > kRuleNameMax) continue;
      TargetDef *rule = find_target(rule_name);
      if (!rule) continue;
      std::string source = stem + s->name;
      if (target) {
        // An explicit dependency with the same file part replaces the derived source. For
        // "obj/foo.o: src/foo.c" the source becomes src/foo.c instead of obj/foo.c.
        const std::string wanted = file_part(stem) + s->name;
        for (FileStamp *dep : target->dependencies) {
          std::string dep_plain = make_unquote(dep->name);
          if (file_part(dep_plain) == wanted) {
            source = dep->name;
            break;
          }
        }
      }
      const bool source_exists = exists(source);
      if (source_exists || forced) made = make_target(source, false);
      const MakeTime d = file_time(source, false);
      // The forced case covers a dependency other than the source: when foo.h is newer than foo.o,
      // the rule runs although foo.c itself is older.
      if (d > t || make_options().always_rebuild || (forced && made != 0)) {
        if (trace_level >= 1) trace(name, t, source, d);
        g_remade = true;
        if (make_flag(kFlagTouch)) {
          touch(name);
        } else {
          set_rule_macros(stem, source, plain);
          if (run_commands(rule->commands, &name)) return 0;
        }
        made = 1;
      } else if (trace_level >= 2 && source_exists) {
        trace(name, t, source, d);
      }
    }
  }
  if (made == 0) {
    if (TargetDef *fallback = find_target(".DEFAULT")) {
      g_remade = true;
      set_rule_macros(stem, "", plain);
      if (run_commands(fallback->commands, &name)) return 0;
      made = 1;
    } else if (t == kTimeMissing && must_exist) {
      make_error(1, kMsgDontKnow + name);
    }
  }
  // Names without a file record, such as a goal no makefile mentions, have nowhere to keep a time.
  // A file still missing gets the start time, so targets depending on it see it as new.
  if (FileStamp *stamp = find_file(name, false))
    stamp->time =
        (made == 1 && make_flag(kFlagDryRun)) ? make_run().start_time : file_time(name, true);
  if (made != 0) return made;
  return exists(name) ? 1 : 0;
}
