// Descriptions through the running daemon: listDevices, getDeviceDescription,
// listReplaceableDevices, getParamsetDescription, getParamset and the small
// constant answers, for devices re-created from the paramset store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/methods_fixture.h"

namespace methods_e2e {
namespace {

// Builds the expected descriptions as values, starts the daemon on a short store text and compares
// its answers with the encoded form of those values. Because whole responses are compared, a
// missing or additional member fails a test just as a wrong value does. The helpers build on each
// other: single channel and device descriptions, then the full list for one device, then the list
// for an HM-RC-19. Parameter sets and faults are spelled out in their tests.
Value channel_description(const std::string& device, int index, const std::string& type, int flags,
                          const std::string& base) {
  return v_struct({{"ADDRESS", v_str(device + ":" + std::to_string(index))},
                   {"AES_ACTIVE", v_int(0)},
                   {"FLAGS", v_int(flags)},
                   {"VERSION", v_int(1)},
                   {"TYPE", v_str(type)},
                   {"PARENT", v_str(device)},
                   {"PARENT_TYPE", v_str(base)},
                   {"DIRECTION", v_int(0)},
                   {"INDEX", v_int(index)},
                   {"LINK_SOURCE_ROLES", v_str("")},
                   {"LINK_TARGET_ROLES", v_str("")},
                   {"PARAMSETS", v_array({v_str("MASTER"), v_str("VALUES")})}});
}

// The channels argument leaves out channel 0, but CHILDREN names it: with channels = 1 the
// children are ":0" and ":1". The device itself has an empty PARENT and only the MASTER set, while
// a channel names its device and has VALUES as well.
Value device_description(const std::string& device, const std::string& base, const std::string& firmware,
                         int channels) {
  std::vector<Value> children;
  for (int n = 0; n <= channels; n++) children.push_back(v_str(device + ":" + std::to_string(n)));
  return v_struct({{"ADDRESS", v_str(device)},
                   {"AES_ACTIVE", v_int(0)},
                   {"FLAGS", v_int(1)},
                   {"VERSION", v_int(1)},
                   {"TYPE", v_str(base)},
                   {"PARENT", v_str("")},
                   {"FIRMWARE", v_str(firmware)},
                   {"CHILDREN", v_array(children)},
                   {"PARAMSETS", v_array({v_str("MASTER")})}});
}

// Device, MAINTENANCE channel and family channels, as listDevices gives them.
std::vector<Value> all_descriptions(const std::string& device, const std::string& base, const std::string& firmware,
                                    const std::vector<std::string>& channel_types) {
  // The result holds two more entries than channel_types, for the device and its channel 0. Tests
  // put these lists one after the other, so the order within a device has to be the one the daemon
  // uses.
  std::vector<Value> out = {device_description(device, base, firmware, static_cast<int>(channel_types.size())),
                            channel_description(device, 0, "MAINTENANCE", 3, base)};
  // Index 0 belongs to the MAINTENANCE channel, so type n describes channel n + 1.
  for (size_t n = 0; n < channel_types.size(); n++)
    out.push_back(channel_description(device, static_cast<int>(n + 1), channel_types[n], 1, base));
  return out;
}

// Sixteen channels make 18 descriptions for each device.
std::vector<Value> timer_descriptions(const std::string& device) {
  return all_descriptions(device, "HM-RC-19", "2.13", std::vector<std::string>(16, "SYSTEM"));
}

TEST_F(MethodsDaemon, GetDeviceDescriptionOfDeviceMaintenanceAndChannel) {
  start({"28 05001 HM-RC-P1"});
  struct Case {
    const char* address;
    Value want;
  };
  // The three address forms lead to different answers: the bare address gives the device, ":0" the
  // MAINTENANCE channel with FLAGS 3, and ":1" an ordinary channel with FLAGS 1.
  const std::vector<Case> cases = {
      {"QOV2805001", device_description("QOV2805001", "HM-RC-P1", "2.11", 1)},
      {"QOV2805001:0", channel_description("QOV2805001", 0, "MAINTENANCE", 3, "HM-RC-P1")},
      {"QOV2805001:1", channel_description("QOV2805001", 1, "SYSTEM", 1, "HM-RC-P1")},
  };
  for (const Case& k : cases)
    EXPECT_EQ(hx(raw("getDeviceDescription", {v_str(k.address)})), hx(response(k.want))) << k.address;
}

TEST_F(MethodsDaemon, ListDevicesAnswersEveryStoredDeviceInListOrder) {
  // Written out of order: the list is sorted by type and number.
  start({"28 05001 HM-RC-P1", "28 00001 HM-RC-19"});
  // The expected list starts with 00001 although the store text names 05001 first.
  std::vector<Value> want = timer_descriptions("QOV2800001");
  const std::vector<Value> boot = all_descriptions("QOV2805001", "HM-RC-P1", "2.11", {"SYSTEM"});
  want.insert(want.end(), boot.begin(), boot.end());
  // 18 entries for the HM-RC-19 and 3 for the HM-RC-P1. A wrong count here means that the helpers
  // are at fault, so the test ends before it asks the daemon.
  ASSERT_EQ(want.size(), 21u);
  EXPECT_EQ(hx(raw("listDevices", {v_str("ccu-id")})), hx(response(v_array(want))));
  // Without the interface id all the same.
  EXPECT_EQ(hx(raw("listDevices", {})), hx(response(v_array(want))));
}

TEST_F(MethodsDaemon, ListReplaceableDevicesOffersTheOthersOfTheSameBlock) {
  // Four devices of type 28 in three blocks: 00001 and 00002 share one, 01001 and 05001 have one
  // each. The device asked about is not in its own answer.
  start({"28 00001 HM-RC-19", "28 00002 HM-RC-19", "28 01001 HM-RC-19", "28 05001 HM-RC-P1"});
  // The timer 00002 is the only other device of type 28 in block 0.
  EXPECT_EQ(hx(raw("listReplaceableDevices", {v_str("QOV2800001")})),
            hx(response(v_array(timer_descriptions("QOV2800002")))));
  // The start-up signal is alone in its block; so is the command device.
  EXPECT_EQ(hx(raw("listReplaceableDevices", {v_str("QOV2805001")})), hx(fault(-2, "Unknown instance")));
  // Having no candidates gives the same fault as an address that does not exist, not an empty
  // array. A channel address is answered like that of a device.
  EXPECT_EQ(hx(raw("listReplaceableDevices", {v_str("QOV2801001:1")})), hx(fault(-2, "Unknown instance")));
}

// Fits the BOOL type only, with its limits fixed at false and true. INSTALL_TEST has the type
// ACTION and is therefore written out in the test.
Value bool_param(const char* id, int tab, int ops, int flags, bool dflt) {
  return v_struct({{"ID", v_str(id)},
                   {"UNIT", v_str("")},
                   {"TAB_ORDER", v_int(tab)},
                   {"OPERATIONS", v_int(ops)},
                   {"FLAGS", v_int(flags)},
                   {"TYPE", v_str("BOOL")},
                   {"MIN", v_bool(false)},
                   {"MAX", v_bool(true)},
                   {"DEFAULT", v_bool(dflt)}});
}

TEST_F(MethodsDaemon, ParamsetDescriptionsAndValuesOfAChannel) {
  start({"28 05001 HM-RC-P1"});
  const Value install_test = v_struct({{"ID", v_str("INSTALL_TEST")},
                                       {"UNIT", v_str("")},
                                       {"TAB_ORDER", v_int(1)},
                                       {"OPERATIONS", v_int(2)},
                                       {"FLAGS", v_int(3)},
                                       {"TYPE", v_str("ACTION")},
                                       {"MIN", v_bool(false)},
                                       {"MAX", v_bool(true)},
                                       {"DEFAULT", v_bool(false)}});
  // Each member is named after the ID inside it, and the two are listed by rising TAB_ORDER, 0 and
  // then 1.
  const Value values_description =
      v_struct({{"REBOOT", bool_param("REBOOT", 0, 5, 1, false)}, {"INSTALL_TEST", install_test}});
  EXPECT_EQ(hx(raw("getParamsetDescription", {v_str("QOV2805001:1"), v_str("VALUES")})),
            hx(response(values_description)));

  const Value offset = v_struct({{"ID", v_str("OFFSET")},
                                 {"UNIT", v_str("s")},
                                 {"TAB_ORDER", v_int(0)},
                                 {"OPERATIONS", v_int(3)},
                                 {"FLAGS", v_int(1)},
                                 {"TYPE", v_str("INTEGER")},
                                 {"MIN", v_int(0)},
                                 {"MAX", v_int(3600)},
                                 {"DEFAULT", v_int(0)}});
  EXPECT_EQ(hx(raw("getParamsetDescription", {v_str("QOV2805001:1"), v_str("MASTER")})),
            hx(response(v_struct({{"OFFSET", offset}}))));

  // The start-up signal has not been sent: REBOOT reads true.
  EXPECT_EQ(hx(raw("getParamset", {v_str("QOV2805001:1"), v_str("VALUES")})),
            hx(response(v_struct({{"REBOOT", v_bool(true)}, {"INSTALL_TEST", v_bool(false)}}))));
  // The store text gave the device no PARAM line, so OFFSET reads as the DEFAULT of its
  // description, 0. REBOOT above reads true although its DEFAULT is false, so a value cannot be
  // taken from the description alone.
  EXPECT_EQ(hx(raw("getParamset", {v_str("QOV2805001:1"), v_str("MASTER")})),
            hx(response(v_struct({{"OFFSET", v_int(0)}}))));
  // Nothing is declared for LINKS: an empty struct.
  EXPECT_EQ(hx(raw("getParamset", {v_str("QOV2805001:1"), v_str("LINKS")})), hx(response(v_struct({}))));
}

TEST_F(MethodsDaemon, FaultsOfTheDeviceMethods) {
  start({"28 05001 HM-RC-P1"});
  struct Case {
    const char* method;
    std::vector<Value> params;
    Bytes want;
  };
  // Two codes are in play: -1 for a parameter set or method name that is not known, -2 for an
  // address without an instance and also for a call with too few parameters. The latter holds even
  // when the address exists, as with deleteDevice on QOV2805001. The fault for an unknown method
  // carries the name that was called.
  const std::vector<Case> cases = {
      {"getParamset", {v_str("QOV2805001:1"), v_str("OTHER")}, fault(-1, "type error")},
      {"getParamsetDescription", {v_str("QOV2805001:1"), v_str("OTHER")}, fault(-1, "type error")},
      // A channel beyond the device's channel count, a device that is not there.
      {"getDeviceDescription", {v_str("QOV2805001:2")}, fault(-2, "Unknown instance")},
      {"getDeviceDescription", {v_str("QOV2805002")}, fault(-2, "Unknown instance")},
      {"getDeviceDescription", {v_str("")}, fault(-2, "Unknown instance")},
      // Too few parameters.
      {"getParamset", {v_str("QOV2805001:1")}, fault(-2, "Unknown instance")},
      {"getValue", {v_str("QOV2805001:1")}, fault(-2, "Unknown instance")},
      {"reportValueUsage", {v_str("QOV2805001:1"), v_str("REBOOT")}, fault(-2, "Unknown instance")},
      {"deleteDevice", {v_str("QOV2805001")}, fault(-2, "Unknown instance")},
      {"noSuchMethod", {v_str("QOV2805001")}, fault(-1, "noSuchMethod: unknown.method name")},
  };
  // The checks do not end the loop on a failure, so each case is tried and the method name tells
  // which one differed.
  for (const Case& k : cases) EXPECT_EQ(hx(raw(k.method, k.params)), hx(k.want)) << k.method;
  // The log names the range of channels the device has: with one channel besides :0 that is 0..1,
  // which shows why :2 was refused.
  EXPECT_TRUE(logged("127.0.0.1 called unknown instance 'getDeviceDescription' 'QOV2805001:2' (QOV2805001:0..1)"));
  EXPECT_EQ(log().find("called unknown instance 'getDeviceDescription' '' ()"), std::string::npos)
      << "an empty address is not logged";
  EXPECT_TRUE(logged("QOV2805001:1 getParamset OTHER type error!"));
}

TEST_F(MethodsDaemon, ConstantAnswersOfReportValueUsageAndGetParamsetId) {
  start({"28 05001 HM-RC-P1"});
  // The third parameter makes the difference: the same call with two is answered with a fault.
  EXPECT_EQ(hx(raw("reportValueUsage", {v_str("QOV2805001:1"), v_str("REBOOT"), v_int(1)})),
            hx(rpc_e2e::fx("42696E01 00000005 00000002 01")));
  EXPECT_EQ(hx(raw("getParamsetId", {v_str("QOV2805001:1"), v_str("VALUES")})), hx(rpc_e2e::fx(rpc_e2e::EMPTY_STRING)));
}

}  // namespace
}  // namespace methods_e2e
