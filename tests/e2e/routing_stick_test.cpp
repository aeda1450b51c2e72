// The received-data path end to end, in the daemon's own main loop: a stick
// on a pseudo-terminal behind a stand-in USB tree (or a weather receiver
// added by name) is found, started and served; its lines reach the test
// devices' receivers through the receive routing with their reception
// strength, the senders are counted in the address list, the devices hear
// the port come and go, their timers run once a second and outdated
// devices are announced to the controller again.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>

#include "core/config.h"
#include "daemon/daemon.h"
#include "daemon/main_loop.h"
#include "core/serial_iface.h"
#include "core/tcp_handlers.h"
#include "core/tty_setting.h"
#include "registry/address_list.h"
#include "registry/ccu_calls.h"
#include "registry/device_upkeep.h"
#include "registry/events.h"
#include "registry/rpc_methods.h"
#include "registry/rpc_receivers.h"
#include "tests/harness/fake_ccu.h"
#include "tests/harness/fake_sysfs.h"
#include "tests/harness/pty_stick.h"
#include "tests/registry/test_family_routing.h"
#include "tests/support/test_root.h"

namespace {

using qovtest::CcuProcess;

// Runs the main loop inside the test process, so a test can set the daemon's globals and read them
// back between passes. Nothing moves unless loop_until is running: lines a stick sends wait until
// the next pass reads them.
class RoutingLoop : public ::testing::Test {
 protected:
  std::string root;

  // The root comes first because the logged defaults are set up inside it, and the globals are
  // reset before the test receivers go in. hm_regaport is pointed at the fake controller's logic
  // port last, since that port is known only once the controller has started.
  void SetUp() override {
    ASSERT_TRUE(qovsupport::make_root(root, "/tmp/qovd_rloop_XXXXXX", {"/dev", "/var/cache/qovd", "/tmp", "/proc"}));
    qovsupport::logged_defaults(root);
    set_param(P_QOVINITCMD, "X21", 0);
    set_param(P_HM_HOST, "127.0.0.1", 0);
    reset_globals();
    routing_test::install_receivers();
    ASSERT_TRUE(ccu.start());
    saved_regaport_ = hm_regaport;
    hm_regaport = ccu.port(CcuProcess::Logic);
  }
  void TearDown() override {
    while (usbroot) delusb(usbroot, -1);
    const time_t now = time(nullptr);
    expire_tcp_handlers(now);
    // The second call passes a time one second beyond TCPHANDLER_TIMEOUT, so handlers opened
    // during the test run out without a real wait.
    expire_tcp_handlers(now + TCPHANDLER_TIMEOUT + 1);
    hm_regaport = saved_regaport_;
    reset_globals();
    routing_test::restore_receivers();
    qovsupport::remove_root(root);
  }
  // Runs before and after each test, because the globals outlive the fixture object and would
  // carry ports, devices and time marks into the next test.
  static void reset_globals() {
    while (usbroot) delusb(usbroot, -1);
    serdev.clear();
    connect_all_usb = 1;
    qovinitialized = 0;
    usbcheck = 0;
    sw_restart = 0;
    FD_ZERO(&active_fd_set);
    routing_test::clear_devices();
    routing_test::clear_records();
    free_address_list();
    init_list.clear();
    rpc_events.clear();
    eventbuffer.clear();
    eventbuffer_len = 0;
    rpc_ccuinit_identifier.reset();
    canconnecthm = 0;
    firmwareversioncurrent = 0;
    query_firmwareversion = 0;
    // No real latitude goes beyond 90, so 200 means that the position is not known; the timer test
    // sets 50.0 to make it known.
    latitude = 200.0;
    deviceupdate = 0;
    last_update_request = 0;
    device_update_pending = 0;
    address_counter_mark = 0;
    rgbw_fetch_mark = 0;
  }

  // Main loop passes until the predicate holds or the time is up.
  bool loop_until(const std::function<bool()>& pred, int timeout_ms) {
    // The predicate is tested before the clock, so a condition that already holds costs no pass,
    // and the last pass is still judged after the deadline. The time is checked only between
    // passes: a slow pass can overrun it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      loop_pass(st);
    }
    return true;
  }
  bool offered(const std::string& receiver, const std::string& line) const {
    for (const auto& o : routing_test::offers)
      if (o.receiver == receiver && o.line == line) return true;
    return false;
  }
  // Looks up a sender by its bare address, without the leading letter of the received line:
  // "F1234AB003C" is found as "1234AB". Gives null when nothing was counted for it.
  static const rcv_address* entry(const char* address) {
    for (const rcv_address* a = dev_addr_list; a; a = a->next)
      if (!std::strcmp(a->address, address)) return a;
    return nullptr;
  }
  std::string log_text() const { return qovsupport::log_text(root); }
  // Keeps the order in which the controller got the events and drops other datapoints, so a test
  // can compare the whole list.
  std::vector<std::string> rssi_events() const {
    std::vector<std::string> out;
    for (const auto& e : ccu.events())
      if (e.event.datapoint == "RSSI_PEER") out.push_back(e.event.address + "=" + qovtest::describe(e.event.value));
    return out;
  }

  // Kept across loop_until calls, so a later call carries on the same loop; each test gets a fresh
  // one with its fixture.
  loop_state st;
  qovtest::FakeCcu ccu;

 private:
  uint16_t saved_regaport_ = 0;
};

TEST_F(RoutingLoop, StickLinesReachTheDevicesWithTheirStrengthAndThePortComesAndGoes) {
  qovtest::pty_stick stick;
  ASSERT_TRUE(stick.ok());
  stick.answer_like_cul("V 1.67 CUL868", "CUL868 hw 3", "0A0B");
  stick.link_as(root + "/dev/ttyACM0");
  stick.start();
  qovtest::fake_sysfs sysfs(root);
  sysfs.plug(qovtest::cul_stick_device(stick.dev_numbers()));

  update_init(ccu.url(CcuProcess::System).c_str(), "sys-id");
  device* switch_ = routing_test::add_device(2, 1, "F1234AB");
  device* thermo = routing_test::add_device(8, 5);
  routing_test::add_device(40, 9);

  // The port comes: found by the scan, started, and the devices are told.
  const std::vector<routing_test::change> up = {{2, 1, "ttyACM0", 1}, {8, 5, "ttyACM0", 1}, {40, 9, "ttyACM0", 1}};
  // Compares the whole list, so a device told twice, or in another order than they were added,
  // would fail too.
  ASSERT_TRUE(loop_until([&] { return routing_test::changes == up; }, 5000)) << "the stick's start-up did not finish";
  serial_interface* p = usbroot;
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->stick_state & STICK_RSSI) << "X21 asks the stick for its reception strength";
  EXPECT_TRUE(p->alive_flags & ALIVE_LINK_UP);

  // The last byte is the strength, in half dB steps with an offset of 74: 3C is 60, giving 60/2 -
  // 74 = -44, and 40 gives -42. From 80 up it counts as negative: 8A is 138 - 256 = -118, giving
  // -59 - 74 = -133.
  stick.send_line("F1234AB003C");
  stick.send_line("F1234AB0040");
  stick.send_line("F555555008A");
  stick.send_line("b2C44685012345678");
  // This line was sent last, so once it has been offered the three before it have been handled as
  // well.
  ASSERT_TRUE(loop_until([&] { return offered("wmbus", "b2C44685012345678"); }, 3000));
  // Makes no loop passes; it only gives the events up to 2 s to arrive at the controller.
  for (int i = 0; i < 100 && rssi_events().size() < 2; i++) usleep(20000);

  EXPECT_EQ(routing_test::as_test(switch_)->taken, 2);
  // The device keeps the strength of its latest line, while the events below show both.
  EXPECT_EQ(switch_->rssi, -42);
  EXPECT_EQ(thermo->rssi, 0);
  EXPECT_TRUE(offered("stick", "F555555008A")) << "every device is offered every line";
  EXPECT_TRUE(offered("universal", "F555555008A"));
  EXPECT_EQ(rssi_events(), (std::vector<std::string>{"QOV0200001:0=-44", "QOV0200001:0=-42"}));

  const rcv_address* known = entry("1234AB");
  ASSERT_NE(known, nullptr);
  EXPECT_EQ(known->kind, RCV_FS20);
  EXPECT_EQ(known->counters[0], 2);
  EXPECT_EQ(known->consumers, 1);
  EXPECT_EQ(known->info.value_or(""), "-42dBm");
  EXPECT_STREQ(known->iface_name, "ttyACM0");
  const rcv_address* stranger = entry("555555");
  ASSERT_NE(stranger, nullptr);
  EXPECT_EQ(stranger->consumers, 0) << "no device knows it";
  EXPECT_EQ(stranger->info.value_or(""), "-133dBm");
  // The "b" line came later still, yet it put no entry in front of this one.
  EXPECT_EQ(dev_addr_list, stranger) << "most recent first";

  // The port goes: unplugged and silent; the next scan drops it.
  routing_test::clear_records();
  sysfs.unplug("1-1.3");
  stick.hang_up();
  // Makes the next scan due at once, so the drop fits into the 5 s wait.
  usbcheck = 0;
  ASSERT_TRUE(loop_until([&] { return usbroot == nullptr; }, 5000));
  ASSERT_FALSE(routing_test::changes.empty());
  // Holds only because the records were cleared before unplugging; the earlier changes had state
  // 1.
  for (const auto& c : routing_test::changes) EXPECT_EQ(c.state, 0);
  EXPECT_EQ(routing_test::changes.front().serial, 1);
}

TEST_F(RoutingLoop, WeatherReceiverRecordsReachTheWeatherDevicesAsStickLines) {
  qovtest::pty_stick receiver;
  ASSERT_TRUE(receiver.ok());
  receiver.link_as(root + "/dev/ttyUSB4");
  receiver.start();
  tty_setting s;
  s.name = "ttyUSB4";
  s.mark = TTYMARK_ADD;
  s.type = TTYTYPE_WDE1;
  serdev.push_back(s);
  device* sensor = routing_test::add_device(1, 1, "K0");
  // The first change shows that the port is up; the records are sent only after that.
  ASSERT_TRUE(loop_until([&] { return !routing_test::changes.empty(); }, 3000));

  receiver.send_line("$1;1;;21,5;;;;;;;;45,56;;;;;;;;12,3;67;45,6;123,4;1;0");
  receiver.send_line("$1;1;;;;;;;;;;;;;;;;;;12,3;67;312,4;123,4;0;0");
  // The first record yields two lines, one for the single sensor and one for the combined sensor;
  // the second has only combined values and yields one. Empty fields yield none.
  ASSERT_TRUE(loop_until([&] { return routing_test::offers.size() >= 3; }, 3000));
  std::vector<std::string> lines;
  for (const auto& o : routing_test::offers) lines.push_back(o.receiver + " " + o.tty + " " + o.line);
  // Digits are reordered and surplus decimals cut. In K01155245, 21,5 is spread as 1, 5 and 2, and
  // 45,56 becomes 45.5. The rain count 123,4 is sent as hex 07B, which is 123. Wind 312,4 does not
  // fit, so U and zeros take its places and the log names the overflow.
  EXPECT_EQ(lines, (std::vector<std::string>{"weather ttyUSB4 K01155245", "weather ttyUSB4 K37237166457B00",
                                             "weather ttyUSB4 K17237106U07B00"}));
  // Only the first line begins with this device's code K0; the combined lines begin with K3 and
  // K1.
  EXPECT_EQ(routing_test::as_test(sensor)->taken, 1);
  EXPECT_NE(log_text().find("KS wind speed 312.4 overflow!"), std::string::npos);
  ASSERT_NE(dev_addr_list, nullptr);
  EXPECT_STREQ(dev_addr_list->iface_name, "ttyUSB4");
}

TEST_F(RoutingLoop, TimersRunOnceASecondAndOutdatedDevicesAreAnnouncedOneByOne) {
  device* changed = routing_test::add_device(28, 1);
  device* reset = routing_test::add_device(28, 2);
  device* current = routing_test::add_device(28, 3);
  // Three cases: a version that differs from the firmware, a device put through reset_device_fw,
  // and one with neither, which must stay unannounced.
  changed->firmware = "1.0";
  changed->version = "1.6";
  reset->firmware = "1.0";
  current->firmware = "1.0";
  reset_device_fw(reset);
  last_update_request = 0;
  // Registered at the controller, position and device list known.
  rpc_ccuinit_identifier = "rega-id";
  // These conditions are met only now, after the devices are prepared, so the measured time below
  // covers all the announcements.
  canconnecthm = time(nullptr);
  latitude = 50.0;
  firmwareversioncurrent = 1;

  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(loop_until([&] { return deviceupdate == 1; }, 9000)) << "the announcements did not finish";
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(seconds, 2.0) << "one device about every 2 s";
  EXPECT_EQ(changed->firmware.value_or(""), "1.6");
  EXPECT_EQ(reset->firmware.value_or(""), "1.0");
  EXPECT_EQ(device_update_pending, 2);
  const std::string log = log_text();
  EXPECT_NE(log.find("syslog: QOV2800001 device update from (1.0) to (1.6)"), std::string::npos);
  EXPECT_EQ(log.find("syslog: QOV2800002"), std::string::npos) << "a reset device is announced quietly";
  const auto announced = log.find("check_outdated_devices(QOV2800001)");
  ASSERT_NE(announced, std::string::npos);
  EXPECT_LT(announced, log.find("check_outdated_devices(QOV2800002)"));
  EXPECT_EQ(log.find("check_outdated_devices(QOV2800003)"), std::string::npos);

  // Every pass of the per-second work ran the three timers as one run.
  std::map<int32_t, std::vector<uint32_t>> runs;
  for (const auto& r : routing_test::timer_runs) runs[r.serial].push_back(r.index);
  const size_t passes = runs[1].size();
  // Allows for partial seconds at both ends: a run of 4.3 s may show 4 to 6 passes.
  EXPECT_GE(passes + 1.0, seconds);
  EXPECT_LE(passes, seconds + 2.0);
  EXPECT_EQ(runs[1], std::vector<uint32_t>(passes, 1));
  EXPECT_EQ(runs[2], std::vector<uint32_t>(passes, 2));
  // The last timer of a run gets index 0, not 3.
  EXPECT_EQ(runs[3], std::vector<uint32_t>(passes, 0));

  // The logic layer heard both announcements and the one update.
  EXPECT_TRUE(ccu.wait_calls(CcuProcess::Logic, "newDevices", 2));
  // Counted after the wait, so a surplus call that has arrived fails too. The reset device adds to
  // newDevices but not to updateDevice.
  EXPECT_EQ(ccu.calls(CcuProcess::Logic, "newDevices").size(), 2u);
  EXPECT_EQ(ccu.calls(CcuProcess::Logic, "updateDevice").size(), 1u);
}

}  // namespace
