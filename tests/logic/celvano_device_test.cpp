// Celvano devices: creation by kind, channel descriptions and the parameter
// declarations, with the settings that change them.
#include <gtest/gtest.h>

#include "logic/celvano_records.h"
#include "logic/families.h"
#include "registry/binrpc.h"
#include "registry/descriptions.h"
#include "tests/harness/binrpc_wire.h"
#include "tests/logic/celvano_fixture.h"

namespace {

using celvano_test::CelvanoEnv;
using qovtest::Value;

// Helpers that look at a device from two sides: the descriptions as they go over the wire, and the
// parameter records behind them. Devices come from add() of the fixture, so they are synced and
// carry their version as firmware, which several tests use as the mark of an announced device.
class CelvanoDevice : public CelvanoEnv {
 protected:
  // The channel descriptions of a device, decoded.
  static std::vector<Value> described(device* d, int16_t channel) {
    init_rpc(0);
    // The array length is not known yet, so 0 is written as a placeholder and patched once the
    // descriptions are out.
    putarraynum(0);
    const uint32_t at = rpc_count_offset();
    // The counter is read before and after, and the difference is the number of elements this call
    // wrote.
    const uint32_t before = descriptions_written();
    generate_devicedescription(d, channel);
    patch_rpc_count(at, descriptions_written() - before);
    const uint32_t n = set_rpc_length();
    std::string error;
    // The bytes are copied into a string and decoded before free_rpc() releases the buffer.
    auto m = qovtest::decode_message(std::string(reinterpret_cast<char*>(broot), n), &error);
    free_rpc();
    EXPECT_TRUE(m) << error;
    return m ? m->result.items : std::vector<Value>{};
  }
  static uint8_t flags_of(device* d, int16_t channel, const char* name) {
    const param_rec* p = get_device_paramset_rec(d, channel, name);
    // 0xFF stands for an undeclared parameter, which no expected value here (1 or 2) can be
    // mistaken for.
    return p ? param_flags(p) : 0xFF;
  }
  static int records_on(device* d, uint16_t channel) {
    int n = 0;
    // The comparison adds 1 for each record of exactly this channel.
    for (const param_rec* p = d->params; p; p = p->next) n += p->channel == channel;
    return n;
  }
};

// The rows take one serial from each accepted thousand: 1 and 1001 up to 4001. Type 90 and serial
// 5000 lie outside and must give null.
TEST_F(CelvanoDevice, ConstructorTakesTheFiveKindsOfType91Only) {
  EXPECT_EQ(add_celvano_device(90, 1, nullptr), nullptr);
  EXPECT_EQ(add_celvano_device(91, 5000, nullptr), nullptr);
  const struct {
    int32_t serial;
    const char* version;
    int channels;
  } rows[] = {{1, "1.0", 1}, {1001, "1.0", 1}, {2001, "1.0", 1}, {3001, "1.6", 16}, {4001, "1.0", 4}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.serial);
    // Created directly and not through the fixture's add(), so the test owns the device and frees
    // it each round.
    std::unique_ptr<device> d(add_celvano_device(91, r.serial, nullptr));
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->version, r.version);
    EXPECT_EQ(d->channels, r.channels);
    EXPECT_NE(d->_sync_paramsets, nullptr);
    EXPECT_NE(d->_check_timer, nullptr);
    EXPECT_EQ(d->_setup_device, nullptr);
    EXPECT_EQ(d->_fget_parameter, nullptr);
  }
}

TEST_F(CelvanoDevice, MessagesTakeTheAddOnCommandAndPriorityNormal) {
  auto* d = add<celvano_msg_rec>(2001);
  // The default command is the P_CELVANO_CMD setting, which the fixture points at its recording
  // script.
  EXPECT_EQ(get(d, 1, "CMD_EXEC"), root + "celvano");
  EXPECT_EQ(get(d, 1, "PRIORITY"), "1");
  EXPECT_EQ(get(d, 1, "RETURN"), "0");
  EXPECT_EQ(get(d, 1, "NOSUCHNAME"), "");
}

TEST_F(CelvanoDevice, CommandDeviceDescribesSixteenChannelsOneVisible) {
  device* d = add(3001);
  const auto all = described(d, 99);
  ASSERT_EQ(all.size(), 18u);  // device, MAINTENANCE, 16 channels
  for (int n = 1; n <= 16; n++) {
    // Entries 0 and 1 are the device and MAINTENANCE, so channel 1 sits at index 2 and channel 16
    // at 17.
    const Value& ch = all[static_cast<size_t>(n) + 1];
    EXPECT_EQ(ch.member("TYPE")->s, "SYSTEM");
    EXPECT_EQ(ch.member("INDEX")->i, n);
    EXPECT_EQ(ch.member("FLAGS")->i, n == 1 ? 1 : 0);
  }
  EXPECT_EQ(records_on(d, 1), 2 + 5 + 1 + 2 + 5 + 2);
  // Channels above the CHANNELS setting are still described but have no parameter records.
  EXPECT_EQ(records_on(d, 2), 0);
  EXPECT_EQ(get(d, 1, "CHANNELS"), "1");
}

TEST_F(CelvanoDevice, WebcamChannelTypesAndWidthAboveTheDescribedDefault) {
  device* d = add(4001);
  const auto chans = described(d, 99);
  ASSERT_EQ(chans.size(), 6u);
  const char* types[] = {"WEBCAM", "KEY", "MOTION_DETECTOR", "SWITCH"};
  for (int n = 0; n < 4; n++) EXPECT_EQ(chans[static_cast<size_t>(n) + 2].member("TYPE")->s, types[n]);
  // Channel 99 asks for the device with all its channels; a real channel number gives that one
  // description alone.
  EXPECT_EQ(described(d, 3).size(), 1u);
  // The declared default and the starting value differ on purpose here: 320 is described, 480 is
  // in force.
  EXPECT_EQ(param_dflt(get_device_paramset_rec(d, 1, "WIDTH")).i, 320);
  EXPECT_EQ(get(d, 1, "WIDTH"), "480");
  // No configuration yet: the control values are internal.
  for (auto [ch, name] : {std::pair<int16_t, const char*>{1, "PTZ_CMD"}, {1, "IR"}, {2, "SEND"}, {2, "RESET"},
                          {4, "STATE"}})
    EXPECT_EQ(flags_of(d, ch, name), 2) << name;
  EXPECT_EQ(flags_of(d, 3, "MOTION"), 1);
}

// Values outside 1 to 16 are pulled to the nearer end: "0" becomes 1 and "40" becomes 16. A
// changed count empties the firmware text, so the test puts "1.6" back before it watches for that.
TEST_F(CelvanoDevice, ChannelCountIsClampedAndRedeclaresOnlyWhenItChanges) {
  device* d = add(3001);
  const struct {
    const char* value;
    int channels;
  } rows[] = {{"0", 1}, {"40", 16}, {"3", 3}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.value);
    d->firmware = "1.6";
    set(d, -1, "CHANNELS", r.value);
    EXPECT_EQ(get(d, 1, "CHANNELS"), std::to_string(r.channels));
    EXPECT_GT(records_on(d, static_cast<uint16_t>(r.channels)), 0);
    // The channel after the last one must have no records; at 16 there is no next channel to look
    // at.
    if (r.channels < 16) {
      EXPECT_EQ(records_on(d, static_cast<uint16_t>(r.channels + 1)), 0);
    }
  }
  EXPECT_EQ(described(d, 3)[0].member("FLAGS")->i, 1);
  EXPECT_EQ(described(d, 4)[0].member("FLAGS")->i, 0);
  // The same count again: nothing declared anew, the description stays announced.
  d->firmware = "1.6";
  set(d, -1, "CHANNELS", "3");
  EXPECT_EQ(*d->firmware, "1.6");
  set(d, -1, "CHANNELS", "2");
  EXPECT_EQ(*d->firmware, "");
}

// The flag values read as 1 for visible and 2 for internal. Switching ACTIVE back on must restore
// 1, so the change is not one-way.
TEST_F(CelvanoDevice, ActiveZeroMakesMotionValuesInternalAndAnnouncesAnew) {
  device* d = add(4001);
  set(d, 3, "ACTIVE", "0");
  EXPECT_EQ(flags_of(d, 3, "BRIGHTNESS"), 2);
  EXPECT_EQ(flags_of(d, 3, "MOTION"), 2);
  EXPECT_EQ(*d->firmware, "");
  EXPECT_EQ(get(d, 3, "ACTIVE"), "0");
  set(d, 3, "ACTIVE", "1");
  EXPECT_EQ(flags_of(d, 3, "MOTION"), 1);
}

TEST_F(CelvanoDevice, DeletedWithEveryText) {
  auto* d = add<celvano_cam_rec>(4002);
  set(d, -1, "USER", "admin");
  set(d, -1, "P_OPTION_2", "x");
  EXPECT_EQ(internal_delete_device(91, 4002), 1);
  // The device is gone after the delete, so the check looks it up by type and serial and leaves d
  // alone.
  EXPECT_EQ(internal_find_device(91, 4002), nullptr);
}

}  // namespace
