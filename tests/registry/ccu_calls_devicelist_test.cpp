// The logic layer's device list: the request, the comparison of its
// FIRMWARE members with the devices, and a list that does not come.
#include <gtest/gtest.h>

#include "tests/registry/ccu_calls_fixture.h"

namespace {

using qovtest::CcuProcess;
using qovtest::Value;
using qovtest::v_array;
using qovtest::v_int;
using qovtest::v_str;
using qovtest::v_struct;

using CcuDeviceList = CcuCallsTest;

Value description(std::vector<std::pair<std::string, Value>> members) { return v_struct(std::move(members)); }

std::string firmware_of(int serial) {
  device* dev = internal_find_device(90, serial);
  return dev && dev->firmware ? *dev->firmware : "<none>";
}

TEST_F(CcuDeviceList, FirmwareMembersOfTheDevicesReplaceTheAnnouncedTexts) {
  for (int serial = 1; serial <= 5; serial++) cctest::list_device(serial);
  ccu.set_device_list({
      // A device and its channel: the channel's address is no device.
      description({{"ADDRESS", v_str("QOV9000001")}, {"TYPE", v_str("HM-RC-19")}, {"FIRMWARE", v_str("0.9")},
                   {"CHILDREN", v_array({v_str("QOV9000001:0")})}}),
      description({{"ADDRESS", v_str("QOV9000001:0")}, {"FIRMWARE", v_str("0.1")}}),
      // FIRMWARE before ADDRESS: nothing for this struct.
      description({{"FIRMWARE", v_str("0.5")}, {"ADDRESS", v_str("QOV9000002")}}),
      // An address without FIRMWARE is not carried into the next struct.
      description({{"ADDRESS", v_str("QOV9000003")}, {"VERSION", v_int(1)}}),
      description({{"FIRMWARE", v_str("0.3")}, {"ADDRESS", v_str("QOV9000003:1")}}),
      // A firmware text with ':' is not taken; an unknown device is ignored.
      description({{"ADDRESS", v_str("QOV9000004")}, {"FIRMWARE", v_str("1:2")}}),
      description({{"ADDRESS", v_str("QOV9099999")}, {"FIRMWARE", v_str("7.7")}}),
      // A nested struct between the members does not end the description.
      description({{"ADDRESS", v_str("QOV9000005")},
                   {"EXTRA", v_struct({{"ADDRESS", v_str("QOV9000004")}, {"X", v_int(1)}})},
                   {"FIRMWARE", v_str("0.8")}}),
  });
  set_param(P_LOGLEVEL, "4", 0);

  EXPECT_EQ(get_firmware_version(), 0);
  EXPECT_EQ(listdeviceactive, 1);
  EXPECT_EQ(cctest::parked_tags(), std::vector<std::string>{"5|listDevices"});
  ASSERT_TRUE(ccu.wait_calls(CcuProcess::Logic, "listDevices", 1));
  EXPECT_EQ(ccu.calls(CcuProcess::Logic, "listDevices")[0].params, std::vector<Value>{v_str("rega-id")});

  ASSERT_TRUE(cctest::serve_parked());
  EXPECT_EQ(firmware_of(1), "0.9");
  EXPECT_EQ(firmware_of(2), "1.0");
  EXPECT_EQ(firmware_of(3), "1.0");
  EXPECT_EQ(firmware_of(4), "1.0");
  EXPECT_EQ(firmware_of(5), "0.8");
  EXPECT_EQ(listdeviceactive, 0);
  EXPECT_EQ(firmwareversioncurrent, 1);
  EXPECT_TRUE(logged("version ---QOV9000001--0.9"));
  EXPECT_TRUE(logged("listdeviceactive=1 => 0"));
  EXPECT_TRUE(logged("collect_data(rdev:"));
}

TEST_F(CcuDeviceList, ListThatDoesNotComeReleasesTheRequest) {
  for (const std::string name : {"fault", "silent", "dead"}) {
    SCOPED_TRACE(name);
    ccu.clear_answers();
    ccu.clear_records();
    hm_regaport = ccu.port(CcuProcess::Logic);
    listdeviceactive = firmwareversioncurrent = 0;
    if (name == "fault") ccu.set_fault("listDevices", -1, "busy");
    if (name == "silent") ccu.set_answer_bytes("listDevices", "");
    if (name == "dead") hm_regaport = cctest::dead_port();
    get_firmware_version();
    EXPECT_EQ(cctest::parked_calls(), name == "dead" ? 0 : 1);
    if (cctest::parked_calls()) {
      // Answered with a fault, or not at all within the time.
      ASSERT_TRUE(ccu.wait_calls(CcuProcess::Logic, "listDevices", 1));
      if (name == "fault") {
        ASSERT_TRUE(cctest::serve_parked());
      }
      EXPECT_EQ(listdeviceactive, 1);
      // The loop's sweep releases a list that is no longer awaited, and one
      // whose call timed out.
      expire_ccu_calls(time(nullptr));
      if (name == "silent") {
        EXPECT_EQ(listdeviceactive, 1) << "still waiting";
        expire_ccu_calls(time(nullptr) + TCPHANDLER_TIMEOUT + 1);
        EXPECT_EQ(cctest::parked_calls(), 0);
      }
    }
    EXPECT_EQ(listdeviceactive, 0);
    EXPECT_EQ(firmwareversioncurrent, 0);
  }
}

TEST_F(CcuDeviceList, ControllerStepAsksOnceAndAgainOnlyAfterTheListCame) {
  cctest::list_device(1);
  canconnecthm = time(nullptr);
  latitude = 0.0;  // location known
  controller_connection_step(time(nullptr));
  EXPECT_EQ(query_firmwareversion, 1);
  controller_connection_step(time(nullptr));  // still waiting: no second request
  EXPECT_EQ(cctest::parked_tags(), std::vector<std::string>{"5|listDevices"});
  ASSERT_TRUE(cctest::serve_parked());
  EXPECT_EQ(firmwareversioncurrent, 1);
  ASSERT_TRUE(ccu.wait_calls(CcuProcess::Logic, "listDevices", 1));
  EXPECT_EQ(ccu.calls(CcuProcess::Logic, "listDevices").size(), 1u);
  latitude = 200.0;
}

}  // namespace
