// lumfade start-up, segment, level file and the OpDmx packet on the wire.
#include "tests/lumfade/lumfade_fixture.h"

#include <regex>
#include <sys/stat.h>

using namespace lftest;

namespace {

// Checks what a run leaves in each place: the exact bytes of a packet, the shared segment, the
// level file and the printed lines. This header is compared with both packet and segment, since
// both begin with the same 18 bytes. Tests use run() where a prepared level file will do, and
// spawn() where the host, the command words or the level file itself is what is tested. Several
// start a second run to see that levels survive in the segment or the file.
const uint8_t header_u0[18] = {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x50,
                               0x00, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00};

std::string zeros_table() {
  std::string row;
  for (int i = 0; i < 16; ++i) row += "0\t";
  std::string all;
  // 32 rows of 16 values make 512 channels. A tab follows each value, and the last row gets its
  // newline in the return line.
  for (int r = 0; r < 32; ++r) all += row + (r < 31 ? "\n" : "");
  return all + "\n";
}

}  // namespace

TEST_F(lumfade_test, FirstRunCreatesEmptyLevelFileAndZeroSegment) {
  // No prepared level file: the run makes it itself.
  child_run c = spawn({rx.ip, "0", "r", "0", "all"});
  run_result r = finish(c);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, zeros_table());  // no banner for r
  struct stat st;
  ASSERT_EQ(stat(level_file(0).c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 512);  // written back by the exit sequence
  uint8_t* seg = segment(0);
  ASSERT_NE(seg, nullptr);
  EXPECT_EQ(std::memcmp(seg, header_u0, 18), 0);
  for (int i = 18; i < segment_size; ++i) ASSERT_EQ(seg[i], 0) << "byte " << i;
  EXPECT_TRUE(rx.take().empty());  // read sends nothing
}

TEST_F(lumfade_test, WriteSendsOneExactPacket) {
  run_result r = run(0, {"w", "0", "all"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  auto p = rx.take();
  ASSERT_EQ(p.size(), 1u);
  // 18 header bytes and 512 levels; the 64 stop bytes of the segment stay out of the packet.
  ASSERT_EQ(p[0].bytes.size(), 530u);
  EXPECT_EQ(std::memcmp(p[0].bytes.data(), header_u0, 18), 0);
  for (int i = 18; i < 530; ++i) ASSERT_EQ(p[0].bytes[i], 0);
}

TEST_F(lumfade_test, UniverseGoesIntoPortAddressLowByteFirst) {
  // The universe goes on the command line in decimal: 0x0102 is passed as 258 and arrives as 2 in
  // byte 14 and 1 in byte 15.
  struct { int universe; uint8_t lo, hi; } cases[] = {{0x0102, 0x02, 0x01}, {7, 7, 0}, {0x7fff, 0xff, 0x7f}};
  for (auto& c : cases) {
    run_result r = run(c.universe, {"1", "0", "5:77"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto p = rx.take();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].bytes[14], c.lo) << c.universe;
    EXPECT_EQ(p[0].bytes[15], c.hi) << c.universe;
    EXPECT_EQ(p[0].level(5), 77);
    EXPECT_EQ(shared_level(c.universe, 5), 77);
  }
}

TEST_F(lumfade_test, ReadChannelsAndErrors) {
  ASSERT_EQ(run(0, {"1", "0", "5:7", "7:300", "9"}).status, 0);  // 300 clamps, no level is 0
  run_result r = run(0, {"r", "0", "5", "7", "9"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "7\t255\t0\t\n");

  r = run(0, {"r", "0", "5", "513", "7"});
  EXPECT_EQ(r.status, 1);
  // The 7 is the level of channel 5, printed before 513 fails. Channel 7 is never reached, and the
  // line is still ended.
  EXPECT_EQ(r.out, "7\t\n");
  EXPECT_EQ(r.err, "error channel[513] must be from 1..512!\n");

  r = run(0, {"r", "0", "x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error channel[x]\n");
}

TEST_F(lumfade_test, TooFewWordsGiveUsage) {
  std::string prog = std::string(QOVD_BIN_DIR) + "/lumfade";
  child_run c = spawn({rx.ip, "0", "1", "100"});
  run_result r = finish(c);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Lumfade Version 1.9\n");
  auto lines = lines_of(r.err);
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[0], "error: " + prog + " " + rx.ip + " 0 1 100");
  EXPECT_EQ(lines[1], "usage: " + prog +
                          " [-v[v]] [-c RGB] <host> <universe> <func[:num]> <wait[:maxw]> <func-params>");
  EXPECT_EQ(lines[4], "  w..   write universe: all");
  EXPECT_EQ(lines[12], "  8..   stop:           <channel> [<channel> ...]");

  c = spawn({"-v"});
  r = finish(c);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Lumfade Version 1.9\n");
  // The four blanks stand before host, universe, function and wait, which are all empty here.
  EXPECT_EQ(lines_of(r.err)[0], "error: " + prog + "    ");
  EXPECT_TRUE(rx.take().empty());
}

TEST_F(lumfade_test, UnknownFunctionAndHost) {
  run_result r = run(0, {"9", "0", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error unknown function[9]\n");
  r = run(0, {"x", "0", "1"});
  EXPECT_EQ(r.status, 1);
  // The word x is not a number and is reported as function 0.
  EXPECT_EQ(r.err, "error unknown function[0]\n");

  child_run c = spawn({"no-such-node.invalid", "0", "w", "0", "all"});
  r = finish(c);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error resolving hostname (no-such-node.invalid)\n");
}

TEST_F(lumfade_test, StartupLinesAndVerbosity) {
  run_result r = run(0, {"1", "0", "3:9"}, {"-v"});
  EXPECT_EQ(r.status, 0);
  auto lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 7u) << r.out;
  EXPECT_EQ(lines[0], "Lumfade Version 1.9");
  EXPECT_EQ(lines[1], "verbose: 1");
  EXPECT_EQ(lines[2], "host-ip: " + rx.ip);
  EXPECT_EQ(lines[3], "universe: 0");
  EXPECT_EQ(lines[4], "function[1] - dimto ch:level wait(0ms)");
  // The information lines begin with a time that differs from run to run, so the pattern checks
  // its form and captures the text after it.
  std::regex stamp("^[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} (.*)$");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[5], m, stamp)) << lines[5];
  EXPECT_EQ(m[1], "dimto(step=0ms)");
  ASSERT_TRUE(std::regex_match(lines[6], m, stamp)) << lines[6];
  EXPECT_EQ(m[1], "send 3:9");

  // Two -v: the information lines go to syslog, not to standard output.
  r = run(0, {"1", "0", "3:10"}, {"-v", "-v"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Lumfade Version 1.9\nverbose: 2\nhost-ip: " + rx.ip +
                "\nuniverse: 0\nfunction[1] - dimto ch:level wait(0ms)\n");
}

TEST_F(lumfade_test, LevelFileKeepsLevelsAcrossSegments) {
  ASSERT_EQ(run(3, {"1", "0", "1:10", "512:200", "100:1"}).status, 0);
  std::string file = read_file(level_file(3));
  ASSERT_EQ(file.size(), 512u);
  uint8_t* seg = segment(3);
  ASSERT_NE(seg, nullptr);
  EXPECT_EQ(std::memcmp(file.data(), seg + data_offset, 512), 0);
  // char may be signed, and 200 would then compare as -56.
  EXPECT_EQ(static_cast<uint8_t>(file[511]), 200);

  // Without the segment (as after a restart) the next run takes the file's levels.
  remove_segment_of(level_file(3));
  run_result r = run(3, {"r", "0", "1", "100", "512", "2"});
  EXPECT_EQ(r.out, "10\t1\t200\t0\t\n");
  // Drops the packet of the first run, which is still queued, so that the write below is counted
  // alone.
  rx.take();
  ASSERT_EQ(run(3, {"w", "0", "all"}).status, 0);
  auto p = rx.take();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].level(1), 10);
  EXPECT_EQ(p[0].level(512), 200);
}

TEST_F(lumfade_test, ShortLevelFileFillsOnlyItsChannels) {
  write_file(level_file(4), std::string("\x05\x06\x07", 3));
  run_result r = run(4, {"r", "0", "1", "2", "3", "4"});
  // The three bytes of the file are channels 1 to 3, and channel 4 starts at 0.
  EXPECT_EQ(r.out, "5\t6\t7\t0\t\n");
  EXPECT_EQ(read_file(level_file(4)).size(), 512u);
}

TEST_F(lumfade_test, LevelFileIsNotFollowedThroughSymlink) {
  std::string target = root + "/elsewhere.dat";
  write_file(target, "keep");
  ASSERT_EQ(symlink(target.c_str(), level_file(5).c_str()), 0);
  child_run c = spawn({rx.ip, "5", "1", "0", "1:50"});
  run_result r = finish(c);
  EXPECT_EQ(r.status, 1);
  // rfind() from position 0 tests only the start of the message; the reason after the path is not
  // compared.
  EXPECT_EQ(r.err.rfind("error open(" + level_file(5) + ") ", 0), 0u) << r.err;
  EXPECT_EQ(read_file(target), "keep");
  EXPECT_TRUE(rx.take().empty());
}

// Any local user can create the level file's name in /tmp: a FIFO there must
// not block the run, it is refused like a file that cannot be opened.
TEST_F(lumfade_test, LevelFileThatIsAFifoIsRefusedAtOnce) {
  // Opening a FIFO can wait for its other end. A run stuck there would be killed by wait_all()
  // after 20 s and end with 137, not 1.
  ASSERT_EQ(mkfifo(level_file(7).c_str(), 0666), 0);
  child_run c = spawn({rx.ip, "7", "1", "0", "1:50"});
  run_result r = finish(c);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("error open(" + level_file(7) + ") ", 0), 0u) << r.err;
  EXPECT_TRUE(rx.take().empty());
}

TEST_F(lumfade_test, NameAndAddressShareOneSegment) {
  // localhost resolves to 127.0.0.1: the file and segment are those of the address.
  prepare(6, "127.0.0.1");
  child_run c = spawn({"localhost", "6", "1", "0", "8:88"});
  run_result r = finish(c);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("host-ip: 127.0.0.1\n"), std::string::npos);
  c = spawn({"127.0.0.1", "6", "r", "0", "8"});
  r = finish(c);
  EXPECT_EQ(r.out, "88\t\n");
  EXPECT_EQ(read_file(level_file(6, "127.0.0.1")).size(), 512u);
}

TEST_F(lumfade_test, BroadcastNodeAddress) {
  artnet_receiver bc;
  // The address is fixed, so it may be taken or not allowed on this machine; the test is then
  // skipped.
  if (!bc.open_on("127.255.255.255")) GTEST_SKIP() << "no loopback broadcast here: " << strerror(errno);
  prepare(9, "127.255.255.255");
  child_run c = spawn({"127.255.255.255", "9", "1", "0", "2:42"});
  run_result r = finish(c);
  EXPECT_EQ(r.status, 0) << r.err;
  // finish() reads rx alone, so this second receiver is read on its own. It waits 500 ms at most
  // for the first packet.
  bc.read_for(500);
  auto p = bc.take();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].level(2), 42);
}

TEST_F(lumfade_test, RunsStartingTogetherInitialiseOnce) {
  // Every run must see the levels of the level file, never a half-made segment.
  std::string levels(512, '\0');
  // The levels go 1, 8, 15 and so on and wrap at 256: channel 37 is 253 and channel 38 is 4. A
  // packet with zeros or shifted levels would not match.
  for (int i = 0; i < 512; ++i) levels[i] = static_cast<char>(i * 7 + 1);
  write_file(level_file(11), levels);
  std::vector<child_run> runs;
  for (int i = 0; i < 8; ++i) runs.push_back(start(11, {"w", "0", "all"}));
  // The pointers are taken after the last push_back, which could still have moved the elements.
  std::vector<child_run*> ptrs;
  for (auto& c : runs) ptrs.push_back(&c);
  wait_all(ptrs);
  for (auto& c : runs) EXPECT_EQ(c.status, 0) << read_file(c.err_path);
  auto p = rx.take();
  ASSERT_EQ(p.size(), 8u);
  for (auto& pk : p) {
    EXPECT_EQ(std::memcmp(pk.bytes.data(), "Art-Net", 8), 0);
    EXPECT_EQ(std::memcmp(pk.bytes.data() + 18, levels.data(), 512), 0);
  }
  // The runs write the levels back when they end, and equal levels leave the file as it was.
  EXPECT_EQ(read_file(level_file(11)), levels);
}
