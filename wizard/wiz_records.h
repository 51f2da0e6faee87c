// The wizard's answers as every generator takes them: the project record of
// the first page, one banner of the second and the resources, flags and
// application type of the third. Texts are held in UTF-8; a file is turned
// into the ANSI code page only when it is written.
#pragma once

#include <cstdint>
#include <string>

// The project as the first page gives it, with the answers of the later pages
// that decide which files a run writes.
struct ProjectRecord {
  std::string abbreviation;    // 1 to 3 characters, as typed
  std::string name;            // the Dovel's name
  std::string file_name;       // set by each generator to the file it produced
  std::string location;        // the project folder, as typed
  std::string directory_name;  // the part of the location after its last separator
  int include_set_state = 0;   // 0 or 1
  std::string description;     // may be empty
  int password_support = 0;    // 0 or 1
  int include_popup = 0;       // 0 or 1
};

// One banner of the second page: the mode banner takes lines 1 and 2, the set
// banner lines 3 and 4.
struct BannerAnswers {
  std::string line1_text;
  std::string line2_text;
  uint8_t line1_column = 1;
  uint8_t line2_column = 1;
  int line2_flag = 0;
};

// The third page's answers; counts are kept as entered even when the resource
// is not owned.
struct ResourceAnswers {
  uint8_t backup_count = 1;
  uint8_t tzcheck_count = 1;
  uint8_t timer_count = 1;
  uint8_t stopwatch_count = 1;
  uint8_t synchro_timer = 0;
  int backup_owned = 0;
  int tzcheck_owned = 0;
  int timer_owned = 0;
  int stopwatch_owned = 0;
  int synchro_timer_owned = 0;
  uint8_t lcd_flags1 = 0;
  uint8_t lcd_flags2 = 0;
  std::string application_type = "COREAPPTYPEGENERIC";
};
