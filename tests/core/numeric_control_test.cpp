#include <gtest/gtest.h>

#include <cmath>

#include "core/config.h"
#include "core/numeric.h"

namespace {

struct PidCase {
  const char* what;
  bool with_integral, with_previous;
  float integral, previous;
  int tz;
  float xp;
  int tn, tv;
  float x, w;
  uint16_t min, max;
  float out, integral_after, previous_after;  // output in percent
};

const PidCase kPid[] = {
    // Two-point control: max end when w > x, min end otherwise; integral untouched.
    {"two-point on", true, false, 3, 0, 60, 0, 600, 0, 20.5f, 21.0f, 1000, 9000, 90, 3, 0},
    {"two-point off", true, false, 3, 0, 60, 0, 600, 0, 21.5f, 21.0f, 1000, 9000, 10, 3, 0},
    // On target with no integral: y = 50, the middle of [min, max].
    {"centred", true, false, 0, 0, 60, 2, 600, 0, 20, 20, 2000, 6000, 40, 0, 0},
    // P = 25, I = 2 + 25*60/300 = 7, D = (25-20)*120/60 = 10: y = 92.
    {"pid", true, true, 2, 20, 60, 4, 300, 120, 20, 21, 0, 10000, 92, 7, 25},
    // P = 100, I = 5 + 10: y = 165 clamps to 100 and the step's integration is taken back.
    {"windup high", true, false, 5, 0, 60, 2, 600, 0, 20, 22, 0, 10000, 100, 5, 0},
    // P = -100, I = -5 - 10: y < 0 clamps to 0, integral back to -5.
    {"windup low", true, false, -5, 0, 60, 2, 600, 0, 22, 20, 0, 10000, 0, -5, 0},
    // tn 0 clears the integral: P = 25 + 50 = 75.
    {"no reset time", true, false, 1e6f, 0, 60, 4, 0, 0, 20, 21, 0, 10000, 75, 0, 0},
    // tz 0: no derivative part, but the previous term still follows P.
    {"tz 0", true, true, 0, 10, 0, 4, 300, 120, 20, 21, 0, 10000, 75, 0, 25},
    // No integral state given: I counts as 0.
    {"no state", false, false, 0, 0, 60, 4, 300, 0, 20, 21, 0, 10000, 75, 0, 0},
};

class Pid : public ::testing::TestWithParam<PidCase> {};

TEST_P(Pid, Step) {
  const PidCase& c = GetParam();
  set_param(P_LOGLEVEL, "1", 0);  // the traces must not disturb the result
  float integral = c.integral, previous = c.previous;
  float out = pid_controller(c.with_integral ? &integral : nullptr, c.with_previous ? &previous : nullptr, c.tz, c.xp,
                             c.tn, c.tv, c.x, c.w, c.min, c.max);
  EXPECT_NEAR(out, c.out, 1e-4) << c.what;
  if (c.with_integral) {
    EXPECT_TRUE(std::isfinite(integral));
    EXPECT_NEAR(integral, c.integral_after, 1e-4) << c.what;
  }
  if (c.with_previous) {
    EXPECT_NEAR(previous, c.previous_after, 1e-4) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Pid, ::testing::ValuesIn(kPid));

constexpr int32_t M = INTERPOLATE_MARK;

TEST(Interpolate, AscendingTable) {
  const int32_t t[] = {0, 0, 10000, 100000};
  struct {
    float x, y;
  } cases[] = {{5.0f, 50.0f}, {20.0f, 100.0f}, {-1.0f, 0.0f}, {10.0f, 100.0f}, {0.0f, 0.0f}, {2.5f, 25.0f}};
  for (auto c : cases) EXPECT_FLOAT_EQ(interpolate(2, t, 0, c.x), c.y) << c.x;
}

TEST(Interpolate, DescendingTable) {
  const int32_t t[] = {10000, 100000, 0, 0};
  struct {
    float x, y;
  } cases[] = {{5.0f, 50.0f}, {20.0f, 100.0f}, {-1.0f, 0.0f}};
  for (auto c : cases) EXPECT_FLOAT_EQ(interpolate(2, t, 1, c.x), c.y) << c.x;
}

TEST(Interpolate, ValueIsTruncatedNotRounded) {
  const int32_t t[] = {0, 0, 3000, 1000};  // 1000 * 1000 / 3000 = 333.33 -> 333
  EXPECT_FLOAT_EQ(interpolate(2, t, 0, 1.0f), 0.333f);
  const int32_t neg[] = {0, 0, 3000, -1000};  // toward zero: -333
  EXPECT_FLOAT_EQ(interpolate(2, neg, 0, 1.0f), -0.333f);
}

TEST(Interpolate, MarkersAndMissingTables) {
  const int32_t skip_x[] = {0, 0, M, 5, -M, 7, 10000, 100000};
  EXPECT_FLOAT_EQ(interpolate(4, skip_x, 0, 5.0f), 50.0f);
  const int32_t mark_y[] = {0, 0, 10000, M};
  EXPECT_FLOAT_EQ(interpolate(2, mark_y, 0, 5.0f), 5.0f);    // marker y used: x itself
  EXPECT_FLOAT_EQ(interpolate(2, mark_y, 0, 12.3456f), 12.345f);
  EXPECT_FLOAT_EQ(interpolate(2, mark_y, 0, -1.0f), 0.0f);   // only the sound point used
  const int32_t all_marked[] = {M, 1, M, 2};
  EXPECT_FLOAT_EQ(interpolate(2, all_marked, 0, 4.5f), 4.5f);
  EXPECT_FLOAT_EQ(interpolate(2, nullptr, 0, 3.33333f), 3.33333f);  // no table: unchanged
  EXPECT_FLOAT_EQ(interpolate(0, skip_x, 0, 1.23456f), 1.234f);     // no points: thousandths
}

}  // namespace
