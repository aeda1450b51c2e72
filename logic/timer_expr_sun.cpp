// Timer items of the sun: SRT(angle)±minutes and SST(angle)±minutes for the
// next rise or set through an elevation, SAT(angle)±seconds for the next
// moment at an azimuth.
#include <cstdlib>

#include "core/log.h"
#include "core/sun.h"
#include "logic/timer_expr.h"

using namespace timer_expr_detail;

namespace {

// Elevation of the sun's upper limb at the horizon, refraction included.
constexpr double HORIZON = -0.833333333333333;

// Days tried from today: day numbers past the end of the month run on into
// the following months.
constexpr int LAST_DAY = 369;

// The first rise (mode 0) or set (mode 1) after the current minute, as a
// local time stamp, or 0 when none comes within the days tried.
int64_t next_sun_pass(const struct tm& now, double angle, int mode, int16_t offset) {
  const bool trace = trace1();
  const int year = now.tm_year + 1900;
  const int month = now.tm_mon + 1;
  const int act = now.tm_hour * 60 + now.tm_min;
  for (int d = now.tm_mday; d <= LAST_DAY; ++d) {
    const int m = sun_elevation(latitude, longitude, static_cast<int16_t>(year), static_cast<int16_t>(month),
                                static_cast<int16_t>(d), angle, mode) + offset;
    if (trace) {
      struct tm day {};
      day.tm_year = now.tm_year;
      day.tm_mon = now.tm_mon;
      day.tm_mday = d;
      day.tm_hour = 12;
      day.tm_isdst = -1;
      mktime(&day);
      ddprintf("SUNx: %04d-%02d-%02dT%02d:%02d act(%02d:%02d) | smin(%hd) amin(%hd)\n", day.tm_year + 1900,
               day.tm_mon + 1, day.tm_mday, m / 60, m % 60, now.tm_hour, now.tm_min, static_cast<int16_t>(m),
               static_cast<int16_t>(act));
    }
    if (m < 0 || (d == now.tm_mday && m <= act)) continue;
    struct tm at {};
    at.tm_year = now.tm_year;
    at.tm_mon = now.tm_mon;
    at.tm_mday = d;
    at.tm_hour = m / 60;
    at.tm_min = m % 60;
    at.tm_isdst = -1;
    const time_t ts = mktime(&at);
    return ts == static_cast<time_t>(-1) ? 0 : static_cast<int64_t>(ts);
  }
  return 0;
}

}  // namespace

namespace timer_expr_detail {

int64_t sun_item(const char* item, time_t now) {
  const char kind = item[1];  // R rise, S set, A azimuth
  const char* p = item + 4;
  if (*p == '+') ++p;
  double angle = HORIZON;
  if (*p && *p != ')') {
    char* end = nullptr;
    angle = strtod(p, &end);
    p = end;
  }
  bool usable = *p == ')';
  if (usable && kind != 'A') usable = angle > -90.0 && angle < 90.0;

  // Before the controller gave its location a sun item has no time; the
  // timers that hold one are armed again when the location arrives.
  if (!location_known()) {
    if (trace1()) ddprintf("QovD.Timer(%s) location not known yet, no timestamp generated\n", item);
    return 0;
  }
  int64_t result = 0;
  struct tm t {};
  if (usable && local_time(now, t)) {
    ++p;
    const int16_t offset = *p == '+' || *p == '-' ? static_cast<int16_t>(number_at(p)) : 0;
    if (kind == 'A')
      result = static_cast<int64_t>(sun_azimuth(latitude, longitude, static_cast<int16_t>(t.tm_year + 1900),
                                                static_cast<int16_t>(t.tm_mon + 1), static_cast<int16_t>(t.tm_mday),
                                                angle)) + offset;
    else
      result = next_sun_pass(t, angle, kind == 'R' ? 0 : 1, offset);
  }
  if (result == 0) {
    write_syslog(3, "QovD.Timer(%s) out of range, no timestamp generated!", item);
    return 0;
  }
  const bool trace = trace1();
  while (result < now) {
    if (trace) ddprintf("SUNx: timer_set(%ld) < rawtime(%ld) ... add 24h\n", static_cast<long>(result), static_cast<long>(now));
    result += 86400;
  }
  return result;
}

}  // namespace timer_expr_detail
