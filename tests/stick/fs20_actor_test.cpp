// Emulated FS20 actors: switches and dimmers follow received and sent
// commands, run their schedules on the test clock, and turn writes into the
// lines the stick sends.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/numeric.h"
#include "stick/fs20_records.h"
#include "stick/stick.h"
#include "tests/stick/weather_env.h"

namespace {

using stick_test::StickEnv;
using strings = std::vector<std::string>;

class Fs20Actor : public StickEnv {
 protected:
  void SetUp() override {
    StickEnv::SetUp();
    cul = stick_port();
  }
  device* actor(int type, int32_t number, const char* code = "A1B2C3") {
    device* d = create(type, number);
    put_master(d, 1, "CODE", code);
    events();
    return d;
  }
  void tick(device* d, int seconds) {
    for (int i = 0; i < seconds; i++) {
      stick_test::test_now++;
      d->_check_timer(d, 1);
    }
  }
  static std::string line(const char* code, int command, int extension = -1) {
    char out[32];
    if (extension >= 0) std::snprintf(out, sizeof out, "F%s%02X%02X", code, command, extension);
    else std::snprintf(out, sizeof out, "F%s%02X", code, command);
    return out;
  }
  static double level(device* d) { return std::stod(value(d, 1, "LEVEL")); }
  static qov_fs20_dimmer* dim(device* d) { return as_fs20_dimmer(d); }
  serial_interface* cul = nullptr;
};

TEST_F(Fs20Actor, ASentCommandReachesEverySwitchOfTheCode) {
  device* a = actor(FS20_SWITCH, 1);
  device* b = actor(FS20_SWITCH, 2);
  put_master(b, 1, "CODE1", "a1b2c3");  // upper-cased: the same code
  set_value(a, 1, "STATE", "1");
  EXPECT_TRUE(stick().wait_for("FA1B2C311", 2000));
  EXPECT_EQ(value(a, 1, "STATE"), "1");
  EXPECT_EQ(value(b, 1, "STATE"), "1");
  const strings evs = event_texts();
  EXPECT_NE(std::find(evs.begin(), evs.end(), "QOV0200001:1.STATE=1"), evs.end());
  EXPECT_NE(std::find(evs.begin(), evs.end(), "QOV0200002:1.STATE=1"), evs.end());
  // A received telegram reaches both as well.
  EXPECT_EQ(feed("FA1B2C300", cul), 2);
  EXPECT_EQ(value(b, 1, "STATE"), "0");
}

TEST_F(Fs20Actor, TheSwitchFollowsItsTimers) {
  device* s = actor(FS20_SWITCH, 3);
  set_value(s, 1, "PROG_TIMER", "10");  // DEV_TIMER YES: programs the actor
  ASSERT_TRUE(stick().wait_for(line("A1B2C3", 0x36, time_FS20(10)), 2000));
  EXPECT_EQ(value(s, 1, "PROG_TIMER"), "10.00") << "from the echo";
  events();
  feed("FA1B2C311", cul);
  EXPECT_EQ(event_texts(), (strings{"QOV0200003:1.STATE=1", "QOV0200003:1.WORKING=1"}));
  tick(s, 9);
  EXPECT_TRUE(events().empty());
  tick(s, 1);
  EXPECT_EQ(event_texts(), (strings{"QOV0200003:1.STATE=0", "QOV0200003:1.WORKING=0"}));

  // 0x19 for 4 s.
  feed("FA1B2C33932", cul);
  EXPECT_EQ(event_texts(), (strings{"QOV0200003:1.ON_TIME=4", "QOV0200003:1.STATE=1", "QOV0200003:1.WORKING=1"}));
  tick(s, 4);
  EXPECT_EQ(value(s, 1, "STATE"), "0");
  // Off for a time while off: nothing scheduled.
  feed("FA1B2C33832", cul);
  EXPECT_EQ(as_fs20_switch(s)->timer_step, 0);
  // Off for 4 s while on: on again, then the programmed 10 s end.
  feed("FA1B2C311", cul);
  feed("FA1B2C33832", cul);
  EXPECT_EQ(value(s, 1, "STATE"), "0");
  tick(s, 4);
  EXPECT_EQ(value(s, 1, "STATE"), "1");
  tick(s, 10);
  EXPECT_EQ(value(s, 1, "STATE"), "0");

  // The actor's timer: 0x36 with 0x41 is 4 s, with 0x40 none.
  events();
  feed("FA1B2C33641", cul);
  EXPECT_EQ(event_texts(), (strings{"QOV0200003:1.PROG_TIMER=4"}));
  feed("FA1B2C33640", cul);
  EXPECT_EQ(value(s, 1, "PROG_TIMER"), "0.00");
}

TEST_F(Fs20Actor, EmulatedTimersSendTheCommandsAndNoTimerFollowsNone) {
  device* s = actor(FS20_SWITCH, 4);
  put_master(s, 1, "DEV_TIMER", "2");
  set_value(s, 1, "PROG_TIMER", "10");
  feed("FA1B2C311", cul);
  tick(s, 10);
  ASSERT_TRUE(stick().wait_for("FA1B2C300", 2000)) << "the daemon ends the on-time itself";
  EXPECT_EQ(value(s, 1, "STATE"), "0") << "from the echo";
  EXPECT_EQ(value(s, 1, "PROG_TIMER"), "10.00");
  EXPECT_EQ(listing(s), "\tdev('') code('A1B2C3') emu_timer(10.00s)");

  device* n = actor(FS20_SWITCH, 5, "D4E5F6");
  put_master(n, 1, "DEV_TIMER", "1");
  feed("FD4E5F63932", cul);
  tick(n, 30);
  EXPECT_EQ(value(n, 1, "STATE"), "1") << "never falls back";
  EXPECT_EQ(value(n, 1, "WORKING"), "0");
}

TEST_F(Fs20Actor, SwitchWrites) {
  device* s = actor(FS20_SWITCH, 6);
  put_master(s, 1, "INVERT", "1");
  set_value(s, 1, "STATE", "1");
  ASSERT_TRUE(stick().wait_for("FA1B2C300", 2000));
  EXPECT_EQ(value(s, 1, "STATE"), "1") << "inverted after the echo";
  set_value(s, 1, "ON_TIME", "10");
  set_value(s, 1, "STATE", "0");
  EXPECT_TRUE(stick().wait_for(line("A1B2C3", 0x3A, time_FS20(10.001)), 2000));
  set_value(s, 1, "TOGGLE", "1");
  EXPECT_TRUE(stick().wait_for("FA1B2C312", 2000));
  EXPECT_EQ(listing(s), "\tdev('') code('A1B2C3') INVERT");
}

TEST_F(Fs20Actor, TheDimmerRampsThroughItsPoints) {
  device* d = actor(FS20_DIMMER, 1);
  // Code 8 with a ramp of 4 s.
  feed("FA1B2C32824", cul);
  const strings first = event_texts();
  EXPECT_EQ(first.front(), "QOV0400001:1.RAMP_TIME=4");
  EXPECT_EQ(dim(d)->level, 0.01);
  stick_test::test_now += 2;
  EXPECT_NEAR(level(d), 0.25, 0.011);
  tick(d, 2);
  EXPECT_EQ(level(d), 0.5);
  EXPECT_EQ(dim(d)->ramp_step, 0);
  EXPECT_EQ(value(d, 1, "WORKING"), "0");

  // Steps.
  dim(d)->level = 0.30;
  feed("FA1B2C313", cul);
  EXPECT_DOUBLE_EQ(dim(d)->level, 0.3125);
  dim(d)->level = 0;
  feed("FA1B2C314", cul);
  EXPECT_DOUBLE_EQ(dim(d)->level, 1.0);
  dim(d)->level = 0.0625;
  feed("FA1B2C314", cul);
  EXPECT_DOUBLE_EQ(dim(d)->level, 0.0625);
  // On at the old level after off.
  feed("FA1B2C308", cul);
  feed("FA1B2C300", cul);
  feed("FA1B2C311", cul);
  EXPECT_DOUBLE_EQ(dim(d)->level, 0.5);
  // Off for 4 s, then on again at 0.5.
  feed("FA1B2C33824", cul);
  EXPECT_EQ(dim(d)->level, 0);
  tick(d, 4);
  EXPECT_EQ(dim(d)->level, 0.5);
  // Full level, time 0: at once, nothing scheduled.
  feed("FA1B2C33900", cul);
  EXPECT_EQ(dim(d)->level, 1.0);
  EXPECT_EQ(dim(d)->ramp_step, 0);
}

TEST_F(Fs20Actor, OnTimeTailsAndTheirEmulation) {
  for (int emulated = 0; emulated < 2; emulated++) {
    device* d = actor(FS20_DIMMER, 2 + emulated, emulated ? "BBBBBB" : "AAAAAA");
    if (emulated) put_master(d, 1, "DEV_TIMER", "2");
    // With DEV_TIMER YES the times are programmed and come back with the echo.
    set_value(d, 1, "PROG_TIMER", "60");
    set_value(d, 1, "PROG_DIM_DOWN", "10");
    EXPECT_EQ(value(d, 1, "PROG_TIMER"), "60.00");
    EXPECT_EQ(value(d, 1, "PROG_DIM_DOWN"), "10.00");
    feed(emulated ? "FBBBBBB10" : "FAAAAAA10", cul);
    EXPECT_EQ(dim(d)->level, 1.0);
    tick(d, 60);
    if (emulated) {
      EXPECT_TRUE(stick().wait_for("FBBBBBB08", 2000)) << "half way down at the end of the on-time";
    } else {
      EXPECT_EQ(dim(d)->level, 1.0) << "point 2 holds the full level";
      stick_test::test_now += 5;
      EXPECT_NEAR(level(d), 0.5, 0.011) << "the falling ramp";
      stick_test::test_now -= 5;
    }
    events();
    tick(d, 10);
    if (emulated) {
      EXPECT_TRUE(stick().wait_for("FBBBBBB00", 2000));
      EXPECT_EQ(dim(d)->level, 0);
    } else {
      EXPECT_EQ(event_texts(), (strings{"QOV0400002:1.LEVEL=0", "QOV0400002:1.WORKING=0"}));
    }
  }
}

TEST_F(Fs20Actor, DimmerWrites) {
  device* d = actor(FS20_DIMMER, 5);
  set_value(d, 1, "LEVEL", "0.5");
  ASSERT_TRUE(stick().wait_for("FA1B2C308", 2000));
  set_value(d, 1, "LEVEL", "0.5");
  set_value(d, 1, "LEVEL", "0.55");
  ASSERT_TRUE(stick().wait_for("FA1B2C309", 2000));
  EXPECT_EQ(stick().count("FA1B2C308"), 1u) << "the same level within 5 s is sent once";
  stick_test::test_now += 5;
  set_value(d, 1, "LEVEL", "1.2");
  ASSERT_TRUE(stick().wait_for("FA1B2C310", 2000));
  set_value(d, 1, "LEVEL", "-0.3");
  ASSERT_TRUE(stick().wait_for("FA1B2C300", 2000));

  // An on-time: the level at once, the rest of the time half a second later.
  stick_test::test_now += 5;
  set_value(d, 1, "ON_TIME", "10");
  set_value(d, 1, "LEVEL", "0.5");
  ASSERT_TRUE(stick().wait_for("FA1B2C32800", 2000));
  stick_test::test_usec = 400000;
  d->_check_timer(d, 1);
  stick_test::test_now += 1;
  d->_check_timer(d, 1);
  ASSERT_TRUE(stick().wait_for(line("A1B2C3", 0x3A, time_FS20(10.001 - 1.4)), 2000));
  EXPECT_EQ(stick().count(line("A1B2C3", 0x3A, time_FS20(10.001 - 1.4))), 1u);
  set_value(d, 1, "ON_TIME", "10");
  set_value(d, 1, "LEVEL", "0");
  ASSERT_TRUE(stick().wait_for(line("A1B2C3", 0x38, time_FS20(10.001)), 2000));

  // EMU with times, then YES: three programming lines on three ticks.
  put_master(d, 1, "DEV_TIMER", "2");
  set_value(d, 1, "PROG_TIMER", "10");
  set_value(d, 1, "PROG_DIM_UP", "3");
  set_value(d, 1, "PROG_DIM_DOWN", "0");
  put_master(d, 1, "DEV_TIMER", "0");
  stick_test::test_now += 2;
  for (int i = 0; i < 3; i++) {
    stick_test::test_now += 1;
    d->_check_timer(d, 1);
  }
  EXPECT_TRUE(stick().wait_for(line("A1B2C3", 0x3D, 0), 2000));
  const strings sent = stick().lines();
  const strings last(sent.end() - 3, sent.end());
  EXPECT_EQ(last, (strings{line("A1B2C3", 0x36, time_FS20(10)), line("A1B2C3", 0x3C, time_FS20(3)),
                           line("A1B2C3", 0x3D, 0)}));
  EXPECT_EQ(listing(d), "\tdev('') code('A1B2C3') dev_timer(10.00s) dev_dimup(3.00s)");
}

// What the frame holds and nothing more: the two digits a stick that
// reports reception strength appends are never a command or a time byte.
TEST_F(Fs20Actor, ReceivedLinesAreReadWithoutTheStickRssiDigits) {
  serial_interface* rssi = port(IFACE_QOV, "ttyACM1");
  rssi->stick_state |= STICK_RSSI;
  serial_interface* plain = port(IFACE_QOV, "ttyACM2");
  struct row {
    int type;
    const char* code;
    const char* line;
    bool with_rssi;
    int took;
    strings events;
  } rows[] = {
      // "11" is reception strength, not the on command.
      {FS20_SWITCH, "0A1B2C", "F0A1B2C11", true, 0, {}},
      {FS20_SWITCH, "0A1B2C", "F0A1B2C1111", true, 1, {"QOV0200001:1.STATE=1", "QOV0200001:0.RSSI_PEER=-66"}},
      {FS20_SWITCH, "0A1B2C", "F0A1B2C11", false, 1, {"QOV0200001:1.STATE=1"}},
      // 0x19 with the extension flag but no extension byte: no on-time.
      {FS20_SWITCH, "0A1B2C", "F0A1B2C393C", true, 1, {"QOV0200001:1.STATE=1", "QOV0200001:0.RSSI_PEER=-44"}},
      {FS20_SWITCH, "0A1B2C", "F0A1B2C39323C", true, 1,
       {"QOV0200001:1.ON_TIME=4", "QOV0200001:1.STATE=1", "QOV0200001:1.WORKING=1", "QOV0200001:0.RSSI_PEER=-44"}},
      // A sender's toggle taken from the RSSI digits would have run its command.
      {FS20_SENDER, "123456", "F12345612", true, 0, {}},
      {FS20_SENDER, "123456", "F123456", false, 0, {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.line);
    device* d = create(r.type, 1);
    put_master(d, 1, "CODE", r.code);
    events();
    EXPECT_EQ(feed(r.line, r.with_rssi ? rssi : plain), r.took);
    strings got = event_texts();
    if (r.type == FS20_SENDER) got.clear();  // only whether it took the line counts here
    EXPECT_EQ(got, r.events);
    clear_devices();
  }
}

// The telegram goes to the devices of its code as they are now: codes
// written, devices made and deleted after the last line.
TEST_F(Fs20Actor, ReceivedTelegramsFollowCodesAndDevicesAsTheyChange) {
  device* a = actor(FS20_SWITCH, 1);
  EXPECT_EQ(feed("FA1B2C311", cul), 1);
  device* b = actor(FS20_SWITCH, 2);
  device* dim = actor(FS20_DIMMER, 3, "D1D2D3");
  put_master(dim, 1, "CODE2", "A1B2C3");
  EXPECT_EQ(feed("FA1B2C300", cul), 3) << "every device of the code, the new ones too";
  put_master(a, 1, "CODE", "F0F0F0");
  EXPECT_EQ(feed("FA1B2C311", cul), 2);
  EXPECT_EQ(value(a, 1, "STATE"), "0");
  EXPECT_EQ(value(b, 1, "STATE"), "1");
  EXPECT_EQ(feed("FF0F0F011", cul), 1);
  EXPECT_EQ(value(a, 1, "STATE"), "1");
  internal_delete_device(FS20_SWITCH, 2);
  EXPECT_EQ(feed("FA1B2C300", cul), 1) << "the dimmer alone";
  // Loaded from the store: the codes read there.
  store_round_trip();
  EXPECT_EQ(feed("FF0F0F000", cul), 1);
  EXPECT_EQ(feed("FD1D2D311", cul), 1);
  EXPECT_EQ(feed("FA1B2C311", cul), 1);
}

}  // namespace
