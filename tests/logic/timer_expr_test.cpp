// Timer expressions on a fixed clock in the Berlin time zone.
#include "logic/timer_expr.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <set>
#include <string>

#include "core/config.h"
#include "core/sun.h"

namespace {

class TimerExpr : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = getenv("TZ")) old_tz_ = tz;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    old_lat_ = latitude;
    old_lon_ = longitude;
    latitude = 52.52;  // Berlin
    longitude = 13.405;
    old_level_ = param[P_LOGLEVEL];
  }
  void TearDown() override {
    if (old_tz_) setenv("TZ", old_tz_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
    latitude = old_lat_;
    longitude = old_lon_;
    param[P_LOGLEVEL] = old_level_;
  }

  // A local wall-clock time in Berlin.
  static time_t local(int y, int mo, int d, int h, int mi, int s) {
    struct tm t {};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    t.tm_isdst = -1;
    return mktime(&t);
  }
  static time_t utc(int y, int mo, int d, int h, int mi, int s) {
    struct tm t {};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return timegm(&t);
  }

 private:
  std::optional<std::string> old_tz_;
  std::optional<std::string> old_level_;
  double old_lat_ = 0, old_lon_ = 0;
};

// Wednesday 13 May 2026, 12:34:45 summer time.
const time_t kNow = 1778668485;

TEST_F(TimerExpr, FixedClockIsWhatTheCasesAssume) { EXPECT_EQ(kNow, local(2026, 5, 13, 12, 34, 45)); }

TEST_F(TimerExpr, StateWordSelectsTheItem) {
  struct Case {
    const char* expr;
    int16_t state_in;
    time_t want;
    int16_t state_out;
  } cases[] = {
      {"10:00:00/20:00:00", 1, local(2026, 5, 13, 20, 0, 0), 1},
      {"10:00:00/20:00:00", 2, local(2026, 5, 14, 10, 0, 0), 0},  // past the end: first item
      {"10:00:00/20:00:00", -1, local(2026, 5, 14, 10, 0, 0), 0},
      {"/20:00:00", 0, local(2026, 5, 13, 20, 0, 0), 1},           // empty item skipped
      {"10:00:00//20:00:00", 1, local(2026, 5, 13, 20, 0, 0), 2},  // the next non-empty one
      {"10:00:00/20:00:00/", 2, local(2026, 5, 14, 10, 0, 0), 0},  // trailing empty: wrap
      {"!10:00:00", 0, local(2026, 5, 14, 10, 0, 0), TIMER_ITEM_MARK},
      {"x/!20:00:00", 1, local(2026, 5, 13, 20, 0, 0), TIMER_ITEM_MARK | 1},
      {"10:00:00/20:00:00", TIMER_ITEM_MARK | 1, local(2026, 5, 14, 10, 0, 0), 0},  // a mark left in: first
      {"//", 0, 0, 3},  // no item at all: the count of items
      {"", 5, 0, 0},
  };
  for (const Case& c : cases) {
    int16_t state = c.state_in;
    EXPECT_EQ(set_timer_at(kNow, 0, c.expr, &state), static_cast<uint32_t>(c.want)) << c.expr << " " << c.state_in;
    EXPECT_EQ(state, c.state_out) << c.expr << " " << c.state_in;
  }
  int16_t state = 7;
  EXPECT_EQ(set_timer_at(kNow, 0, nullptr, &state), 0u);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(set_timer_at(kNow, 0, "300", nullptr), 0u);
}

TEST_F(TimerExpr, NumbersAndStamps) {
  struct Case {
    const char* expr;
    uint32_t base;
    int64_t want;
  } cases[] = {
      {"300", 0, kNow + 300},
      {"300x", 0, kNow + 300},
      {"+300", static_cast<uint32_t>(kNow + 3600), kNow + 3900},  // from the later base
      {"+300", static_cast<uint32_t>(kNow - 3600), kNow + 300},   // from now
      {"-300", static_cast<uint32_t>(kNow + 3600), kNow + 3300},
      {"300", static_cast<uint32_t>(kNow + 3600), kNow + 300},    // the base counts only for +/-
      {"0", 0, 0},
      {"+", 0, 0},
      {"abc", 0, 0},
      {" ", 0, 0},
      {"!", 0, 0},
      {"-2000000000", 0, 0},  // before the epoch: no time
      {"T1900000000", 0, 1900000000},
      {"T1700000000", 0, 0},  // past stamp, no message
      {"T", 0, 0},
      {"T99999999999", 0, 0},  // beyond 32 bits
      {"2026-05-14T10:00:00", 0, local(2026, 5, 14, 10, 0, 0)},
      {"x2026-05-14T10:00:00", 0, 0},
  };
  for (const Case& c : cases) {
    int16_t state = 0;
    EXPECT_EQ(set_timer_at(kNow, c.base, c.expr, &state), static_cast<uint32_t>(c.want)) << c.expr;
  }
}

TEST_F(TimerExpr, TimesOfMinuteHourDayAndWeek) {
  struct Case {
    const char* expr;
    time_t want;
  } cases[] = {
      {":30", local(2026, 5, 13, 12, 35, 30)},  // second 45 now: next minute
      {"::30", local(2026, 5, 13, 12, 35, 30)},
      {":50", local(2026, 5, 13, 12, 34, 50)},
      {"5:0", local(2026, 5, 13, 13, 5, 0)},
      {":5:0", local(2026, 5, 13, 13, 5, 0)},
      {"40:0", local(2026, 5, 13, 12, 40, 0)},
      {"12:34:45", local(2026, 5, 14, 12, 34, 45)},  // the current second counts as passed
      {"12:34:46", local(2026, 5, 13, 12, 34, 46)},
      {"3:13:0:0", local(2026, 5, 13, 13, 0, 0)},   // Wednesday, later today
      {"3:10:0:0", local(2026, 5, 20, 10, 0, 0)},   // Wednesday, earlier today: next week
      {"0:0:0:0", local(2026, 5, 17, 0, 0, 0)},     // Sunday midnight
      {"8:10:0:0", local(2026, 5, 25, 10, 0, 0)},   // Monday one week after the next Monday
      {"15:10:0:0", local(2026, 6, 1, 10, 0, 0)},   // Monday, two extra weeks
  };
  for (const Case& c : cases) {
    int16_t state = 0;
    EXPECT_EQ(set_timer_at(kNow, 0, c.expr, &state), static_cast<uint32_t>(c.want)) << c.expr;
  }
}

TEST_F(TimerExpr, ClockTimesStayAcrossDaylightSavingChanges) {
  struct Case {
    time_t now;
    const char* expr;
    time_t want;
  } cases[] = {
      // Saturday before the last Sunday of March: 10:00 on Sunday is summer time.
      {local(2026, 3, 28, 12, 0, 0), "10:00:00", utc(2026, 3, 29, 8, 0, 0)},
      {local(2026, 3, 28, 12, 0, 0), "1:10:0:0", utc(2026, 3, 30, 8, 0, 0)},
      {local(2026, 3, 29, 1, 30, 0), "10:00:00", utc(2026, 3, 29, 8, 0, 0)},  // on the day, before the change
      {local(2026, 3, 29, 3, 30, 0), "1:00:00", utc(2026, 3, 29, 23, 0, 0)},  // after it: Monday 01:00 CEST
      {local(2026, 3, 28, 12, 0, 0), "86400", utc(2026, 3, 29, 11, 0, 0)},    // plain seconds are not shifted
      // Saturday before the last Sunday of October: back to standard time.
      {local(2026, 10, 24, 12, 0, 0), "10:00:00", utc(2026, 10, 25, 9, 0, 0)},
      {local(2026, 10, 24, 12, 0, 0), "6:12:0:0", utc(2026, 10, 31, 11, 0, 0)},
      {local(2026, 10, 24, 12, 0, 0), "2026-10-25T10:00:00", utc(2026, 10, 25, 9, 0, 0)},
      {local(2026, 3, 28, 12, 0, 0), "26-3-29T10:0:0", utc(2026, 3, 29, 8, 0, 0)},
  };
  for (const Case& c : cases) {
    int16_t state = 0;
    EXPECT_EQ(set_timer_at(c.now, 0, c.expr, &state), static_cast<uint32_t>(c.want)) << c.expr;
  }
}

TEST_F(TimerExpr, DatesAreLocalAndInTheFuture) {
  struct Case {
    const char* text;
    time_t want;
  } cases[] = {
      {"2026-05-14T10:00:00", utc(2026, 5, 14, 8, 0, 0)},
      {"26-05-14T10:00:00", utc(2026, 5, 14, 8, 0, 0)},
      {"126-05-14T10:00:00", utc(2026, 5, 14, 8, 0, 0)},  // years since 1900
      {"2026-12-24T18:30:00", utc(2026, 12, 24, 17, 30, 0)},
      {"2026-05-13T12:34:45", 0},  // now is not in the future
      {"2025-05-14T10:00:00", 0},
      {"2026-05-14T10:00", 0},  // second missing
      {"2026-00-14T10:00:00", 0},
      {"2026-05-00T10:00:00", 0},
      {"2026-05-14T-1:00:00", 0},
      {"2026/05/14T10:00:00", 0},
      {"99999-05-14T10:00:00", 0},  // not a 32-bit stamp
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(get_ts_at(kNow, c.text), static_cast<uint32_t>(c.want)) << c.text;
  EXPECT_EQ(get_ts_at(kNow, nullptr), 0u);
}

TEST_F(TimerExpr, RandomPartAddsScaledSeconds) {
  std::set<int64_t> seen;
  for (unsigned seed = 1; seed <= 200; ++seed) {
    srand(seed);
    int16_t state = 0;
    const int64_t extra = static_cast<int64_t>(set_timer_at(kNow, 0, "300r60*10", &state)) - (kNow + 300);
    ASSERT_GE(extra, 0);
    ASSERT_LE(extra, 600);
    ASSERT_EQ(extra % 10, 0);
    seen.insert(extra);
  }
  EXPECT_GT(seen.size(), 20u);
  for (unsigned seed = 1; seed <= 50; ++seed) {
    srand(seed);
    int16_t state = 0;
    const int64_t extra = static_cast<int64_t>(set_timer_at(kNow, 0, "10:00:00r60", &state)) -
                          local(2026, 5, 14, 10, 0, 0);
    ASSERT_GE(extra, 0);
    ASSERT_LE(extra, 60);
  }
  int16_t state = 0;
  EXPECT_EQ(set_timer_at(kNow, 0, "300r0*10", &state), static_cast<uint32_t>(kNow + 300));
  EXPECT_EQ(set_timer_at(kNow, 0, "0r60", &state), 0u);            // no time stays no time
  EXPECT_EQ(set_timer_at(kNow, 0, "T1700000000r60", &state), 0u);
}

// Published sunrise, sunset and solar noon for Berlin (52.52 N, 13.405 E) as
// printed in ordinary sunrise/sunset almanac tables (whole minutes, local
// clock time). Sunset and solar noon agree within a minute. The rise comes
// up to two minutes early: the sun function widens the day by 30 s on each
// side and both times are cut to the whole minute, so a rise timer fires
// before the published minute, never after it.
TEST_F(TimerExpr, SunItemsMatchTheAlmanac) {
  struct Case {
    time_t now;
    const char* expr;
    time_t published;
    int early;  // seconds it may come before the published minute
  } cases[] = {
      {local(2024, 6, 21, 0, 30, 0), "SRT()", local(2024, 6, 21, 4, 43, 0), 120},
      {local(2024, 6, 21, 0, 30, 0), "SST()", local(2024, 6, 21, 21, 33, 0), 60},
      {local(2024, 6, 21, 0, 30, 0), "SAT(180)", local(2024, 6, 21, 13, 8, 0), 60},
      {local(2024, 12, 21, 0, 30, 0), "SRT()", local(2024, 12, 21, 8, 15, 0), 120},
      {local(2024, 12, 21, 0, 30, 0), "SST(+)", local(2024, 12, 21, 15, 54, 0), 60},
      {local(2024, 12, 21, 0, 30, 0), "SAT(180)", local(2024, 12, 21, 12, 5, 0), 60},
      // After today's event: the one of the next day (about the same time).
      {local(2024, 6, 20, 12, 0, 0), "SRT()", local(2024, 6, 21, 4, 43, 0), 120},
      {local(2024, 6, 20, 22, 0, 0), "SAT(180)", local(2024, 6, 21, 13, 8, 0), 60},
  };
  for (const Case& c : cases) {
    int16_t state = 0;
    const int64_t got = set_timer_at(c.now, 0, c.expr, &state);
    EXPECT_GE(got, c.published - c.early) << c.expr << " at " << c.now;
    EXPECT_LE(got, c.published + 60) << c.expr << " at " << c.now;
  }
}

TEST_F(TimerExpr, SunAnglesAndOffsets) {
  const time_t now = local(2024, 3, 20, 0, 30, 0);
  const int dawn = sun_elevation(latitude, longitude, 2024, 3, 20, -6.0, 0);
  const int dusk = sun_elevation(latitude, longitude, 2024, 3, 20, -6.0, 1);
  int16_t state = 0;
  EXPECT_EQ(set_timer_at(now, 0, "SRT(-6)+30", &state), static_cast<uint32_t>(get_ts_from_ymd(2024, 3, 20, dawn + 30)));
  EXPECT_EQ(set_timer_at(now, 0, "SST(-6)-15", &state), static_cast<uint32_t>(get_ts_from_ymd(2024, 3, 20, dusk - 15)));
  EXPECT_EQ(set_timer_at(now, 0, "SRT(+6)", &state),
            static_cast<uint32_t>(get_ts_from_ymd(2024, 3, 20, sun_elevation(latitude, longitude, 2024, 3, 20, 6.0, 0))));
  const uint32_t noon = set_timer_at(now, 0, "SAT(180)", &state);
  EXPECT_EQ(set_timer_at(now, 0, "SAT(180)-600", &state), noon - 600);
  EXPECT_EQ(set_timer_at(now, 0, "!SAT(180)+60", &state), noon + 60);
  EXPECT_EQ(state, TIMER_ITEM_MARK);
}

TEST_F(TimerExpr, SunItemsThatGiveNoTime) {
  const time_t now = local(2024, 6, 21, 0, 30, 0);
  for (const char* expr : {"SRT(95)", "SST(-90)", "SRT(90)", "SRT(-6", "SRT(x)", "SAT(", "SRT(nan)",
                           "SRT(89)"}) {  // the last: the sun never climbs that high in Berlin
    int16_t state = 0;
    EXPECT_EQ(set_timer_at(now, 0, expr, &state), 0u) << expr;
  }
}

TEST_F(TimerExpr, PolarNightRunsIntoLaterMonths) {
  latitude = 78.22;  // Longyearbyen
  longitude = 15.65;
  int16_t state = 0;
  const uint32_t rise = set_timer_at(local(2024, 12, 21, 12, 0, 0), 0, "SRT()", &state);
  EXPECT_GT(rise, static_cast<uint32_t>(local(2025, 2, 1, 0, 0, 0)));
  EXPECT_LT(rise, static_cast<uint32_t>(local(2025, 3, 1, 0, 0, 0)));
  // Midnight sun: no setting until late August.
  const uint32_t set = set_timer_at(local(2024, 6, 21, 12, 0, 0), 0, "SST()", &state);
  EXPECT_GT(set, static_cast<uint32_t>(local(2024, 8, 15, 0, 0, 0)));
  EXPECT_LT(set, static_cast<uint32_t>(local(2024, 9, 15, 0, 0, 0)));
}

TEST_F(TimerExpr, TracesDoNotChangeResults) {
  param[P_LOGLEVEL] = "5";
  for (const char* expr : {"SRT()", "SAT(90)", "10:00:00r5", "1:10:0:0", "T1900000000", "SRT(95)", "+60", "x"}) {
    int16_t a = 0, b = 0;
    srand(3);
    param[P_LOGLEVEL] = "5";
    const uint32_t traced = set_timer_at(kNow, 0, expr, &a);
    srand(3);
    param[P_LOGLEVEL] = "0";
    EXPECT_EQ(traced, set_timer_at(kNow, 0, expr, &b)) << expr;
    EXPECT_EQ(a, b);
  }
}

}  // namespace
