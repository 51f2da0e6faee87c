// wizgen: runs the wizard's generation for answers given on the command line,
// as the three pages would hand them over, and prints what the pages would
// show: message boxes, the Generating page's names and the Done page's list.
//
//   wizgen --program-dir DIR --name NAME --abbreviation ABC --location PATH
//          [--description TEXT] [--set-state] [--popup] [--password]
//          [--mode1 COL:TEXT] [--mode2 COL:TEXT] [--set1 COL:TEXT] [--set2 COL:TEXT]
//          [--backup N] [--tzcheck N] [--timer N] [--stopwatch N] [--synchro]
//          [--lcd1 N] [--lcd2 N] [--type NAME]
//
// Exit status: 0 when the project was written whole, 1 when a file could not
// be written or the answers were refused, 2 for answers the pages would not take.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "wiz_limits.h"
#include "wiz_run.h"
#include "wiz_text.h"

namespace {

// Filled by the option rows and checked as a whole in main once the last argument is read.
struct Options {
  WizardAnswers answers;
  std::string program_dir;
};

// Does not return, so code after a failed check can rely on the condition it tested.
[[noreturn]] void refuse(const std::string &text) {
  std::fprintf(stderr, "wizgen: %s\n", text.c_str());
  std::exit(2);
}

// Characters of a UTF-8 text (what a page counts against its limits).
int characters(std::string_view text) {
  int n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "é", stored as C3 A9,
  // counts as one character.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// Converts a decimal number and accepts it only within first to last, both included. Callers
// narrow the result to uint8_t, so the limits they pass must fit that type.
int number_in(const char *option, const char *text, int first, int last) {
  char *end = nullptr;
  long value = std::strtol(text, &end, 10);
  // An empty text is caught by *text and trailing characters by *end: "12x" stops at the x. A
  // number too large for long comes back as the largest long and fails the range test.
  if (!*text || *end || value < first || value > last)
    refuse(std::string(option) + ": please enter an integer between " + std::to_string(first) +
           " and " + std::to_string(last));
  return int(value);
}

// COL:TEXT of one banner line.
void banner_line(const char *option, const char *value, std::string &text, uint8_t &column) {
  // The first colon ends the column, so "3:AB:C" gives column 3 and the text "AB:C". The text may
  // be empty, but the colon is required.
  const char *colon = std::strchr(value, ':');
  if (!colon) refuse(std::string(option) + " takes COLUMN:TEXT");
  column = uint8_t(number_in(option, std::string(value, colon).c_str(), kColumnFirst, kColumnLast));
  text = colon + 1;
  if (characters(text) > kBannerTextLimit)
    refuse(std::string(option) + ": no more than 10 characters");
}

void resource(const char *option, const char *value, const ResourceRange &range, uint8_t &count,
              int &owned) {
  count = uint8_t(number_in(option, value, range.first, range.last));
  // Marked as owned whenever the option is given, whatever the number. Without the option both
  // fields keep the values they had in the fresh answers.
  owned = 1;
}

// The option's name is passed to apply for use in its messages. A row with takes_value false gets
// a null value, so its function must not read it.
struct OptionRow {
  const char *name;
  bool takes_value;
  void (*apply)(Options &, const char *option, const char *value);
};

// The functions capture nothing and so convert to plain function pointers, which the apply member
// requires. All they change is reached through the Options argument.
constexpr OptionRow kOptionRows[] = {
    {"--program-dir", true, [](Options &o, const char *, const char *v) { o.program_dir = v; }},
    {"--name", true, [](Options &o, const char *, const char *v) { o.answers.project.name = v; }},
    {"--abbreviation", true,
     [](Options &o, const char *, const char *v) { o.answers.project.abbreviation = v; }},
    {"--location", true,
     [](Options &o, const char *, const char *v) { o.answers.project.location = v; }},
    {"--description", true,
     [](Options &o, const char *, const char *v) { o.answers.project.description = v; }},
    {"--set-state", false,
     [](Options &o, const char *, const char *) { o.answers.project.include_set_state = 1; }},
    {"--popup", false,
     [](Options &o, const char *, const char *) { o.answers.project.include_popup = 1; }},
    {"--password", false,
     [](Options &o, const char *, const char *) { o.answers.project.password_support = 1; }},
    {"--mode1", true,
     [](Options &o, const char *n, const char *v) {
       banner_line(n, v, o.answers.mode_banner.line1_text, o.answers.mode_banner.line1_column);
     }},
    {"--mode2", true,
     [](Options &o, const char *n, const char *v) {
       banner_line(n, v, o.answers.mode_banner.line2_text, o.answers.mode_banner.line2_column);
       // The flag records that a second line was given. It is set even for an empty text such as
       // "4:".
       o.answers.mode_banner.line2_flag = 1;
     }},
    {"--set1", true,
     [](Options &o, const char *n, const char *v) {
       banner_line(n, v, o.answers.set_banner.line1_text, o.answers.set_banner.line1_column);
     }},
    {"--set2", true,
     [](Options &o, const char *n, const char *v) {
       banner_line(n, v, o.answers.set_banner.line2_text, o.answers.set_banner.line2_column);
       o.answers.set_banner.line2_flag = 1;
     }},
    {"--backup", true,
     [](Options &o, const char *n, const char *v) {
       resource(n, v, kBackupRange, o.answers.resources.backup_count,
                o.answers.resources.backup_owned);
     }},
    {"--tzcheck", true,
     [](Options &o, const char *n, const char *v) {
       resource(n, v, kTimeZoneCheckRange, o.answers.resources.tzcheck_count,
                o.answers.resources.tzcheck_owned);
     }},
    {"--timer", true,
     [](Options &o, const char *n, const char *v) {
       resource(n, v, kTimerRange, o.answers.resources.timer_count,
                o.answers.resources.timer_owned);
     }},
    {"--stopwatch", true,
     [](Options &o, const char *n, const char *v) {
       resource(n, v, kStopwatchRange, o.answers.resources.stopwatch_count,
                o.answers.resources.stopwatch_owned);
     }},
    {"--synchro", false,
     [](Options &o, const char *, const char *) {
       o.answers.resources.synchro_timer = 1;
       o.answers.resources.synchro_timer_owned = 1;
     }},
    {"--lcd1", true,
     [](Options &o, const char *n, const char *v) {
       // The whole range of one byte is accepted here, while the second set of flags below stops
       // at 7, its low three bits.
       o.answers.resources.lcd_flags1 = uint8_t(number_in(n, v, 0, 255));
     }},
    {"--lcd2", true,
     [](Options &o, const char *n, const char *v) {
       o.answers.resources.lcd_flags2 = uint8_t(number_in(n, v, 0, 7));
     }},
    {"--type", true,
     [](Options &o, const char *n, const char *v) {
       // The name has to match a listed type exactly, including case. A match returns from the
       // function at once, so the refusal after the loop is reached only when no type fits.
       for (std::string_view type : kApplicationTypes)
         if (type == v) {
           o.answers.resources.application_type = v;
           return;
         }
       refuse(std::string(n) + ": not an application type: " + v);
     }},
};

// Gives each line of a text its own prefix. Both an empty text and a final line end produce a line
// with the prefix alone: "a\n" prints two lines, the second one empty.
void print_lines(const char *prefix, const std::string &text) {
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\n', start);
    // For the last line end is npos, and the resulting count is larger than what is left; substr
    // then stops at the end of the text.
    std::printf("%s: %s\n", prefix, text.substr(start, end - start).c_str());
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

}  // namespace

// Reads all options first, then checks the required answers, so options may come in any order.
// When an option is repeated, the later value replaces the earlier one.
int main(int argc, char **argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const OptionRow *row = nullptr;
    for (const OptionRow &r : kOptionRows)
      if (std::strcmp(argv[i], r.name) == 0) row = &r;
    if (!row) refuse(std::string("unknown option ") + argv[i]);
    const char *value = nullptr;
    if (row->takes_value) {
      if (i + 1 >= argc) refuse(std::string(row->name) + " needs a value");
      // The next argument is taken as the value even if it starts with "--", so a forgotten value
      // swallows the following option.
      value = argv[++i];
    }
    row->apply(options, row->name, value);
  }
  // A reference into the options, so the checks below see exactly the answers that the generation
  // receives.
  const ProjectRecord &project = options.answers.project;
  if (options.program_dir.empty()) refuse("--program-dir is required");
  if (project.location.empty() || project.name.empty() || project.abbreviation.empty())
    refuse("Please complete all requirements first!");
  if (characters(project.abbreviation) > kAbbreviationLimit)
    refuse("--abbreviation: no more than 3 characters");
  if (options.program_dir.back() != '/') options.program_dir += '/';

  // The callbacks stand in for the pages and only print. Each line starts with the name of its
  // page or box, which lets a test tell the sources apart.
  WizardPages pages;
  pages.message = [](const std::string &text) { print_lines("message", text); };
  pages.generating = [](const std::vector<std::string> &names) {
    std::printf("generating: %s\n", kGeneratingFirst);
    for (const std::string &name : names) std::printf("generating: %s\n", name.c_str());
  };
  pages.done = [](const std::vector<std::string> &files) {
    std::printf("done: %s\n", kDoneHeading);
    for (const std::string &file : files) std::printf("done: %s\n", file.c_str());
  };
  GenerationResult result = RunGeneration(options.answers, options.program_dir, pages);
  // Any result other than kDone gives status 1; status 2 comes from refuse alone.
  return result == GenerationResult::kDone ? 0 : 1;
}
