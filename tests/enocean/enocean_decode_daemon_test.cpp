// EnOcean decoding end to end: the fake module on a TTYADD port sends
// telegrams, the daemon decodes them and a stand-in controller registered
// as receiver gets the events. Once through the daemon's own main loop with
// the test's clock (the exact press durations), once through the built qovd
// (teach-in, key press, a metering switch's command).
#include <algorithm>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "daemon/main_loop.h"
#include "registry/rpc_receivers.h"
#include "tests/e2e/methods_fixture.h"
#include "tests/enocean/enocean_decode_fixture.h"
#include "tests/harness/fake_ccu.h"
#include "tests/harness/fake_esp_module.h"

namespace {

using qovtest::CcuProcess;
using qovtest::fake_esp_module;
using qovtest::from_hex;

// The press of the teach-in: F6 30 from 01020304, 7 optional bytes with -45 dBm.
const std::string PRESS = "55 00 07 07 01 7A F6 30 01 02 03 04 30 01 FF FF FF FF 2D 00 FC";
// Only the radio payload, RORG F6, key byte 00, the sender and status 20, because inject_esp3 gets
// the packet type separately. PRESS is a whole packet with sync byte, lengths and checksums, so it
// goes through inject.
const std::string RELEASE = "F6 00 01 02 03 04 20";

// The address is a prefix: "QOV33" takes the events of all such devices, "QOV3300001:2" narrows it
// to one channel. The result covers everything recorded so far, so old events keep matching until
// clear_records.
std::vector<std::string> events_of(const qovtest::FakeCcu& ccu, const std::string& address) {
  std::vector<std::string> out;
  for (const auto& r : ccu.events())
    if (r.event.address.rfind(address, 0) == 0)
      out.push_back(r.event.address + "." + r.event.datapoint + "=" + eno_dec::value_text(r.event.value));
  return out;
}
bool has(const std::vector<std::string>& events, const std::string& what) {
  return std::find(events.begin(), events.end(), what) != events.end();
}

// Runs the loop inside the test process, so the decoder reads the fake clock and a press lasts
// exactly as long as later() says.
class EnoDecodeLoop : public EnoDecode {
 protected:
  loop_state st;
  qovtest::FakeCcu ccu;
  fake_esp_module module;

  void SetUp() override {
    EnoDecode::SetUp();
    usbcheck = 0;
    esp_telegram_receivers = esp_family_receivers();
    ASSERT_TRUE(ccu.start());
    init_list.clear();
    update_init(ccu.url(CcuProcess::Logic).c_str(), "loop-test");
    module.link_as(root + "/dev/ttyEO0");
    module.start();
    tty_setting s;
    s.name = "ttyEO0";
    s.mark = TTYMARK_ADD;
    s.type = TTYTYPE_ESP3;
    serdev.push_back(s);
    // The passes open the port and talk to the module; no telegram may be injected before the port
    // change has been noted.
    ASSERT_TRUE(loop_until([&] { return !routing_test::changes.empty(); }, 5000)) << "the module did not start";
  }
  void TearDown() override {
    init_list.clear();
    EnoDecode::TearDown();
    ccu.stop();
  }
  // The condition is tested before each pass, so one that already holds costs no pass. The limit
  // uses the steady clock, since the fake clock stands still while looping.
  bool loop_until(const std::function<bool()>& pred, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      loop_pass(st);
    }
    return true;
  }
  bool wait_event(const std::string& what) {
    return loop_until([&] { return has(events_of(ccu, "QOV33"), what); }, 5000);
  }
};

TEST_F(EnoDecodeLoop, TeachInThenShortAndLongPressByTheClock) {
  make<eno_rps_device>(33, 1, 0, "2");
  // The fraction makes the second hold cross a second: pressed at 12:00:00.5 after the first 0.4
  // s, released 0.5 s later at 12:00:01.0.
  at(12, 0, 0, 100000);
  module.inject(from_hex(PRESS));
  ASSERT_TRUE(wait_event("QOV3300001:2.WORKING=1")) << ::testing::PrintToString(events_of(ccu, "QOV"));
  EXPECT_TRUE(has(events_of(ccu, "QOV33"), "QOV3300001:0.RSSI_PEER=-45"));
  // The clock may move only once the press has been decoded, or the press would get the later time
  // and the duration would shrink.
  later(4);
  module.inject_esp3(0x01, from_hex(RELEASE));
  ASSERT_TRUE(wait_event("QOV3300001:2.PRESS_SHORT=1"));
  EXPECT_TRUE(has(events_of(ccu, "QOV33"), "QOV3300001:2.KEYPRESS_TIME=0.4"));

  // Without this the first WORKING=1 would end the next wait at once, and the old PRESS_SHORT
  // would fail the last check.
  ccu.clear_records();
  module.inject_esp3(0x01, from_hex("F6 30 01 02 03 04 30"));
  ASSERT_TRUE(wait_event("QOV3300001:2.WORKING=1"));
  later(5);
  module.inject_esp3(0x01, from_hex(RELEASE));
  ASSERT_TRUE(wait_event("QOV3300001:2.PRESS_LONG=1"));
  EXPECT_TRUE(has(events_of(ccu, "QOV33"), "QOV3300001:2.KEYPRESS_TIME=0.5"));
  EXPECT_FALSE(has(events_of(ccu, "QOV33"), "QOV3300001:2.PRESS_SHORT=1"));
}

// Runs qovd as its own process on the real clock, so press durations here are not exact. Each test
// starts the daemon itself, after SetUp has put the module's link in place.
class EnoDecodeDaemon : public methods_e2e::MethodsDaemon {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ccu_.start());
    ASSERT_TRUE(module_.ok());
    module_.link_as(env_.sys("/dev/ttyEO0"));
    module_.start();
  }
  // The daemon stops before the module goes.
  void TearDown() override { env_.stop_all(); }
  bool wait_event(const std::string& what, int timeout_ms = 10000) const {
    return qovtest::wait_until([&] { return has(events_of(ccu_, "QOV"), what); }, timeout_ms);
  }

  // Members of this class are destroyed before the inherited env_, which is why TearDown stops the
  // daemon explicitly.
  fake_esp_module module_;
  qovtest::FakeCcu ccu_;
};

TEST_F(EnoDecodeDaemon, TeachInKeyPressAndAMeteringSwitchsCommand) {
  const std::string file = env_.root() + "plug.txt";
  std::vector<std::string> dsum = {" DSUM"};
  for (int i = 0; i < 24; i++) dsum[0] += " 0";
  // The key switch is stored with sender 0 and learns from the first press. The plug already has
  // its sender: 16909061 is 0x01020305.
  start({"33 00001 HM-PB-2-WM", "'' 0 5 -99 0 58369 0 1 0", "37 00005 HM-ES-PMSw1-Pl",
         " PARAM '' 16909061 10 1 0", " SWITCH 0 0 0", " POWER 0 0 0 0 0 0 0", " SIDX 0 0 0 0", dsum[0],
         " SYSCMD 0 echo ~22$DEVICE$ $VALUE$~22 > " + file},
        {"HM-HOST=127.0.0.1", "HM-REGA-PORT=" + std::to_string(ccu_.port(CcuProcess::Logic)),
         "HM-SCRIPT-PORT=" + std::to_string(qovtest::free_port()), "LOGLEVEL=1", "TTYADD=ttyEO0",
         "TTYASSIGN=ttyEO0:ESP3"});
  ASSERT_TRUE(ccu_.init_daemon(env_.rpc_port(), CcuProcess::Logic, "logic-id"));
  ASSERT_TRUE(logged("serial_change(ttyEO0,1) done", 10000)) << log().substr(0, 3000);

  module_.inject(from_hex(PRESS));
  ASSERT_TRUE(wait_event("QOV3300001:2.WORKING=1")) << ::testing::PrintToString(events_of(ccu_, "QOV"));
  EXPECT_TRUE(logged("QOV3300001 LRN EnOcean RPS code(01020304)"));
  module_.inject_esp3(0x01, from_hex(RELEASE));
  ASSERT_TRUE(wait_event("QOV3300001:2.WORKING=0"));
  // WORKING=0 is raised after the press event, so that one has arrived too. Whether it is short or
  // long depends on how fast the machine ran.
  const std::vector<std::string> ev = events_of(ccu_, "QOV3300001:2");
  EXPECT_TRUE(has(ev, "QOV3300001:2.PRESS_SHORT=1") || has(ev, "QOV3300001:2.PRESS_LONG=1"))
      << ::testing::PrintToString(ev);

  // The metering switch of 01020305 reports its output on: its command runs.
  module_.inject_esp3(0x01, from_hex("D2 04 00 64 01 02 03 05 00"));
  // The last payload byte 0x64 is an output value of 100, which channel 3 reports as STATE=1.
  ASSERT_TRUE(wait_event("QOV3700005:3.STATE=1"));
  EXPECT_TRUE(qovtest::wait_until([&] { return qovtest::read_file(file) == "QOV3700005 1\n"; }, 5000))
      << qovtest::read_file(file);
}

// A taught-in key switch on the fake module: the press runs the key's
// command for "pressed", the release the one for "released", each with the
// QOVD_ variables and placeholders of the key.
TEST_F(EnoDecodeDaemon, KeyPressAndReleaseRunTheKeysCommands) {
  const std::string file = env_.root() + "keys.txt";
  // The daemon fills in the $NAME$ placeholders, while the shell expands the QOVD_ variables from
  // its environment. Appending keeps the lines of both runs.
  const std::string cmd = "echo $CHANNEL$ $STATE$ $DB0$ sp=$SP$ lp=$LP$ env=$QOVD_CHANNEL/$QOVD_STATE >> " + file;
  // Sender 16909060 is 0x01020304, the one in PRESS, so no teach-in is needed. The two SYSCMD
  // lines belong to channel 2, for state 1 and state 0.
  start({"33 00001 HM-PB-2-WM", "'' 16909060 5 -99 0 58368 0 1 0", " SYSCMD 2 1 " + cmd, " SYSCMD 2 0 " + cmd},
        {"HM-HOST=127.0.0.1", "HM-REGA-PORT=" + std::to_string(ccu_.port(CcuProcess::Logic)),
         "HM-SCRIPT-PORT=" + std::to_string(qovtest::free_port()), "LOGLEVEL=1", "TTYADD=ttyEO0",
         "TTYASSIGN=ttyEO0:ESP3"});
  ASSERT_TRUE(ccu_.init_daemon(env_.rpc_port(), CcuProcess::Logic, "logic-id"));
  ASSERT_TRUE(logged("serial_change(ttyEO0,1) done", 10000)) << log().substr(0, 3000);

  module_.inject(from_hex(PRESS));
  // The release waits for the first line, otherwise the two commands could run side by side and
  // append in either order.
  ASSERT_TRUE(qovtest::wait_until([&] { return qovtest::read_file(file).find('\n') != std::string::npos; }, 5000))
      << ::testing::PrintToString(events_of(ccu_, "QOV"));
  module_.inject_esp3(0x01, from_hex(RELEASE));
  EXPECT_TRUE(qovtest::wait_until(
      [&] {
        const std::string t = qovtest::read_file(file);
        return std::count(t.begin(), t.end(), '\n') >= 2;
      },
      5000));
  // DB0 is printed in decimal, so 0x30 gives 48. On the press neither sp nor lp is set yet; the
  // quick release sets sp to 1 and leaves lp empty.
  EXPECT_EQ(qovtest::read_file(file),
            "QOV3300001:2 1 48 sp= lp= env=QOV3300001:2/1\n"
            "QOV3300001:2 0 0 sp=1 lp= env=QOV3300001:2/0\n");
}

}  // namespace
