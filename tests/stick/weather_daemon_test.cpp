// Weather sensors through the running daemon: a stick on a pseudo-terminal,
// the stand-in controller registered for events, and the store that a stop
// writes and a restart reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/methods_fixture.h"
#include "tests/harness/fake_ccu.h"
#include "tests/harness/pty_stick.h"

namespace {

using qovtest::CcuProcess;
using qovtest::Value;
using qovtest::v_str;

// SetUp starts the fake controller and the pseudo-terminal stick first, because the daemon's
// settings need the controller's port and name the linked tty. start_with then launches the
// daemon, registers the controller for events and waits for the stick's start-up to finish. After
// that a test sends radio lines into the stick and sees the results in two ways: as events the
// controller collected and as values asked for with getValue.
class WeatherDaemon : public methods_e2e::MethodsDaemon {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ccu_.start());
    ASSERT_TRUE(stick_.ok());
    stick_.answer_like_cul();
    stick_.link_as(env_.sys("/dev/ttyACM0"));
    stick_.start();
  }
  void start_with(const std::vector<std::string>& devices) {
    start(devices, {"TTYADD=ttyACM0", "TTYASSIGN=ttyACM0:QOV", "HM-HOST=127.0.0.1",
                    "HM-REGA-PORT=" + std::to_string(ccu_.port(CcuProcess::Logic)),
                    "HM-SCRIPT-PORT=" + std::to_string(qovtest::free_port())});
    ASSERT_TRUE(ccu_.init_daemon(env_.rpc_port(), CcuProcess::Logic, "logic-id"));
    ASSERT_TRUE(stick_.wait_for("T01", 10000)) << "the stick's start-up did not finish";
  }
  // Scans the events the controller holds and removes none, so the count wait_values waits for is
  // a total, not a number of new ones.
  std::vector<Value> values_of(const std::string& address, const std::string& datapoint) const {
    std::vector<Value> out;
    for (const auto& r : ccu_.events())
      if (r.event.address == address && r.event.datapoint == datapoint) out.push_back(r.event.value);
    return out;
  }
  bool wait_values(const std::string& address, const std::string& datapoint, size_t n) const {
    return qovtest::wait_until([&] { return values_of(address, datapoint).size() >= n; }, 6000);
  }
  // Takes the double field of the result, so it suits floating-point values; CODE is compared as a
  // whole value instead.
  double read(const std::string& address, const std::string& name) {
    return call("getValue", {v_str(address), v_str(name)}).result.d;
  }
  double first(const std::string& address, const std::string& datapoint) const {
    const auto v = values_of(address, datapoint);
    // -999 is far from the expected readings, so a missing event fails the check instead of
    // reading the front of an empty list.
    return v.empty() ? -999 : v.front().d;
  }

  qovtest::FakeCcu ccu_;
  qovtest::pty_stick stick_;
};

TEST_F(WeatherDaemon, SensorsReportTheirValuesAndTheStatisticsSurviveARestart) {
  start_with({"01 00001 HM-WDS10-TH-O", "0 0 1 0 0 0 0 0.000000 0 0 2 1 0 0 0 0 0 0",
              "31 00002 HM-WDS100-C6-O", "0 0 0 0 0 0 0 295.000000 1 0 2 7 0 0 0 0 0 0"});
  stick_.send_line("K111552453C");
  stick_.send_line("K072351561023013C");
  // One wait per sensor; the event checks after these two read what has arrived without waiting
  // again.
  ASSERT_TRUE(wait_values("QOV3100002:1", "RAIN_COUNTER", 1));
  ASSERT_TRUE(wait_values("QOV0100001:1", "ABS_HUMIDITY", 1));
  EXPECT_NEAR(first("QOV0100001:1", "TEMPERATURE"), 21.5, 1e-6);
  // 45.5 is rounded up to 46 for the integer HUMIDITY, while HUMIDITYF keeps the half.
  EXPECT_EQ(values_of("QOV0100001:1", "HUMIDITY").front(), qovtest::v_int(46));
  EXPECT_NEAR(first("QOV0100001:1", "HUMIDITYF"), 45.5, 1e-6);
  EXPECT_NEAR(first("QOV0100001:1", "DEW_POINT"), 9.2, 1e-6);
  EXPECT_NEAR(first("QOV0100001:1", "ABS_HUMIDITY"), 8.6, 1e-6);
  EXPECT_NEAR(first("QOV3100002:1", "TEMPERATURE"), 12.3, 1e-6);
  EXPECT_EQ(values_of("QOV3100002:1", "HUMIDITY").front(), qovtest::v_int(65));
  EXPECT_NEAR(first("QOV3100002:1", "WIND_SPEED"), 10.5, 1e-6);
  EXPECT_EQ(values_of("QOV3100002:1", "RAINING").front(), qovtest::v_bool(true));
  // The rain count is 291 and the device line gives 295 thousandths per count: 291 * 0.295 =
  // 85.845.
  EXPECT_NEAR(first("QOV3100002:1", "RAIN_COUNTER"), 85.845, 1e-6);
  EXPECT_NEAR(first("QOV3100002:1", "DEW_POINT"), 5.9, 1e-6);
  EXPECT_NEAR(first("QOV3100002:1", "ABS_HUMIDITY"), 7.1, 1e-6);
  EXPECT_NEAR(first("QOV3100002:1", "TEMP_MAX_24H"), 12.3, 1e-6);
  EXPECT_FALSE(values_of("QOV3100002:0", "RSSI_PEER").empty()) << "the stick appends its reception strength";

  // Bad lines are dropped; the daemon serves on.
  for (const std::string& bad : std::vector<std::string>{"K", "K1", "KZZZZZZZZZZZZZZZZ", "t", "tA0", "K07",
                                                         std::string(300, 'K')})
    stick_.send_line(bad);
  // The last good reading must still be there, so none of the bad lines may overwrite it.
  EXPECT_NEAR(read("QOV3100002:1", "TEMPERATURE"), 12.3, 1e-6);

  // Stopping writes the store, so the file is read only after it.
  stop();
  const std::string store = qovtest::read_file(env_.root() + "qovd.ps");
  // Stored in tenths, 12.3, 65 and 10.5 become 123, 650 and 105; the rain count 291 is stored raw,
  // with its factor 295 further on.
  EXPECT_NE(store.find("\n123 650 0 291 105 0 0 295.000000 1 "), std::string::npos) << store;
  EXPECT_NE(store.find("\n SIDX "), std::string::npos);
  restart();
  // The test sends no line after the restart, so these values have to come from the store.
  EXPECT_NEAR(read("QOV3100002:1", "TEMP_MIN_24H"), 12.3, 1e-6);
  EXPECT_NEAR(read("QOV3100002:1", "TEMPERATURE"), 12.3, 1e-6);
  EXPECT_EQ(call("getValue", {v_str("QOV0100001:1"), v_str("CODE")}).result, v_str("1"));
}

}  // namespace
