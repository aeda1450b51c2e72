// dimto, dimto-time, stop and two runs on one universe.
#include "tests/lumfade/lumfade_fixture.h"

#include <cmath>
#include <regex>

using namespace lftest;

namespace {

std::vector<int> levels_of(const std::vector<packet>& p, int channel) {
  std::vector<int> out;
  for (auto& pk : p) out.push_back(pk.level(channel));
  return out;
}

}  // namespace

TEST_F(lumfade_test, DimtoWithoutWaitSendsOnePacket) {
  run_result r = run(0, {"1", "0", "1:10", "2:20", "4:-3"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("function[1] - dimto ch:level wait(0ms)\n"), std::string::npos);
  auto p = rx.take();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].level(1), 10);
  EXPECT_EQ(p[0].level(2), 20);
  EXPECT_EQ(p[0].level(4), 0);
}

TEST_F(lumfade_test, DimtoMovesOneLevelPerWait) {
  run_result r = run(0, {"1", "40", "1:10"});
  EXPECT_EQ(r.status, 0) << r.err;
  auto p = rx.take();
  ASSERT_EQ(p.size(), 10u);  // first packet at once, nine waits
  EXPECT_EQ(levels_of(p, 1), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_NEAR(median_interval_us(p), 40000, 10000);
  int64_t total = p.back().t_us - p.front().t_us;
  EXPECT_GT(total, 320000);
  EXPECT_LT(total, 700000);

  // Down again, and a channel already at its target keeps its level.
  r = run(0, {"1", "10", "1:7", "2:0"});
  EXPECT_EQ(r.status, 0);
  p = rx.take();
  EXPECT_EQ(levels_of(p, 1), (std::vector<int>{9, 8, 7}));
}

TEST_F(lumfade_test, DimtoRejectsChannelOutOfRange) {
  run_result r = run(0, {"1", "0", "1:5", "513:1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error channel[513] must be from 1..512!\n");
  EXPECT_TRUE(rx.take().empty());
  // What was written before the error stays, and is saved.
  EXPECT_EQ(shared_level(0, 1), 5);
  EXPECT_EQ(read_file(level_file(0))[0], 5);
}

// Stepped towards two levels, the channel would never arrive: refused
// before anything is sent.
TEST_F(lumfade_test, DimtoRefusesAChannelGivenTwice) {
  run_result r = run(0, {"1", "10", "1:5", "2:24", "2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error channel[2] given twice!\n");
  EXPECT_TRUE(rx.take().empty());
}

TEST_F(lumfade_test, DimtoTimeRampLevelsAndSteps) {
  // 200 ms over 255 levels: 0.8 ms per level is raised to a 10 ms step.
  run_result r = run(0, {"7", "200", "1:255"}, {"-v"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("function[7] - dimto-time ch:level dim_time(200ms)\n"), std::string::npos);
  EXPECT_NE(r.out.find(" dimto(ramptime=200ms,step=10ms)\n"), std::string::npos) << r.out;
  auto p = rx.take();
  ASSERT_EQ(p.size(), 20u);
  for (int k = 1; k <= 20; ++k)
    EXPECT_EQ(p[k - 1].level(1), static_cast<int>(std::floor(k * 12.75 + 0.5))) << k;
  EXPECT_NEAR(median_interval_us(p), 10000, 4000);

  // Four levels over 200 ms: 50 ms steps, four packets, the last at the end of the ramp.
  child_run c = start(0, {"7", "200", "2:4"});
  r = finish(c);
  EXPECT_EQ(r.status, 0) << r.err;
  p = rx.take();
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(levels_of(p, 2), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_NEAR(median_interval_us(p), 50000, 12000);
  EXPECT_GE(p.back().t_us - c.started_us, 195000);

  // Two channels ramp down together, the smaller one in proportion.
  r = run(0, {"7", "100", "1:155", "2:0"});
  EXPECT_EQ(r.status, 0);
  p = rx.take();
  ASSERT_EQ(p.size(), 10u);
  EXPECT_EQ(p[4].level(1), 205);
  EXPECT_EQ(p[4].level(2), 2);
  EXPECT_EQ(p.back().level(1), 155);
  EXPECT_EQ(p.back().level(2), 0);
}

TEST_F(lumfade_test, DimtoTimeUnchangedAndRandomTime) {
  run_result r = run(0, {"7", "100", "1:0", "2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("dim_time(100ms)\n level unchanged!\n"), std::string::npos) << r.out;
  EXPECT_TRUE(rx.take().empty());

  r = run(0, {"7", "100:300", "1:50"});
  EXPECT_EQ(r.status, 0);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("dim_time\\(100-300ms\\) => \\(([0-9]+)ms\\)\n")))
      << r.out;
  int chosen = std::stoi(m[1]);
  EXPECT_GE(chosen, 100);
  EXPECT_LE(chosen, 300);
  EXPECT_EQ(chosen % 10, 0);
  EXPECT_EQ(shared_level(0, 1), 50);
  rx.take();

  // maxw below wait: the ramp takes maxw.
  r = run(0, {"7", "300:100", "2:60"});
  EXPECT_NE(r.out.find("dim_time(300ms)\n"), std::string::npos);
  EXPECT_EQ(rx.take().size(), 10u);
}

TEST_F(lumfade_test, DimtoTimeChannelLimits) {
  std::vector<std::string> words{"7", "100"};
  for (int i = 0; i < 513; ++i) words.push_back("1:1");
  run_result r = run(0, words);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error to many channels(512) in commandline!\n");
  r = run(0, {"7", "100", "0:1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error channel[0] must be from 1..512!\n");
  EXPECT_TRUE(rx.take().empty());
}

TEST_F(lumfade_test, StopBitsMapToBitmap) {
  run_result r = run(0, {"8", "0", "1", "9", "16", "512"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("function[8] - stop channel\n"), std::string::npos);
  uint8_t* seg = segment(0);
  ASSERT_NE(seg, nullptr);
  EXPECT_EQ(seg[530], 0x01);
  EXPECT_EQ(seg[531], 0x81);
  EXPECT_EQ(seg[593], 0x80);
  for (int i = 532; i < 593; ++i) EXPECT_EQ(seg[i], 0) << i;
  EXPECT_TRUE(rx.take().empty());  // stop sends nothing

  // A stopped channel makes a run that starts on it clear the bit.
  r = run(0, {"1", "0", "9:3"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(seg[531], 0x80);

  r = run(0, {"8", "0", "513"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error channel[513] must be from 1..512!\n");
}

TEST_F(lumfade_test, StopEndsRunningFunctions) {
  struct { std::vector<std::string> words; int channel; } cases[] = {
      {{"1", "30", "9:100"}, 9},     // dimto, one level per step
      {{"7", "3000", "10:250"}, 10},  // timed ramp
  };
  for (auto& c : cases) {
    child_run a = start(0, c.words);
    ASSERT_TRUE(wait_packets(2));
    run_result s = run(0, {"8", "0", std::to_string(c.channel)});
    EXPECT_EQ(s.status, 0);
    run_result r = finish(a);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "channel[" + std::to_string(c.channel) + "] function stopped... abort!\n");
    int level = shared_level(0, c.channel);
    EXPECT_GT(level, 0);
    EXPECT_LT(level, 100);
    EXPECT_EQ(static_cast<uint8_t>(read_file(level_file(0))[c.channel - 1]), level);
    rx.take();
  }
}

TEST_F(lumfade_test, OtherRunsChangeAbortsRamp) {
  // A slow ramp (100 ms a step) that the fast run overtakes between two of its
  // steps, even on a busy machine.
  child_run a = start(0, {"7", "6000", "1:60"});
  ASSERT_TRUE(wait_packets(3));
  run_result b = run(0, {"1", "0", "1:200"});
  EXPECT_EQ(b.status, 0) << b.err;
  run_result r = finish(a);
  EXPECT_EQ(r.status, 1);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      r.err, m, std::regex("error channel\\[1\\] level\\[([0-9]+),200\\] changed by other process\\.\\.\\. abort!\n")))
      << r.err;
  EXPECT_LT(std::stoi(m[1]), 60);
  EXPECT_EQ(shared_level(0, 1), 200);
  EXPECT_EQ(static_cast<uint8_t>(read_file(level_file(0))[0]), 200);
}

TEST_F(lumfade_test, TwoRunsShareTheUniverse) {
  child_run a = start(0, {"1", "20", "1:10"});
  child_run b = start(0, {"1", "20", "2:10"});
  wait_all({&a, &b});
  EXPECT_EQ(a.status, 0) << read_file(a.err_path);
  EXPECT_EQ(b.status, 0) << read_file(b.err_path);
  auto p = rx.take();
  EXPECT_EQ(p.size(), 20u);
  // Every packet carries the other run's levels too: they never fall back.
  int last1 = 0, last2 = 0, both = 0;
  for (auto& pk : p) {
    EXPECT_GE(pk.level(1), last1);
    EXPECT_GE(pk.level(2), last2);
    last1 = pk.level(1);
    last2 = pk.level(2);
    both += pk.level(1) > 0 && pk.level(2) > 0;
  }
  EXPECT_GE(both, 10);
  EXPECT_EQ(shared_level(0, 1), 10);
  EXPECT_EQ(shared_level(0, 2), 10);
}
