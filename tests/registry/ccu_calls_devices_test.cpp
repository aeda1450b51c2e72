// Device follow-ups at the logic layer: newDevices of a created device
// (exact bytes) and its naming by the main loop, deleteDevices,
// updateDevice and replaceDevice with their tags and what their answers do.
#include <gtest/gtest.h>

#include "core/textblocks.h"
#include "registry/descriptions.h"
#include "tests/harness/daemon_harness.h"
#include "tests/registry/ccu_calls_fixture.h"

namespace {

using qovtest::CcuProcess;
using qovtest::Value;
using qovtest::v_array;
using qovtest::v_int;
using qovtest::v_str;
using qovtest::v_struct;

using CcuDevices = CcuCallsTest;

// Channels of the test device: KEY channels sending to the controller.
void _generate_cc_description(device* dev, uint16_t channel, const char* address, const char*) {
  const std::string own = std::string(address) + ":" + std::to_string(channel);
  // The channel number is also passed as the index, which the expected message shows as INDEX.
  // Channel 0 is not written here: the message has it as MAINTENANCE, while this function writes
  // nothing but KEY.
  put_device_description(1, own.c_str(), 1, 1, static_cast<uint8_t>(channel), "MV", address, "", "KEY", dev);
}

Value channel_description(const std::string& address, const char* type, int flags, int direction, int index) {
  // The order of the members matters, because the finished message is compared byte for byte.
  return v_struct({{"ADDRESS", v_str(address + ":" + std::to_string(index))},
                   {"AES_ACTIVE", v_int(0)},
                   {"FLAGS", v_int(flags)},
                   {"VERSION", v_int(1)},
                   {"TYPE", v_str(type)},
                   {"PARENT", v_str(address)},
                   {"PARENT_TYPE", v_str("HM-RC-19")},
                   {"DIRECTION", v_int(direction)},
                   {"INDEX", v_int(index)},
                   {"LINK_SOURCE_ROLES", v_str("")},
                   {"LINK_TARGET_ROLES", v_str("")},
                   {"PARAMSETS", v_array({v_str("MASTER"), v_str("VALUES")})}});
}

// newDevices of a HM-RC-19 with two KEY channels, as the logic layer must get it.
qovtest::Bytes expected_new_devices(const std::string& address) {
  // The device itself has no INDEX, DIRECTION or link roles and an empty PARENT; in their place
  // come FIRMWARE and CHILDREN, which names channel 0 too.
  Value device = v_struct({{"ADDRESS", v_str(address)},
                           {"AES_ACTIVE", v_int(0)},
                           {"FLAGS", v_int(1)},
                           {"VERSION", v_int(1)},
                           {"TYPE", v_str("HM-RC-19")},
                           {"PARENT", v_str("")},
                           {"FIRMWARE", v_str("1.0")},
                           {"CHILDREN", v_array({v_str(address + ":0"), v_str(address + ":1"), v_str(address + ":2")})},
                           {"PARAMSETS", v_array({v_str("MASTER")})}});
  // The device and its channels stand side by side in one array, not nested: two KEY channels give
  // four descriptions.
  return qovtest::encode_request(
      "newDevices", {v_str("rega-id"), v_array({device, channel_description(address, "MAINTENANCE", 3, 0, 0),
                                                 channel_description(address, "KEY", 1, 1, 1),
                                                 channel_description(address, "KEY", 1, 1, 2)})});
}

// Follows a creation through its three stages: the announcement, the answer that takes
// post_create_pending from 2 to 1, and the naming by the loop's follow-up step, which takes it to
// 0. A raw peer is used because the exact bytes of the request are compared.
TEST_F(CcuDevices, CreatedDeviceIsAnnouncedAndNamedAfterTheAnswer) {
  cctest::RawPeer logic;
  hm_regaport = logic.port();
  device* dev = cctest::list_device(1, 2, "HM-RC-19", nullptr);
  // Has to be set before send_new_devices, whose message contains the KEY channels that this
  // function describes.
  dev->_generate_description = _generate_cc_description;
  qovtest::write_file(root + "/tmp/hm_autoconf_1.json", "{}");
  // As the creation page leaves it.
  pending_counter = 5;
  // These values are what the later steps work from: the type and serial lead to QOV9000001, and
  // the name ends up in the first script.
  post_create_pending = 2;
  post_create_type = 90;
  post_create_serial = 1;
  post_create_name = "Lamp";

  send_new_devices(dev);
  EXPECT_EQ(cctest::parked_tags(), std::vector<std::string>{"2|QOV9000001|newDevices"});
  ASSERT_TRUE(logic.wait(1));
  EXPECT_EQ(qovtest::to_hex(logic.messages()[0]), qovtest::to_hex(expected_new_devices("QOV9000001")));
  EXPECT_FALSE(qovtest::file_exists(root + "/tmp/hm_autoconf_1.json"));

  // The answer lowers the pending creation; four runs later the loop names
  // the device and clears its channels' functions.
  ASSERT_TRUE(cctest::serve_parked());
  EXPECT_EQ(post_create_pending, 1);
  engine.set_answer("");
  // With pending_counter at 5, three steps after the answer must leave the script engine alone;
  // the fourth sends both scripts, first the name and then the clearing of the functions.
  for (int run = 0; run < 3; run++) pending_followup_step();
  EXPECT_TRUE(engine.scripts().empty());
  pending_followup_step();
  const auto scripts = engine.scripts();
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_NE(scripts[0].find("\"QOV9000001\""), std::string::npos);
  EXPECT_NE(scripts[0].find("\"Lamp\""), std::string::npos);
  std::string clear = get_text(TB_CCU_CLEAR_FUNCTIONS).value_or("<missing>");
  // The text block must contain a %s. Without one find() returns npos and replace() throws, which
  // fails the test, as it would for a missing block.
  clear.replace(clear.find("%s"), 2, "QOV9000001");
  EXPECT_EQ(scripts[1], clear);
  EXPECT_EQ(post_create_pending, 0);
  EXPECT_TRUE(logged("........execute_post_create"));
}

// A null name and an empty one are treated alike: each call sends a single script, where a named
// device gets two.
TEST_F(CcuDevices, FollowUpWithoutANameOnlyClearsTheChannelFunctions) {
  engine.set_answer("");
  execute_post_create_device(90, 1, nullptr);
  execute_post_create_device(90, 2, "");
  const auto scripts = engine.scripts();
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_NE(scripts[0].find("\"QOV9000001\""), std::string::npos);
  EXPECT_NE(scripts[1].find("\"QOV9000002\""), std::string::npos);
}

// Deleting takes two steps. The call only marks the device and sends the request; the device
// leaves the list when the answer is served. Until then it can still be found, so other code has
// to go by DEV_DELETE_REQUESTED.
TEST_F(CcuDevices, DeleteDevicesNamesTheDeviceAndEveryChannelAndTheAnswerDeletesIt) {
  cctest::list_device(1, 2);
  qovtest::write_file(root + "/tmp/hm_autoconf_2.json", "{}");
  EXPECT_EQ(execute_delete_device(90, 1), 0);
  device* dev = internal_find_device(90, 1);
  ASSERT_NE(dev, nullptr) << "deleted only when the controller answered";
  EXPECT_EQ(dev->state_flags & DEV_DELETE_REQUESTED, DEV_DELETE_REQUESTED);
  // The tag is kept with the parked call and names the device, so that the answer, which carries
  // no address, can be matched to it.
  EXPECT_EQ(cctest::parked_tags(), std::vector<std::string>{"3|QOV9000001|deleteDevices"});
  ASSERT_TRUE(ccu.wait_calls(CcuProcess::Logic, "deleteDevices", 1));
  EXPECT_EQ(ccu.calls(CcuProcess::Logic, "deleteDevices")[0].params,
            (std::vector<Value>{v_str("rega-id"), v_array({v_str("QOV9000001"), v_str("QOV9000001:0"),
                                                           v_str("QOV9000001:1"), v_str("QOV9000001:2")})}));

  ASSERT_TRUE(cctest::serve_parked());
  EXPECT_EQ(internal_find_device(90, 1), nullptr);
  EXPECT_FALSE(qovtest::file_exists(root + "/tmp/hm_autoconf_2.json"));
  EXPECT_TRUE(logged("delete_device(QOV9000001)\n"));
}

// A fault is not a bin-response, so it does not count as an answer: post_delete_pending stays at
// 2, where an accepted call would lower it to 1, and the device stays listed. The mark set at
// sending is not taken back.
TEST_F(CcuDevices, RefusedDeleteLeavesTheDeviceMarkedAndThePendingStates) {
  ccu.set_fault("deleteDevices", -1, "refused");
  cctest::list_device(1, 0);
  pending_counter = 5;
  post_delete_pending = 2;
  EXPECT_EQ(execute_delete_device(90, 1), 0);
  ASSERT_TRUE(ccu.wait_calls(CcuProcess::Logic, "deleteDevices", 1));
  // A device listed with 0 channels still has channel 0, so two addresses are sent.
  EXPECT_EQ(ccu.calls(CcuProcess::Logic, "deleteDevices")[0].params[1],
            v_array({v_str("QOV9000001"), v_str("QOV9000001:0")}));
  ASSERT_TRUE(cctest::serve_parked());
  device* dev = internal_find_device(90, 1);
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(dev->state_flags & DEV_DELETE_REQUESTED, DEV_DELETE_REQUESTED);
  EXPECT_EQ(post_delete_pending, 2);
  EXPECT_TRUE(logged("rpc_handler() - only bin-response allowed!"));
}

// All three calls return -10 while a creation is pending, and they do so before they change
// anything: the delete mark is not set. A device that is not listed is no error; the call returns
// 0 and sends nothing.
TEST_F(CcuDevices, NothingIsSentWhileACreationIsPendingOrForAMissingDevice) {
  cctest::list_device(1);
  post_create_pending = 2;
  EXPECT_EQ(execute_delete_device(90, 1), -10);
  EXPECT_EQ(process_deleteDevice(internal_find_device(90, 1)), -10);
  EXPECT_EQ(send_update_device(90, 1), -10);
  EXPECT_EQ(internal_find_device(90, 1)->state_flags, 0);
  post_create_pending = 0;
  EXPECT_EQ(execute_delete_device(90, 7), 0);
  EXPECT_EQ(cctest::parked_calls(), 0);
  // The fake controller records calls as they arrive, so a stray one needs a moment to show up
  // before the empty list means anything.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(ccu.calls().empty());
}

TEST_F(CcuDevices, UpdateDeviceCarriesTheAddressAndZeroAndEndsThePendingUpdate) {
  // Traces the counter through one call: 2 before it, 1 once the request is sent, 0 after the
  // answer. No device is listed in this test; the address comes from the type and serial passed
  // in.
  device_update_pending = 2;  // a device was just announced
  EXPECT_EQ(send_update_device(90, 1), 0);
  EXPECT_EQ(cctest::parked_tags(), std::vector<std::string>{"4|QOV9000001|updateDevice"});
  EXPECT_EQ(device_update_pending, 1) << "this call waits for it";
  ASSERT_TRUE(ccu.wait_calls(CcuProcess::Logic, "updateDevice", 1));
  EXPECT_EQ(ccu.calls(CcuProcess::Logic, "updateDevice")[0].params,
            (std::vector<Value>{v_str("rega-id"), v_str("QOV9000001"), v_int(0)}));
  EXPECT_TRUE(logged("send_update_device(QOV9000001)"));
  ASSERT_TRUE(cctest::serve_parked());
  EXPECT_EQ(device_update_pending, 0);
}

TEST_F(CcuDevices, ReplaceDeviceAnswerDeletesTheOldDevice) {
  cctest::list_device(1);
  cctest::list_device(2);
  EXPECT_EQ(send_replace_device("QOV9000001", "QOV9000002"), 0);
  // This tag holds two addresses, the old device first. The answer deletes the first one, so
  // swapping them would remove the replacement.
  EXPECT_EQ(cctest::parked_tags(), std::vector<std::string>{"6|QOV9000001|QOV9000002|replaceDevice"});
  ASSERT_TRUE(ccu.wait_calls(CcuProcess::Logic, "replaceDevice", 1));
  EXPECT_EQ(ccu.calls(CcuProcess::Logic, "replaceDevice")[0].params,
            (std::vector<Value>{v_str("rega-id"), v_str("QOV9000001"), v_str("QOV9000002")}));
  ASSERT_TRUE(cctest::serve_parked());
  EXPECT_EQ(internal_find_device(90, 1), nullptr);
  EXPECT_NE(internal_find_device(90, 2), nullptr);
}

// A refused connect is noticed while sending, so no call stays parked and no answer can delete the
// device.
TEST_F(CcuDevices, UnreachableLogicLayerKeepsTheDeviceAndTheLoopGoingOn) {
  hm_regaport = cctest::dead_port();
  cctest::list_device(1);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(execute_delete_device(90, 1), 0);
  // The two calls report the failure differently: the replace returns 1, while the delete above
  // returns 0 even though nothing was delivered. A caller cannot tell from that 0 whether the
  // request went out.
  EXPECT_EQ(send_replace_device("QOV9000001", "QOV9000002"), 1);
  // The limit covers both attempts together, since the loop stands still while they run.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  EXPECT_NE(internal_find_device(90, 1), nullptr);
  EXPECT_EQ(cctest::parked_calls(), 0);
}

}  // namespace
