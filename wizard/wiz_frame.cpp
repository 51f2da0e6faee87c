// Line-array helpers and the source frame shared by the generators.
#include "wiz_frame.h"

#include <cstdarg>
#include <cstdio>

// Formats twice: the first pass only measures, the second fills a string of that size. An empty
// result or a formatting error gives an empty string.
std::string wiz_format(const char *format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring pass uses up args, so the second pass needs its own copy, taken beforehand.
  va_copy(again, args);
  int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (size > 0) {
    // The extra character is room for the terminating zero that vsnprintf writes; the second
    // resize drops it again.
    text.resize(size_t(size) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(size_t(size));
  }
  va_end(again);
  return text;
}

std::string wiz_rule(char c, int count) { return std::string(size_t(count > 0 ? count : 0), c); }

std::string wiz_lower(std::string_view text) {
  std::string out(text);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

std::string wiz_upper(std::string_view text) {
  std::string out(text);
  for (char &c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

// Has to come before any entry is pushed, because it clears the array. The texts are copies and
// don't follow later changes to the record.
TemplateTexts wiz_begin(WizardLines &lines, ProjectRecord &record, std::string_view suffix) {
  lines.clear();
  TemplateTexts texts{wiz_lower(record.abbreviation), wiz_upper(record.abbreviation), record.name};
  record.file_name = texts.lower + std::string(suffix);
  return texts;
}

void AppendSourceFrame(WizardLines &lines, const TemplateTexts &texts, const char *file_name_line,
                       const char *purpose_line, const char *module_suffix) {
  const char *a = texts.lower.c_str();
  lines.push_back(wiz_rule(';', 78) + "\r\n;\r\n");
  lines.push_back(wiz_format(file_name_line, a));
  lines.push_back(wiz_format(purpose_line, texts.name.c_str()));
  // Ends without a line break because the next entry starts with one.
  lines.push_back("\r\n" + wiz_rule(';', 79));
  lines.push_back(
      "\r\n;;;;;;;;;;;;;DO NOT MODIFY THE FOLLOWING SUBROUTINE DEFINITION;;;;;;;;;;;;;;;;;\r\n");
  lines.push_back("\r\n                IF @DEF('SUBROUTINE')");
  lines.push_back("\r\n                    UNDEF SUBROUTINE");
  lines.push_back("\r\n                ENDIF");
  // With abbreviation "abc" and suffix "disp" this gives "'abcdisp'", the single quotes inside the
  // double ones.
  lines.push_back(wiz_format("\r\n                DEFINE  SUBROUTINE      %c'%s%s'%c", '"', a,
                             module_suffix, '"'));
  lines.push_back(wiz_semicolon_rule_line());
}

std::string wiz_semicolon_rule_line() { return "\r\n" + wiz_rule(';', 79) + "\r\n"; }

std::string wiz_opening_star_rule() { return "\r\n\t\t;" + wiz_rule('*', 62) + "\r\n\t\t;"; }

std::string wiz_closing_star_rule() { return "\r\n\t\t;" + wiz_rule('*', 62) + "\r\n"; }
