// Device and channel descriptions, listDevices and the newDevices request,
// checked against wire bytes written from the member order.
#include <gtest/gtest.h>

#include "registry/binrpc.h"
#include "registry/ccu_calls.h"
#include "registry/descriptions.h"
#include "registry/rpc_methods.h"
#include "tests/harness/binrpc_wire.h"
#include "tests/registry/hex_fixture.h"
#include "tests/registry/test_family_answers.h"
#include "tests/registry/test_family_env.h"

namespace {

using qovtest::Message;
using qovtest::Value;

// Compares descriptions in two ways: as raw bytes, where member order and length fields matter,
// and decoded into values, where the selection of structs matters. Both read the shared buffer
// broot, which a test fills after init_rpc() and which has to be released before the next message.
class Descriptions : public StoreEnv {
 protected:
  void TearDown() override {
    // A test that compares raw bytes leaves its message in the buffer, so it is released here
    // before the store is taken down.
    free_rpc();
    StoreEnv::TearDown();
  }
  // The bytes written behind the header of a fresh answer.
  static std::string body() { return to_hex(broot + RPC_HEADER_LEN, rpc_length() - RPC_HEADER_LEN); }

  // generate_devicedescription's structs for one channel, decoded.
  static std::vector<Value> described(device* d, int16_t channel) {
    // The array is opened with a count of 0 because the number of structs is known only after they
    // are written. The place of the count is remembered and patched afterwards.
    init_rpc(0);
    putarraynum(0);
    const uint32_t at = rpc_count_offset();
    // The counter of written descriptions runs on from call to call, so the difference is used.
    // For a device with three channels and the selection 99 it grows by 5.
    const uint32_t before = descriptions_written();
    generate_devicedescription(d, channel);
    patch_rpc_count(at, descriptions_written() - before);
    // The length goes into the header last, when the body is complete; its result is also the
    // number of bytes to decode.
    const uint32_t n = set_rpc_length();
    std::string error;
    auto m = qovtest::decode_message(std::string(reinterpret_cast<char*>(broot), n), &error);
    // The bytes were copied into a string for decoding, so the buffer can go before the result is
    // checked, and a failed decoding does not leave it behind.
    free_rpc();
    EXPECT_TRUE(m) << error;
    return m ? m->result.items : std::vector<Value>{};
  }

  // The channel count leaves out the maintenance channel: a device with 2 channels is described
  // with :0, :1 and :2. A null base leaves the device without one.
  device* family_device(int type, int serial, int channels, const char* base) {
    device* d = add_store_test_device(type, serial);
    d->channels = static_cast<int16_t>(channels);
    if (base) d->base = std::string(base);
    return d;
  }
};

TEST_F(Descriptions, DeviceStructInMemberOrder) {
  device* d = family_device(28, 1001, 2, "HM-RC-19");
  init_rpc(0);
  // Channel -1 selects the device itself. Its struct has 9 members, an empty PARENT and a CHILDREN
  // array of 3 addresses. Each text is preceded by its length, as in 0000000A for the 10
  // characters of QOV2801001.
  generate_devicedescription(d, -1);
  EXPECT_EQ(body(), to_hex(hex(
      "00000101 00000009"
      "00000007 'ADDRESS' 00000003 0000000A 'QOV2801001'"
      "0000000A 'AES_ACTIVE' 00000001 00000000"
      "00000005 'FLAGS' 00000001 00000001"
      "00000007 'VERSION' 00000001 00000001"
      "00000004 'TYPE' 00000003 00000008 'HM-RC-19'"
      "00000006 'PARENT' 00000003 00000000"
      "00000008 'FIRMWARE' 00000003 00000003 '1.6'"
      "00000008 'CHILDREN' 00000100 00000003"
      "  00000003 0000000C 'QOV2801001:0' 00000003 0000000C 'QOV2801001:1'"
      "  00000003 0000000C 'QOV2801001:2'"
      "00000009 'PARAMSETS' 00000100 00000001 00000003 00000006 'MASTER'")));
  // Describing a device changes it: the text sent as FIRMWARE is also stored in the device.
  EXPECT_EQ(d->firmware, "1.6") << "the firmware text is made from the version";
}

TEST_F(Descriptions, MaintenanceChannelStructInMemberOrder) {
  device* d = family_device(28, 1001, 2, "HM-RC-19");
  init_rpc(0);
  // Channel 0 has a fixed TYPE of its own and names the device through PARENT and PARENT_TYPE.
  // With DIRECTION, INDEX and the two role members but no FIRMWARE or CHILDREN it comes to 12
  // members, 0000000C.
  generate_devicedescription(d, 0);
  EXPECT_EQ(body(), to_hex(hex(
      "00000101 0000000C"
      "00000007 'ADDRESS' 00000003 0000000C 'QOV2801001:0'"
      "0000000A 'AES_ACTIVE' 00000001 00000000"
      "00000005 'FLAGS' 00000001 00000003"
      "00000007 'VERSION' 00000001 00000001"
      "00000004 'TYPE' 00000003 0000000B 'MAINTENANCE'"
      "00000006 'PARENT' 00000003 0000000A 'QOV2801001'"
      "0000000B 'PARENT_TYPE' 00000003 00000008 'HM-RC-19'"
      "00000009 'DIRECTION' 00000001 00000000"
      "00000005 'INDEX' 00000001 00000000"
      "00000011 'LINK_SOURCE_ROLES' 00000003 00000000"
      "00000011 'LINK_TARGET_ROLES' 00000003 00000000"
      "00000009 'PARAMSETS' 00000100 00000002 00000003 00000006 'MASTER' 00000003 00000006 'VALUES'")));
}

TEST_F(Descriptions, ParamsetLettersAreWrittenInFixedOrder) {
  device* d = family_device(90, 1, 1, nullptr);
  init_rpc(0);
  // The letters "VXLM" come out as LINKS, MASTER, VALUES, so the order is that of the writer and
  // not of the argument. X is dropped, and the array count is 3, not 4; a count of 4 would make a
  // reader run past the end. Without PARENT_TYPE the struct has 11 members, 0000000B.
  put_device_description(1, "QOV9000001:1", 2, 1, 1, "VXLM", "", "", "T", d);
  // No parent: neither PARENT_TYPE nor a base; unknown letters are not counted.
  EXPECT_EQ(body(), to_hex(hex(
      "00000101 0000000B"
      "00000007 'ADDRESS' 00000003 0000000C 'QOV9000001:1'"
      "0000000A 'AES_ACTIVE' 00000001 00000000"
      "00000005 'FLAGS' 00000001 00000001"
      "00000007 'VERSION' 00000001 00000001"
      "00000004 'TYPE' 00000003 00000001 'T'"
      "00000006 'PARENT' 00000003 00000000"
      "00000009 'DIRECTION' 00000001 00000002"
      "00000005 'INDEX' 00000001 00000001"
      "00000011 'LINK_SOURCE_ROLES' 00000003 00000000"
      "00000011 'LINK_TARGET_ROLES' 00000003 00000000"
      "00000009 'PARAMSETS' 00000100 00000003 00000003 00000005 'LINKS'"
      "  00000003 00000006 'MASTER' 00000003 00000006 'VALUES'")));
}

TEST_F(Descriptions, ChannelSelectionCountsStructs) {
  // With 3 channels the selection 99 gives the device, channel 0 and channels 1 to 3, five structs
  // in all. The other rows give one struct each.
  device* d = family_device(28, 1001, 3, "HM-RC-19");
  const struct {
    int16_t channel;
    std::vector<std::string> addresses;
  } rows[] = {
      {-1, {"QOV2801001"}},
      {0, {"QOV2801001:0"}},
      {2, {"QOV2801001:2"}},
      {99, {"QOV2801001", "QOV2801001:0", "QOV2801001:1", "QOV2801001:2", "QOV2801001:3"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.channel);
    std::vector<std::string> got;
    for (const Value& v : described(d, r.channel)) got.push_back(v.member("ADDRESS")->s);
    EXPECT_EQ(got, r.addresses);
  }
}

TEST_F(Descriptions, DeviceWithoutVersionAnnouncesTheDaemonVersionAndKeepsIt) {
  device* d = family_device(28, 1001, 1, "HM-RC-19");
  // Without a version of its own the device takes the daemon's, and the first description stores
  // that text in the device.
  d->version = nullptr;
  auto v = described(d, -1);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].member("FIRMWARE")->s, "2.13.1");
  EXPECT_EQ(d->firmware, "2.13.1");
  // The text differs from the daemon version, so the next description shows that a stored text
  // wins over making a new one.
  d->firmware = "0.9";
  EXPECT_EQ(described(d, -1)[0].member("FIRMWARE")->s, "0.9") << "an announced text is kept";
  // A device without a base is described with an empty TYPE.
  d->base.reset();
  EXPECT_EQ(described(d, -1)[0].member("TYPE")->s, "");
}

TEST_F(Descriptions, ListDevicesSkipsDevicesWithoutDescriptions) {
  // This device has a type without a family and so no description to give. It must neither appear
  // in the answer nor be counted, or the array count would not match the structs behind it.
  ASSERT_NE(internal_add_device(17, 1, "HM-X", 0, nullptr, nullptr), nullptr);  // bare head
  family_device(28, 1001, 2, "HM-RC-19");
  // The capture is set up before the call, as the answer is sent from within process_listDevices()
  // and its buffer is gone when that returns.
  answer_capture answers;
  process_listDevices("ccu");
  auto msgs = answers.messages();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].type, qovtest::MSG_RESPONSE);
  ASSERT_EQ(msgs[0].result.tag, qovtest::Tag::Array);
  std::vector<std::string> got;
  for (const Value& v : msgs[0].result.items) got.push_back(v.member("ADDRESS")->s);
  EXPECT_EQ(got, (std::vector<std::string>{"QOV2801001", "QOV2801001:0", "QOV2801001:1",
                                           "QOV2801001:2"}));
  EXPECT_EQ(broot, nullptr) << "the answer buffer is freed once sent";
}

TEST_F(Descriptions, ListDevicesOfAnEmptyListIsAnEmptyArray) {
  answer_capture answers;
  // With no device listed the answer is still a complete message holding an array of 0 entries.
  // The null caller id is accepted as well.
  process_listDevices(nullptr);
  auto msgs = answers.messages();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].result, qovtest::v_array({}));
}

TEST_F(Descriptions, NewDevicesRequestCarriesEveryChannel) {
  // The identifier becomes the first parameter of the request, which tells the controller whose
  // devices are announced; the array of descriptions is the second.
  rpc_ccuinit_identifier = "1234";
  device* d = family_device(90, 2001, 2, "HM-CC-TC");
  ASSERT_TRUE(build_new_devices(d));
  // build_new_devices() leaves the finished body in the buffer but not yet its length, so the
  // length is set before the bytes are decoded.
  const uint32_t n = set_rpc_length();
  auto m = qovtest::decode_message(std::string(reinterpret_cast<char*>(broot), n));
  free_rpc();
  rpc_ccuinit_identifier.reset();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->type, qovtest::MSG_REQUEST);
  EXPECT_EQ(m->method, "newDevices");
  ASSERT_EQ(m->params.size(), 2u);
  EXPECT_EQ(m->params[0], qovtest::v_str("1234"));
  std::vector<std::string> got;
  for (const Value& v : m->params[1].items) got.push_back(v.member("ADDRESS")->s);
  EXPECT_EQ(got, (std::vector<std::string>{"QOV9002001", "QOV9002001:0", "QOV9002001:1",
                                           "QOV9002001:2"}));
  // No channels: nothing to announce.
  d->channels = 0;
  // The device still has its base and family here, so the refusal comes from the channel count
  // alone.
  EXPECT_FALSE(build_new_devices(d));
}

TEST_F(Descriptions, CreationFromThePages) {
  // The same arguments are used with a pending creation first, which gives -10. The value is then
  // set back to 0 so that the following calls get as far as their own checks, such as -2 for
  // serial 0.
  post_create_pending = 2;
  EXPECT_EQ(execute_create_device(28, 1005, "n", "HM-RC-19", 0, nullptr, nullptr), -10);
  post_create_pending = 0;
  EXPECT_EQ(execute_create_device(28, 0, "n", "HM-RC-19", 0, nullptr, nullptr), -2);
  // An unsupported type is removed again.
  EXPECT_EQ(execute_create_device(17, 5, "n", "HM-RC-19", 0, nullptr, nullptr), -4);
  // The failed creation must not leave a half-made device in the list, where later lookups would
  // find it.
  EXPECT_EQ(internal_find_device(17, 5), nullptr);
  // A family device gets its parameters declared and stays.
  device* d = add_store_test_device(28, 1005);
  // The device is already listed, and creating it again succeeds: the call completes the existing
  // entry, filling in its base and running its parameter sync once.
  EXPECT_EQ(execute_create_device(28, 1005, "n", "HM-RC-19", 0, nullptr, nullptr), 0);
  EXPECT_EQ(as_store_test(d)->syncs, 1);
  EXPECT_EQ(d->base, "HM-RC-19");
  // The record of STATE on channel 1 shows that the declaration reached the store and not just the
  // sync counter.
  EXPECT_NE(get_device_paramset_rec(d, 1, "STATE"), nullptr);
}

}  // namespace
