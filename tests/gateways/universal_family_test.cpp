// Universal devices as the registry sees them: construction with the
// CHANNELS option, descriptions, parameter sets by kind, read-back, the
// store lines written and read back (also the earlier format), the per-second
// re-announcement and the status text.
#include <sys/socket.h>

#include <cstdio>

#include "gateways/universal_device.h"
#include "gateways/gateways.h"
#include "registry/descriptions.h"
#include "registry/paramset_store.h"
#include "tests/gateways/universal_env.h"

namespace {

// Makes devices through the factory, looks into their parameter records and moves store text from
// one device into another. Devices stay registered until TearDown, so those living in the same
// test get different numbers.
class UniversalFamily : public GatewayEnv {
 protected:
  universal_device* dev(int32_t n, const char* control = nullptr, const char* options = nullptr) {
    return universal_of(make(UNIV_TYPE, n, control, options));
  }
  // Compares the record's own channel as well as its kind, so a record of another channel does not
  // count as a hit. The value 0xFFFF becomes -1 in the lookup, which addresses the device's own
  // parameters instead of a channel's.
  static bool has(device* d, int ch, const char* name, uint8_t kind) {
    const param_rec* p = get_device_paramset_rec(d, static_cast<int16_t>(ch), name);
    return p && p->channel == static_cast<uint16_t>(ch) && param_set_kind(p) == kind;
  }
  // Gives -1 for a missing parameter, which keeps it apart from real flag values such as 1, 2 or
  // 3.
  static int flags_of(device* d, int ch, const char* name) {
    const param_rec* p = get_device_paramset_rec(d, static_cast<int16_t>(ch), name);
    return p ? param_flags(p) : -1;
  }
  // The store lines of a device and a fresh device loaded from them.
  universal_device* round_trip(universal_device* d, int32_t number, std::string* text) {
    *text = saved(d, "40 00099 HM-RC-19\n");
    // The text ends with another device's header, so the load also shows that the reader stops
    // there and hands that line back.
    return load(number, *text);
  }
  universal_device* load(int32_t number, const std::string& lines) {
    return universal_of(loaded(UNIV_TYPE, number, lines, &last_line));
  }
  // Filled by load() with the line the family reader did not take; each further load overwrites
  // it.
  std::string last_line;
};

TEST_F(UniversalFamily, ChannelsOptionActivatesTheFirstChannels) {
  // The count is used as given for 3, while 40, 0 and a missing option all end at 16. The last
  // case finds CHANNELS behind another option and the & between them.
  struct Case {
    const char* options;
    int active;
  } cases[] = {{"CHANNELS=3", 3}, {"CHANNELS=40", 16}, {"CHANNELS=0", 16}, {nullptr, 16}, {"X=1&CHANNELS=2", 2}};
  int n = 1;
  for (const Case& c : cases) {
    universal_device* d = dev(n++, "1", c.options);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->channels, 16);
    EXPECT_EQ(d->control, 1);
    for (int ch = 1; ch <= 16; ch++) {
      EXPECT_EQ((d->chan[ch - 1].flags & UCH_ACTIVE) != 0, ch <= c.active) << c.options << " " << ch;
      // Inactive channels keep their MASTER parameters and lose only the VALUES ones: with
      // CHANNELS=3, channel 4 still has CMD_SHORT but no STATE.
      EXPECT_TRUE(has(d, ch, "CMD_SHORT", PS_MASTER));
      EXPECT_EQ(has(d, ch, "STATE", PS_VALUES), ch <= c.active);
    }
  }
  // Type 39 is not this family's type, so the factory returns null instead of a device.
  EXPECT_EQ(add_universal_device(39, 1, nullptr, nullptr), nullptr);
}

TEST_F(UniversalFamily, KindsDeclareTheirOwnParameters) {
  // The control text picks the kind of the whole device: 5 blind, 8 lock, 7 window handle, 1
  // switch, 0 key.
  universal_device* blind = dev(1, "5");
  universal_device* lock = dev(2, "8");
  universal_device* handle = dev(3, "7");
  universal_device* sw = dev(4, "1");
  universal_device* key = dev(5, "0");
  EXPECT_TRUE(has(blind, 0xFFFF, "INVERT", PS_MASTER));
  EXPECT_TRUE(has(blind, 1, "CMD_STOP", PS_MASTER));
  EXPECT_TRUE(has(blind, 1, "REFERENCE_RUNNING_TIME_BOTTOM_TOP", PS_MASTER));
  EXPECT_FALSE(has(blind, 1, "RCV_2", PS_MASTER));
  EXPECT_TRUE(has(lock, 1, "CMD_OPEN", PS_MASTER));
  EXPECT_TRUE(has(lock, 1, "OPEN", PS_VALUES));
  EXPECT_TRUE(has(lock, 1, "STATE_UNCERTAIN", PS_VALUES));
  EXPECT_TRUE(has(handle, 1, "RCV_2", PS_MASTER));
  EXPECT_TRUE(has(sw, 1, "TOGGLE", PS_VALUES));
  EXPECT_FALSE(has(key, 1, "TOGGLE", PS_VALUES));
  EXPECT_FALSE(has(key, 0xFFFF, "INVERT", PS_MASTER));
  // Visible or internal by kind, with the control texts.
  EXPECT_EQ(flags_of(key, 1, "PRESS_SHORT"), 1);
  EXPECT_EQ(flags_of(sw, 1, "PRESS_SHORT"), 2);
  EXPECT_STREQ(param_control(get_device_paramset_rec(blind, 1, "LEVEL")), "BLIND.LEVEL");
  EXPECT_EQ(flags_of(blind, 1, "WORKING"), 3);
  // A handle has three positions, so its STATE is an integer where a two-state kind could do with
  // a boolean.
  EXPECT_EQ(param_type(get_device_paramset_rec(handle, 1, "STATE")), DP_INTEGER);
  EXPECT_STREQ(param_control(get_device_paramset_rec(lock, 1, "STATE")), "LOCK.STATE");
}

TEST_F(UniversalFamily, ValuesReadBack) {
  universal_device* handle = dev(1, "7");
  // Levels are kept in thousandths, and a handle reads them back as whole steps: 0, 1000 and 2000
  // give 0, 1 and 2.
  const int16_t levels[] = {0, 1000, 2000};
  for (int i = 0; i < 3; i++) {
    handle->chan[0].state_level = levels[i];
    EXPECT_EQ(get(handle, 1, "STATE"), std::to_string(i));
  }
  universal_device* blind = dev(2, "5");
  blind->dev_flags |= UNIV_INVERT;
  blind->chan[0].state_level = 300;
  // Inversion applies to SET_STATE only: a stored 300 reads as (1000 - 300) / 1000 = 0.700 there,
  // while LEVEL stays at 0.300.
  EXPECT_EQ(get(blind, 1, "SET_STATE"), "0.700");
  EXPECT_EQ(get(blind, 1, "LEVEL"), "0.300");
  // The third command text is one field under a name that depends on the kind: CMD_STOP for a
  // blind, CMD_OPEN for a lock.
  blind->chan[0].cmd3 = "stop it";
  EXPECT_EQ(get(blind, 1, "CMD_STOP"), "stop it");
  EXPECT_EQ(get(blind, 1, "CONTROL"), "5");
  EXPECT_EQ(get(blind, -1, "INVERT"), "1");
}

TEST_F(UniversalFamily, EveryChannelInactiveGivesChannelOneBack) {
  universal_device* d = dev(1, "1", "CHANNELS=1");
  // Clears the flag directly instead of setting ACTIVE, so the sync call below is what meets a
  // device with no active channel. It has to restore channel 1 before declaring parameters, or
  // STATE would be missing.
  d->chan[0].flags &= static_cast<uint16_t>(~UCH_ACTIVE);
  _sync_universal_paramsets(d, 99, 2);
  EXPECT_TRUE(d->chan[0].flags & UCH_ACTIVE);
  EXPECT_TRUE(has(d, 1, "STATE", PS_VALUES));
}

TEST_F(UniversalFamily, ActiveChangeReannouncesOnTheNextTick) {
  universal_device* d = dev(1, "1", "CHANNELS=2");
  // Channel 3 starts inactive because of CHANNELS=2. Setting ACTIVE only marks the device; the
  // timer call then declares the channel's VALUES parameters and clears the mark.
  EXPECT_EQ(set(d, 3, "ACTIVE", "1"), 0);
  EXPECT_TRUE(d->dev_flags & UNIV_REANNOUNCE);
  _check_universal_timer(d, 0);
  EXPECT_FALSE(d->dev_flags & UNIV_REANNOUNCE);
  EXPECT_TRUE(has(d, 3, "STATE", PS_VALUES));
  // make() had filled the firmware to stand for an announced description; an empty one shows that
  // this was taken back.
  EXPECT_TRUE(!d->firmware || d->firmware->empty());
}

TEST_F(UniversalFamily, StoreLinesReadBackTheSame) {
  universal_device* d = dev(1, "5", "CHANNELS=2");
  std::snprintf(d->iface_name, sizeof d->iface_name, "ttyUSB0");
  d->dev_flags = UNIV_INVERT | UNIV_SETUP;
  // Index 1 is channel 2. The numbers differ from each other so that two swapped fields would show
  // up after the load.
  univ_channel& c = d->chan[1];
  c.flags = UCH_ACTIVE | UCH_REG_MATCH | UCH_CONNECTED;
  c.repeat = 2;
  c.state_level = 400;
  c.prev_level = 700;
  c.rt_top_bottom = 20;
  c.rt_bottom_top = 30;
  std::snprintf(c.channel_device, sizeof c.channel_device, "ttyS1");
  c.cmd_short = "F1234 00";
  c.cmd_long = "line\nwith\r\nends ~0A";
  // Mixes real line ends with a typed ~0A, which must come back as those three characters and not
  // as a line end.
  c.rcv_short = "^ON";
  std::string text;
  universal_device* back = round_trip(d, 2, &text);
  EXPECT_NE(text.find(" DEV 'ttyUSB0' 5 67108865\n"), std::string::npos) << text;
  // The order is channel, flags, repeat, level, previous level, then the running times top to
  // bottom and bottom to top. The 37 is the sum of the three channel flags set above.
  EXPECT_NE(text.find(" CHANNEL 2 37 2 400 700 20 30\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" CMD3 2 \n"), std::string::npos) << "an empty text is the keyword, the channel and a blank";
  EXPECT_EQ(text.find("\nwith"), std::string::npos) << "a line end inside a text would start a line of its own";
  EXPECT_EQ(last_line, "40 00099 HM-RC-19\n");
  EXPECT_STREQ(back->iface_name, "ttyUSB0");
  EXPECT_EQ(back->control, 5);
  EXPECT_EQ(back->dev_flags, UNIV_INVERT) << "the set-up bit is cleared by a load";
  const univ_channel& b = back->chan[1];
  EXPECT_EQ(b.flags, UCH_ACTIVE | UCH_REG_MATCH) << "CONNECTED is cleared by a load";
  EXPECT_EQ(b.repeat, 2);
  EXPECT_EQ(b.state_level, 400);
  EXPECT_EQ(b.prev_level, 700);
  EXPECT_EQ(b.rt_top_bottom, 20);
  EXPECT_EQ(b.rt_bottom_top, 30);
  EXPECT_STREQ(b.channel_device, "ttyS1");
  EXPECT_EQ(b.cmd_short, "F1234 00");
  EXPECT_EQ(b.cmd_long, "line\nwith\r\nends ~0A");
  EXPECT_EQ(b.rcv_short, "^ON");
  EXPECT_EQ(b.cmd3, "");
}

TEST_F(UniversalFamily, StoreReadsTheEarlierFormatAndClampsChannels) {
  // The earlier format has no keywords: a pair of lines describes one channel, and the pairs fill
  // the channels in order. Keyword lines may follow and overwrite what the pairs set.
  universal_device* d = load(1,
                             "1 0\n'F11 00' 'F11 11' 'P?Q' 'LONG'\n"
                             "1 2\n'' '' '' ''\n"
                             " CHANNEL 0 1 0 5\n"
                             " CMDS 99 last channel\n"
                             " CMDL 3\n"
                             " UNKNOWN 1 2 3\n"
                             "40 00002 HM-RC-19\n");
  EXPECT_EQ(d->chan[0].cmd_short, "F11 00");
  EXPECT_EQ(d->chan[0].cmd_long, "F11 11");
  EXPECT_EQ(d->chan[0].rcv_short, "P?Q");
  EXPECT_EQ(d->chan[0].rcv_long, "LONG");
  // The second number of an earlier-format pair is the repeat count, here from the line "1 2".
  EXPECT_EQ(d->chan[1].repeat, 2);
  EXPECT_EQ(d->chan[0].state_level, 5) << "a CHANNEL line for channel 0 fills channel 1";
  EXPECT_EQ(d->chan[0].prev_level, 1000) << "missing values take their defaults";
  // Channel 99 is clamped to 16, which is index 15.
  EXPECT_EQ(d->chan[15].cmd_short, "last channel");
  // The UNKNOWN line was skipped and did not end the load, otherwise it would be the line handed
  // back here.
  EXPECT_EQ(last_line, "40 00002 HM-RC-19\n");
}

TEST_F(UniversalFamily, StatusTextEscapesTheTexts) {
  universal_device* d = dev(1, "8", "CHANNELS=1");
  univ_channel& c = d->chan[0];
  c.flags |= UCH_CMD_EXEC | UCH_REG_MATCH;
  // The fields hold the raw text; escaping happens only while the listing is written, so commands
  // and patterns keep their real characters.
  c.rcv_short = "<b>x</b>";
  c.cmd_short = "echo '&'";
  c.cmd3 = "open";
  c.cmd_connect = "logger up";
  const std::string got = listing(d);
  // Compares the whole output, so unset texts must appear as empty quotes. The third pattern is
  // paired with CMD_OPEN because the device is a lock.
  EXPECT_EQ(got,
            "\tdev('') KEYMATIC\n\tQOV4000001:1\tRCV_SHORT('&lt;b&gt;x&lt;/b&gt;':reg) --> "
            "EXEC:CMD_SHORT('echo &#39;&amp;&#39;')\n\t\t\tRCV_LONG('':reg) --> EXEC:CMD_LONG('')"
            "\n\t\t\tRCV_2('':reg) --> EXEC:CMD_OPEN('open')\n\t\t\tEXEC:CMD_CONNECT('logger up')");
}

}  // namespace
