// Helpers shared by the sun functions.
#pragma once
#include <cstdint>
#include <ctime>

#include "core/config.h"

namespace sun_detail {

constexpr double RAD = 0.017453292519943295;
constexpr double PI2 = 6.283185307179586;
constexpr double PI = 3.141592653589793;

// Full year from the date argument's year rule.
inline int full_year(int year) {
  if (year <= 99) return 2000 + year;
  if (year <= 1900) return 1900 + year;
  return year;
}

// Broken-down local time of the date at the given clock time, daylight
// saving left to mktime.
inline struct tm local_tm(int year, int month, int day, int hour, int minute) {
  struct tm t {};
  t.tm_year = full_year(year) - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_isdst = -1;
  return t;
}

// Debug traces of the sun functions go to the log file from LOGLEVEL 1.
inline bool sun_trace() { return par_num(P_LOGLEVEL) > 0; }

}  // namespace sun_detail
