// OLE Automation dates and their calendar fields.
#include "fyrn_date.h"

#include <cmath>

namespace {

// Days before each month of a common year, indexed by month - 1. The thirteenth entry is the whole
// year, so that December's length can also be found by subtraction.
constexpr int kDaysBeforeMonth[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
// Day number (1 = 1 January of year 0) of 30 December 1899, date 0.
constexpr long kDayOfDateZero = 693959;
constexpr double kLastDate = 2958465.0;   // 31 December 9999
constexpr double kFirstDate = -657434.0;  // 1 January 100
constexpr double kSecondsPerDay = 86400.0;

int month_length(int year, int month) {
  // The month must be 1 to 12. Other lengths are the difference of neighbouring entries: April is
  // 120 - 90 = 30.
  if (month == 2 && IsLeapYear(year)) return 29;
  return kDaysBeforeMonth[month] - kDaysBeforeMonth[month - 1];
}

// Day number of year/month/day, counting 1 January of year 0 as day 1.
long day_number(long year, int month, int day) {
  long n = year * 365 + year / 4 - year / 100 + year / 400 + kDaysBeforeMonth[month - 1] + day;
  // The divisions above already count the leap day of the year itself, which has not passed in
  // January or February. Thus 29 February 2000 gives 730544 and 1 March 730545.
  if (IsLeapYear(int(year)) && month <= 2) --n;
  return n;
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DateFromFields(int year, int month, int day, int hour, int minute, int second, double *date) {
  if (year > 9999 || month < 1 || month > 12) return 0;
  if (day < 1 || day > month_length(year, month)) return 0;
  if (hour < 0 || hour >= 24 || minute < 0 || minute >= 60 || second < 0 || second >= 60) return 0;
  long n = day_number(year, month, day) - kDayOfDateZero;
  // The time of day always moves the date away from zero, so before date 0 it is subtracted: 29
  // December 1899 at 06:00 is -1.25.
  double f = (hour * 3600 + minute * 60 + second) / kSecondsPerDay;
  *date = n >= 0 ? double(n) + f : double(n) - f;
  return 1;
}

int FieldsFromDate(double date, CalendarFields *fields) {
  // The negated form also refuses NaN, for which both comparisons are false.
  if (!(date <= kLastDate && date >= kFirstDate)) return 0;
  // Adding half a second away from zero makes the truncations below round to the nearest second,
  // and lets a time just before midnight carry into the next multiple of a day.
  date += (date >= 0 ? 0.5 : -0.5) / kSecondsPerDay;
  double whole = std::trunc(date);
  long d = long(whole) + kDayOfDateZero;
  long seconds = long(std::fabs(date - whole) * kSecondsPerDay);
  // Keeps the hour at 23 or less should the product round up to a full day.
  if (seconds >= 86400) seconds = 86399;
  fields->hour = int(seconds / 3600);
  fields->minute = int(seconds / 60 % 60);
  fields->second = int(seconds % 60);
  // The range check keeps d positive, so the remainder is never negative. Date 0 gives 693958 % 7
  // + 1 = 7, a Saturday.
  fields->day_of_week = int((d - 1) % 7 + 1);

  // The year whose first day is the last one not after d; 146097 days make 400 years.
  long year = d * 400 / 146097;
  while (day_number(year + 1, 1, 1) <= d) ++year;
  while (year > 0 && day_number(year, 1, 1) > d) --year;
  int day_of_year = int(d - day_number(year, 1, 1) + 1);
  fields->year = int(year);
  fields->day_of_year = day_of_year;
  int month = 1;
  while (month < 12) {
    // This is the number of days up to the end of the month, so the leap day counts from February
    // on. Day 60 stops at February in a leap year (60) and goes on to March in a common one (59).
    int before = kDaysBeforeMonth[month] + (month >= 2 && IsLeapYear(int(year)) ? 1 : 0);
    if (day_of_year <= before) break;
    ++month;
  }
  // This counts the days before the month, so the leap day enters only from March. Day 60 becomes
  // 60 - 31 = 29 February, or 60 - 59 = 1 March in a common year.
  int before = kDaysBeforeMonth[month - 1] + (month > 2 && IsLeapYear(int(year)) ? 1 : 0);
  fields->month = month;
  fields->day = day_of_year - before;
  return 1;
}
