// The line array every generator fills, the formatting and rule-line helpers
// its templates are built with, and the ten-entry frame that opens most
// generated sources.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "wiz_records.h"

// A generated file as its array of entries; line breaks are part of the
// entries (most begin with CR LF) and nothing is added between them.
using WizardLines = std::vector<std::string>;

// printf-style formatting of one template into a new string.
std::string wiz_format(const char *format, ...) __attribute__((format(printf, 1, 2)));
// count copies of c (the generated files' rule lines).
std::string wiz_rule(char c, int count);
// The abbreviation in lower case (file names and labels) and upper case (equates);
// only the ASCII letters change.
std::string wiz_lower(std::string_view text);
std::string wiz_upper(std::string_view text);

// The three texts a generator derives from the record before it fills its lines.
struct TemplateTexts {
  std::string lower;  // a: the abbreviation in lower case
  std::string upper;  // A: the abbreviation in upper case
  std::string name;   // N: the name as typed
};

// Starts a generator: empties the lines, derives a, A and N, and stores the
// generator's file name (a followed by suffix) into the record.
TemplateTexts wiz_begin(WizardLines &lines, ProjectRecord &record, std::string_view suffix);

// The source frame (entries 0 to 9): the file-name line and purpose line are
// templates with one %s (a and N), module_suffix follows a in the module name
// that the DEFINE line gives the assembler symbol SUBROUTINE.
void AppendSourceFrame(WizardLines &lines, const TemplateTexts &texts, const char *file_name_line,
                       const char *purpose_line, const char *module_suffix);

// The rule entries that recur in the generated sources.
std::string wiz_semicolon_rule_line();  // CR LF, 79 semicolons, CR LF
std::string wiz_opening_star_rule();    // CR LF, two TABs, ';', 62 '*', CR LF, two TABs, ';'
std::string wiz_closing_star_rule();    // CR LF, two TABs, ';', 62 '*', CR LF
