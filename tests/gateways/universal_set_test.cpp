// Values written to universal channels: commands sent to a stick with the
// FS20 codes filled in, the blind position model on the family's clock,
// SET_STATE and SET_STATES, TOGGLE, SEND_CMD, and the command children's
// environment.
#include <string>
#include <vector>

#include "core/numeric.h"
#include "gateways/universal_device.h"
#include "tests/gateways/universal_env.h"

namespace {

using strings = std::vector<std::string>;

class UniversalSet : public GatewayEnv {
 protected:
  void SetUp() override {
    GatewayEnv::SetUp();
    add_port("ttyQ0", IFACE_QOV, &stick);
  }
  universal_device* dev(int32_t n, const char* control) {
    universal_device* d = universal_of(make(UNIV_TYPE, n, control, "CHANNELS=1"));
    events();
    return d;
  }
  // Waits up to 3 s for one line beyond those already handed out. On a timeout seen stays as it
  // was, so a late line would turn up in the next call and shift the comparisons after it.
  std::string next_line() {
    const size_t want = seen + 1;
    if (!qovtest::wait_until([&] { return stick->lines().size() >= want; }, 3000)) return "<none>";
    return stick->lines()[seen++];
  }
  qovtest::pty_stick* stick = nullptr;
  size_t seen = 0;
};

TEST_F(UniversalSet, DimmerLevelsChooseTheCommandAndTheLevelCode) {
  universal_device* d = dev(1, "6");
  set(d, 1, "CMD_SHORT", "S$FS20LEVEL$");
  set(d, 1, "CMD_LONG", "L$FS20LEVEL$~2B$FS20TIMER$");
  // 0.5 of 16 steps is 8, sent as hex 08. ~2B becomes the character with that ASCII code, a plus
  // sign, and without running times the timer code is 01.
  EXPECT_EQ(set(d, 1, "LEVEL", "0.5"), 1);
  EXPECT_EQ(next_line(), "L08+01");
  EXPECT_EQ(events(), (strings{"1.LEVEL=0.500"}));
  set(d, 1, "LEVEL", "0.3");
  // 0.3 * 16 = 4.8, rounded to 05.
  EXPECT_EQ(next_line(), "S05");
  EXPECT_FALSE(d->chan[0].flags & UCH_STATE);
  set(d, 1, "LEVEL", "1");
  EXPECT_EQ(next_line(), "L10+01");
  set(d, 1, "LEVEL", "0");
  EXPECT_EQ(next_line(), "S00");
  // OLD_LEVEL restores the level before the last change.
  d->chan[0].state_level = 700;
  set(d, 1, "LEVEL", "0");
  EXPECT_EQ(next_line(), "S00");
  events();
  set(d, 1, "OLD_LEVEL", "1");
  // The drop from 700 to 0 left 700 as the previous level: 0.7 * 16 = 11.2, sent as 0B.
  EXPECT_EQ(next_line(), "L0B+01");
  EXPECT_EQ(events(), (strings{"1.OLD_LEVEL=1", "1.LEVEL=0.700"}));
  // TOGGLE of a dimmer at 0 whose previous level is 0 goes full on.
  d->chan[0].state_level = 0;
  // With 0 here as well, going back to the previous level would leave the dimmer dark.
  d->chan[0].prev_level = 0;
  EXPECT_EQ(set(d, 1, "TOGGLE", "1"), 1);
  EXPECT_EQ(next_line(), "L10+01");
  EXPECT_EQ(d->chan[0].state_level, 1000);
}

TEST_F(UniversalSet, BlindPositionFollowsTheRunningTimes) {
  universal_device* d = dev(1, "5");
  set(d, 1, "CMD_EXEC", "1");
  set(d, 1, "CMD_LONG", "true");
  set(d, 1, "CMD_SHORT", "true");
  set(d, 1, "CMD_STOP", "true");
  set(d, 1, "REFERENCE_RUNNING_TIME_BOTTOM_TOP", "30");
  set(d, 1, "REFERENCE_RUNNING_TIME_TOP_BOTTOM", "20");
  EXPECT_EQ(set(d, 1, "LEVEL", "0.5"), 1);
  EXPECT_EQ(events(), (strings{"1.WORKING=1", "1.SET_STATE=0.500", "1.LEVEL=0.500"}));
  // A full way up takes 30 s, so half of it takes 15.
  EXPECT_EQ(d->chan[0].working_until, gwtest::fake_now + 15);
  gwtest::fake_now += 6;
  EXPECT_EQ(set(d, 1, "STOP", "1"), 1);
  // 6 of 30 seconds upwards are 0.2, which replaces the target of 0.500 reported at the start.
  EXPECT_EQ(events(), (strings{"1.WORKING=0", "1.LEVEL=0.200"}));

  // Down from 1000 to 0, stopped after 5 of 20 seconds.
  d->chan[0].state_level = 1000;
  set(d, 1, "LEVEL", "0");
  gwtest::fake_now += 5;
  set(d, 1, "STOP", "1");
  EXPECT_EQ(d->chan[0].state_level, 750);
  // A stop in the last moment of a travel never reports the end.
  d->chan[0].state_level = 0;
  set(d, 1, "LEVEL", "1");
  gwtest::fake_now += 30;
  set(d, 1, "STOP", "1");
  // The full 30 s would add up to 1000, but a stop holds the level at 990, and at 10 on the way
  // down.
  EXPECT_EQ(d->chan[0].state_level, 990);
  set(d, 1, "LEVEL", "0");
  gwtest::fake_now += 20;
  set(d, 1, "STOP", "1");
  EXPECT_EQ(d->chan[0].state_level, 10);
  events();
  // The timer ends a movement at its end time.
  set(d, 1, "LEVEL", "0.5");
  gwtest::fake_now += 15;
  // From 10 to 500 the travel takes 0.49 * 30 = 14.7 s, so 15 s reach its end. The second argument
  // is the index into chan, 0 for channel 1.
  _check_universal_timer(d, 0);
  EXPECT_EQ(events().back(), "1.WORKING=0");
}

TEST_F(UniversalSet, BlindStopAtTheReachedLevel) {
  universal_device* d = dev(1, "5");
  set(d, 1, "CMD_STOP", "STOP");
  set(d, 1, "CMD_LONG", "UP");
  set(d, 1, "REFERENCE_RUNNING_TIME_BOTTOM_TOP", "10");
  set(d, 1, "REFERENCE_RUNNING_TIME_TOP_BOTTOM", "10");
  d->chan[0].state_level = 400;
  EXPECT_EQ(set(d, 1, "LEVEL", "0.4"), 0) << "at rest at that level nothing is sent";
  set(d, 1, "LEVEL", "0.8");
  // Lines are read in order, so UP coming first also shows that the write of 0.4 sent nothing.
  EXPECT_EQ(next_line(), "UP");
  EXPECT_NE(d->chan[0].working_until, 0u);
  set(d, 1, "LEVEL", "0.8");
  // Writing the same target again during the travel acts as a stop.
  EXPECT_EQ(next_line(), "STOP");
  EXPECT_EQ(d->chan[0].working_until, 0u);
  // A stop at rest with a running time known changes nothing.
  EXPECT_EQ(set(d, 1, "STOP", "1"), 0);
}

TEST_F(UniversalSet, SetStateByKind) {
  universal_device* blind = dev(1, "5");
  struct Case {
    const char* value;
    bool invert;
    int level;
    bool state;
  } cases[] = {{"-300", false, 300, false}, {"-300", true, 700, true}, {"0.9", false, 900, true},
               {"7", false, 1000, true},    {"-5000", false, 1000, true}};
  // Negative values are thousandths: -300 gives 300, or 1000 - 300 = 700 with INVERT. 7 and -5000
  // are both limited to 1000.
  for (const Case& c : cases) {
    set(blind, -1, "INVERT", c.invert ? "1" : "0");
    EXPECT_EQ(set(blind, 1, "SET_STATE", c.value), 1);
    EXPECT_EQ(blind->chan[0].state_level, c.level) << c.value;
    EXPECT_EQ((blind->chan[0].flags & UCH_STATE) != 0, c.state) << c.value;
  }
  set(blind, -1, "INVERT", "0");
  // Read before the write, because 500 lies on neither side and the new state depends on the old
  // one.
  const bool before = blind->chan[0].flags & UCH_STATE;
  set(blind, 1, "SET_STATE", "0.5");
  EXPECT_NE((blind->chan[0].flags & UCH_STATE) != 0, before) << "exactly half toggles";
  events();

  universal_device* lock = dev(2, "8");
  set(lock, 1, "SET_STATE", "1");
  set(lock, 1, "SET_STATE", "2");
  EXPECT_TRUE(lock->chan[0].flags & UCH_UNCERTAIN);
  EXPECT_TRUE(lock->chan[0].flags & UCH_STATE);
  // The value 2 marks the state as uncertain and leaves UCH_STATE as the 1 before it had set it.
  EXPECT_EQ(lock->chan[0].state_level, 2000);
  set(lock, 1, "SET_STATE", "1");
  EXPECT_FALSE(lock->chan[0].flags & UCH_UNCERTAIN);
  EXPECT_EQ(lock->chan[0].state_level, 1000);
  EXPECT_EQ(events(), (strings{"1.STATE_UNCERTAIN=0", "1.STATE=1", "1.STATE_UNCERTAIN=1", "1.STATE=1",
                               "1.STATE_UNCERTAIN=0", "1.STATE=1"}));
}

TEST_F(UniversalSet, SetStatesSplitsItsPairs) {
  universal_device* d = dev(1, "1");
  EXPECT_EQ(set(d, 1, "SET_STATES", "UNREACH=1;STATE=1"), 1);
  // UNREACH is written to channel 1 but belongs to channel 0, where it raises STICKY_UNREACH too.
  EXPECT_EQ(events(), (strings{"0.UNREACH=1", "0.STICKY_UNREACH=1", "1.STATE=1"}));
  set(d, 1, "SET_STATES", "LOWBAT=1&STATE=0;x&WORKING=5");
  // Both ; and & separate pairs, and x without a value is passed over. WORKING is reported ahead
  // of STATE although it stands behind it in the text.
  EXPECT_EQ(events(), (strings{"0.LOWBAT=1", "1.WORKING=1", "1.STATE=0"}));
  EXPECT_EQ(d->chan[0].working_until, gwtest::fake_now + 5);
  set(d, 0, "STICKY_UNREACH", "1");
  // Writing 1 clears the mark that UNREACH had raised.
  EXPECT_EQ(get(d, 0, "STICKY_UNREACH"), "0");
}

TEST_F(UniversalSet, SendCmdAndKeysWithoutCommands) {
  universal_device* d = dev(1, "0");
  // No interface names anywhere: the default stick.
  EXPECT_EQ(_set_universal_parameter(d, 1, "SEND_CMD", "X21"), 0);
  EXPECT_EQ(next_line(), "X21");
  EXPECT_EQ(_set_universal_parameter(d, 1, "SEND_CMD", ""), 1);
  set(d, 1, "DEVICE", "ttyMissing");
  // Here 1 means not sent, as for the empty text above; a command that went out returned 0.
  EXPECT_EQ(_set_universal_parameter(d, 1, "SEND_CMD", "X21"), 1);
  EXPECT_EQ(set(d, 1, "PRESS_LONG", "1"), 1);
  EXPECT_EQ(events(), (strings{"1.PRESS_LONG=1"}));
}

TEST_F(UniversalSet, CommandEnvironmentOfASetValue) {
  universal_device* d = dev(1, "5");
  const std::string out = path("env.txt");
  set(d, 1, "CMD_EXEC", "1");
  set(d, 1, "REFERENCE_RUNNING_TIME_BOTTOM_TOP", "20");
  set(d, 1, "CMD_LONG", "echo $CHANNEL$ $DP$ $TRX$ $DIR$ $RUNTIME$ $FS20TIMER$ $FS20LEVEL$ $VALUE$ $OLDVALUE$ "
                        "$RTUP$ $RTDOWN$ $QOVD_DIR > " + out);
  set(d, 1, "LEVEL", "1");
  // A full travel of 20 s: its FS20 time code.
  char code[8];
  std::snprintf(code, sizeof code, "%02X", time_FS20(20));
  // $QOVD_DIR has no closing $, so it is left for the shell to expand from the child's
  // environment.
  EXPECT_EQ(wait_file(out), std::string("QOV4000001:1 LEVEL 1 1 20000 ") + code + " 10 1000 0 20 0 1\n");
  // Without running times CMD_LONG gets direction 1 and 1 ms.
  set(d, 1, "REFERENCE_RUNNING_TIME_BOTTOM_TOP", "0");
  set(d, -1, "INVERT", "1");
  d->chan[0].state_level = 300;
  // Otherwise wait_file could return the text of the first command.
  std::remove(out.c_str());
  set(d, 1, "PRESS_LONG", "1");
  // The old value is shown inverted: 1000 - 300 = 700.
  EXPECT_EQ(wait_file(out), "QOV4000001:1 PRESS_LONG 1 1 1 01 00 0 700 0 0 1\n");
}

}  // namespace
