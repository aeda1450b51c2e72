// RGB sequences (functions 3, 4, 5) and random colour (function 6).
#include "tests/lumfade/lumfade_fixture.h"

#include "lumfade/lumfade.h"

#include <set>

using namespace lftest;

// Checks the colour rules at two depths: the rgb_rules tests call the step functions on a colour
// in memory, while the lumfade_test ones run the built program and compare the packets it sends. A
// step function returns true while more steps remain, so the call that returns false has still
// made the last change, and the tests add one to their counts for it. Where start levels matter, a
// run of function 1 sets them and rx.take() drops its packet before the run under test.
TEST(rgb_rules, ColourOrder) {
  // A colour's offset is the place of its letter, in either case, and other letters take up a
  // place too: xRbG gives red 1, blue 2 and green 3.
  struct { const char* text; bool ok; int r, g, b; } cases[] = {
      {"GRB", true, 1, 0, 2}, {"BGR", true, 2, 1, 0}, {"rgb", true, 0, 1, 2},
      {"xRbG", true, 1, 3, 2}, {"RG", false, 0, 0, 0}, {"", false, 0, 0, 0},
  };
  for (auto& c : cases) {
    rgb_offsets off;
    EXPECT_EQ(parse_color_order(c.text, off), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(off.r, c.r) << c.text;
    EXPECT_EQ(off.g, c.g) << c.text;
    EXPECT_EQ(off.b, c.b) << c.text;
  }
}

TEST(rgb_rules, SunsetFromWhite) {
  rgb_group c{255, 255, 255};
  // Blue alone falls first: 255 calls take it from 255 to 0, and each still returns true because
  // red and green are left to fade.
  for (int i = 0; i < 255; ++i) {
    ASSERT_TRUE(sunset_step(c));
    ASSERT_EQ(c.r, 255);
    ASSERT_EQ(c.g, 255);
  }
  EXPECT_EQ(c.b, 0);  // yellow
  while (c.g > 51) ASSERT_TRUE(sunset_step(c));
  EXPECT_EQ(c.r, 255);  // orange: green at a fifth of red
  int steps = 0;
  while (sunset_step(c)) {
    ASSERT_LT(++steps, 2000);
    ASSERT_EQ(c.b, 0);
    // The 1 allows for green lagging a step: at red 254 a fifth is 50, while green may still be
    // 51.
    ASSERT_LE(c.g, c.r / 5 + 1);
  }
  EXPECT_EQ(c.r + c.g + c.b, 0);
}

TEST(rgb_rules, SunriseFromDark) {
  rgb_group c{0, 0, 9};
  int steps = 0;
  while (sunrise_step(c)) {
    ++steps;
    if (c.r == 4) {
      EXPECT_EQ(c.g, 0) << "still red";
    }
    if (c.r == 25) {
      EXPECT_EQ(c.g, 11) << "green rises on odd red levels 5..25";
    }
  }
  // Green is 11 when red is 25, gains 230 while red climbs to 255, and so needs 14 more from 241.
  EXPECT_EQ(steps + 1, 269);  // red needs 255 steps, green 14 more
  EXPECT_EQ(c.r, 255);
  EXPECT_EQ(c.g, 255);
  EXPECT_EQ(c.b, 9);
}

TEST(rgb_rules, FadingRunsItsCycles) {
  rgb_group c{255, 0, 0};
  int steps = 0;
  int colours_seen = 0;
  while (fading_step(c, 2)) {
    ++steps;
    if (steps == 255) {
      EXPECT_TRUE(c.r == 255 && c.g == 255 && c.b == 0) << "yellow";
    }
    if (steps == 510) {
      EXPECT_TRUE(c.r == 0 && c.g == 255 && c.b == 0) << "green";
    }
    if (steps == 1020) {
      EXPECT_TRUE(c.r == 0 && c.g == 0 && c.b == 255) << "blue";
    }
    // A cycle is six legs of 255 steps, 1530 in all. Two cycles take 3060 calls, but the last
    // returns false, so the body sees step 1530 and never 3060.
    colours_seen += steps % 1530 == 0;
  }
  EXPECT_EQ(steps + 1, 2 * 6 * 255);
  EXPECT_EQ(colours_seen, 1);
  EXPECT_EQ(c.cycles, 2);
  EXPECT_TRUE(c.r == 255 && c.g == 0 && c.b == 0);
}

TEST_F(lumfade_test, RgbWithoutWaitSetsEndColours) {
  ASSERT_EQ(run(0, {"1", "0", "10:7", "20:1", "21:2", "22:3", "40:9", "41:9", "42:9"}).status, 0);
  rx.take();
  run_result r = run(0, {"4", "0", "10"}, {"-c", "BGR"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("function[4] - RGB sunrise wait(0ms)\n"), std::string::npos);
  auto p = rx.take();
  ASSERT_EQ(p.size(), 1u);
  // The base 10 is the first channel of the group, so BGR puts blue on 10, green on 11 and red on
  // 12.
  EXPECT_EQ(p[0].level(12), 255);  // red
  EXPECT_EQ(p[0].level(11), 255);  // green
  EXPECT_EQ(p[0].level(10), 7);    // blue unchanged

  r = run(0, {"3", "0", "20", "510"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("function[3] - RGB sunset wait(0ms)\n"), std::string::npos);
  p = rx.take();
  ASSERT_EQ(p.size(), 1u);
  for (int ch : {20, 21, 22, 510, 511, 512}) EXPECT_EQ(p[0].level(ch), 0) << ch;

  r = run(0, {"5:2", "0", "40"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("function[5] - RGB fading num(2) wait(0ms)\n"), std::string::npos);
  p = rx.take();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].level(40), 255);
  EXPECT_EQ(p[0].level(41), 0);
  EXPECT_EQ(p[0].level(42), 0);
}

TEST_F(lumfade_test, RgbStepsAtWait) {
  ASSERT_EQ(run(0, {"1", "0", "20:250", "21:250", "22:7", "30:5", "31:1", "32:0"}).status, 0);
  rx.take();
  run_result r = run(0, {"4", "20", "20"}, {"-v"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(" RGB sunrise step=20ms\n"), std::string::npos);
  EXPECT_NE(r.out.find(" send 20:251 21:251 22:7\n"), std::string::npos) << r.out;
  auto p = rx.take();
  // Both colours need five steps from 250 to 255. The first packet already carries 251, so five
  // packets have four waits between them.
  ASSERT_EQ(p.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(p[i].level(20), 251 + i);
    EXPECT_EQ(p[i].level(21), 251 + i);
    EXPECT_EQ(p[i].level(22), 7);
  }
  EXPECT_NEAR(median_interval_us(p), 20000, 6000);

  r = run(0, {"3", "10", "30"});
  EXPECT_EQ(r.status, 0);
  p = rx.take();
  ASSERT_EQ(p.size(), 5u);
  // Green starts at a fifth of red, 1 to 5, and drops to 0 with the first step, since a fifth of 4
  // rounds down to 0.
  int want[5][3] = {{4, 0, 0}, {3, 0, 0}, {2, 0, 0}, {1, 0, 0}, {0, 0, 0}};
  for (int i = 0; i < 5; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(p[i].level(30 + k), want[i][k]) << i << " " << k;
}

TEST_F(lumfade_test, RgbRejectsBadGroups) {
  // The limit is 512 less the colour's offset: in xRGB blue is 3 above the base, so the base may
  // be 509 at most. In the default order the group at base 1 holds channels 1 to 3, so one at base
  // 3 would share channel 3.
  struct { std::vector<std::string> options; std::string base; std::string err; } cases[] = {
      {{"-c", "RG"}, "1", "error -c RG - missing colors!\n"},
      {{}, "511", "error channel[511] must be from 1..510!\n"},
      {{}, "0", "error channel[0] must be from 1..510!\n"},
      {{"-c", "xRGB"}, "510", "error B-channel[510] must be from 1..509!\n"},
      {{"-c", "xxxxRGB"}, "509", "error R-channel[509] must be from 1..508!\n"},
      // A channel in two groups (fading would step it by both for ever).
      {{}, "3", "error channel[3] in two RGB groups!\n"},
      {{}, "1", "error channel[1] in two RGB groups!\n"},
  };
  for (auto& c : cases) {
    run_result r = run(0, {"3", "0", "1", c.base}, c.options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_TRUE(rx.take().empty());
  // Base 510 with the default order is the last group that fits.
  EXPECT_EQ(run(0, {"4", "0", "510"}).status, 0);
}

TEST_F(lumfade_test, RandomColourStaysInBounds) {
  run_result r = run(0, {"6:30", "10", "1:0", "2:50:20", "3:5", "4:100:120"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("function[6] - random color num(30) wait(10ms)\n"), std::string::npos);
  auto p = rx.take();
  ASSERT_GT(p.size(), 20u);
  ASSERT_LE(p.size(), 30u);
  std::set<int> seen1;
  for (auto& pk : p) {
    seen1.insert(pk.level(1));
    EXPECT_LE(pk.level(2), 20);
    EXPECT_LE(pk.level(3), 5);
    EXPECT_GE(pk.level(4), 100);
    EXPECT_LE(pk.level(4), 120);
  }
  EXPECT_GT(seen1.size(), 10u);  // drawn over the whole range
  // At least 21 packets are here, so 20 waits of 10 ms or more lie between the first and the last.
  EXPECT_GT(p.back().t_us - p.front().t_us, 200000);

  r = run(0, {"6", "20:40", "600"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("function[6] - random color num(1) wait(20-40ms)\n"), std::string::npos);
  EXPECT_EQ(r.err, "error channel[600] must be from 1..512!\n");
}

TEST_F(lumfade_test, RandomColourRampsWithFlag) {
  run_result r = run(0, {"6:2", "150:d", "1:200:255"});
  EXPECT_EQ(r.status, 0) << r.err;
  auto p = rx.take();
  ASSERT_GE(p.size(), 15u);
  // In steps of 10 ms a ramp of 150 ms has 15 steps, so the first level is at most 255 / 15 = 17.
  // Only the first 15 packets are compared below, as the second colour may lie lower.
  EXPECT_LT(p[0].level(1), 40);  // ramped, not set at once
  for (size_t i = 1; i < 15; ++i) EXPECT_GE(p[i].level(1), p[i - 1].level(1));
  EXPECT_GE(p[14].level(1), 200);
}
