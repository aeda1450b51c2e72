// The once-a-second pass: device timers with their run indexes, the minute
// marks of the address list and the RGBW metadata script.
#include <gtest/gtest.h>

#include <ctime>

#include "core/http_client.h"
#include "core/ini_file.h"
#include "registry/address_list.h"
#include "registry/script_queries.h"
#include "tests/harness/fake_script_engine.h"
#include "tests/registry/routing_fixture.h"

namespace {

using routing_test::timer_run;
using DeviceTimer = RoutingTest;

// Neighbours with the same function form a run, numbered from 1, and the last of a run gets 0.
// Serials 1, 2 and 3 therefore get 1, 2 and 0, while 4, 5 and 6 stand alone and get 0 at once.
// Serial 7 has no function and is neither called nor traced; 8 and 9 form a new run with 1 and 0.
TEST_F(DeviceTimer, DevicesSharingATimerFunctionInARowGetRunIndexes) {
  // serial: timer function (a, b or none)
  const std::vector<std::pair<int, char>> devices = {{1, 'a'}, {2, 'a'}, {3, 'a'}, {4, 'b'}, {5, 'a'},
                                                     {6, 'b'}, {7, '-'}, {8, 'a'}, {9, 'a'}};
  for (const auto& [serial, fn] : devices) {
    device* d = routing_test::add_device(7, serial);
    if (fn == 'b') d->_check_timer = routing_test::_check_other_test_timer;
    if (fn == '-') d->_check_timer = nullptr;
  }
  set_param(P_LOGLEVEL, "4", 0);
  check_device_timer();
  const std::vector<timer_run> want = {{1, 1}, {2, 2}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {8, 1}, {9, 0}};
  EXPECT_EQ(routing_test::timer_runs, want);
  EXPECT_EQ(log_count("check_device_timer(QOV0700"), 8u);
  EXPECT_EQ(log_count("check_device_timer(QOV0700007)"), 0u);

  // Only the timer records are cleared, not the log. The count of 8 thus still stems from the
  // first pass, while the DONE line, written at both levels, has reached 2.
  routing_test::clear_records();
  set_param(P_LOGLEVEL, "3", 0);
  check_device_timer();
  EXPECT_EQ(routing_test::timer_runs, want) << "the same every second";
  EXPECT_EQ(log_count("check_device_timer(QOV0700"), 8u) << "traced from LOGLEVEL 4 only";
  EXPECT_EQ(log_count("check_device_timer DONE"), 2u);
}

// At a minute mark every counter moves up one slot: 5, 15, 25 becomes 5, 5, 15. Slot 0 keeps its
// value and the last value drops out. The mark then moves to the present time, which begins the
// next minute.
TEST_F(DeviceTimer, AddressCountersMoveUpAtEachMinuteMark) {
  auto p = port("ttyACM0", IFACE_QOV);
  check_rcv_address(IFACE_QOV, "F1234AB0011", p.get(), 0, nullptr);
  rcv_address* a = dev_addr_list;
  for (int i = 0; i < RCV_COUNTERS; i++) a->counters[i] = static_cast<uint16_t>(10 * i + 5);
  const time_t now = time(nullptr);

  // The age must exceed 60 seconds, so a mark exactly 60 seconds old moves nothing.
  address_counter_mark = now - 60;
  check_device_timer();
  EXPECT_EQ(a->counters[1], 15) << "not more than 60 s";

  address_counter_mark = now - 61;
  check_device_timer();
  const uint16_t want[RCV_COUNTERS] = {5, 5, 15, 25, 35, 45, 55, 65};
  for (int i = 0; i < RCV_COUNTERS; i++) EXPECT_EQ(a->counters[i], want[i]) << i;
  EXPECT_GE(address_counter_mark, now);

  // A further shift would carry this 6 into slot 1, so the 5 still found there proves that none
  // took place.
  a->counters[0] = 6;
  check_device_timer();
  EXPECT_EQ(a->counters[1], 5) << "the next mark is a minute later";
}

class RgbwMetadata : public RoutingTest {
 protected:
  // The timeouts are shortened so that a script without an answer ends quickly. A canconnecthm
  // other than 0 stands for a registered daemon, without which nothing is scheduled. Root, port
  // and timeouts are globals, which TearDown puts back.
  void SetUp() override {
    RoutingTest::SetUp();
    saved_root_ = rootdir;
    rootdir = root + "/";
    std::filesystem::copy_file(std::string(QOVD_SOURCE_DIR) + "/data/qovd.inc", rootdir + "qovd.inc");
    set_param(P_HM_HOST, "127.0.0.1", 0);
    saved_port_ = hm_scriptport;
    hm_scriptport = engine.port();
    script_query_io_timeout_ms = 200;
    script_query_max_timeouts = 2;
    engine.set_answer("");
    canconnecthm = time(nullptr);
  }
  void TearDown() override {
    script_query_io_timeout_ms = SENDSCRIPT_IO_TIMEOUT_MS;
    script_query_max_timeouts = SENDSCRIPT_MAX_TIMEOUTS;
    hm_scriptport = saved_port_;
    rootdir = saved_root_;
    RoutingTest::TearDown();
  }
  FakeScriptEngine engine;

 private:
  std::string saved_root_;
  uint16_t saved_port_ = 0;
};

// The first pass turns the fetched flag into a time mark and clears the flag, so later passes
// leave the mark as it is. The test moves the mark back in place of waiting: 5 seconds are not
// enough, 6 are. Running the script sets the mark to 0, which keeps it from running again.
TEST_F(RgbwMetadata, AFetchedDescriptionSchedulesTheScriptOnceAfterFiveSeconds) {
  device* a = routing_test::add_device(28, 1);
  device* b = routing_test::add_device(28, 2);
  a->meta_flags = DEV_RGBW_FETCHED;
  check_device_timer();
  const time_t mark = rgbw_fetch_mark;
  EXPECT_GE(mark, time(nullptr) - 1);
  EXPECT_EQ(a->meta_flags, 0);
  check_device_timer();
  EXPECT_EQ(rgbw_fetch_mark, mark);
  EXPECT_TRUE(engine.scripts().empty()) << "not before 5 s passed";

  rgbw_fetch_mark = time(nullptr) - 5;
  check_device_timer();
  EXPECT_TRUE(engine.scripts().empty()) << "more than 5 s";

  rgbw_fetch_mark = time(nullptr) - 6;
  check_device_timer();
  ASSERT_EQ(engine.scripts().size(), 1u);
  EXPECT_NE(engine.scripts()[0].find("sId"), std::string::npos) << "the metadata block";
  EXPECT_EQ(rgbw_fetch_mark, 0);
  EXPECT_EQ(log_count("update RGBW DEFAULT metadata"), 1u);
  // Success goes to the plain log only; the syslog line is kept for a script that failed.
  EXPECT_EQ(log_count("syslog: update RGBW DEFAULT metadata"), 0u);
  check_device_timer();
  EXPECT_EQ(engine.scripts().size(), 1u) << "once";
  (void)b;
}

// One device still waiting blocks the schedule, yet the flag of the fetched one is cleared in the
// same pass. Before registration the flags are not touched at all, so the fetch can still be
// scheduled later.
TEST_F(RgbwMetadata, NothingIsScheduledWhileADeviceWaitsForItsFetchOrBeforeRegistration) {
  device* a = routing_test::add_device(28, 1);
  device* b = routing_test::add_device(28, 2);
  a->meta_flags = DEV_RGBW_FETCHED;
  b->meta_flags = DEV_RGBW_UNFETCHED;
  check_device_timer();
  EXPECT_EQ(rgbw_fetch_mark, 0);
  EXPECT_EQ(a->meta_flags, 0) << "the fetch is forgotten";
  EXPECT_EQ(b->meta_flags, DEV_RGBW_UNFETCHED);

  canconnecthm = 0;
  a->meta_flags = DEV_RGBW_FETCHED;
  b->meta_flags = 0;
  check_device_timer();
  EXPECT_EQ(rgbw_fetch_mark, 0);
  EXPECT_EQ(a->meta_flags, DEV_RGBW_FETCHED) << "kept until the daemon is registered";
}

// The mark is cleared whether or not the script succeeds, so a failing engine is asked once and
// not every second.
TEST_F(RgbwMetadata, AFailedScriptIsLoggedAndNotRepeated) {
  engine.set_answer("", false);
  rgbw_fetch_mark = time(nullptr) - 10;
  check_device_timer();
  EXPECT_EQ(engine.scripts().size(), 1u);
  EXPECT_EQ(log_count("syslog: update RGBW DEFAULT metadata"), 1u);
  EXPECT_EQ(rgbw_fetch_mark, 0);
  check_device_timer();
  EXPECT_EQ(engine.scripts().size(), 1u);
}

}  // namespace
