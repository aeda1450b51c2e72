// Playlists (function 2) and their parameter placeholders.
#include "tests/lumfade/lumfade_fixture.h"

#include "lumfade/lumfade.h"

using namespace lftest;

// Checks how a playlist line is prepared and what a whole playlist run sends. Placeholder
// replacement is called directly; the other tests write a list with playlist(), run the program on
// it and compare exit status, printed text and the packets caught by rx. rx.take() hands over what
// arrived since the previous take, so tests with several runs take between them. Where two runs
// must overlap, start() launches the first and finish() collects it later.
TEST(substitute_params, Placeholders) {
  struct {
    const char* line;
    std::vector<std::string> params;
    const char* want;
  } cases[] = {
      {"5:$1$ 6:$2$ w:$3$\n", {"120", "60"}, "5:120 6:60 w:$3$"},
      {"$0$ $1$$2$", {"a", "b"}, "$0$ ab"},
      {"$$1$ x$", {"a"}, "$a x$"},
      {"1:$1$ 2:9", {""}, "1: 2:9"},
      {"$10$ $010$ $0001$", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "ten"}, "ten ten $0001$"},
      {"1:$1$ \t\r\n", {}, "1:$1$"},
      {"  \n", {"x"}, " "},
      {"\n", {}, "\n"},
  };
  for (auto& c : cases) EXPECT_EQ(substitute_params(c.line, c.params), c.want) << c.line;
}

TEST_F(lumfade_test, PlaylistRampThenPercentage) {
  std::string list = playlist("1:255 2:128 d:200 p:50 d:200\n");
  run_result r = run(0, {"2", "0", list});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("function[2] - dimlevel-list num(1) wait(0ms)\n"), std::string::npos);
  auto p = rx.take();
  ASSERT_EQ(p.size(), 40u);  // two ramps of twenty 10 ms steps
  // The ramp climbs from 0 to 255 in 20 steps, so the first step is 12.75, sent as 13.
  EXPECT_EQ(p[0].level(1), 13);
  EXPECT_EQ(p[19].level(1), 255);
  EXPECT_EQ(p[19].level(2), 128);
  // Tenth step of the second ramp: halfway from 255 down to 127, which is 191.
  EXPECT_EQ(p[29].level(1), 191);
  // p:50 scales the levels already reached: half of 255 is cut to 127, and 128 gives 64.
  EXPECT_EQ(p.back().level(1), 127);
  EXPECT_EQ(p.back().level(2), 64);
  // 40 packets have 39 gaps of 10 ms, nominally 390 ms; the upper bound leaves room for a loaded
  // machine.
  int64_t total = p.back().t_us - p.front().t_us;
  EXPECT_GT(total, 360000);
  EXPECT_LT(total, 800000);
}

TEST_F(lumfade_test, PlaylistWaitsAndBlocks) {
  // w sets its block and waits; d:t without a block waits; d without one does nothing;
  // the block open at the end is set at once.
  std::string list = playlist("1:10 w:150 2:20 w\nd:150 d\n3:30 d d 4:40\n");
  run_result r = run(0, {"2", "0", list});
  EXPECT_EQ(r.status, 0) << r.err;
  auto p = rx.take();
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0].level(1), 10);
  EXPECT_EQ(p[1].level(2), 20);
  EXPECT_EQ(p[2].level(3), 30);
  EXPECT_EQ(p[3].level(4), 40);
  EXPECT_GE(p[1].t_us - p[0].t_us, 145000);
  EXPECT_GE(p[2].t_us - p[1].t_us, 145000);
  EXPECT_LT(p[3].t_us - p[2].t_us, 100000);
}

TEST_F(lumfade_test, PlaylistParametersAndComments) {
  std::string list = playlist("# 1:99\n5:$1$ 6:$2$ w:$3$\n7:10 # 8:20\nfoo 600:5 0:3 9:100:110 10:50:40\n");
  run_result r = run(0, {"2", "0", list, "120", "60"}, {"-v"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The comment line is counted too, so the first line with levels is number 0002.
  EXPECT_NE(r.out.find(" readline[0002] '5:120 6:60 w:$3$'\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" dimlevel-list file='" + list + "' num=1 wait=0ms\n"), std::string::npos);
  auto p = rx.take();
  // The w with its unfilled $3$ still closes the block of channels 5 and 6; the last line forms
  // the second packet.
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].level(5), 120);
  EXPECT_EQ(p[0].level(6), 60);
  EXPECT_EQ(p[0].level(1), 0);
  EXPECT_EQ(p[1].level(7), 10);
  EXPECT_EQ(p[1].level(8), 0);
  // Two levels give a range to pick from; with the larger one first, as in 10:50:40, the first is
  // used.
  EXPECT_GE(p[1].level(9), 100);
  EXPECT_LE(p[1].level(9), 110);
  EXPECT_EQ(p[1].level(10), 50);
}

TEST_F(lumfade_test, PlaylistRepeats) {
  std::string list = playlist("1:10 w 1:20 w\n");
  run_result r = run(0, {"2:3", "0", list}, {"-v"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("function[2] - dimlevel-list num(3) wait(0ms)\n"), std::string::npos);
  size_t opens = 0;
  // The list is opened again for each pass.
  for (auto& line : lines_of(r.out)) opens += line.find(" openfile '" + list + "'") != std::string::npos;
  EXPECT_EQ(opens, 3u);
  EXPECT_EQ(rx.take().size(), 6u);

  // A block left open carries over the passes and is set after the last one.
  list = playlist("2:5\n");
  r = run(0, {"2:3", "0", list});
  EXPECT_EQ(r.status, 0);
  auto p = rx.take();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].level(2), 5);
}

TEST_F(lumfade_test, PlaylistInitialWaitAcceptsOthersChanges) {
  std::string list = playlist("1:50 w\n");
  child_run a = start(0, {"2", "1000", list});
  // Lets the child get into its 1000 ms initial wait before the other run changes the channel.
  usleep(100000);
  ASSERT_EQ(run(0, {"1", "0", "1:200"}).status, 0);
  run_result r = finish(a);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(shared_level(0, 1), 50);
}

TEST_F(lumfade_test, PlaylistErrors) {
  run_result r = run(0, {"2", "0", root + "/missing.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error open(" + root + "/missing.txt) No such file or directory\n");

  std::string many;
  // The 513th entry is channel 1 again, so the limit counts entries and not distinct channels.
  for (int i = 0; i < 513; ++i) many += std::to_string(i % 512 + 1) + ":1\n";
  r = run(0, {"2", "0", playlist(many)});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error to many channels(512) in block!\n");
  EXPECT_TRUE(rx.take().empty());

  // Another run's change during a ramp ends the playlist.
  child_run a = start(0, {"2", "0", playlist("3:200 d:2000\n")});
  // The other run may only start once the ramp is under way; a change before the first step would
  // not test the abort.
  ASSERT_TRUE(wait_packets(2));
  const run_result other = run(0, {"1", "0", "3:1"});
  ASSERT_EQ(other.status, 0) << other.err;
  r = finish(a);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("changed by other process... abort!"), std::string::npos) << r.err;
}
