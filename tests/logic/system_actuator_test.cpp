// Actuator emulation of command channels through the registry's set path:
// the level rules, the repeat filter, OLD_LEVEL, the deferred RGBW command,
// inhibited channels, and the states reported with SET_STATE and SET_STATES,
// the power meter's values and threshold channel included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/logic/system_test_env.h"

namespace {

using qovtest::Event;
using qovtest::v_bool;
using qovtest::v_str;

// Each test creates a device of one type, writes datapoints through set_value and then compares
// the record fields, the values read back and the events. Reading the events also empties the
// queue, so a test reads them once to discard what its setup produced and again after the write it
// checks. Without a command a write takes effect at once. With one a child is started, so
// wait_children must come before any check of the command's output or of the level it hands back.
class SystemActuator : public SystemEnv {
 protected:
  std::string out(const char* name) const { return dir() + "/tmp/" + name; }
  std::string written(const char* name) const {
    // echo ends its output with a newline, which is cut off so that the tests can compare the bare
    // text.
    std::string s = read_file(out(name));
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  // Reduces events to "address.datapoint" in the order they were sent. A comparison therefore
  // checks order and number, but not the values.
  static std::vector<std::string> names(const std::vector<Event>& evs) {
    std::vector<std::string> n;
    for (const auto& e : evs) n.push_back(e.address + "." + e.datapoint);
    return n;
  }
  // The events of one write, all sent before the set work returned.
  std::vector<Event> events_of_write() { return events(); }
};

// A positive value is a fraction, so 0.5 gives 50 and 1.5 is cut to 100. A value such as -30 is a
// percentage, and -300 is cut to 100 too. The small negative -0.01 locks the channel at its closed
// end. With SYS_INVERT only the percentage and the lock are mirrored: -30 becomes 70 and the lock
// rests at 100, while 0.3 stays 30.
TEST_F(SystemActuator, LevelRulesWithoutCommand) {
  struct row {
    const char* type;
    bool invert;
    const char* value;
    uint16_t level;
    bool lock;
  } rows[] = {
      {"3", false, "0.5", 50, false}, {"3", false, "-30", 30, false}, {"3", false, "-0.01", 0, true},
      {"3", false, "1.5", 100, false}, {"3", false, "-300", 100, false}, {"3", false, "nan", 0, false},
      {"2", true, "-30", 70, false},  {"2", true, "0.3", 30, false},   {"2", true, "-0.01", 100, true},
  };
  // Every row gets its own serial, starting at 1001, so no level or lock flag carries over from
  // the row before.
  int n = 1;
  for (const row& r : rows) {
    device* d = create(1000 + n++, r.type);
    auto* c = as_cmd_rec(d);
    if (r.invert) c->flags |= SYS_INVERT;
    set_value(d, 1, "LEVEL", r.value);
    EXPECT_EQ(c->level[0], r.level) << r.type << " " << r.value;
    EXPECT_EQ((c->chan_flags[0] & SYS_CF_LOCK) != 0, r.lock) << r.type << " " << r.value;
    if (r.lock) {
      // A locked channel reads back as -0.05, whether its stored level is 0 or, inverted, 100.
      EXPECT_EQ(value(d, 1, "LEVEL"), "-0.05000");
    }
  }
  // A level write publishes SET_STATE and LEVEL itself.
  events();
  device* d = create(1100, "3");
  EXPECT_EQ(set_value(d, 1, "LEVEL", "0.25"), 1);
  EXPECT_EQ(names(events_of_write()), (std::vector<std::string>{"QOV2801100:1.SET_STATE", "QOV2801100:1.LEVEL"}));
}

TEST_F(SystemActuator, OldLevelRestoresTheLevelBeforeOff) {
  device* d = create(1001, "3");
  auto* c = as_cmd_rec(d);
  set_value(d, 1, "LEVEL", "0.4");
  // With no command set the 0 takes effect directly, and the 40 it replaces is kept as the restore
  // level.
  set_value(d, 1, "LEVEL", "0");
  EXPECT_EQ(c->restore_level[0], 40);
  // The command is set only now, so the two writes above needed no child. OLD_LEVEL runs the short
  // command, with the restored level as $VALUE$ and the current one as $OLDVALUE$.
  put_master(d, 1, "CMD_SHORT", "echo $DP$ $VALUE$ $OLDVALUE$ > " + out("old"));
  set_value(d, 1, "OLD_LEVEL", "1");
  ASSERT_TRUE(wait_children(5000));
  EXPECT_EQ(written("old"), "OLD_LEVEL 40 0");
  EXPECT_EQ(c->level[0], 40) << "the exit callback took the level over";
  // A restore level of 0 stands for the maximum.
  c->restore_level[0] = 0;
  // Both fields are set by hand, so that no LEVEL write stores a new restore level in between.
  c->level[0] = 0;
  set_value(d, 1, "OLD_LEVEL", "1");
  ASSERT_TRUE(wait_children(5000));
  EXPECT_EQ(written("old"), "OLD_LEVEL 100 0");
}

TEST_F(SystemActuator, TheSameLevelWithinTwoSecondsStartsOneCommand) {
  device* d = create(1001, "3");
  auto* c = as_cmd_rec(d);
  put_master(d, 1, "CMD_LONG", "echo $VALUE$ >> " + out("rep"));
  set_value(d, 1, "LEVEL", "0.5");
  // The first child is still in the list here, and a second entry would show that the repeat got
  // through.
  set_value(d, 1, "LEVEL", "0.5");
  EXPECT_EQ(child_list.size(), 1u);
  ASSERT_TRUE(wait_children(5000));
  events();
  // Held back: the level is taken over without a command and without events.
  c->level[0] = 10;
  // The level was moved to 10 by hand, so the 50 checked below can only come from this write. It
  // also shows that the filter goes by the last level written and not by the current one, because
  // 10 differs from 50 and still no command starts.
  EXPECT_EQ(set_value(d, 1, "LEVEL", "0.5"), 1);
  EXPECT_TRUE(child_list.empty());
  EXPECT_EQ(c->level[0], 50);
  EXPECT_EQ(c->old_level[0], 10);
  EXPECT_TRUE(events().empty());
  // Moving the stored time back by three seconds ends the two-second window without a sleep.
  c->last_set_time[0] -= 3;
  set_value(d, 1, "LEVEL", "0.5");
  EXPECT_EQ(child_list.size(), 1u);
  ASSERT_TRUE(wait_children(5000));
  // The command appends, so the file counts the runs: one for the first write, one after the
  // window, none for the two writes held back.
  EXPECT_EQ(read_file(out("rep")), "50\n50\n");
  // A different level always passes.
  set_value(d, 1, "LEVEL", "0.6");
  EXPECT_EQ(child_list.size(), 1u);
}

TEST_F(SystemActuator, PressesAndStatesOfKeysAndSwitches) {
  device* key = create(1001, "0");
  EXPECT_EQ(set_value(key, 1, "PRESS_SHORT", "1"), 1);
  EXPECT_EQ(names(events_of_write()), (std::vector<std::string>{"QOV2801001:1.PRESS_SHORT"}));
  set_value(key, 1, "PRESS_LONG", "1");
  EXPECT_EQ(names(events_of_write()), (std::vector<std::string>{"QOV2801001:1.PRESS_LONG"}));
  // The long press leaves the channel's bit set. sys_channel_bit counts channels from 1, while the
  // arrays of the record count from 0.
  EXPECT_TRUE(as_cmd_rec(key)->flags & sys_channel_bit(1));
  // CMD_RUNS and CMD_RUNL run the commands of a press.
  put_master(key, 1, "CMD_SHORT", "echo short > " + out("key"));
  // The write itself only starts the child. The press is published by the exit callback, so the
  // events are read after the wait.
  set_value(key, 1, "CMD_RUNS", "1");
  ASSERT_TRUE(wait_children(5000));
  EXPECT_EQ(written("key"), "short");
  auto evs = events();
  EXPECT_NE(find(evs, "QOV2801001:1", "PRESS_SHORT"), nullptr) << "the callback publishes the press";

  device* sw = create(1002, "1");
  EXPECT_EQ(set_value(sw, 1, "STATE", "true"), 0) << "an unparsable value is a short press";
  EXPECT_EQ(value(sw, 1, "STATE"), "0");
  // An inhibited channel with a command ignores the write.
  put_master(sw, 1, "CMD_LONG", "echo long > " + out("sw"));
  set_value(sw, 1, "INHIBIT", "1");
  // The write still returns 1, so the return value does not tell whether an inhibited channel
  // acted on it. The empty child list and the unchanged STATE do.
  EXPECT_EQ(set_value(sw, 1, "STATE", "1"), 1);
  EXPECT_TRUE(child_list.empty());
  EXPECT_EQ(value(sw, 1, "STATE"), "0");
}

TEST_F(SystemActuator, BlindsAndJalousies) {
  device* blind = create(1001, "2");
  set_value(blind, 1, "LEVEL", "0.7");
  events();
  // STOP publishes only itself and leaves the stored level at 70.
  set_value(blind, 1, "STOP", "1");
  EXPECT_EQ(names(events_of_write()), (std::vector<std::string>{"QOV2801001:1.STOP"}));
  EXPECT_EQ(as_cmd_rec(blind)->level[0], 70);

  device* jal = create(1002, "6");
  auto* j = as_cmd_rec(jal);
  // The two parts are hex numbers in half percent, level first and slats second: 0X64 is 100 and
  // gives 50, 0X32 is 50 and gives 25.
  set_value(jal, 1, "LEVEL_COMBINED", "0X64,0X32");
  EXPECT_EQ(j->level[0], 50);
  EXPECT_EQ(j->slats[0], 25);
  EXPECT_EQ(names(events_of_write()), (std::vector<std::string>{"QOV2801002:1.SET_STATE", "QOV2801002:1.LEVEL",
                                                                "QOV2801002:1.LEVEL_SLATS"}));
  // A write to the slats alone keeps the level and sends no SET_STATE, unlike the combined write
  // above.
  set_value(jal, 1, "LEVEL_SLATS", "1");
  EXPECT_EQ(j->level[0], 50);
  EXPECT_EQ(j->slats[0], 100);
  EXPECT_EQ(names(events_of_write()), (std::vector<std::string>{"QOV2801002:1.LEVEL_SLATS"}));
  set_value(jal, 1, "LEVEL_COMBINED", "junk");  // nothing parsable keeps both
  EXPECT_EQ(j->level[0], 50);
  EXPECT_EQ(j->slats[0], 100);
  // With the command, the values go to it and come back with its end.
  put_master(jal, 1, "CMD_LONG", "echo $VALUE$ $SLATS$ $DP$ > " + out("jal"));
  // 0XC8 is 200 and gives level 100, 0X64 gives slats 50. The command sees these new values while
  // the record still holds 50 and 100.
  set_value(jal, 1, "LEVEL_COMBINED", "0XC8,0X64");
  EXPECT_EQ(j->level[0], 50) << "the level changes when the command has ended";
  ASSERT_TRUE(wait_children(5000));
  EXPECT_EQ(written("jal"), "100 50 LEVEL_COMBINED");
  EXPECT_EQ(j->level[0], 100);
  EXPECT_EQ(j->slats[0], 50);
}

// A write to this type only notes in changed[0] what is to be sent. The timer work then starts one
// command for everything noted, so a colour and a level set together do not run two commands.
TEST_F(SystemActuator, RgbwCommandsWaitForTheTimerWork) {
  device* d = create(1001, "4");
  auto* c = as_cmd_rec(d);
  put_master(d, 1, "CMD_LONG", "echo long $DP$ $VALUE$ $RGBW$ $CHANGED$ > " + out("rgbw"));
  put_master(d, 1, "CMD_SHORT", "echo short $DP$ $VALUE$ > " + out("rgbw"));
  set_value(d, 1, "LEVEL", "0.3");
  set_value(d, 1, "RGBW", "rgb(255,128,0,7)");
  EXPECT_TRUE(child_list.empty());
  EXPECT_EQ(c->changed[0], 3);
  // The timer work is called by hand. The two writes become one child, which gets LEVEL as $DP$
  // although RGBW was written later, and 3 as $CHANGED$ for both changes.
  d->_check_timer(d, 0);
  ASSERT_EQ(child_list.size(), 1u);
  ASSERT_TRUE(wait_children(5000));
  EXPECT_EQ(written("rgbw"), "long LEVEL 30 255,128,0,7 3");
  EXPECT_EQ(c->changed[0], 0);
  d->_check_timer(d, 0);
  EXPECT_TRUE(child_list.empty()) << "nothing more is deferred";
  // A deferred OLD_LEVEL runs the short command.
  set_value(d, 1, "LEVEL", "0");
  // Clearing the mask and the name drops the LEVEL write just deferred, so that OLD_LEVEL is all
  // the timer work finds. The level of 30 before the 0 is what it restores.
  c->changed[0] = 0;
  c->changed_dp[0].clear();
  set_value(d, 1, "OLD_LEVEL", "1");
  d->_check_timer(d, 0);
  ASSERT_TRUE(wait_children(5000));
  EXPECT_EQ(written("rgbw"), "short OLD_LEVEL 30");
  // A write that finds no command drops the deferred one.
  c->cmd_long[0].reset();
  set_value(d, 1, "WHITE", "3000");
  set_value(d, 1, "LEVEL", "0.9");
  EXPECT_EQ(c->changed[0], 0);
}

TEST_F(SystemActuator, ReportedStatesStartNoCommand) {
  device* blind = create(1001, "2");
  auto* b = as_cmd_rec(blind);
  // The command is there so that the empty child list below proves something: a report must not
  // start it.
  put_master(blind, 1, "CMD_LONG", "exit 0");
  b->flags |= SYS_INVERT;
  // On an inverted channel a reported 0.3 becomes 70, whereas a LEVEL write of 0.3 stays 30.
  EXPECT_EQ(set_value(blind, 1, "SET_STATE", "0.3"), 1);
  EXPECT_EQ(b->level[0], 70) << "a reported fraction is inverted too";
  EXPECT_EQ(names(events_of_write()), (std::vector<std::string>{"QOV2801001:1.SET_STATE", "QOV2801001:1.LEVEL"}));
  set_value(blind, 1, "SET_STATE", "-0.03");
  EXPECT_EQ(b->level[0], 100);
  EXPECT_TRUE(b->chan_flags[0] & SYS_CF_LOCK);
  EXPECT_TRUE(child_list.empty());
  events();

  device* sw = create(1002, "1");
  // SET_STATE on a switch is published as a single event carrying a bool, and on a key, further
  // down, as a press.
  set_value(sw, 1, "SET_STATE", "1");
  EXPECT_EQ(value(sw, 1, "STATE"), "1");
  auto evs = events_of_write();
  ASSERT_EQ(evs.size(), 1u);
  EXPECT_EQ(evs[0].value, v_bool(true));
  device* key = create(1003, "0");
  set_value(key, 1, "SET_STATE", "0");
  EXPECT_EQ(names(events_of_write()), (std::vector<std::string>{"QOV2801003:1.PRESS_SHORT"}));
}

TEST_F(SystemActuator, SetStatesTakesSeveralValues) {
  device* dim = create(1001, "3", "CHANNELS=2");
  auto* c = as_cmd_rec(dim);
  // Both & and ; separate the values, and either form must give the same result.
  for (const char* v : {"LEVEL=0.4&WORKING=1", "LEVEL=0.4;WORKING=1"}) {
    // The second pass needs a fresh start: WORKING would send no event if it still read 1 from the
    // first.
    c->child_pid[1][SYS_PID_WORKING] = 0;
    c->level[1] = 0;
    EXPECT_EQ(set_value(dim, 2, "SET_STATES", v), 1);
    EXPECT_EQ(c->level[1], 40) << v;
    EXPECT_EQ(names(events_of_write()),
              (std::vector<std::string>{"QOV2801001:2.SET_STATE", "QOV2801001:2.LEVEL", "QOV2801001:2.WORKING"}))
        << v;
  }
  // WORKING is published only when what it reads changes.
  set_value(dim, 2, "SET_STATES", "WORKING=1");
  EXPECT_TRUE(events_of_write().empty());
  c->child_pid[1][SYS_PID_LONG] = 4242;  // a command runs: WORKING reads 1 anyway
  set_value(dim, 2, "SET_STATES", "WORKING=0");
  EXPECT_TRUE(events_of_write().empty());
  c->child_pid[1][SYS_PID_LONG] = 0;
  // UNREACH with the sticky setting.
  c->flags |= SYS_STICKY_SETTING;
  // The write goes to channel 2, but UNREACH belongs to the whole device and is published on
  // channel 0.
  set_value(dim, 2, "SET_STATES", "UNREACH=1");
  EXPECT_EQ(names(events_of_write()),
            (std::vector<std::string>{"QOV2801001:0.UNREACH", "QOV2801001:0.STICKY_UNREACH"}));
  EXPECT_TRUE(c->flags & SYS_STICKY_STATE);

  device* rgbw = create(1002, "4");
  set_value(rgbw, 1, "SET_STATES", "RGBW=rgb(1,2,3,4);WHITE=4000;LEVEL=1");
  EXPECT_EQ(value(rgbw, 1, "RGBW"), "rgb(1,2,3,4)");
  EXPECT_EQ(value(rgbw, 1, "WHITE"), "4000");
  EXPECT_EQ(value(rgbw, 1, "LEVEL"), "1.00000");
  EXPECT_EQ(as_cmd_rec(rgbw)->changed[0], 0) << "reported values are no change to send";

  device* jal = create(1003, "6");
  as_cmd_rec(jal)->flags |= SYS_INVERT;
  // The slats are inverted as well: 25 percent becomes 75.
  set_value(jal, 1, "SET_STATES", "LEVEL_SLATS=0.25");
  EXPECT_EQ(as_cmd_rec(jal)->slats[0], 75);
  device* sw = create(1004, "1");
  // A value that does not fit the type is skipped without rejecting the rest of the list.
  set_value(sw, 1, "SET_STATES", "STATE=1;LEVEL=0.5");
  EXPECT_EQ(value(sw, 1, "STATE"), "1");
  EXPECT_EQ(as_cmd_rec(sw)->level[0], 0) << "a switch takes no level";
}

// The values are written to channel 1, published on channel 2, and compared with the limits of
// channel 3, whose STATE follows the power.
TEST_F(SystemActuator, PowerMeterValuesAndThreshold) {
  device* d = create(4001);
  auto* c = as_cmd_rec(d);
  put_master(d, 3, "LEVEL_ON", "100");
  put_master(d, 3, "LEVEL_OFF", "10");
  // The events come in a fixed order and not in that of the text: POWER is written first but sent
  // last of the values, just before the threshold STATE.
  set_value(d, 1, "SET_STATES", "POWER=120;ENERGY_COUNTER=5;VOLTAGE=230.5;FREQUENCY=50;CURRENT=0.5");
  EXPECT_EQ(value(d, 3, "STATE"), "1");
  EXPECT_EQ(names(events_of_write()),
            (std::vector<std::string>{"QOV2804001:2.ENERGY_COUNTER", "QOV2804001:2.CURRENT", "QOV2804001:2.VOLTAGE",
                                      "QOV2804001:2.FREQUENCY", "QOV2804001:2.POWER", "QOV2804001:3.STATE"}));
  EXPECT_DOUBLE_EQ(c->voltage, 230.5);
  struct step {
    const char* power;
    const char* state;
  } steps[] = {{"50", "1"}, {"10.5", "1"}, {"10", "0"}, {"99.9", "0"}, {"100", "1"}, {"-70000", "0"}};
  // Each step starts from the state the one before left, so their order matters. Both limits are
  // inclusive: 10 switches off and 100 switches on. Between them the state stays, as 50 and 10.5
  // keep 1 and 99.9 keeps 0.
  for (const step& s : steps) {
    set_value(d, 1, "SET_STATES", std::string("POWER=") + s.power);
    EXPECT_EQ(value(d, 3, "STATE"), s.state) << s.power;
  }
  events();
  // A negative power lies below any LEVEL_ON, also 0.
  put_master(d, 3, "LEVEL_ON", "0");
  set_value(d, 1, "SET_STATES", "POWER=-5");
  EXPECT_EQ(value(d, 3, "STATE"), "0");
  // A power of 0 meets LEVEL_ON at 0 and also lies below LEVEL_OFF at 10. The switch-on limit
  // wins.
  set_value(d, 1, "SET_STATES", "POWER=0");
  EXPECT_EQ(value(d, 3, "STATE"), "1");
  events();
  // A counter below the stored one is a reset of the meter.
  put_master(d, 2, "SET_ENERGY", "1");
  put_master(d, 2, "SET_CURRENT", "1");
  // With these settings at 1 both values are multiplied by 1000, so 0.002 is stored as 2.0 and 0.5
  // as 500.0. The counter was reported as 5 before, so 2.0 is a step back and raises BOOT.
  set_value(d, 1, "SET_STATES", "ENERGY_COUNTER=0.002&CURRENT=0.5");
  EXPECT_DOUBLE_EQ(c->energy, 2.0);
  EXPECT_DOUBLE_EQ(c->current, 500.0);
  // The list is kept in a variable because a second read of the events would no longer find BOOT.
  const auto evs = events_of_write();
  ASSERT_NE(find(evs, "QOV2804001:2", "BOOT"), nullptr);
  EXPECT_EQ(find(evs, "QOV2804001:2", "BOOT")->value, v_bool(true));
  // Channel 1 of the meter switches like a switch channel.
  EXPECT_EQ(set_value(d, 1, "STATE", "1"), 0);
  EXPECT_EQ(value(d, 1, "STATE"), "1");
}

}  // namespace
