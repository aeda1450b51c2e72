/*
 * Checks the memory blocks that hold 24 entries of weather statistics, in three kinds of growing
 * size. init_weather_stat either allocates a block, when given null, or resets the one passed in,
 * and it touches only the fields that belong to the kind. The caller releases each block with
 * free.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/weather_stat.h"

namespace {

TEST(WeatherStat, BlockSizesOfTheKinds) {
  EXPECT_EQ(weather_stat_size(1), 122u);
  // Kind 2 adds 96 bytes, 24 entries of HMIN and HMAX at two bytes each; kind 3 adds another 194
  // for pad1, WMAX and RSUM.
  EXPECT_EQ(weather_stat_size(2), 218u);
  EXPECT_EQ(weather_stat_size(3), 412u);
  EXPECT_EQ(weather_stat_size(0), 0u);
  EXPECT_EQ(weather_stat_size(4), 0u);
}

// A new block of each kind is filled within its own size only (the
// sanitizer catches a write past a kind-1 or kind-2 block).
TEST(WeatherStat, NewBlocksStartWithTheNoValueMarks) {
  for (int kind : {1, 2, 3}) {
    weather_stat* s = init_weather_stat(nullptr, kind);
    ASSERT_NE(s, nullptr) << kind;
    EXPECT_EQ(s->SIDX, 0);
    for (int i = 0; i < 24; ++i) {
      EXPECT_EQ(s->DMIS[i], 0);
      // Minimum above maximum marks an entry without a value.
      EXPECT_EQ(s->TMIN[i], 32323);
      EXPECT_EQ(s->TMAX[i], -32323);
      // Smaller kinds end before these fields, so reading them would run past the block.
      if (kind >= 2) {
        EXPECT_EQ(s->HMIN[i], 32323);
        EXPECT_EQ(s->HMAX[i], 0);
      }
      if (kind == 3) {
        EXPECT_EQ(s->WMAX[i], 0u);
        EXPECT_EQ(s->RSUM[i], 0u);
      }
    }
    free(s);
  }
}

TEST(WeatherStat, ResetKeepsTheHourAndThePads) {
  auto* s = static_cast<weather_stat*>(malloc(sizeof(weather_stat)));
  // The pattern shows which bytes a reset writes: those it leaves alone still read 0x5A.
  memset(s, 0x5A, sizeof *s);
  s->SIDX = 17;
  EXPECT_EQ(init_weather_stat(s, 3), s);
  EXPECT_EQ(s->SIDX, 17);
  EXPECT_EQ(s->pad0, 0x5A);
  EXPECT_EQ(s->pad1, 0x5A5A);
  for (int i = 0; i < 24; ++i) {
    EXPECT_EQ(s->DMIS[i], 0);
    EXPECT_EQ(s->HMIN[i], 32323);
    EXPECT_EQ(s->HMAX[i], 0);
    EXPECT_EQ(s->WMAX[i], 0u);
    EXPECT_EQ(s->RSUM[i], 0u);
  }

  // A kind-1 reset leaves the humidity, wind and rain fields alone.
  s->HMAX[3] = 777;
  s->WMAX[3] = 888;
  // This one must change, which proves that the kind-1 reset took place.
  s->TMAX[3] = 5;
  init_weather_stat(s, 1);
  EXPECT_EQ(s->TMAX[3], -32323);
  EXPECT_EQ(s->HMAX[3], 777);
  EXPECT_EQ(s->WMAX[3], 888u);
  free(s);
}

TEST(WeatherStat, OtherKindsCreateNothingAndChangeNothing) {
  EXPECT_EQ(init_weather_stat(nullptr, 4), nullptr);
  EXPECT_EQ(init_weather_stat(nullptr, 0), nullptr);
  EXPECT_EQ(init_weather_stat(nullptr, -1), nullptr);
  weather_stat* s = init_weather_stat(nullptr, 3);
  ASSERT_NE(s, nullptr);
  s->TMIN[0] = 12;
  s->SIDX = 4;
  // All 412 bytes of a kind-3 block are compared, so a change in a pad would show as well.
  std::vector<unsigned char> before(reinterpret_cast<unsigned char*>(s), reinterpret_cast<unsigned char*>(s) + 412);
  EXPECT_EQ(init_weather_stat(s, 4), s);
  EXPECT_EQ(memcmp(before.data(), s, 412), 0);
  free(s);
}

}  // namespace
