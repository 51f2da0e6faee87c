// Dates of the link library: the OLE Automation date (a double counting days
// from 30 December 1899, the fraction being the time of day with the sign of
// the whole part) in which hosts exchange dates, and its calendar fields.
#pragma once

// Calendar fields, in the order FieldsFromDate fills them.
struct CalendarFields {
  int second;       // 0 to 59
  int minute;       // 0 to 59
  int hour;         // 0 to 23
  int day;          // day of the month, 1 to 31
  int month;        // 1 to 12
  int year;         // 100 to 9999
  int day_of_week;  // 1 Sunday to 7 Saturday
  int day_of_year;  // 1 to 366
};

// Builds the date of the fields; answers 1, or 0 (date untouched) for invalid fields.
int DateFromFields(int year, int month, int day, int hour, int minute, int second, double *date);
// Breaks a date into its fields, rounded to the nearest second; answers 1, or 0
// for a date outside 1 January 100 to 31 December 9999.
int FieldsFromDate(double date, CalendarFields *fields);
// True for a leap year of the Gregorian calendar.
bool IsLeapYear(int year);
