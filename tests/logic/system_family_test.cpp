// System devices: creation of the six kinds with their defaults and their
// descriptions as listDevices answers them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "registry/descriptions.h"
#include "tests/logic/system_test_env.h"
#include "tests/registry/test_family_answers.h"

namespace {

using qovtest::Message;
using qovtest::Value;

// Creates system devices and checks them from two sides: the decoded answer of process_listDevices
// and the fields of the typed device records. list_devices turns the answer into a map by address,
// and channel_types reduces a device's channels to "TYPE/FLAGS" strings, which the tests compare
// as text. Channels beyond the CHANNELS option are still listed, but with FLAGS 0, so the tests
// look at the flags and not just at presence. The later tests change or release record state
// directly and then list or delete again to see the effect.
struct described {
  std::string type, parent, parent_type;
  int flags = -1, index = -1, direction = -1;
  std::vector<std::string> paramsets;
};

class SystemFamily : public SystemEnv {
 protected:
  // listDevices, decoded: every description by its address.
  std::map<std::string, described> list_devices() {
    answer_capture capture;
    process_listDevices("test");
    auto msgs = capture.messages();
    std::map<std::string, described> out;
    // Anything but a single answer records a failure and returns an empty map, so msgs[0] is not
    // read from an empty vector.
    if (msgs.size() != 1) {
      ADD_FAILURE() << "answers: " << msgs.size();
      return out;
    }
    for (const Value& d : msgs[0].result.items) {
      described x;
      auto text = [&](const char* k) { return d.member(k) ? d.member(k)->s : std::string("<none>"); };
      auto num = [&](const char* k) { return d.member(k) ? d.member(k)->i : -1; };
      x.type = text("TYPE");
      x.parent = text("PARENT");
      x.parent_type = text("PARENT_TYPE");
      x.flags = num("FLAGS");
      x.index = num("INDEX");
      x.direction = num("DIRECTION");
      if (const Value* ps = d.member("PARAMSETS"))
        for (const Value& s : ps->items) x.paramsets.push_back(s.s);
      out[text("ADDRESS")] = x;
    }
    return out;
  }

  // "TYPE/FLAGS" of channels 1..n of a device, in order.
  static std::vector<std::string> channel_types(const std::map<std::string, described>& all, const char* device,
                                                int n) {
    std::vector<std::string> out;
    for (int ch = 1; ch <= n; ch++) {
      auto it = all.find(std::string(device) + ":" + std::to_string(ch));
      // A missing channel still takes its place in the result, so index ch - 1 stays channel ch
      // for the callers.
      out.push_back(it == all.end() ? "<missing>" : it->second.type + "/" + std::to_string(it->second.flags));
    }
    return out;
  }
};

TEST_F(SystemFamily, EachKindIsListedWithItsTypeVersionAndChannels) {
  struct row {
    int number;
    const char* version;
    int channels;
    const char* first_channel;
  };
  const row rows[] = {{1, "2.13", 16, "SYSTEM"},     {1001, "2.11", 16, "KEY"},  {2001, "1.12", 17, "SYSTEM"},
                      {3001, "1.6", 16, "SWITCH"},   {4001, "2.13", 3, "SWITCH"}, {5001, "2.11", 1, "SYSTEM"}};
  for (const row& r : rows) {
    // The thousands of the number select the kind: 4001 / 1000 = 4 gives the default type of the
    // power meter.
    device* d = create(r.number, nullptr, nullptr, get_default_device(SYSTEM_TYPE, r.number / 1000));
    ASSERT_NE(d, nullptr) << r.number;
    EXPECT_STREQ(d->version, r.version);
    EXPECT_EQ(d->channels, r.channels);
  }
  // Listed once after all six exist, so the total at the end counts every device together.
  const auto all = list_devices();
  for (const row& r : rows) {
    char address[16];
    std::snprintf(address, sizeof address, "QOV28%05d", r.number);
    const auto dev = all.find(address);
    ASSERT_NE(dev, all.end()) << address;
    EXPECT_EQ(dev->second.type, get_default_device(SYSTEM_TYPE, r.number / 1000));
    const auto ch1 = all.at(std::string(address) + ":1");
    EXPECT_EQ(ch1.type, r.first_channel);
    EXPECT_EQ(ch1.parent, address);
    EXPECT_EQ(ch1.parent_type, dev->second.type);
    EXPECT_EQ(ch1.index, 1);
    EXPECT_EQ(ch1.direction, 0);
    EXPECT_EQ(ch1.paramsets, (std::vector<std::string>{"MASTER", "VALUES"}));
    // The address after the last channel must be absent, such as QOV2804001:4 for the power meter
    // with its 3 channels.
    EXPECT_EQ(all.count(std::string(address) + ":" + std::to_string(r.channels + 1)), 0u);
  }
  // The device, its MAINTENANCE channel and its channels.
  EXPECT_EQ(all.size(), 6u * 2 + 16 + 16 + 17 + 16 + 3 + 1);
}

TEST_F(SystemFamily, RefusesOtherTypesAndNumbersFromSixThousand) {
  EXPECT_EQ(add_system_device(27, 1, nullptr, nullptr), nullptr);
  EXPECT_EQ(add_system_device(SYSTEM_TYPE, 6000, nullptr, nullptr), nullptr);
  EXPECT_EQ(add_system_device(SYSTEM_TYPE, 99999, nullptr, nullptr), nullptr);
  EXPECT_EQ(add_system_device(SYSTEM_TYPE, -1, nullptr, nullptr), nullptr);
  EXPECT_EQ(internal_add_device(SYSTEM_TYPE, 6000, "HM-RC-19", 0, nullptr, nullptr), nullptr);
  // A refused creation must not leave a half-made device in the list.
  EXPECT_EQ(device_list, nullptr);
}

TEST_F(SystemFamily, TimerChannelsFollowTheChannelsOption) {
  create(1);
  create(2, nullptr, "CHANNELS=3");
  create(3, nullptr, "CHANNELS=40");
  create(4, nullptr, "CHANNELS=x2");
  const auto all = list_devices();
  auto visible = [&](const char* device) {
    int n = 0;
    // Adds 1 for each SYSTEM channel with FLAGS 1; a hidden one reads "SYSTEM/0" and adds nothing.
    for (const auto& t : channel_types(all, device, 16)) n += t == "SYSTEM/1";
    return n;
  };
  EXPECT_EQ(visible("QOV2800001"), 16);
  EXPECT_EQ(visible("QOV2800002"), 3);
  EXPECT_EQ(visible("QOV2800003"), 16);
  EXPECT_EQ(visible("QOV2800004"), 16);  // not a number: as if missing
  // Index 3 is channel 4, the first one past CHANNELS=3: still listed, but hidden.
  EXPECT_EQ(channel_types(all, "QOV2800002", 4)[3], "SYSTEM/0");
}

TEST_F(SystemFamily, CommandDeviceChannelTypes) {
  struct row {
    int number;
    const char* control;
    const char* options;
    const char* type;
    int visible;
  };
  // The control text "1" to "6" picks the channel type; no control and the unknown "9" both give
  // KEY. Without CHANNELS the RGBW type shows 1 channel and the others 16, and CHANNELS=20 is cut
  // to 16.
  const row rows[] = {
      {1001, nullptr, nullptr, "KEY", 16},       {1002, "1", nullptr, "SWITCH", 16},
      {1003, "2", "CHANNELS=2", "BLIND", 2},     {1004, "3", nullptr, "DIMMER", 16},
      {1005, "4", nullptr, "VIR-LG-RGBW-DIM-CH", 1}, {1006, "4", "CHANNELS=3", "VIR-LG-RGBW-DIM-CH", 3},
      {1007, "5", nullptr, "WINMATIC", 16},      {1008, "6", "CHANNELS=20", "JALOUSIE", 16},
      {1009, "9", nullptr, "KEY", 16},
  };
  for (const row& r : rows) create(r.number, r.control, r.options);
  const auto all = list_devices();
  for (const row& r : rows) {
    char address[16];
    std::snprintf(address, sizeof address, "QOV28%05d", r.number);
    const auto types = channel_types(all, address, 16);
    for (int ch = 1; ch <= 16; ch++)
      EXPECT_EQ(types[ch - 1], std::string(r.type) + "/" + (ch <= r.visible ? "1" : "0")) << address << ":" << ch;
  }
}

TEST_F(SystemFamily, RgbwCommandDeviceDefaults) {
  auto* plain = as_cmd_rec(create(1001, "4"));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->mode, 7);
  EXPECT_EQ(plain->meta_flags & DEV_RGBW_UNFETCHED, DEV_RGBW_UNFETCHED);
  // The stored index is the channel count minus one: 0 here means one channel, and CHANNELS=3
  // below gives 2.
  EXPECT_EQ(sys_last_index(plain->flags), 0);
  auto* moded = as_cmd_rec(create(1002, "4", "MODE=2&CHANNELS=3"));
  EXPECT_EQ(moded->mode, 2);
  EXPECT_EQ(sys_last_index(moded->flags), 2);
  // A MODE of 9 is not accepted and falls back to the default 7.
  EXPECT_EQ(as_cmd_rec(create(1003, "4", "MODE=9"))->mode, 7);
  // With control "1" the MODE option has no effect, so mode stays 0 and the RGBW flag is not set.
  auto* sw = as_cmd_rec(create(1004, "1", "MODE=2"));
  EXPECT_EQ(sw->mode, 0);
  EXPECT_EQ(sw->meta_flags, 0);
  for (int i = 0; i < SYS_CH; i++) {
    EXPECT_EQ(sw->exec_timeout[i], 3600);
    EXPECT_EQ(sw->max_val[i], 100);
    EXPECT_EQ(sw->restore_level[i], 100);
    EXPECT_EQ(sw->white[i], 2000);
    EXPECT_EQ(sw->rand_max[i], 65535u);
  }
}

TEST_F(SystemFamily, PowerMeterDefaults) {
  auto* meter = as_cmd_rec(create(4001));
  ASSERT_NE(meter, nullptr);
  EXPECT_EQ(meter->max_energy, 999999999u);
  EXPECT_EQ(meter->channel_type, SYS_CT_SWITCH);
  EXPECT_EQ(meter->mode, 15);
  EXPECT_EQ(sys_last_index(meter->flags), 0);
  // No level is ever computed against a maximum of 0.
  EXPECT_EQ(meter->max_val[0], 100);
  EXPECT_EQ(meter->exec_timeout[0], 3600);
  // The record holds seconds while the parameter is in minutes: 3600 / 60 = 60.
  EXPECT_EQ(value(meter, 1, "EXEC_TIMEOUT"), "60");
}

TEST_F(SystemFamily, MultiDimmerChannelsAndCommandOption) {
  auto* plain = as_mdim_rec(create(2001));
  // The option text is URL-encoded: "+" becomes a blank and %24 a dollar sign, giving the command
  // checked below.
  auto* four = as_mdim_rec(create(2002, nullptr, "CHANNELS=4&CMD_EXEC=echo+%24m1%24+%241%24"));
  auto* empty = as_mdim_rec(create(2003, nullptr, "CMD_EXEC="));
  ASSERT_TRUE(plain && four && empty);
  EXPECT_FALSE(plain->exec_cmd.has_value());
  EXPECT_EQ(four->exec_cmd.value_or("<none>"), "echo $m1$ $1$");
  // "CMD_EXEC=" gives an empty command, which is kept apart from a missing option, where the
  // optional holds no value.
  EXPECT_EQ(empty->exec_cmd.value_or("<none>"), "");
  EXPECT_EQ(plain->flags & 0x000FFFF0u, 0x000FFFF0u);  // EXEC_ON_CHANGE for every dimmer
  EXPECT_EQ(plain->max_val[15], 255);
  const auto all = list_devices();
  const auto types = channel_types(all, "QOV2802001", 17);
  // Channel 1 is the SYSTEM channel and the dimmers start at channel 2, so the default of 3
  // dimmers shows channels 2 to 4.
  EXPECT_EQ(types[0], "SYSTEM/1");
  for (int ch = 2; ch <= 17; ch++)
    EXPECT_EQ(types[ch - 1], std::string("DIMMER/") + (ch <= 4 ? "1" : "0")) << ch;
  // CHANNELS=4 shows dimmers on channels 2 to 5: index 4 is channel 5, the last visible one, and
  // index 5 is channel 6.
  EXPECT_EQ(channel_types(all, "QOV2802002", 6)[4], "DIMMER/1");
  EXPECT_EQ(channel_types(all, "QOV2802002", 6)[5], "DIMMER/0");
}

TEST_F(SystemFamily, HostWatchShowsInactiveChannelsAndKeepsOneActive) {
  auto* p = as_ping_rec(create(3001));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->socket[0], -1);
  EXPECT_EQ(p->interval_alive[7], 60);
  // Index 2 is channel 3. Without the ACTIVE bit it stays listed, but its FLAGS change from 1 to
  // 3.
  p->chan_flags[2] &= ~SYS_PING_ACTIVE;
  auto types = channel_types(list_devices(), "QOV2803001", 16);
  EXPECT_EQ(types[0], "SWITCH/1");
  EXPECT_EQ(types[2], "SWITCH/3");
  for (auto& f : p->chan_flags) f = 0;
  types = channel_types(list_devices(), "QOV2803001", 16);
  EXPECT_EQ(types[0], "SWITCH/1");
  EXPECT_EQ(types[1], "SWITCH/3");
  // The loop above cleared this flag, so the listing itself has written it back: with no active
  // channel left, channel 1 is made active again.
  EXPECT_EQ(p->chan_flags[0], SYS_PING_ACTIVE);
}

TEST_F(SystemFamily, PowerMeterAndStartUpChannels) {
  create(4001);
  create(5001);
  const auto all = list_devices();
  EXPECT_EQ(channel_types(all, "QOV2804001", 3), (std::vector<std::string>{"SWITCH/1", "POWERMETER/1", "SWITCH/1"}));
  EXPECT_EQ(channel_types(all, "QOV2805001", 1), (std::vector<std::string>{"SYSTEM/1"}));
}

TEST_F(SystemFamily, OneChannelDescriptionAndOutOfRangeRequests) {
  device* d = create(1001, "3", "CHANNELS=2");
  answer_capture capture;
  // Channel 5 is hidden by CHANNELS=2 and still gets its description. Numbers outside 1 to 16
  // write nothing.
  for (int16_t ch : {2, 5, 17, 40, 98, 100, -7}) {
    init_rpc(0);
    putarraynum(0);
    // The counter runs on over the rounds, so only the difference tells what this request wrote.
    const uint32_t before = descriptions_written();
    generate_devicedescription(d, ch);
    const uint32_t written = descriptions_written() - before;
    EXPECT_EQ(written, ch >= 1 && ch <= 16 ? 1u : 0u) << ch;
    free_rpc();
  }
}

TEST_F(SystemFamily, DeletionLeavesNoDeviceAndClosesPendingConnects) {
  auto* p = as_ping_rec(create(3001));
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // A pipe end takes the place of a connect in progress, so the test can see whether deletion
  // closes the descriptor.
  p->socket[4] = fds[0];
  EXPECT_EQ(internal_delete_device(SYSTEM_TYPE, 3001), 1);
  EXPECT_EQ(fcntl(fds[0], F_GETFD), -1);  // closed with the device
  // Only the write end is left to close here; the read end went with the device.
  close(fds[1]);
  // One device of each of the other five kinds, so clear_devices has to release every record type.
  for (int n : {1, 1001, 2001, 4001, 5001}) create(n);
  clear_devices();
  EXPECT_EQ(device_list, nullptr);
}

}  // namespace
