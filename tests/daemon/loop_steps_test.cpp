// Single steps of the main loop: ICMP decoding, duty-cycle lines, the hourly
// and daily log-move rules, the work-folder clean-up, the event replay, the
// follow-up of web-created devices, the controller connection and the mount
// retries.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/config.h"
#include "daemon/daemon.h"
#include "daemon/main_loop.h"
#include "registry/ccu_calls.h"
#include "registry/device_upkeep.h"
#include "registry/events.h"
#include "registry/rpc_methods.h"
#include "tests/harness/daemon_harness.h"

namespace {

// ---- ICMP ----

std::vector<unsigned char> ip_header(uint8_t protocol, const char* src, const char* dst) {
  // Twenty bytes are an IPv4 header without options. 0x45 holds version 4 and a length of 5 words,
  // 5 * 4 = 20 bytes; the protocol is at offset 9, the source at 12 and the target at 16. The
  // total length and checksum stay 0, so the tests work only as long as the parser does not insist
  // on them.
  std::vector<unsigned char> h(20, 0);
  h[0] = 0x45;
  h[9] = protocol;
  inet_pton(AF_INET, src, &h[12]);
  inet_pton(AF_INET, dst, &h[16]);
  return h;
}

std::vector<unsigned char> icmp_header(uint8_t type, uint8_t code, uint16_t id, uint16_t seq) {
  // Identifier and sequence go out high byte first: 0x1235 becomes 0x12, 0x35. The two zero bytes
  // before them are the checksum, which is not calculated.
  return {type, code, 0, 0, static_cast<unsigned char>(id >> 8), static_cast<unsigned char>(id & 0xFF),
          static_cast<unsigned char>(seq >> 8), static_cast<unsigned char>(seq & 0xFF)};
}

in_addr addr(const char* text) {
  in_addr a{};
  inet_pton(AF_INET, text, &a);
  return a;
}

std::string text(in_addr a) {
  char buf[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

TEST(IcmpMessage, EchoReplyConcernsItsSenderWithItsOwnIdentifier) {
  auto pkt = ip_header(1, "192.168.1.9", "192.168.1.2");
  auto icmp = icmp_header(0, 0, 0x1235, 0x123C);
  pkt.insert(pkt.end(), icmp.begin(), icmp.end());
  // The sender is passed separately, as a raw socket reports it beside the data. For an echo reply
  // it is the address the message concerns.
  auto msg = parse_icmp_message(pkt.data(), pkt.size(), addr("192.168.1.9"));
  ASSERT_TRUE(msg);
  EXPECT_EQ(msg->type, 0);
  EXPECT_EQ(msg->code, 0);
  EXPECT_EQ(text(msg->address), "192.168.1.9");
  EXPECT_EQ(msg->identifier, 0x1235);
  EXPECT_EQ(msg->sequence, 0x123C);
}

TEST(IcmpMessage, UnreachableConcernsTheQuotedTargetAndQuotedIdentifier) {
  auto pkt = ip_header(1, "192.168.1.1", "192.168.1.2");  // from the router
  auto outer = icmp_header(3, 1, 0, 0);
  auto quoted_ip = ip_header(1, "192.168.1.2", "192.168.1.77");
  auto quoted_icmp = icmp_header(8, 0, 21, 28);
  // The parts add up to 20 + 8 + 20 + 8 = 56 bytes. The quoted IP header starts at 28 and the
  // quoted ICMP header at 48, and the result takes its address, identifier and sequence from these
  // and not from the router's own headers.
  for (auto* part : {&outer, &quoted_ip, &quoted_icmp}) pkt.insert(pkt.end(), part->begin(), part->end());
  auto msg = parse_icmp_message(pkt.data(), pkt.size(), addr("192.168.1.1"));
  ASSERT_TRUE(msg);
  EXPECT_EQ(msg->type, 3);
  EXPECT_EQ(msg->code, 1);
  EXPECT_EQ(text(msg->address), "192.168.1.77");
  EXPECT_EQ(msg->identifier, 21);
  EXPECT_EQ(msg->sequence, 28);
}

TEST(IcmpMessage, MessagesTooShortForTheirTypeAreDropped) {
  auto echo = ip_header(1, "10.0.0.1", "10.0.0.2");
  auto icmp = icmp_header(0, 0, 1, 2);
  echo.insert(echo.end(), icmp.begin(), icmp.end());
  // The full message has 20 + 8 = 28 bytes; with 27 the sequence number would be incomplete.
  EXPECT_FALSE(parse_icmp_message(echo.data(), echo.size() - 1, addr("10.0.0.1")));

  auto unreachable = ip_header(1, "10.0.0.1", "10.0.0.2");
  auto outer = icmp_header(3, 0, 0, 0);
  unreachable.insert(unreachable.end(), outer.begin(), outer.end());
  // A quote needs 56 bytes in all. With 50 the quoted IP header is complete, but the quoted ICMP
  // header ends after two bytes, before its identifier.
  unreachable.resize(50, 0);  // quoted headers cut off
  EXPECT_FALSE(parse_icmp_message(unreachable.data(), unreachable.size(), addr("10.0.0.1")));

  // The largest IP header leaves no room in a 64-byte datagram for the quote.
  std::vector<unsigned char> options(64, 0);
  // The low half 0xF means 15 words, so the IP header takes 60 bytes and the ICMP type lies at
  // offset 60. Only 4 of the 64 bytes remain, less than one ICMP header.
  options[0] = 0x4F;
  options[60] = 3;
  EXPECT_FALSE(parse_icmp_message(options.data(), options.size(), addr("10.0.0.1")));
  EXPECT_FALSE(parse_icmp_message(options.data(), 0, addr("10.0.0.1")));
}

// ---- duty cycle ----

TEST(DutyCycleLine, ThreeTabSeparatedFieldsGiveNameAndValue) {
  // The first and third fields are used, the middle one is skipped, and the line end does not
  // belong to the value. The next case shows that the line end may also be missing.
  auto f = parse_dutycycle_line("name\tx\t12.5\n");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->first, "name");
  EXPECT_EQ(f->second, "12.5");
  auto last = parse_dutycycle_line("RF\t0\t3.0");
  ASSERT_TRUE(last);
  EXPECT_EQ(last->second, "3.0");
  // The literals are split because b and 7 are hexadecimal digits and would otherwise be read as
  // part of the escape before them.
  auto high = parse_dutycycle_line("a\xB0" "b\x80" "7\n");  // bytes of 128 and above end fields too
  ASSERT_TRUE(high);
  EXPECT_EQ(high->first, "a");
  EXPECT_EQ(high->second, "7");
}

TEST(DutyCycleLine, FewerThanThreeFieldsPublishNothing) {
  EXPECT_FALSE(parse_dutycycle_line("name\tx\n"));
  EXPECT_FALSE(parse_dutycycle_line("name\n"));
  EXPECT_FALSE(parse_dutycycle_line(""));
}

// ---- hourly and daily moves ----

TEST(HourlyMove, DevlogMoveHrMapsToItsHourInterval) {
  // Values between two intervals go up to the next one: 5 gives 6 and 7 gives 12. Above 12, and
  // for text that is not a number, the result is 0, which must not be used as a divisor.
  const std::pair<const char*, int> cases[] = {{"", 0},  {"0", 0},  {"1", 1},   {"4", 4},   {"5", 6},
                                               {"6", 6}, {"7", 12}, {"12", 12}, {"13", 0}, {"x", 0}};
  for (auto [value, interval] : cases) EXPECT_EQ(hourly_move_interval(value), interval) << value;
  // 5 counts as 6: moves at 0, 6, 12 and 18 o'clock.
  int n = hourly_move_interval("5");
  std::vector<int> hours;
  for (int h = 0; h < 24; h++)
    if (h % n == 0) hours.push_back(h);
  EXPECT_EQ(hours, (std::vector<int>{0, 6, 12, 18}));
}

// One row of settings with the bits expected from them. In the rows below, 4 goes with syslogdaily
// and 8 with hmslogdaily; an empty text or "0" sets neither.
struct DailyCase {
  const char* devlogexport;
  const char* devlogsize;
  const char* logsize;
  const char* syslogdaily;
  const char* hmslogdaily;
  int flags;
};

TEST(DailyMove, FlagsFollowTheSizeAndDailySettings) {
  // The second and third rows show the effect of a leading plus: sizes with it set bits 1 and 2,
  // while large sizes without it set none.
  const DailyCase cases[] = {
      {"", "0", "0", "", "", 1 | 2},
      {"", "+100000", "+5", "1", "1", 1 | 2 | 4 | 8},
      {"", "100000", "1000000", "", "", 0},
      {"/bin/export", "0", "1000000", "0", "", 0},
      {"x", "", "", "", "2", 1 | 2 | 8},
  };
  for (const auto& c : cases) {
    set_param(P_DEVLOGEXPORT, c.devlogexport, 0);
    set_param(P_DEVLOGSIZE, c.devlogsize, 0);
    set_param(P_LOGSIZE, c.logsize, 0);
    set_param(P_SYSLOGMOVEDAILY, c.syslogdaily, 0);
    set_param(P_HMSLOGMOVEDAILY, c.hmslogdaily, 0);
    EXPECT_EQ(daily_move_flags(), c.flags) << c.devlogexport << "|" << c.devlogsize << "|" << c.logsize;
  }
}

// ---- work folder clean-up ----

void age_file(const std::string& path, time_t mtime) {
  utimbuf t{mtime, mtime};
  // ASSERT_EQ leaves the function with a plain return, so this helper has to be void. A failure
  // here ends only the helper, and the calling test goes on.
  ASSERT_EQ(utime(path.c_str(), &t), 0);
}

TEST(WorkFolder, FilesOfExactly7200SecondsStayOlderOnesGo) {
  qovtest::daemon_harness env;
  std::string dir = env.sys("/var/cache/qovd");
  time_t now = time(nullptr);
  qovtest::write_file(dir + "/keep.out", "x");
  qovtest::write_file(dir + "/drop.out", "x");
  qovtest::write_file(dir + "/fresh.txt", "x");
  // The limit itself still counts as young enough: 7200 seconds stay, 7201 go. Passing the same
  // now to the clean-up keeps this one-second difference exact however long the test takes.
  age_file(dir + "/keep.out", now - 7200);
  age_file(dir + "/drop.out", now - 7201);
  cleanup_work_dir(dir, now);
  EXPECT_EQ(qovtest::list_dir(dir), (std::vector<std::string>{"fresh.txt", "keep.out"}));
}

TEST(HourWork, FirstRunCleansUpAndRemembersHourAndDay) {
  qovtest::daemon_harness env;
  setenv("QOVD_SYSROOT", env.sysroot().c_str(), 1);
  std::string dir = env.sys("/var/cache/qovd");
  time_t now = time(nullptr);
  tm lt{};
  localtime_r(&now, &lt);
  qovtest::write_file(dir + "/old.out", "x");
  age_file(dir + "/old.out", now - 9000);

  loop_state st;
  // The modulo turns 23 into 0, so the value is a valid hour and differs from the current one at
  // any time of day.
  st.last_hour = (lt.tm_hour + 1) % 24;  // an hour change
  hour_work(st, now);
  EXPECT_FALSE(qovtest::file_exists(dir + "/old.out"));
  EXPECT_EQ(st.last_hour, lt.tm_hour);
  EXPECT_EQ(st.last_day, lt.tm_mday);
  EXPECT_TRUE(st.hour_work_done);

  // Within the same hour only the day is remembered and nothing is cleaned.
  qovtest::write_file(dir + "/old2.out", "x");
  age_file(dir + "/old2.out", now - 9000);
  // No month has a day 0, so the check below can tell that this second call really stored the day.
  st.last_day = 0;
  hour_work(st, now);
  EXPECT_TRUE(qovtest::file_exists(dir + "/old2.out"));
  EXPECT_EQ(st.last_day, lt.tm_mday);
  unsetenv("QOVD_SYSROOT");
}

// ---- event replay ----

void put32(std::vector<unsigned char>& m, uint32_t v) {
  // The highest byte goes first: 14 becomes 0, 0, 0, 14.
  for (int shift = 24; shift >= 0; shift -= 8) m.push_back(static_cast<unsigned char>(v >> shift));
}

// A BIN-RPC request with the method name and no parameters.
std::vector<unsigned char> bin_request(const std::string& method) {
  std::vector<unsigned char> m = {'B', 'i', 'n', 0x00};
  // The declared length covers what follows this field: the size of the name, the name and the
  // parameter count. For "oldest" that is 4 + 6 + 4 = 14, and with the 8 bytes in front the
  // request has 22.
  put32(m, static_cast<uint32_t>(4 + method.size() + 4));
  put32(m, static_cast<uint32_t>(method.size()));
  m.insert(m.end(), method.begin(), method.end());
  put32(m, 0);
  return m;
}

class EventReplay : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    // The number of entries is kept apart from the list, so the two have to be cleared together,
    // and each test must set the count to match what it pushes.
    eventbuffer.clear();
    eventbuffer_len = 0;
  }
};

TEST_F(EventReplay, TheOldestBufferGoesFirstAndTheCountFollows) {
  // New entries go in at the front, so the oldest is at the back, and each replay call takes one
  // entry from there.
  eventbuffer.push_front(bin_request("oldest"));
  eventbuffer.push_front(bin_request("newest"));
  eventbuffer_len = 2;
  replay_event_buffer();
  ASSERT_EQ(eventbuffer_len, 1);
  ASSERT_EQ(eventbuffer.size(), 1u);
  EXPECT_EQ(eventbuffer.front(), bin_request("newest"));
  replay_event_buffer();
  EXPECT_EQ(eventbuffer_len, 0);
  EXPECT_TRUE(eventbuffer.empty());
}

TEST_F(EventReplay, ABufferShorterThanItsDeclaredLengthIsDropped) {
  auto cut = bin_request("system.multicall");
  // The length field starts at offset 4. Its value 24 becomes 16777216 + 24 = 16777240, while the
  // buffer has only 32 bytes. Replay has to compare the two before it reads on.
  cut[4] = 0x01;  // declares more than 16 MB
  eventbuffer.push_front(cut);
  // This entry lies in front and is handled by the second call. Two bytes do not even reach the
  // length field.
  eventbuffer.push_front(std::vector<unsigned char>{'B', 'i'});
  eventbuffer_len = 2;
  replay_event_buffer();  // the declared bytes are not there
  replay_event_buffer();  // not even a header
  EXPECT_EQ(eventbuffer_len, 0);
  EXPECT_TRUE(eventbuffer.empty());
}

// ---- follow-up of devices created from the web pages ----

class PendingFollowUp : public ::testing::Test {
 protected:
  void SetUp() override {
    pending_counter = 0;
    // In these tests 2 stands for a request still waiting for the controller's answer, 1 for an
    // answered one and 0 for nothing pending.
    post_create_pending = post_delete_pending = 0;
  }
  void TearDown() override { SetUp(); }
};

TEST_F(PendingFollowUp, AnsweredCreationIsFollowedUpFourRunsLater) {
  pending_counter = 5;
  post_create_pending = 2;
  post_create_type = 28;
  post_create_serial = 1001;
  pending_followup_step();  // 5 -> 4
  post_create_pending = 1;  // the controller answered
  pending_followup_step();  // 4 -> 3
  pending_followup_step();  // 3 -> 2
  EXPECT_EQ(post_create_pending, 1);
  EXPECT_EQ(pending_counter, 2);
  pending_followup_step();  // 2 -> 1: follow-up
  // The follow-up is due when the counter reaches 1. The step then clears the flag and sets the
  // counter to 0 itself, so no further run is needed to end the countdown.
  EXPECT_EQ(post_create_pending, 0);
  EXPECT_EQ(pending_counter, 0);
}

TEST_F(PendingFollowUp, UnansweredFlagsExpireWhenTheCounterReachesZero) {
  pending_counter = 5;
  post_create_pending = 2;
  post_delete_pending = 2;
  // Four runs take the counter from 5 to 1. Unlike an answered creation, flags at 2 get no
  // follow-up there and are dropped only by the fifth run, which reaches 0.
  for (int i = 0; i < 4; i++) pending_followup_step();
  EXPECT_EQ(post_create_pending, 2);
  EXPECT_EQ(post_delete_pending, 2);
  pending_followup_step();
  EXPECT_EQ(pending_counter, 0);
  EXPECT_EQ(post_create_pending, 0);
  EXPECT_EQ(post_delete_pending, 0);
}

TEST_F(PendingFollowUp, AnsweredDeletionIsClearedAtTheNextRun) {
  pending_counter = 5;
  post_delete_pending = 1;
  pending_followup_step();
  EXPECT_EQ(post_delete_pending, 0);
  // A deletion does not wait for a certain count. Clearing its flag does not stop the counter,
  // which takes its normal step from 5 to 4.
  EXPECT_EQ(pending_counter, 4);
}

// ---- controller connection ----

class ControllerConnection : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    // An identifier without a value means that the controller has not called init yet, and this
    // alone holds back all steps.
    rpc_ccuinit_identifier.reset();
    canconnecthm = 0;
    // No real latitude exceeds 90, so 200 can mark a location that has not been asked for.
    latitude = 200.0;
    longitude = 0.0;
    firmwareversioncurrent = listdeviceactive = query_firmwareversion = 0;
    deviceupdate = 0;
    last_update_request = 0;
  }
};

TEST_F(ControllerConnection, NothingHappensBeforeTheControllerCalledInit) {
  // The connection counts as made here, so the missing identifier is the only thing that can keep
  // the location step from running.
  canconnecthm = 1;
  controller_connection_step(time(nullptr));
  EXPECT_EQ(latitude, 200.0);
}

TEST_F(ControllerConnection, StepsRunOnePerCall) {
  rpc_ccuinit_identifier = "1234";
  time_t now = time(nullptr);
  controller_connection_step(now);  // a: registration (fails here: no controller)
  EXPECT_EQ(canconnecthm, 0);
  EXPECT_EQ(latitude, 200.0) << "no second step in the same call";

  // The time is set by hand in place of a successful registration; while it is 0, the later steps
  // are not reached.
  canconnecthm = now;
  controller_connection_step(now);  // b: location, asked once
  // The value leaves 200 although no controller answers. Otherwise the location would be asked for
  // on each call and the steps after it would never get their turn.
  EXPECT_EQ(latitude, 0.0);
  EXPECT_EQ(query_firmwareversion, 0);

  controller_connection_step(now);  // c: device list for the firmware texts
  EXPECT_EQ(query_firmwareversion, 1);
  EXPECT_EQ(deviceupdate, 0);

  firmwareversioncurrent = 1;  // the device list answer was processed
  // One second is not enough: now - (now - 1) = 1 leaves everything as it is. The difference of 2
  // set next lets the step run, and it then stores the current time.
  last_update_request = now - 1;
  controller_connection_step(now);  // d waits more than one second
  EXPECT_EQ(last_update_request, now - 1);
  last_update_request = now - 2;
  controller_connection_step(now);  // d: no device outdated
  EXPECT_EQ(deviceupdate, 1);
  EXPECT_EQ(last_update_request, now);
  // The query mark is taken back together with the finished update check.
  EXPECT_EQ(query_firmwareversion, 0);
}

// ---- mount retries ----

TEST(MountRetry, FailedMountAtStartIsRetriedSixTimesTwentySecondsApart) {
  qovtest::daemon_harness env;
  std::string count = env.root() + "mount.count";
  // Each run adds one line before it fails, so growth of the file shows that the command was
  // started in that step.
  set_param(P_MOUNTCMD, "echo x >> " + count + "; exit 3", 0);
  automount = 22;  // as left by the failed mount at start
  automount_count = 5;
  std::vector<int> runs;
  // One call stands for one second, so the test covers 200 seconds without waiting.
  for (int second = 1; second <= 200; second++) {
    size_t before = qovtest::read_file(count).size();
    automount_retry_step();
    if (qovtest::read_file(count).size() != before) runs.push_back(second);
  }
  // From 22 it takes 20 calls to get down to 2, and the call after that runs the command, hence
  // 21. Each failure puts the next run 20 calls later. After the sixth, at 121, the count is used
  // up and automount rests at 1, so the remaining 79 calls start nothing.
  EXPECT_EQ(runs, (std::vector<int>{21, 41, 61, 81, 101, 121}));
  EXPECT_EQ(automount, 1);
  EXPECT_EQ(automount_count, 0);
}

TEST(MountRetry, SuccessfulRetryEndsTheCountdown) {
  set_param(P_MOUNTCMD, "true", 0);
  // With 2 the very next step runs the command.
  automount = 2;
  automount_count = 5;
  automount_retry_step();
  EXPECT_EQ(automount, 1);
  // Success leaves the number of remaining tries as it was; automount at 1 is enough to stop
  // further runs.
  EXPECT_EQ(automount_count, 5);
  automount_retry_step();
  EXPECT_EQ(automount, 1) << "1 means mounted: no further runs";
}

}  // namespace
