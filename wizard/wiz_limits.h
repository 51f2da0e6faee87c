// What the pages allow: the application types of the third page and the
// ranges of the values the pages check when they take them.
#pragma once

#include <string_view>

// The application types in the order the third page adds them; its list
// shows them sorted and selects COREAPPTYPEGENERIC at first.
inline constexpr std::string_view kApplicationTypes[] = {
    "COREAPPTYPESYSTEM",      "COREAPPTYPEOPTION",   "COREAPPTYPEDATE",
    "COREAPPTYPECHRONO",      "COREAPPTYPETIMER",    "COREAPPTYPESYNCHROTIMER",
    "COREAPPTYPECOUNTER",     "COREAPPTYPECONTACT",  "COREAPPTYPETASK",
    "COREAPPTYPENOTES",       "COREAPPTYPESCHEDULE", "COREAPPTYPETIDE",
    "COREAPPTYPEDEMO",        "COREAPPTYPEGAME",     "COREAPPTYPEALARM",
    "COREAPPTYPEAPPOINTMENT", "COREAPPTYPEOCCASION", "COREAPPTYPEGENERIC"};

inline constexpr int kAbbreviationLimit = 3;  // characters of the abbreviation
inline constexpr int kBannerTextLimit = 10;   // characters of a banner line
inline constexpr int kColumnFirst = 1;        // banner columns
inline constexpr int kColumnLast = 35;

// The owned-resource counts: the page's range for each.
struct ResourceRange {
  std::string_view name;
  int first;
  int last;
};
inline constexpr ResourceRange kBackupRange = {"backup", 1, 2};
inline constexpr ResourceRange kTimeZoneCheckRange = {"time zone check", 1, 5};
inline constexpr ResourceRange kTimerRange = {"timer", 1, 3};
inline constexpr ResourceRange kStopwatchRange = {"stopwatch", 1, 2};
