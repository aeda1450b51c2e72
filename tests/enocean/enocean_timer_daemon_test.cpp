// The EnOcean device timers through the running daemon, with back-dated
// store lines: a silent sensor goes UNREACH once and back when it is heard
// again, a silent actuator channel is polled twice and then reported, an
// unanswered VLD command is asked again and then reported, an on-time ends
// with the style's telegram, and the metering switch's measurement,
// configuration and status telegrams leave in their order one second apart.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "tests/enocean/enocean_module_daemon.h"

namespace {

using qovtest::esp3_frame;
using qovtest::from_hex;
using qovtest::to_hex;
using qovtest::v_bool;
using qovtest::v_double;
using qovtest::v_str;

std::string ago(int seconds) { return std::to_string(static_cast<long>(time(nullptr)) - seconds); }

// The data of a telegram from the chip ID to the device 01020304.
std::string vld_to_device(const std::string& bytes) {
  return to_hex(from_hex(bytes + " 01 A2 B3 C4 00"));
}

class EnoTimerDaemon : public EnoModuleDaemon {
 protected:
  std::vector<std::string> radio_data() const {
    std::vector<std::string> out;
    for (const auto& p : radio_packets()) out.push_back(to_hex(p.data));
    return out;
  }
};

TEST_F(EnoTimerDaemon, ASilentSensorIsUnreachableOnceAndBackWhenHeard) {
  // A taught-in temperature sensor (01020305) last heard 1795 s ago.
  start_with({"35 01001 HM-WS550STH-I", " PARAM 'ttyEO0' 16909061 2 5 " + ago(1795) + " 2150 0 0"});
  ASSERT_TRUE(wait_events("QOV3501001:0", {"UNREACH=true"}, 15000)) << ::testing::PrintToString(events_of("QOV3501001:0")) << log().substr(log().size() > 6000 ? log().size() - 6000 : 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(events_of("QOV3501001:0"), std::vector<std::string>{"UNREACH=true"}) << "once";
  EXPECT_TRUE(logged("QOV3501001:0.UNREACH after 180"));
  module_.inject(esp3_frame(0x01, from_hex("A5 00 00 80 08 01 02 03 05 00"), from_hex("01 FF FF FF FF 2D 00")));
  ASSERT_TRUE(qovtest::wait_until(
      [&] {
        const auto e = events_of("QOV3501001:0");
        return std::find(e.begin(), e.end(), "UNREACH=false") != e.end();
      },
      5000))
      << log();
  EXPECT_EQ(get("QOV3501001:0", "UNREACH"), v_bool(false));
}

TEST_F(EnoTimerDaemon, ASilentActuatorChannelIsPolledTwiceThenReported) {
  // Style 4BS-38-08 with CYCLIC_INFO_MSG, channel 1 on offset 5 with answer
  // ID 01020310, last heard 3597 s ago.
  start_with({"36 00001 HM-LC-Sw1-FM", " PARAM 'ttyEO0' 0 131075 0",
              " CHANNEL 1 5 0 0 0 16909072 " + ago(3597) + " 0 17 1 0 0 0 0 0"});
  ASSERT_TRUE(wait_events("QOV3600001:0", {"UNREACH=true", "STICKY_UNREACH=true"}, 15000)) << log();
  const std::string poll = to_hex(esp3_frame(0x01, from_hex("A5 00 00 00 08 FF 80 12 85 00")));
  EXPECT_EQ(radio(), (std::vector<std::string>{poll, poll})) << "two requests, then no more";
  EXPECT_TRUE(logged("QOV3600001:1.UNREACH last(360"));
}

TEST_F(EnoTimerDaemon, AnUnansweredVldCommandIsAskedAgainThenReported) {
  start_with({"37 02001 HM-LC-Sw1-FM", " PARAM 'ttyEO0' 16909060 10 1 " + ago(5), " CHANNEL 1 0 0 0 100 0"});
  module_.clear();
  const auto sent_at = std::chrono::steady_clock::now();
  set("QOV3702001:1", "STATE", v_bool(true));
  ASSERT_TRUE(wait_events("QOV3702001:0", {"UNREACH=true", "STICKY_UNREACH=true"}, 20000)) << log();
  const auto after = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - sent_at);
  EXPECT_GE(after.count(), 10);
  const auto packets = radio_packets();
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(to_hex(packets[0].data), vld_to_device("D2 01 00 64"));
  EXPECT_EQ(to_hex(packets[1].data), vld_to_device("D2 03 1E")) << "asked for its state";
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(packets[1].at - packets[0].at).count(), 900);
  EXPECT_TRUE(logged("QOV3702001:0.UNREACH last(1"));
  EXPECT_TRUE(logged("request(11s)"));
}

TEST_F(EnoTimerDaemon, AnOnTimeEndsWithTheStylesTelegram) {
  start_with({"36 00002 HM-LC-Sw1-FM", " PARAM 'ttyEO0' 0 0 0", " CHANNEL 1 6 0 0 0 0 0 0 0 0 0 0 0 0 0"});
  module_.clear();
  set("QOV3600002:1", "ON_TIME", v_double(2));
  set("QOV3600002:1", "STATE", v_bool(true));
  ASSERT_TRUE(wait_radio(2, 6000));
  const auto packets = radio_packets();
  EXPECT_EQ(to_hex(packets[0].data), "F610FF80128630");
  EXPECT_EQ(to_hex(packets[1].data), "F600FF80128620") << "released: off";
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(packets[1].at - packets[0].at).count();
  EXPECT_GE(ms, 1000);
  EXPECT_LE(ms, 3500);
  ASSERT_TRUE(wait_events("QOV3600002:1", {"STATE=true", "WORKING=true", "STATE=false", "WORKING=false"}));
}

TEST_F(EnoTimerDaemon, MeteringSwitchTelegramsLeaveOnSchedule) {
  start_with({"37 00001 HM-ES-PMSw1-Pl", " PARAM 'ttyEO0' 0 10 1 0"});
  module_.clear();
  put("QOV3700001", "CODE", v_str("01020304"));
  ASSERT_TRUE(wait_radio(5, 10000)) << log();
  const auto packets = radio_packets();
  const std::vector<std::string> want = {
      vld_to_device("D2 05 80 01 00 1E 96"), vld_to_device("D2 05 A0 23 00 0C 05"), vld_to_device("D2 82 20 00 00"),
      vld_to_device("D2 03 00"), vld_to_device("D2 06 00")};
  for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(to_hex(packets[i].data), want[i]) << i;
  const auto gap = [&](size_t a, size_t b) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(packets[b].at - packets[a].at).count();
  };
  EXPECT_LT(gap(0, 1), 900) << "the measurement pair in one run";
  // Then one request per run of the once-a-second work.
  EXPECT_GE(gap(1, 2), 500);
  EXPECT_GE(gap(2, 3), 500);
  EXPECT_GE(gap(3, 4), 500);
}

}  // namespace
