// Announcement of outdated devices, the reset of a device's firmware text,
// and the up or down state of a port told to the devices.
#include <gtest/gtest.h>

#include <ctime>

#include "core/tcp_handlers.h"
#include "registry/descriptions.h"
#include "tests/harness/fake_ccu.h"
#include "tests/registry/routing_fixture.h"

namespace {

using qovtest::CcuProcess;
using Announce = RoutingTest;

// Each row gives one device a firmware text and a version. The number in brackets at the end of
// the log line tells why it was outdated: 1 for no firmware text, 2 for an empty one, 3 for one
// that differs from the version. Reasons 1 and 2 reach the syslog only with INTERNAL at 1, reason
// 3 also with 0. A null version is announced as 2.13.1.
TEST_F(Announce, TheFirstOutdatedDeviceIsAnnouncedWithItsReason) {
  struct row {
    std::optional<std::string> firmware;
    const char* version;
    const char* internal;
    bool not_in_ccu;
    int reason;
    std::string message;  // "" none
  } rows[] = {
      {std::nullopt, "1.0", "0", true, 1, ""},
      {std::nullopt, "1.0", "1", true, 1, "syslog: QOV0700001 create device"},
      {std::nullopt, "1.0", "1", false, 1, "syslog: QOV0700001 device update from ((null)) to (1.0)"},
      {"", "1.0", "0", false, 2, ""},
      {"", "1.0", "1", false, 2, "syslog: QOV0700001 device update from () to (1.0)"},
      {"1.0", "1.6", "0", false, 3, "syslog: QOV0700001 device update from (1.0) to (1.6)"},
      {"1.0", "1.6", "0", true, 3, "syslog: QOV0700001 create device"},
      {"2.0", nullptr, "0", false, 3, "syslog: QOV0700001 device update from (2.0) to (2.13.1)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.firmware.value_or("<none>") << " / " << (r.version ? r.version : "<none>")
                                    << ", INTERNAL " << r.internal);
    // Devices and log lines of the row before would spoil the exact counts below, so both go
    // first.
    routing_test::clear_devices();
    std::filesystem::remove(root + "/qovd.log");
    set_param(P_INTERNAL, r.internal, 0);
    device* d = routing_test::add_device(7, 1);
    d->firmware = r.firmware;
    d->version = r.version;
    d->state_flags = r.not_in_ccu ? DEV_NOT_IN_CCU : 0;
    // Zeroed so that the 2 expected below can only come from this row's call.
    device_update_pending = 0;

    EXPECT_EQ(check_outdated_devices(device_list), 0);
    // The announced version becomes the firmware text, which is why the second call at the end of
    // the row finds nothing outdated.
    EXPECT_EQ(d->firmware.value_or("<none>"), r.version ? r.version : "2.13.1");
    EXPECT_EQ(device_update_pending, 2);
    EXPECT_EQ(log_count("check_outdated_devices(QOV0700001)"), 1u);
    EXPECT_EQ(log_count("(" + std::to_string(r.reason) + ")\n"), 1u);
    // Counting the bare prefix as well as the full message catches a second, different syslog line
    // for the same device.
    EXPECT_EQ(log_count("syslog: QOV0700001"), r.message.empty() ? 0u : 1u);
    if (!r.message.empty()) {
      EXPECT_EQ(log_count(r.message), 1u);
    }
    // DEV_NOT_IN_CCU goes only together with a message. The first row has the flag but INTERNAL 0
    // and no message, so it keeps it; the "create device" rows lose it.
    const bool flag_cleared = !r.message.empty() && r.not_in_ccu;
    EXPECT_EQ(d->state_flags, r.not_in_ccu && !flag_cleared ? DEV_NOT_IN_CCU : 0);
    EXPECT_EQ(check_outdated_devices(device_list), 1) << "now current";
  }
}

// The list holds serials 1 to 4 in the order added. Starting at c announces c and leaves b alone;
// starting at the head passes bare and the current a and announces b. The third call returns 1,
// nothing left to announce, although bare still has no firmware text. A null start gives 1 as
// well.
TEST_F(Announce, OneDevicePerCallFromTheGivenOneOnDevicesWithoutSyncAreSkipped) {
  device* bare = routing_test::add_device(7, 1);
  bare->_sync_paramsets = nullptr;
  device* a = routing_test::add_device(7, 2);
  device* b = routing_test::add_device(7, 3);
  device* c = routing_test::add_device(7, 4);
  a->firmware = "1.0";
  EXPECT_EQ(check_outdated_devices(c), 0);
  EXPECT_EQ(c->firmware.value_or(""), "1.0");
  EXPECT_FALSE(b->firmware) << "before the given device";
  EXPECT_EQ(check_outdated_devices(device_list), 0);
  EXPECT_EQ(b->firmware.value_or(""), "1.0");
  EXPECT_EQ(check_outdated_devices(device_list), 1);
  EXPECT_FALSE(bare->firmware) << "a device that cannot be described is never announced";
  EXPECT_EQ(check_outdated_devices(nullptr), 1);
}

// A reset leaves an empty firmware text, not a missing one, so the next check takes the device as
// outdated. It clears deviceupdate and stamps last_update_request with the present time. A null
// device or one without firmware text changes nothing.
TEST_F(Announce, ResetFirmwareBringsTheDeviceBackWithoutALogLine) {
  device* d = routing_test::add_device(7, 1);
  device* none = routing_test::add_device(7, 2);
  d->firmware = "1.0";
  // Appears as "(10)" in the log line expected below, since the flags are printed in hex.
  d->state_flags = 0x10;
  none->firmware.reset();
  deviceupdate = 1;
  reset_device_fw(none);
  reset_device_fw(nullptr);
  EXPECT_EQ(deviceupdate, 1) << "no firmware text, nothing to reset";
  // Makes this device current, so that the check below can only pick d.
  none->firmware = "1.0";

  reset_device_fw(d);
  EXPECT_EQ(d->firmware.value_or("<none>"), "");
  EXPECT_EQ(deviceupdate, 0);
  EXPECT_GE(last_update_request, time(nullptr) - 1);
  EXPECT_EQ(log_count("QOV0700001: (10) RESET VERSION"), 1u);

  // The text is empty and INTERNAL is 0, the silent case of the table in the first test: the
  // firmware text is filled again without a syslog line.
  EXPECT_EQ(check_outdated_devices(device_list), 0);
  EXPECT_EQ(d->firmware.value_or(""), "1.0");
  EXPECT_EQ(log_count("syslog: QOV0700001"), 0u) << "INTERNAL is 0";
}

// The calls that reach the stand-in logic layer.
class AnnounceOnTheWire : public RoutingTest {
 protected:
  void SetUp() override {
    RoutingTest::SetUp();
    ASSERT_TRUE(ccu.start());
    set_param(P_HM_HOST, "127.0.0.1", 0);
    saved_port_ = hm_regaport;
    hm_regaport = ccu.port(CcuProcess::Logic);
    rpc_ccuinit_identifier = "rega-id";
  }
  // The second call passes a time beyond TCPHANDLER_TIMEOUT, so connections opened during the test
  // count as overdue without any waiting. This comes before the port and the identifier are put
  // back.
  void TearDown() override {
    const time_t now = time(nullptr);
    expire_tcp_handlers(now);
    expire_tcp_handlers(now + TCPHANDLER_TIMEOUT + 1);
    rpc_ccuinit_identifier.reset();
    hm_regaport = saved_port_;
    RoutingTest::TearDown();
  }
  // Takes the calls of all processes in the order recorded, so a call that went to the wrong
  // process would show up in the comparison too.
  std::vector<std::string> methods() const {
    std::vector<std::string> out;
    for (const auto& c : ccu.calls()) out.push_back(c.method);
    return out;
  }
  qovtest::FakeCcu ccu;

 private:
  uint16_t saved_port_ = 0;
};

TEST_F(AnnounceOnTheWire, NewDevicesAlwaysAndUpdateDeviceForAChangedVersion) {
  device* d = routing_test::add_device(7, 1);
  // An empty text is reason 2, which sends newDevices alone. The check then stores 1.0, so the
  // later change to 1.6 is reason 3 and sends updateDevice after newDevices.
  d->firmware = "";
  ASSERT_EQ(check_outdated_devices(device_list), 0);
  ASSERT_TRUE(ccu.wait_calls(CcuProcess::Logic, "newDevices", 1));
  // Waiting for newDevices does not prove that nothing follows it. The pause gives an unwanted
  // updateDevice time to arrive before the list is compared.
  usleep(300000);
  EXPECT_EQ(methods(), std::vector<std::string>{"newDevices"});
  const auto call = ccu.calls(CcuProcess::Logic, "newDevices").front();
  ASSERT_GE(call.params.size(), 2u);
  EXPECT_EQ(call.params[0].s, "rega-id");
  EXPECT_NE(qovtest::describe(call.params[1]).find("QOV0700001"), std::string::npos);

  // Without this the first newDevices would satisfy the comparison for the second announcement.
  ccu.clear_records();
  d->version = "1.6";
  ASSERT_EQ(check_outdated_devices(device_list), 0);
  ASSERT_TRUE(ccu.wait_calls(CcuProcess::Logic, "updateDevice", 1));
  EXPECT_EQ(methods(), (std::vector<std::string>{"newDevices", "updateDevice"}));
  const auto update = ccu.calls(CcuProcess::Logic, "updateDevice").front();
  ASSERT_GE(update.params.size(), 2u);
  EXPECT_EQ(update.params[1].s, "QOV0700001");
}

using SerialChange = RoutingTest;

// Devices are told in list order whatever their type. The one whose slot is null is passed over
// and does not stop the walk, so serial 3 still gets its notice.
TEST_F(SerialChange, EveryDeviceWithTheSlotIsToldAndTheLinkBitFollows) {
  routing_test::add_device(7, 1);
  device* silent = routing_test::add_device(7, 2);
  silent->_serial_change = nullptr;
  routing_test::add_device(40, 3);
  auto p = port("ttyACM0", IFACE_QOV);

  process_serial_change(p.get(), 1);
  EXPECT_TRUE(p->alive_flags & ALIVE_LINK_UP);
  const std::vector<routing_test::change> up = {{7, 1, "ttyACM0", 1}, {40, 3, "ttyACM0", 1}};
  EXPECT_EQ(routing_test::changes, up);

  routing_test::clear_records();
  // A second bit is set beforehand so that overwriting the whole field, and not just clearing
  // ALIVE_LINK_UP, would be noticed.
  p->alive_flags |= ALIVE_SENT;
  process_serial_change(p.get(), 0);
  EXPECT_EQ(p->alive_flags, ALIVE_SENT) << "only the link bit is cleared";
  EXPECT_EQ(routing_test::changes.size(), 2u);
  EXPECT_EQ(routing_test::changes[0].state, 0);
  EXPECT_EQ(log_count("serial_change(ttyACM0,0)\n"), 1u);
  EXPECT_EQ(log_count("serial_change(ttyACM0,0) done\n"), 1u);

  // A null port tells no device, so the two records from the call before remain the only ones.
  process_serial_change(nullptr, 1);
  EXPECT_EQ(routing_test::changes.size(), 2u);
}

// A device that asks for a stop while it is told.
uint8_t restart_seen = 0xFF;
// Keeps the value of sw_restart as the device sees it, then overwrites it. The test can thus check
// both what is hidden from the device and what becomes of its own request.
void _asks_for_stop(device*, serial_interface*, int16_t) {
  restart_seen = sw_restart;
  sw_restart = 2;
}

// sw_restart is put aside, set to 0 for the notice and put back afterwards. With 1 pending the
// device reads 0 and writes 2, and 1 is there again at the end; with 0 pending the 2 is lost as
// well.
TEST_F(SerialChange, RestartRequestsAreHeldOffDuringTheNotice) {
  device* d = routing_test::add_device(7, 1);
  d->_serial_change = _asks_for_stop;
  auto p = port("ttyACM0", IFACE_QOV);
  sw_restart = 1;
  process_serial_change(p.get(), 1);
  EXPECT_EQ(restart_seen, 0) << "the devices see no pending request";
  EXPECT_EQ(sw_restart, 1) << "the request from before stands, the device's is dropped";
  sw_restart = 0;
  process_serial_change(p.get(), 0);
  EXPECT_EQ(sw_restart, 0);
}

}  // namespace
