/*
 * Tests rounding to a step and limiting to a range, with tables that concentrate on halves,
 * negative values and a step of 0. The helpers differ in how they treat these, so they cannot be
 * exchanged freely.
 */
#include <gtest/gtest.h>

#include "core/numeric.h"

namespace {

// Comparing a with b gives the direction. Moving up from 20 to 21, 20.2 lies in (20, 21.5) and
// snaps to 21, although plain rounding gives 20.
TEST(HystCalc, SnapsToTheTargetWithinTheBand) {
  struct {
    float a, b, value, step, out;
  } cases[] = {
      {20, 21, 20.2f, 1, 21},   // moving up: (b - step, b + step/2) snaps to b
      {20, 21, 21.4f, 1, 21},
      {20, 21, 19.9f, 1, 20},   // outside the band: plain rounding
      {20, 21, 21.6f, 1, 22},
      {22, 21, 21.9f, 1, 21},   // moving down: (b - step/2, b + step)
      {22, 21, 20.4f, 1, 20},
      {21, 21, 20.6f, 1, 21},   // no move: rounding only
      {0, 0, 20.3f, 0.5f, 20.5f},
      {20, 21, 20.37f, 0, 20.37f},  // step 0: unchanged
  };
  for (auto c : cases) EXPECT_FLOAT_EQ(hyst_calc(c.a, c.b, c.value, c.step), c.out) << c.a << " " << c.b << " " << c.value;
}

// A max of 0 sets no range, so a negative result can stand; with max 10, -3 is held at 0. A step
// of 0 gives 0.
TEST(RoundPival, HalfUpToTheStepAndHeldInRange) {
  struct {
    float value;
    int n;
    float step, max, out;
  } cases[] = {
      {20.26f, 0, 0.5f, 0, 20.5f}, {20.24f, 0, 0.5f, 0, 20.0f}, {20.5f, 2, 0.5f, 0, 21.0f},
      {20.5f, 2, 0.5f, 10, 10.0f}, {-3.0f, 1, 1, 10, 0.0f},     {-2.5f, 1, 1, 0, -2.0f},
      {7.0f, 0, 0, 0, 0.0f},
  };
  for (auto c : cases) EXPECT_FLOAT_EQ(round_pival(c.value, c.n, c.step, c.max), c.out) << c.value;
}

// The value is multiplied first: 21.25 * 2 = 42.5 rounds to 43.
TEST(RoundFloat2Int, HalvesAwayFromZero) {
  struct {
    float value;
    int mul, step, out;
  } cases[] = {{7.5f, 1, 5, 10}, {-7.5f, 1, 5, -10}, {7.4f, 1, 5, 5}, {2.34f, 10, 1, 23},
               {0.0f, 1, 5, 0},  {-0.2f, 10, 5, 0},  {21.25f, 2, 1, 43}};
  for (auto c : cases) EXPECT_EQ(round_float2int(c.value, c.mul, c.step), c.out) << c.value;
}

TEST(RoundInt2Int, NearestMultipleHalvesAwayFromZero) {
  struct {
    int value, step, out;
  } cases[] = {{-7, 5, -5}, {-8, 5, -10}, {0, 5, 0}, {7, 5, 5}, {8, 5, 10}, {12, 5, 10}, {13, 5, 15}, {5, 10, 10},
               {-5, 10, -10}, {9, 0, 9}};
  for (auto c : cases) EXPECT_EQ(round_int2int(c.value, c.step), c.out) << c.value << " " << c.step;
}

TEST(ForceRangeInt, Limits) {
  EXPECT_EQ(force_range_int(5, 0, 10), 5);
  EXPECT_EQ(force_range_int(-1, 0, 10), 0);
  EXPECT_EQ(force_range_int(11, 0, 10), 10);
  EXPECT_EQ(force_range_int(5, 10, 0), 0);  // upper limit checked first
}

}  // namespace
