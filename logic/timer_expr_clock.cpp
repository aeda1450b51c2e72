// Timer items of the clock: seconds from now, times of the minute, hour, day
// and week, and absolute local dates.
#include <cstdint>

#include "core/log.h"
#include "logic/timer_expr.h"

using namespace timer_expr_detail;

namespace {

// Up to four numbers "%d:%d:%d:%d"; the count read, or -1 when the text holds
// nothing but blanks.
int scan_clock(const char* p, int64_t v[4]) {
  int n = 0;
  bool at_end = false;
  while (n < 4) {
    if (n > 0) {
      if (*p != ':') break;
      ++p;
    }
    if (!scan_number(p, v[n], n == 0 ? &at_end : nullptr)) break;
    ++n;
  }
  return n == 0 && at_end ? -1 : n;
}

// Clamp to the range of "%d" fields.
int64_t field(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v; }

}  // namespace

namespace timer_expr_detail {

int64_t clock_item(const char* expr, int index, const char* item, time_t now, uint32_t base) {
  int64_t v[4] = {0, 0, 0, 0};
  int count;
  if (*item == ':') {
    const char* p = item;
    while (*p == ':') ++p;
    count = scan_clock(p, v) + 1;
  } else {
    const int n = scan_clock(item, v);
    count = n + (n >= 2 ? 1 : 0);
  }
  for (int64_t& x : v) x = field(x);

  if (count < 2) {
    if (count < 1 || v[0] == 0) return 0;
    if (*item == '+' || *item == '-') return (now > static_cast<time_t>(base) ? now : static_cast<time_t>(base)) + v[0];
    return now + v[0];
  }

  struct tm t {};
  if (!local_time(now, t)) return 0;
  const int64_t sec_of_day = t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
  int64_t target, elapsed, period, extra = 0;
  switch (count) {
    case 2:
      target = v[0];
      elapsed = t.tm_sec;
      period = 60;
      break;
    case 3:
      target = v[0] * 60 + v[1];
      elapsed = t.tm_min * 60 + t.tm_sec;
      period = 3600;
      break;
    case 4:
      target = v[0] * 3600 + v[1] * 60 + v[2];
      elapsed = sec_of_day;
      period = 86400;
      break;
    default:
      target = v[0] % 7 * 86400 + v[1] * 3600 + v[2] * 60 + v[3];
      elapsed = t.tm_wday * 86400 + sec_of_day;
      period = 604800;
      extra = v[0] / 7 * 604800;
      break;
  }
  int64_t result = now - elapsed + target + (elapsed < target ? 0 : period) + extra;

  // Times of day and week keep their clock time across a change of daylight
  // saving between now and then.
  if (count >= 4) {
    struct tm at {};
    if (!local_time(static_cast<time_t>(result), at)) return 0;
    if (t.tm_isdst == 0 && at.tm_isdst > 0) result -= 3600;
    else if (t.tm_isdst > 0 && at.tm_isdst == 0) result += 3600;
    if (trace1())
      ddprintf("timerset(%s) dst %d:[%s] ts(%d) dst(%d)\n", expr, index, item, static_cast<int>(result), at.tm_isdst);
  }
  return result;
}

}  // namespace timer_expr_detail

uint32_t get_ts_at(time_t now, const char* text) {
  if (!text) return 0;
  // "%d-%d-%dT%d:%d:%d"; a field not read stays unusable.
  static const char separators[] = "--T::";
  int64_t f[6] = {-1, -1, -1, -1, -1, -1};
  const char* p = text;
  for (int i = 0; i < 6; ++i) {
    if (i > 0) {
      if (*p != separators[i - 1]) break;
      ++p;
    }
    if (!scan_number(p, f[i])) break;
    f[i] = field(f[i]);
  }
  if (f[0] < 0 || f[1] < 1 || f[2] < 1 || f[3] < 0 || f[4] < 0 || f[5] < 0) return 0;

  int64_t year = f[0];
  if (year <= 99) year += 2000;
  else if (year <= 1900) year += 1900;
  struct tm t {};
  t.tm_year = static_cast<int>(year - 1900);
  t.tm_mon = static_cast<int>(f[1] - 1);
  t.tm_mday = static_cast<int>(f[2]);
  t.tm_hour = static_cast<int>(f[3]);
  t.tm_min = static_cast<int>(f[4]);
  t.tm_sec = static_cast<int>(f[5]);
  t.tm_isdst = -1;
  const time_t ts = mktime(&t);
  if (ts == static_cast<time_t>(-1) || ts <= now) return 0;
  return to_stamp(ts);
}

uint32_t get_ts(const char* text) { return get_ts_at(time(nullptr), text); }
