/*
 * Pins down small numeric helpers with tables of inputs and worked results: the FS20 time code,
 * blind run times, version order, qsort comparators and the Internet checksum. The functions keep
 * no state between the calls shown, so the cases do not depend on order. Many rows sit on a limit,
 * where a change in rounding, clamping or integer width would show first.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/numeric.h"

namespace {

// The code means 0.25 s * 2^high nibble * low nibble, so 0x4F is 0.25 * 16 * 15 = 60 s. Up to
// 0.001 s gives 0, and anything just above gives at least one quarter second. 7.7 s is past 0x1F
// (7.5 s) and becomes 0x28, which is 8 s. Values beyond 15360 s are held at 0xCF.
TEST(Fs20Time, SecondsToCode) {
  struct {
    double s;
    int code;
  } cases[] = {{0, 0x00},     {0.001, 0x00}, {-5, 0x00},    {0.0011, 0x01}, {0.1, 0x01},  {1.0, 0x04},
               {3.75, 0x0F},  {4.0, 0x18},   {7.7, 0x28},   {7.9, 0x28},    {60, 0x4F},   {30, 0x3F},  {15872, 0xCF},
               {15360, 0xCF}, {20000, 0xCF}, {1e300, 0xCF}};
  for (auto c : cases) EXPECT_EQ(time_FS20(c.s), c.code) << c.s;
}

TEST(Fs20Time, CodeToSeconds) {
  struct {
    int16_t code;
    float s;
  } cases[] = {{0xCF, 15360.0f}, {0x04, 1.0f}, {0x00, 0.0f}, {0x18, 4.0f}, {0x28, 8.0f}, {0x4F, 60.0f}, {0x3F, 30.0f}};
  for (auto c : cases) EXPECT_FLOAT_EQ(FS20_time(c.code), c.s) << c.code;
  // These values fit the code exactly and survive the round trip; 7.7 would come back as 8.
  for (double s : {0.5, 2.0, 16.0, 120.0, 3584.0}) EXPECT_FLOAT_EQ(FS20_time(time_FS20(s)), s);
}

// The first six fields go in and the last three are expected back. Positions are percent, travel
// times seconds and run times tenths of a second; dir is 1 for up, 2 for down and 0 for no move.
struct BlindCase {
  int target, runtime, current, swap, time_a, time_b;
  int dir, target_after, runtime_after;
};

// Up uses time_b and down uses time_a, unless swap exchanges them. A partial run takes distance *
// time / 10, rounded, so 10 percent of 30 s gives 30 tenths. A run to either end takes the full
// time plus 30 tenths, so that the end is reached even if the position was off.
TEST(BlindParams, DirectionTargetAndRunTime) {
  const BlindCase cases[] = {
      {100, 0, 40, 0, 20, 30, 1, 100, 330},    // full run up: 10 * 30 + 30
      {50, 0, 40, 0, 20, 30, 1, 50, 30},       // (10 * 30 + 5) / 10
      {50, 0, 40, 1, 20, 30, 1, 50, 20},       // swapped: travel time A
      {60, 0, 40, 0, 20, 0, 1, 100, 0},        // no travel time: straight to 100
      {60, 50, 40, 0, 20, 30, 1, 56, 50},      // run time given: 40 + 500 / 30
      {60, 900, 40, 0, 20, 30, 1, 100, 900},   // held at 100
      {40, 0, 40, 0, 20, 30, 0, 40, 0},        // no move
      {100, 0, 100, 0, 20, 30, 1, 100, 330},   // at 100 still runs to the end
      {0, 0, 40, 0, 20, 30, 2, 0, 230},        // full run down with A
      {30, 0, 40, 0, 20, 30, 2, 30, 20},
      {30, 0, 40, 1, 20, 30, 2, 30, 30},       // swapped: travel time B
      {0, 0, 0, 0, 20, 30, 2, 0, 230},
      {30, 0, 40, 0, 0, 30, 2, 0, 0},          // no travel time: straight to 0
      {30, 100, 40, 0, 20, 30, 2, 0, 100},     // 40 - 1000 / 20 held at 0
      {41, 0, 40, 0, 20, 1, 1, 41, 1},         // run time 0 becomes 1
      {100, 0, 40, 0, 20, 7000, 1, 100, 1},    // above 16 bits becomes 1
      {50, 0, 40, 0, 20, 65536 + 30, 1, 50, 30},  // 16 bits of the travel time
  };
  for (const BlindCase& c : cases) {
    // Target and run time are both read and overwritten through the pointers, so the constant
    // table needs copies.
    int target = c.target, runtime = c.runtime;
    int dir = calculate_blindparams(&target, &runtime, c.current, c.swap, c.time_a, c.time_b);
    EXPECT_EQ(dir, c.dir) << c.target << " from " << c.current;
    EXPECT_EQ(target, c.target_after) << c.target << " from " << c.current;
    EXPECT_EQ(runtime, c.runtime_after) << c.target << " from " << c.current;
  }
}

// Fields compare as numbers, so 1.10 is above 1.9. With equal fields the longer version is higher,
// a field without digits counts as 0, and a null version ranks below a given one.
TEST(CompareVersion, FieldByField) {
  struct {
    const char *a, *b;
    int r;
  } cases[] = {{"1.10", "1.9", 1},     {"1.9", "1.10", -1},       {nullptr, "0", -1}, {"0", nullptr, 1},
               {"2.13", "2.13", 0},    {"2.13", "2.13.1", -1},    {"2.13.1", "2.13", 1},
               {nullptr, nullptr, 0},  {"1.a", "1.0", 0},         {"", "0", -1},      {"3", "2.99.99", 1}};
  // Streaming a null char pointer is undefined, hence the "none".
  for (auto c : cases) EXPECT_EQ(compare_version(c.a, c.b), c.r) << (c.a ? c.a : "none") << " " << (c.b ? c.b : "none");
}

TEST(SortFunctions, OrderRecordsByTheirFirstField) {
  struct Rec {
    int32_t key, other;
  };
  // INT_MIN minus 5 does not fit an int; the order must hold even where a plain difference would
  // wrap.
  Rec r[] = {{5, 0}, {INT_MIN, 1}, {-3, 2}, {INT_MAX, 3}, {0, 4}};
  qsort(r, 5, sizeof(Rec), sort_int_up);
  const int32_t up[] = {INT_MIN, -3, 0, 5, INT_MAX};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(r[i].key, up[i]);
  qsort(r, 5, sizeof(Rec), sort_int_down);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(r[i].key, up[4 - i]);
  EXPECT_EQ(sort_int_up(&r[0], &r[1]), INT_MAX - 5);  // first minus second

  uint16_t u[] = {65535, 0, 300, 2};
  qsort(u, 4, sizeof(uint16_t), sort_ushort_up);
  EXPECT_EQ(u[0], 0);
  EXPECT_EQ(u[3], 65535);
  // The difference is not cut to 16 bits, where 65535 would turn into -1.
  EXPECT_EQ(sort_ushort_up(&u[3], &u[0]), 65535);

  float f[] = {2.5f, -1.0f, 0.25f};
  qsort(f, 3, sizeof(float), sort_float_up);
  EXPECT_FLOAT_EQ(f[0], -1.0f);
  EXPECT_FLOAT_EQ(f[2], 2.5f);
  // Floats give a sign and not the difference, since 0.25 against 0.5 would truncate to 0 and
  // count as equal.
  EXPECT_EQ(sort_float_up(&f[2], &f[0]), 1);

  for (auto fn : {sort_int_up, sort_int_down, sort_float_up, sort_ushort_up}) {
    EXPECT_EQ(fn(nullptr, &r[0]), 0);
    EXPECT_EQ(fn(&r[0], nullptr), 0);
  }
}

TEST(Checksum, InternetChecksum) {
  // RFC 1071 example: the big-endian sum 0xddf2 complements to 0x220d; as a
  // little-endian word the same bytes read 0x0d22.
  const uint8_t rfc[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
  EXPECT_EQ(checksum(rfc, 8), 0x0d22);
  const uint8_t odd[] = {0x01, 0x02, 0x03};  // 0x0201 + 0x03
  EXPECT_EQ(checksum(odd, 3), static_cast<uint16_t>(~0x0204));
  const uint8_t ones[] = {0xff, 0xff, 0xff, 0xff};  // carry folded back
  // 0xffff + 0xffff = 0x1fffe folds to 0xffff, whose complement is 0.
  EXPECT_EQ(checksum(ones, 4), 0);
  EXPECT_EQ(checksum(rfc, 0), 0xFFFF);
  EXPECT_EQ(checksum(rfc, -1), 0xFFFF);

  // An ICMP echo header holding its own checksum sums to 0.
  uint8_t echo[16] = {8, 0, 0, 0, 0x12, 0x34, 0x00, 0x19, 'q', 'o', 'v', 'd', 1, 2, 3, 4};
  // The checksum field must be zero while the sum is taken. The result is copied in host byte
  // order, the order in which checksum reads its words.
  uint16_t c = checksum(echo, sizeof echo);
  memcpy(echo + 2, &c, 2);
  EXPECT_EQ(checksum(echo, sizeof echo), 0);
}

}  // namespace
