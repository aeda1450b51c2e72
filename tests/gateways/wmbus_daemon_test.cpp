// Wireless M-Bus through the running daemon: a fake module and a radio
// stick on pseudo-terminals added by name, the stand-in controller as the
// receiver of the events, devices from the store or set over BIN-RPC.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/e2e/methods_fixture.h"
#include "tests/harness/fake_ccu.h"
#include "tests/harness/fake_wmod_module.h"
#include "tests/harness/pty_stick.h"

namespace {

using methods_e2e::hx;
using methods_e2e::response;
using qovtest::bytes;
using qovtest::CcuProcess;
using qovtest::fake_wmod_module;
using qovtest::from_hex;
using qovtest::Value;
using qovtest::v_str;

const std::string WATER_LINE = "b19442D2C7856341201074FAF7A100000000413881300002F2F2F2F2F435D";

class WmbusDaemon : public methods_e2e::MethodsDaemon {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ccu_.start());
    ASSERT_TRUE(module.ok());
    module.link_as(env_.sys("/dev/ttyWM0"));
    module.start();
  }
  // The daemon ends before its port's pseudo-terminal goes away: a daemon
  // that outlives it could open the next terminal of that number, another
  // test's.
  void TearDown() override { env_.stop_all(); }

  // Starts with the devices and a port added by name, and registers the
  // stand-in's logic layer as the receiver of the events.
  void start_with(const std::vector<std::string>& devices, const std::string& tty, const std::string& type,
                  const std::vector<std::string>& more_ini = {}) {
    std::vector<std::string> ini = {"HM-HOST=127.0.0.1", "HM-REGA-PORT=" + std::to_string(ccu_.port(CcuProcess::Logic)),
                                    "HM-SCRIPT-PORT=" + std::to_string(qovtest::free_port()), "LOGLEVEL=1",
                                    "TTYADD=" + tty, "TTYASSIGN=" + tty + ":" + type};
    ini.insert(ini.end(), more_ini.begin(), more_ini.end());
    start(devices, ini);
    ASSERT_TRUE(ccu_.init_daemon(env_.rpc_port(), CcuProcess::Logic, "logic-id"));
  }
  std::vector<Value> values_of(const std::string& address, const std::string& datapoint) const {
    std::vector<Value> out;
    for (const auto& r : ccu_.events())
      if (r.event.address == address && r.event.datapoint == datapoint) out.push_back(r.event.value);
    return out;
  }
  bool wait_values(const std::string& address, const std::string& datapoint, size_t n, int timeout_ms = 6000) const {
    return qovtest::wait_until([&] { return values_of(address, datapoint).size() >= n; }, timeout_ms);
  }
  static std::string request_of(const qovtest::seen_frame& f) {
    char b[8];
    std::snprintf(b, sizeof b, "%02X%02X|", f.endpoint(), f.id);
    return b + qovtest::to_hex(f.payload);
  }
  std::vector<std::string> requests(const fake_wmod_module& m) const {
    std::vector<std::string> out;
    for (const auto& f : m.frames()) out.push_back(request_of(f));
    return out;
  }
  // A meter telegram of the number 12345678: water, 5000 litres.
  static bytes water_telegram() { return from_hex("442D2C 78563412 01 07 7A 10 00 0000 0413 88130000 2F2F2F2F2F"); }

  qovtest::FakeCcu ccu_;
  fake_wmod_module module;
  qovtest::pty_stick stick;
};

TEST_F(WmbusDaemon, TheModuleIsStartedAndItsPortComesUp) {
  start_with({}, "ttyWM0", "WMOD");
  ASSERT_TRUE(module.wait_frames(3, 20000)) << log();
  const auto frames = module.frames();
  EXPECT_EQ(qovtest::to_hex(frames[0].raw), "A581030A00030004F80001000000B3D8");
  EXPECT_EQ(qovtest::to_hex(frames[1].raw), "A581050044EE");
  EXPECT_EQ(qovtest::to_hex(frames[2].raw), "A5810F003413");
  EXPECT_TRUE(logged("WMOD cfg0:00 cfg1:04 version=Other:T2:RSSI, FW 1.3, HCI 2", 5000)) << log();
  EXPECT_TRUE(logged("serial_change(ttyWM0,1)", 5000));
  // Noise and broken frames on the port leave the daemon serving.
  module.send_raw(from_hex("00 FF A5 A5 82 03 FF 11 22") + bytes(300, static_cast<char>(0xA5)));
  module.send_raw(qovtest::module_frame(2, 3, water_telegram()).substr(0, 20) + "garbage");
  usleep(1500000);  // past the time a frame may take to complete
  EXPECT_TRUE(qovtest::process_alive(pid_));
  EXPECT_TRUE(wait_rpc(3000));
}

TEST_F(WmbusDaemon, AStickLineReachesTheMeterAndABrokenOneIsDropped) {
  ASSERT_TRUE(stick.ok());
  stick.answer_like_cul("V 1.67 CUL868", "CUL868 hw 3", "0A0B");
  stick.link_as(env_.sys("/dev/ttyACM0"));
  stick.start();
  // A meter that knows its number 12345678 (305419896) and does not learn.
  start_with({"25 00001 HM-EM-CCM", " PARAM '' 305419896 2 0 0 0.0000 0.0000"}, "ttyACM0", "QOV");
  ASSERT_TRUE(stick.wait_for("T01", 15000)) << "the stick's start-up";
  stick.send_line(WATER_LINE);
  ASSERT_TRUE(wait_values("QOV2500001:1", "METER", 1)) << log();
  EXPECT_NEAR(values_of("QOV2500001:1", "METER")[0].d, 5.0, 1e-6);
  EXPECT_EQ(values_of("QOV2500001:1", "INFO"), std::vector<Value>{v_str("Water")});
  const qovtest::Message description = call("getParamsetDescription", {v_str("QOV2500001:1"), v_str("VALUES")});
  const Value* meter = description.result.member("METER");
  ASSERT_NE(meter, nullptr);
  ASSERT_NE(meter->member("UNIT"), nullptr);
  EXPECT_EQ(*meter->member("UNIT"), v_str("m&#179;"));
  EXPECT_EQ(call("getValue", {v_str("QOV2500001:1"), v_str("METER")}).result, qovtest::v_double(5.0));
  const qovtest::Message channel = call("getDeviceDescription", {v_str("QOV2500001:1")});
  ASSERT_NE(channel.result.member("TYPE"), nullptr);
  EXPECT_EQ(*channel.result.member("TYPE"), v_str("SENSOR"));
  EXPECT_EQ(*channel.result.member("PARENT"), v_str("QOV2500001"));

  std::string broken = WATER_LINE;
  broken[5] = '3';
  const size_t before = ccu_.events().size();
  stick.send_line(broken);
  EXPECT_TRUE(logged("WMOD-CUL crc1(4FAF,", 5000));
  EXPECT_TRUE(logged(broken));
  usleep(300000);
  EXPECT_EQ(ccu_.events().size(), before) << "no event for a broken telegram";
}

TEST_F(WmbusDaemon, ALearningMeterTakesTheFirstTelegramHeard) {
  start_with({"25 00001 HM-EM-CCM"}, "ttyWM0", "WMOD");
  ASSERT_TRUE(module.wait_frames(3, 20000));
  ASSERT_TRUE(logged("serial_change(ttyWM0,1)", 5000));
  module.send_telegram(water_telegram(), 0x64);
  EXPECT_TRUE(logged("QOV2500001 LRN wMbus FFD code(12345678)", 5000)) << log();
  ASSERT_TRUE(wait_values("QOV2500001:1", "METER", 1));
  EXPECT_NEAR(values_of("QOV2500001:1", "METER")[0].d, 5.0, 1e-6);
  ASSERT_TRUE(wait_values("QOV2500001:0", "RSSI_PEER", 1));
  EXPECT_EQ(values_of("QOV2500001:0", "RSSI_PEER")[0], qovtest::v_int(-72));
  EXPECT_EQ(call("getValue", {v_str("QOV2500001"), v_str("CODE")}).result, v_str("12345678"));
  EXPECT_TRUE(logged("TRXwm [ttyWM0] --> C203|442D2C"));
  // Another meter's telegram does not change the learned number.
  module.send_telegram(from_hex("442D2C 11111111 01 07 7A 10 00 0000 0413 10270000 2F2F2F2F2F"), 0x64);
  usleep(300000);
  stop();
  const std::string store = qovtest::read_file(env_.root() + "qovd.ps");
  EXPECT_NE(store.find("25 00001 HM-EM-CCM\n PARAM '' 305419896 2 7 3 "), std::string::npos) << store;
}

TEST_F(WmbusDaemon, APowerDeviceRetriesThreeTimesAboutTwoSecondsApartThenRestoresTheModule) {
  start_with({"25 01001 HM-EM-CCM"}, "ttyWM0", "WMOD");
  ASSERT_TRUE(module.wait_frames(3, 20000));
  ASSERT_TRUE(logged("serial_change(ttyWM0,1)", 5000));
  module.clear();
  EXPECT_EQ(hx(raw("putParamset", {v_str("QOV2501001"), v_str("MASTER"),
                                   qovtest::v_struct({{"CODE", v_str("00A1B2C3")}, {"MASTER", v_str("11223344")}})})),
            hx(response(v_str(""))));
  EXPECT_EQ(hx(raw("setValue", {v_str("QOV2501001:3"), v_str("MAX_POWER"), qovtest::v_double(600)})),
            hx(response(v_str(""))));
  // Polling configuration, three energy requests, the module's own configuration.
  ASSERT_TRUE(module.wait_frames(5, 15000)) << log();
  const auto frames = module.frames();
  const std::string energy = "0201|5BB4B0C3B2A1000102510C7944332211";
  EXPECT_EQ(requests(module),
            (std::vector<std::string>{"0103|0003000200", energy, energy, energy, "0103|0003000400"}));
  using std::chrono::duration;
  // Whole seconds of the device timer: two of them between requests (the
  // first one waits for the module's switch to the polling configuration).
  for (size_t i = 2; i <= 3; i++) {
    const double gap = duration<double>(frames[i].at - frames[i - 1].at).count();
    EXPECT_GT(gap, 1.0) << i;
    EXPECT_LT(gap, 3.5) << i;
  }
  const double restore = duration<double>(frames[4].at - frames[3].at).count();
  EXPECT_GT(restore, 1.5);
  EXPECT_LT(restore, 4.5);
  EXPECT_EQ(call("getValue", {v_str("QOV2501001"), v_str("MASTER")}).result, v_str("11223344"));
  for (const auto& [address, type] : std::vector<std::pair<std::string, std::string>>{
           {"QOV2501001:1", "POWERMETER"}, {"QOV2501001:2", "POWERMETER"}, {"QOV2501001:3", "SWITCH"}}) {
    const qovtest::Message d = call("getDeviceDescription", {v_str(address)});
    ASSERT_NE(d.result.member("TYPE"), nullptr) << address;
    EXPECT_EQ(*d.result.member("TYPE"), v_str(type)) << address;
  }
}

TEST_F(WmbusDaemon, AGoodTelegramBehindACorruptHeaderArrivesWithoutAnotherFrame) {
  start_with({"25 00001 HM-EM-CCM"}, "ttyWM0", "WMOD");
  ASSERT_TRUE(module.wait_frames(3, 20000));
  ASSERT_TRUE(logged("serial_change(ttyWM0,1)", 5000));
  // A start byte whose header declares 255 bytes that never come, and right
  // behind it a meter's telegram; then the module stays quiet.
  module.send_raw(from_hex("A5 82 03 FF"));
  module.send_telegram(water_telegram(), 0x64);
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(wait_values("QOV2500001:1", "METER", 1, 5000)) << log();
  const auto waited = std::chrono::steady_clock::now() - sent;
  EXPECT_GE(waited, std::chrono::milliseconds(900)) << "the header had its time";
  EXPECT_NEAR(values_of("QOV2500001:1", "METER")[0].d, 5.0, 1e-6);
}

// A meter whose telegrams begin with a date and time record: no METER from
// them, but its low battery reaches the controller.
TEST_F(WmbusDaemon, AMeterWhoseFirstRecordIsADateReportsItsLowBattery) {
  start_with({"25 00001 HM-EM-CCM", " PARAM '' 305419896 2 0 0 0.0000 0.0000"}, "ttyWM0", "WMOD");
  ASSERT_TRUE(module.wait_frames(3, 20000));
  ASSERT_TRUE(logged("serial_change(ttyWM0,1)", 5000));
  module.send_telegram(water_telegram(), 0x64);
  ASSERT_TRUE(wait_values("QOV2500001:1", "METER", 1)) << log();
  // Status 0x04 (low battery), access numbers 0x21 and 0x22, the date first.
  for (const std::string access : {"21", "22"})
    module.send_telegram(from_hex("442D2C 78563412 01 07 7A " + access + " 04 0000 046D 2B0FC12C 0413 43EE0400"), 0x64);
  ASSERT_TRUE(wait_values("QOV2500001:0", "LOWBAT", 1)) << log();
  EXPECT_EQ(values_of("QOV2500001:0", "LOWBAT")[0], qovtest::v_bool(true));
  ASSERT_TRUE(wait_values("QOV2500001:1", "COUNTER", 3));
  EXPECT_EQ(values_of("QOV2500001:1", "COUNTER").back(), qovtest::v_int(0x22));
  EXPECT_EQ(values_of("QOV2500001:1", "METER").size(), 1u) << "no METER from the dated telegrams";
  EXPECT_EQ(call("getValue", {v_str("QOV2500001:1"), v_str("METER")}).result, qovtest::v_double(5.0));
  EXPECT_EQ(call("getValue", {v_str("QOV2500001:0"), v_str("LOWBAT")}).result, qovtest::v_bool(true));
}

}  // namespace
