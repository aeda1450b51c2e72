/*
 * Checks the in-memory ring of log records: append_log_buffer stores a time-stamped record and
 * returns its size, and dump_log_buffer_ts sends the stored records to a socket. The fixture holds
 * both ends of a socket pair, so a dump goes into one end and is read from the other in the same
 * thread. The ring is shared by the whole process; tests choose its size with init_log_buffer or
 * P_RCVLOGSIZE before appending, and TearDown puts back a ring of 10000 bytes.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/log.h"

namespace {

class LogRing : public ::testing::Test {
 protected:
  int sv[2] = {-1, -1};
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    set_param(P_INTERNAL, "", 0);
  }
  void TearDown() override {
    close(sv[0]);
    close(sv[1]);
    init_log_buffer(10000);
  }
  // The records the dump sends, time stamps ("%X ") removed.
  std::vector<std::string> dump(uint32_t n, const char* pattern = nullptr) {
    // The dump is sent in full before reading starts, so it must fit the socket's buffer.
    // MSG_DONTWAIT then ends the reading once the buffer is empty instead of blocking.
    dump_log_buffer_ts(sv[0], n, pattern);
    std::string all;
    char buf[4096];
    ssize_t r;
    while ((r = recv(sv[1], buf, sizeof buf, MSG_DONTWAIT)) > 0) all.append(buf, r);
    std::vector<std::string> out;
    size_t pos = 0;
    for (size_t nl; (nl = all.find('\n', pos)) != std::string::npos; pos = nl + 1) {
      std::string line = all.substr(pos, nl - pos);
      // "HH:MM:SS " is 9 characters. Tiny rings cut records shorter than that, and substr(9) would
      // throw on them.
      out.push_back(line.size() >= 9 ? line.substr(9) : line);
    }
    // Nothing may be left after the last newline, so a record cut off halfway fails here.
    EXPECT_EQ(pos, all.size());
    return out;
  }
};

}  // namespace

TEST_F(LogRing, RecordsGetATimeStamp) {
  init_log_buffer(1000);
  // 9 for the stamp, 22 for the formatted text and 1 for the terminating NUL: 32 bytes.
  EXPECT_EQ(append_log_buffer("[%s] --&gt; %s", "ttyUSB0", "A1234"), 9 + 22 + 1);
  dump_log_buffer_ts(sv[0], 0, nullptr);
  char buf[256] = {};
  recv(sv[1], buf, sizeof buf - 1, MSG_DONTWAIT);
  EXPECT_TRUE(std::regex_match(buf, std::regex(R"(\d\d:\d\d:\d\d \[ttyUSB0\] --&gt; A1234\n)"))) << buf;

  // With P_INTERNAL set, the stamp also carries hundredths. The test reads the socket itself
  // because dump() strips the shorter stamp.
  set_param(P_INTERNAL, "1", 0);
  append_log_buffer("x");
  auto l = dump(1);
  ASSERT_EQ(l.size(), 1u);
  dump_log_buffer_ts(sv[0], 1, nullptr);
  char buf2[64] = {};
  recv(sv[1], buf2, sizeof buf2 - 1, MSG_DONTWAIT);
  EXPECT_TRUE(std::regex_match(buf2, std::regex(R"(\d\d:\d\d:\d\d\.\d\d x\n)"))) << buf2;
}

TEST_F(LogRing, OverflowDropsTheOldestRecords) {
  init_log_buffer(100);
  // 9 bytes of time stamp + 10 characters + NUL = 20 bytes each.
  for (char c = 'A'; c <= 'E'; c++) EXPECT_EQ(append_log_buffer("%s", std::string(10, c).c_str()), 20);
  auto l = dump(0);
  ASSERT_EQ(l.size(), 4u);  // a full ring keeps a record free
  EXPECT_EQ(l.front(), std::string(10, 'B'));
  // 9 + 20 + 1 = 30 bytes. With B to E still stored that would be 110 in a ring of 100, so B goes
  // and 90 remain.
  EXPECT_EQ(append_log_buffer("%s", std::string(20, 'F').c_str()), 30);
  l = dump(0);
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[0], std::string(10, 'C'));
  EXPECT_EQ(l[1], std::string(10, 'D'));
  EXPECT_EQ(l[2], std::string(10, 'E'));
  EXPECT_EQ(l[3], std::string(20, 'F'));
}

TEST_F(LogRing, LastNRecordsAndPattern) {
  init_log_buffer(10000);
  const char* texts[] = {"one ALPHA", "two beta", "three Alpha", "four gamma", "five alpha"};
  for (const char* t : texts) append_log_buffer("%s", t);
  auto l = dump(3);
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0], "three Alpha");
  EXPECT_EQ(l[2], "five alpha");
  EXPECT_EQ(dump(50).size(), 5u);
  l = dump(0, "alpha");
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0], "one ALPHA");
  EXPECT_TRUE(dump(0, "alpha$").empty());  // the match sees the line with its "\n"
  // The count is applied before the pattern: the last two records are "four gamma" and "five
  // alpha", and one matches. "three Alpha" is already out of range.
  l = dump(2, "ALPHA\n");
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0], "five alpha");
  EXPECT_TRUE(dump(0, "[").empty());  // a pattern that does not compile sends nothing
}

TEST_F(LogRing, LongRecordsAreCutAndControlsShownAsDots) {
  init_log_buffer(10000);
  std::string big(1000, 'm');
  // 195 characters, three dots and the NUL make 199; the stamp takes 9 of the 195.
  EXPECT_EQ(append_log_buffer("%s", big.c_str()), 199);
  // The literal is split because \x01c would be read as a single hex escape.
  append_log_buffer("a\tb\x01" "c");
  auto l = dump(0);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0], std::string(195 - 9, 'm') + "...");
  EXPECT_EQ(l[1], "a.b.c");
}

TEST_F(LogRing, NoRingNoRecords) {
  init_log_buffer(0);
  EXPECT_EQ(append_log_buffer("x"), 0);
  EXPECT_TRUE(dump(0).empty());
  init_log_buffer(1000);
  EXPECT_EQ(append_log_buffer(nullptr), 0);
}

TEST_F(LogRing, RcvlogsizeRecreatesTheRing) {
  set_param(P_RCVLOGSIZE, "500", 0);
  EXPECT_EQ(log_ring.log_buffer_size, 500u);
  append_log_buffer("kept?");
  // The same size again (every settings save sets every key): the records stay.
  set_param(P_RCVLOGSIZE, "500", 0);
  EXPECT_EQ(dump(0), std::vector<std::string>{"kept?"});
  set_param(P_RCVLOGSIZE, "600", 0);
  EXPECT_EQ(log_ring.log_buffer_size, 600u);
  EXPECT_TRUE(dump(0).empty());
  // A negative size gives no ring, and one too large for 32 bits is held at LOG_RING_MAX.
  set_param(P_RCVLOGSIZE, "-5", 0);
  EXPECT_EQ(log_ring.log_buffer_size, 0u);
  set_param(P_RCVLOGSIZE, "99999999999", 0);
  EXPECT_EQ(log_ring.log_buffer_size, LOG_RING_MAX);
}

// Whatever the sizes, the dump is always the newest records, whole and in order.
TEST_F(LogRing, DumpIsAlwaysAnIntactTail) {
  // The fixed seed gives the same text lengths on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (uint32_t size : {120u, 150u, 333u, 1000u, 2000u}) {
    init_log_buffer(size);
    // A record may take a third of the ring, at most 200 bytes: 40 for a ring of 120, 200 for one
    // of 1000.
    size_t max_bytes = std::min<size_t>(200, size / 3);
    std::vector<std::string> stored;
    for (int i = 0; i < 400; i++) {
      std::string text = std::to_string(i) + "-" + std::string(rng() % 250, 'x');
      int n = append_log_buffer("%s", text.c_str());
      // A placeholder of the stamp's length; it is removed again before comparing, so the real
      // time does not matter.
      std::string full = "HH:MM:SS " + text;
      if (full.size() >= 199) full = full.substr(0, 195) + "...";
      // The second cut can take the dots away: in a ring of 120, 39 characters remain, 30 of them
      // text.
      if (full.size() > max_bytes - 1) full.resize(max_bytes - 1);
      ASSERT_EQ(static_cast<size_t>(n), full.size() + 1);
      stored.push_back(full.substr(9));
      auto l = dump(0);
      ASSERT_FALSE(l.empty()) << size << " " << i;
      ASSERT_LE(l.size(), stored.size());
      for (size_t k = 0; k < l.size(); k++)
        ASSERT_EQ(l[k], stored[stored.size() - l.size() + k]) << size << " " << i;
    }
  }
}

TEST_F(LogRing, TinyRingsStayConsistent) {
  for (uint32_t size : {1u, 2u, 5u, 7u, 31u, 60u}) {
    init_log_buffer(size);
    for (int i = 0; i < 50; i++) {
      int n = append_log_buffer("%d-%s", i, "some text");
      // For a ring of 60 the limit is 21 bytes, for a ring of 1 or 2 it is 1.
      EXPECT_LE(static_cast<uint32_t>(n), size / 3 + 1);
      dump(0);
      // After 50 appends the read and write positions must still lie inside the ring.
      EXPECT_LT(log_ring.log_buffer_rd, size);
      EXPECT_LT(log_ring.log_buffer_wr, size);
    }
  }
}
