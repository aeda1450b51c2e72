// The thermostat wrapper: two-point and PI control against hand-computed
// values, the pulse-width output, sources, UNREACH and the statistic.
#include "tests/logic/wrapper_fixture.h"

// Sets up a thermostat whose sensor on channel 1 is fed through SET_TEMPERATURE and whose
// controller on channel 2 is active. Channel 3 is the pulse-width output.
class ThermoWrapper : public WrapperTest {
 protected:
  device* d = nullptr;
  thermo_wrapper* t = nullptr;
  std::string out;

  void SetUp() override {
    WrapperTest::SetUp();
    d = make(2001);
    t = as_thermo(d);
    out = root + "/cmd.out";
    set(d, -1, "MODE", "2");
    set(d, 1, "USE_HMDATAPT", "0");
    set(d, 2, "ACTIVE", "1");
  }
  std::string ran() {
    wait_children();
    std::ifstream f(out);
    return std::string((std::istreambuf_iterator<char>(f)), {});
  }
  void temperature(const char* v) {
    set(d, 1, "SET_TEMPERATURE", v);
    // Setting the temperature only stores it. The controller runs in the tick and may start a
    // command, which is waited for.
    tick();
    wait_children();
  }
};

TEST_F(ThermoWrapper, TwoPointSwitchesAtTheHysteresisEdgesAndRunsItsCommand) {
  set(d, 2, "HYSTERESIS", "0.4");
  set(d, 2, "CMD_EXEC", "echo $VALUE$ $DIFF$ $INV0VAL$ $INV1VAL$ $INVERT$ >> " + out);
  EXPECT_EQ(get(d, 2, "SETPOINT"), "20.00");
  temperature("19.9");
  // The hysteresis of 0.4 lies evenly around the setpoint: on at 19.8, off at 20.2. 19.9 is
  // between the two and keeps the state.
  EXPECT_EQ(get(d, 2, "STATE"), "0");
  events();
  temperature("19.8");
  EXPECT_EQ(get(d, 2, "STATE"), "1");
  EXPECT_EQ(get(d, 2, "LEVEL"), "1.000");
  const auto ev = events();
  EXPECT_DOUBLE_EQ(value_of(ev, "STATE"), 1);
  temperature("20.0");
  // Between the edges again, but now coming from on, so it stays on.
  EXPECT_EQ(get(d, 2, "STATE"), "1");
  temperature("20.2");
  EXPECT_EQ(get(d, 2, "STATE"), "0");
  // Four temperatures give two lines, as the command runs when the state changes. $DIFF$ is the
  // setpoint less the temperature.
  EXPECT_EQ(ran(), "1 0.20 1 0 0\n0 -0.20 0 0 0\n");
}

TEST_F(ThermoWrapper, InvertedTwoPointCools) {
  set(d, 2, "INVERT", "1");
  temperature("20.3");
  // The edges are the same as for heating, with on and off swapped.
  EXPECT_EQ(get(d, 2, "STATE"), "1");
  temperature("19.7");
  EXPECT_EQ(get(d, 2, "STATE"), "0");
}

TEST_F(ThermoWrapper, HysteresisIsEvenForTwoPoint) {
  set(d, 2, "HYSTERESIS", "0.41");
  // The value is in hundredths. Two-point control uses half of it on either side of the setpoint,
  // so an odd 41 is raised to 42.
  EXPECT_EQ(t->hysteresis, 42);
  set(d, 2, "CONTROLLER", "1");
  set(d, 2, "HYSTERESIS", "0.41");
  EXPECT_EQ(t->hysteresis, 41);
  set(d, 2, "CONTROLLER", "0");
  // Changing back to two-point control adjusts the value already stored, without a new write to
  // HYSTERESIS.
  EXPECT_EQ(t->hysteresis, 42);
}

// xp 4, tn 60 s, tz 10 s, no derivative, setpoint 20: P = (20 - x) * 25,
// I += P * 10 / 60 each step, y = P + I + 50 (held in 0..100, the step taken
// back), LEVEL = y / 100 rounded to the hundredth.
TEST_F(ThermoWrapper, PiControllerFollowsTheHandComputedTable) {
  set(d, 2, "CONTROLLER", "1");
  set(d, 2, "HYSTERESIS", "0.01");
  set(d, 2, "TN", "60");
  set(d, 2, "TV", "0");
  set(d, 2, "TZ", "10");
  struct {
    const char* temperature;
    double i;
    const char* level;
  } steps[] = {
      {"19.2", 3.333, "0.730"}, {"19.2", 6.667, "0.770"}, {"19.2", 10.0, "0.800"}, {"19.2", 13.333, "0.830"},
      {"19.2", 16.667, "0.870"}, {"20.8", 13.333, "0.430"}, {"5", 13.333, "1.000"},   {"20.8", 10.0, "0.400"},
  };
  for (const auto& s : steps) {
    set(d, 1, "SET_TEMPERATURE", s.temperature);
    // Ten seconds are one TZ, so each row is exactly one controller step.
    tick(10);
    EXPECT_NEAR(t->i_val, s.i, 0.01) << s.temperature;
    EXPECT_EQ(get(d, 2, "LEVEL"), s.level) << s.temperature;
  }
  const auto ev = events();
  EXPECT_NEAR(value_of(ev, "LEVEL"), 0.4, 1e-6);
}

TEST_F(ThermoWrapper, PulseWidthKeepsMinimumTimesAndTellsTheCommandItsTime) {
  set(d, 2, "CONTROLLER", "1");
  set(d, 2, "TZ", "0");
  set(d, 3, "TZ", "600");
  set(d, 3, "MIN", "60");
  set(d, 3, "CMD_EXEC_TRUE", "echo on $ONTIME$ $STATE$ >> " + out);
  set(d, 3, "CMD_EXEC_FALSE", "echo off $ONTIME$ $STATE$ >> " + out);
  tick();  // the first controller step starts a cycle
  wait_children();
  // The first cycle has already run a command. Its line is removed so that the file holds those of
  // the cases alone.
  std::filesystem::remove(out);
  struct {
    float level;
    int on;
  } cases[] = {{0.05f, 0}, {0.06f, 60}, {0.05f, 0}, {0.97f, 600}, {0.95f, 540}};
  // With a cycle of 600 s and a minimum of 60 s, 0.05 asks for 30 s and gets 0, while 0.06 asks
  // for 36 s and gets 60. The off-time follows the same idea: 0.97 leaves 18 s and stays on
  // throughout, 0.95 leaves 30 s and gets 60 s off.
  for (auto c : cases) {
    t->level = c.level;
    // Dates the cycle's start back by its full length, so the next tick begins a new one with the
    // level just set.
    t->t_cycle = now32() - 600;
    tick();
    wait_children();
    EXPECT_EQ(t->pwm_on, c.on) << c.level;
    EXPECT_EQ(get(d, 3, "STATE"), c.on ? "1" : "0");
  }
  // The fifth case finds the output already on and runs no command. When the output will not
  // switch within the cycle, $ONTIME$ is 1200, twice the cycle.
  EXPECT_EQ(ran(), "off 1200 0\non 60 1\noff 1200 0\non 1200 1\n");
  // Inside the cycle the output goes off when its on-time has passed.
  tick(539);
  EXPECT_EQ(get(d, 3, "STATE"), "1");
  tick();
  EXPECT_EQ(get(d, 3, "STATE"), "0");
  set(d, 3, "TZ", "5");
  EXPECT_EQ(t->pwm_cycle, 10);
}

TEST_F(ThermoWrapper, SourcesGiveTemperatureHumidityAndSetpoint) {
  set(d, -1, "MODE", "3");
  set(d, 1, "USE_HMDATAPT", "1");
  set(d, 1, "HMSERIAL", "LEQ0000003:1");
  set(d, 1, "HUM_OFFSET", "-5");
  set(d, 2, "USE_HMDATAPT", "1");
  set(d, 2, "HMSERIAL", "LEQ0000003:1");
  // Sensor and setpoint share one address here, so the datapoint's name decides where a value
  // goes.
  check_subscribed_device("LEQ0000003:1", "ACTUAL_TEMPERATURE", "21.25");
  check_subscribed_device("LEQ0000003:1", "HUMIDITY", "2");
  check_subscribed_device("LEQ0000003:1", "SET_POINT_TEMPERATURE", "22.5");
  // Temperatures and setpoints are integers in hundredths of a degree.
  EXPECT_EQ(t->temperature, 2125);
  EXPECT_EQ(t->humidity, 0);  // -3 after the offset
  EXPECT_EQ(t->setpoint, 2250);
  check_subscribed_device("LEQ0000003:1", "HUMIDITY", "50");
  tick();
  EXPECT_EQ(get(d, 1, "HUMIDITY"), "45");
  EXPECT_NE(get(d, 1, "DEW_POINT"), "0.00");
  // An inverted setpoint from the source.
  set(d, 2, "OFFSET", "0.5");
  set(d, 2, "INVERT_SETPOINT", "1");
  check_subscribed_device("LEQ0000003:1", "SET_TEMPERATURE", "21.5");
  // The sign is turned first and the offset added afterwards, giving -2100 and not -2200.
  EXPECT_EQ(t->setpoint, -2150 + 50);
  for (const char* bad : {"", "x", "nan", "1e300"}) {
    check_subscribed_device("LEQ0000003:1", "TEMPERATURE", bad);
    check_subscribed_device("LEQ0000003:1", "SETPOINT", bad);
  }
  check_subscribed_device("LEQ0000003:1", "TEMPERATURE", nullptr);
  EXPECT_EQ(t->temperature, 2125);
  EXPECT_EQ(t->setpoint, -2100);
}

TEST_F(ThermoWrapper, SetpointSetOnTheDeviceCarriesTheOffsetAndIsPublished) {
  set(d, 2, "OFFSET", "1");
  events();
  EXPECT_EQ(set(d, 2, "SETPOINT", "21"), 1);
  // The field includes the offset, and reading or publishing takes it off again, so users see the
  // 21 they set.
  EXPECT_EQ(t->setpoint, 2200);
  EXPECT_EQ(get(d, 2, "SETPOINT"), "21.00");
  EXPECT_DOUBLE_EQ(value_of(events(), "SETPOINT"), 21);
  const param_rec* p = get_device_paramset_rec(d, 2, "SETPOINT");
  EXPECT_EQ(param_operations(p), OP_READ | OP_WRITE | OP_EVENT);
  set(d, 2, "USE_HMDATAPT", "1");
  // With the setpoint coming from the controller, the parameter can no longer be written.
  EXPECT_EQ(param_operations(get_device_paramset_rec(d, 2, "SETPOINT")), OP_READ | OP_EVENT);
}

TEST_F(ThermoWrapper, UnreachAfterAnHourWithoutDataOnce) {
  set(d, 1, "CYCLIC_INFO_MSG", "1");
  set(d, 1, "SET_TEMPERATURE", "20");
  tick(3600, 100);
  events();
  // Exactly an hour without data is still accepted; the next second is too long.
  EXPECT_EQ(get(d, 0, "UNREACH"), "0");
  tick();
  EXPECT_EQ(get(d, 0, "UNREACH"), "1");
  EXPECT_DOUBLE_EQ(value_of(events(), "UNREACH"), 1);
  tick(5);
  EXPECT_TRUE(std::isnan(value_of(events(), "UNREACH")));
  set(d, 1, "SET_TEMPERATURE", "20");
  // A new value clears the state at once, without waiting for a tick.
  EXPECT_DOUBLE_EQ(value_of(events(), "UNREACH"), 0);
}

TEST_F(ThermoWrapper, StatisticKeepsTheLastDayOnly) {
  set(d, 1, "STATISTIC", "1");
  EXPECT_EQ(param_flags(get_device_paramset_rec(d, 1, "RESET")), PF_VISIBLE);
  set(d, 1, "SET_TEMPERATURE", "18");
  wraptest::fake_now += 3600;
  set(d, 1, "SET_TEMPERATURE", "23");
  EXPECT_EQ(get(d, 1, "TEMP_MIN_24H"), "18.00");
  EXPECT_EQ(get(d, 1, "TEMP_MAX_24H"), "23.00");
  wraptest::fake_now += 25 * 3600;
  set(d, 1, "SET_HUMIDITY", "40");
  // After 25 hours both temperatures have left the window, although the new value is a humidity.
  // With no temperature left, the minimum reads 0.00.
  EXPECT_EQ(get(d, 1, "TEMP_MIN_24H"), "0.00");
  EXPECT_EQ(get(d, 1, "HUM_MAX_24H"), "40.00");
  // Refused while the sensor is the controller datapoint.
  set(d, 1, "USE_HMDATAPT", "1");
  set(d, 1, "SET_TEMPERATURE", "30");
  EXPECT_EQ(get(d, 1, "TEMPERATURE"), "23.00");
}

TEST_F(ThermoWrapper, AutoInvertFollowsTheSetpoint) {
  set(d, 2, "OFFSET", "0.5");
  set(d, 2, "AUTO_INVERT", "1");
  temperature("25");
  EXPECT_EQ(get(d, 2, "INVERT"), "1");
  // 25 is above the setpoint, so the controller turns to cooling and the offset is positive. Below
  // the setpoint it heats, and the same offset changes its sign.
  EXPECT_EQ(t->offset, 50);
  temperature("15");
  EXPECT_EQ(get(d, 2, "INVERT"), "0");
  EXPECT_EQ(t->offset, -50);
}
