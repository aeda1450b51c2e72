// The qov family through the running daemon: a stick on a pseudo-terminal
// behind a stand-in USB tree, devices from the paramset store, a registered
// receiver that records the events, values read back with getValue and kept
// across a restart, valve commands and the FHT80b command buffer on the
// stick, and a silent meter going UNREACH.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include "tests/e2e/methods_fixture.h"
#include "tests/harness/fake_ccu.h"
#include "tests/harness/fake_sysfs.h"
#include "tests/harness/pty_stick.h"

namespace {

using methods_e2e::hx;
using methods_e2e::response;
using qovtest::CcuProcess;
using qovtest::FakeCcu;
using qovtest::Value;
using qovtest::v_bool;
using qovtest::v_double;
using qovtest::v_str;
using qovtest::v_struct;

// Runs the real daemon process against a stick on a pseudo-terminal and a receiver that records
// events. Frames written to the stick come back as events and through getValue, and calls to
// setValue or putParamset come out as lines on the stick. Stick, answers and USB tree must exist
// before start_with(), which waits for the stick's start-up and only then registers the receiver.
// Everything crosses process borders, so results are waited for with a timeout, never read at
// once.
class QovDaemon : public methods_e2e::MethodsDaemon {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ccu_.start());
    ASSERT_TRUE(stick_.ok());
    // The answers are set before start(), so that the daemon's first queries already find them.
    stick_.answer_like_cul("V 1.67 CUL868", "CUL868 hw 3", "0A0B");
    stick_.answer_fht_buffer("4A", "N/A");
    stick_.link_as(env_.sys("/dev/ttyACM0"));
    stick_.start();
    cul_.name = "1-1.3";
    cul_.vendor = "03eb";
    cul_.product_id = "204b";
    cul_.product = "CUL868";
    qovtest::fake_usb_interface i0;
    i0.tty = "ttyACM0";
    // The USB tree reports the pseudo-terminal's own device numbers, so the interface entry and
    // the ttyACM0 link lead to the same device.
    i0.dev = stick_.dev_numbers();
    cul_.interfaces.push_back(i0);
    sysfs_.plug(cul_);
  }

  void start_with(const std::vector<std::string>& devices) {
    start(devices, {"QOVINITCMD=X21", "HM-HOST=127.0.0.1",
                    "HM-REGA-PORT=" + std::to_string(ccu_.port(CcuProcess::Logic)),
                    "HM-SCRIPT-PORT=" + std::to_string(qovtest::free_port())});
    // T01 is awaited as the sign that the start-up is through. Registering the receiver after it
    // keeps the two from overlapping, and a failure here shows the start of the log.
    ASSERT_TRUE(stick_.wait_for("T01", 10000)) << "the stick's start-up did not finish";
    ASSERT_TRUE(ccu_.init_daemon(env_.rpc_port(), CcuProcess::Logic, "logic-id")) << log().substr(0, 6000);
  }
  // "address.NAME=value" of every event received so far for the address.
  std::vector<std::string> events_of(const std::string& address) const {
    std::vector<std::string> out;
    // The address is compared as a prefix, so "QOV06" gathers the events of all channels of that
    // kind, in order of arrival.
    for (const auto& r : ccu_.events())
      if (r.event.address.rfind(address, 0) == 0)
        out.push_back(r.event.address + "." + r.event.datapoint + "=" + qovtest::describe(r.event.value));
    return out;
  }
  bool wait_event(const std::string& address, const std::string& datapoint, int timeout_ms = 6000) const {
    return qovtest::wait_until(
        [&] {
          // This searches everything received since the start. It cannot tell a new event from an
          // earlier one with the same address and name.
          for (const auto& r : ccu_.events())
            if (r.event.address == address && r.event.datapoint == datapoint) return true;
          return false;
        },
        timeout_ms);
  }
  double number(const std::string& address, const std::string& name) const {
    const qovtest::Message m = call("getValue", {v_str(address), v_str(name)});
    // NAN fails each EXPECT_NEAR, so a fault answer or a value of another type cannot pass for a
    // number.
    return m.result.tag == qovtest::Tag::Double ? m.result.d : NAN;
  }
  void set(const std::string& address, const std::string& name, const Value& v) {
    // Comparing the raw answers byte by byte also covers the encoding. The only accepted reply is
    // an empty string.
    EXPECT_EQ(hx(raw("setValue", {v_str(address), v_str(name), v})), hx(response(v_str("")))) << name;
  }

  FakeCcu ccu_;
  qovtest::pty_stick stick_;
  // Needs env_, which belongs to the base class and is therefore built before this member.
  qovtest::fake_sysfs sysfs_{env_.sysroot()};
  qovtest::fake_usb_device cul_;
};

// Puts lastts into both time fields of the line, so that a test can make a meter look long silent
// by passing an old time.
std::string esa_header_line(const char* code, long lastts) {
  return "'' '" + std::string(code) + "' 0 0 0 0 0 0.000000 " + std::to_string(lastts) + " 0 2 0 " +
         std::to_string(lastts);
}

TEST_F(QovDaemon, StickFramesBecomeEventsAndValuesThatSurviveARestart) {
  std::vector<std::string> store = {"06 00001 HM-ES-TX-WM", "0 0 0 0 75 '0101' '' 2",
                                    " SIDX 0 0 0 0 0 0 1 0.000000 0",
                                    "27 00001 HM-ES-TX-WM", esa_header_line("12345678", 0),
                                    "12 00001 HM-WS550STH-I", "0 0 0 0 '1234' '' 0 0 0 0 0 0"};
  start_with(store);

  // After code 0101 comes the counter 0x11 = 17, then numbers with the low byte first: 0C00 is 12
  // and 0300 is 3. With the stored 75 turns per unit, SUM is 12 / 75 = 0.16 and METER 3 / 75 =
  // 0.04. Twelve such five-minute spans make an hour, so the mean is 0.48. The appended 3C is 60,
  // and 60 / 2 - 74 gives the -44 of RSSI_PEER.
  stick_.send_line_rssi("E0101110C0003000500");  // E0101110C00030005003C
  // RSSI_PEER is the frame's last event; it may come in a later multicall.
  ASSERT_TRUE(wait_event("QOV0600001:0", "RSSI_PEER"));
  EXPECT_EQ(events_of("QOV06"),
            (std::vector<std::string>{"QOV0600001:1.ENERGY_COUNTER=40d", "QOV0600001:1.POWER=480d",
                                      "QOV0600001:2.COUNTER=17", "QOV0600001:2.SUM=0.16d",
                                      "QOV0600001:2.METER=0.04d", "QOV0600001:2.MEAN5MINUTES=0.48d",
                                      "QOV0600001:2.MAX5MINUTES=96d", "QOV0600001:2.SUM_1H=0.04d",
                                      "QOV0600001:2.MAX_1H=96d", "QOV0600001:2.IDLE=0d",
                                      "QOV0600001:0.RSSI_PEER=-44"}));

  stick_.send_line_rssi("S05123456780000006400020000100000");
  ASSERT_TRUE(wait_event("QOV2700001:2", "METER"));
  EXPECT_NEAR(number("QOV2700001:2", "METER"), 0.002, 1e-9);

  // The last six digits 1 5 3 2 5 5 are interleaved: 2, 1 and 5 form 21.5 degrees, while 5, 5 and
  // 3 form 55.3 percent.
  stick_.send_line_rssi("H123400153255");
  ASSERT_TRUE(wait_event("QOV1200001:1", "ABS_HUMIDITY"));
  const std::vector<std::string> hms = events_of("QOV12");
  // Only the first five are compared, as further events may or may not have arrived yet.
  // ABS_HUMIDITY, awaited above, is the fifth, so the range is there.
  EXPECT_EQ(std::vector<std::string>(hms.begin(), hms.begin() + 5),
            (std::vector<std::string>{"QOV1200001:1.TEMPERATURE=21.5d", "QOV1200001:1.HUMIDITY=55",
                                      "QOV1200001:1.HUMIDITYF=55.3d", "QOV1200001:1.DEW_POINT=12.2d",
                                      "QOV1200001:1.ABS_HUMIDITY=10.4d"}));

  EXPECT_NEAR(number("QOV0600001:2", "SUM"), 0.16, 1e-9);
  // No frame is sent after the restart, so the values read below can only come from the store.
  stop();
  restart();
  EXPECT_NEAR(number("QOV0600001:2", "SUM"), 0.16, 1e-9);
  EXPECT_NEAR(number("QOV0600001:2", "METER"), 0.04, 1e-9);
  EXPECT_NEAR(number("QOV1200001:1", "TEMPERATURE"), 21.5, 1e-9);
  EXPECT_NEAR(number("QOV2700001:2", "METER"), 0.002, 1e-9);
}

TEST_F(QovDaemon, ValveCommandsTheCommandBufferAndASilentMeter) {
  const long now = static_cast<long>(time(nullptr));
  std::vector<std::string> store = {"09 00001 HM-CC-VD"};
  // One line for each of the eight valve channels; the codes follow after them.
  for (int i = 0; i < 8; i++) store.push_back("0.000000 0.000000");
  store.push_back("'1A2B' ''");
  store.insert(store.end(), {"08 00001 HM-CC-TC", "200 210 '2A0F' '' 0 0 0 1 0 2", "27 00002 HM-ES-TX-WM",
                             esa_header_line("87654321", now - 4000)});
  start_with(store);
  // The loaded thermostat asks for a full report at once.
  ASSERT_TRUE(stick_.wait_for("T2A0F66FF", 6000));
  const std::vector<std::string> lines = stick_.lines();
  // Gives the position of a line in the snapshot, or its size when the line is missing. The buffer
  // queries T03 and T02 have to come before the first command for the thermostat.
  auto at = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
  EXPECT_LT(at("T03"), at("T02"));
  EXPECT_LT(at("T02"), at("T2A0F66FF"));

  set("QOV0900001:3", "LEVEL", v_double(0.5));
  // Channel 3 adds 2 to the first byte of the code: 0x1A + 2 = 0x1C. The last byte 0x80 is 128,
  // half of the full range.
  ASSERT_TRUE(stick_.wait_for("T1C2B012680", 3000));
  set("QOV0900001:3", "LEVEL", v_double(0.5));

  set("QOV0800001:2", "SETPOINT", v_double(21.0));
  EXPECT_EQ(hx(raw("putParamset", {v_str("QOV0800001"), v_str("MASTER"), v_struct({{"RESYNC", v_bool(true)}})})),
            hx(response(v_str(""))));
  // The setpoint waited for the resync, and both go out in one line: 66FF asks for the report, and
  // 0x2A is 42, twice 21.0 degrees.
  ASSERT_TRUE(stick_.wait_for("T2A0F66FF412A", 6000));
  // The stick's buffer still holds data for the house code: nothing is sent.
  stick_.answer_fht_buffer("4A", "2A0F:66FF412A");
  EXPECT_EQ(hx(raw("putParamset", {v_str("QOV0800001"), v_str("MASTER"), v_struct({{"RESYNC", v_bool(true)}})})),
            hx(response(v_str(""))));
  // Waits for the third T02 in all, which shows that the daemon has looked at the buffer again for
  // this request.
  ASSERT_TRUE(stick_.wait_for("T02", 6000, 3));
  // That something is not sent can only be seen by giving it time to appear.
  usleep(1500000);
  EXPECT_EQ(stick_.count("T2A0F66FF412A"), 1u);
  EXPECT_EQ(stick_.count("T1C2B012680"), 1u) << "the same level within 120 s";

  // The meter silent for 4000 s went UNREACH in its first second, once.
  ASSERT_TRUE(logged("QOV2700002:0.UNREACH after 400"));
  const std::string text = log();
  // The first and the last occurrence are the same place, so the message was logged once.
  EXPECT_EQ(text.find("QOV2700002:0.UNREACH after"), text.rfind("QOV2700002:0.UNREACH after"));
  EXPECT_EQ(call("getValue", {v_str("QOV2700002:0"), v_str("UNREACH")}).result, v_bool(true));
}

}  // namespace
