// The switch-time statistics wrapper: trigger, switch counts, slots and
// hours, delayed events, TIMER_SET and the commands with their values.
#include "tests/logic/wrapper_fixture.h"

// Sets up a switch wrapper that takes its values from SET_STATE. Commands write to a file under
// the test's root, and ran() returns their lines in the order in which they ran.
class SwitchWrapper : public WrapperTest {
 protected:
  device* d = nullptr;
  switch_wrapper* s = nullptr;
  std::string out;

  void SetUp() override {
    WrapperTest::SetUp();
    d = make(1001);
    s = as_switch(d);
    set(d, -1, "USE_HMDATAPT", "0");
    out = root + "/cmd.out";
  }
  // Commands append a line "<kind> <value>" to the output file.
  void commands() {
    set(d, 1, "CMD_EXEC_TRUE", "echo true $VALUE$ >> " + out);
    set(d, 1, "CMD_EXEC_FALSE", "echo false $VALUE$ >> " + out);
  }
  void state(const char* v) {
    set(d, 1, "SET_STATE", v);
    // Commands run as child processes. Waiting after each value keeps their lines in order, since
    // two running at once could append either way round.
    wait_children();
  }
  std::string ran() {
    wait_children();
    // If no command has run there is no file, and the result is an empty string.
    std::ifstream f(out);
    return std::string((std::istreambuf_iterator<char>(f)), {});
  }
};

TEST_F(SwitchWrapper, GreaterThanCountsOneSwitchOn) {
  set(d, -1, "TRIGGER_SET", "20");
  for (const char* v : {"19", "21", "21"}) {
    set(d, 1, "SET_STATE", v);
    tick();
  }
  EXPECT_EQ(s->state, 1);
  // 19 is below the trigger and the first 21 switches on. The second 21 leaves the state as it is
  // and is not counted.
  EXPECT_EQ(s->slot_switches, 1);
  // Against the trigger of 20, comparison 1 means less, 2 equal and 3 not equal. 4 does not look
  // at the trigger and is on even for -5.
  const struct {
    int cmp;
    const char* value;
    int state;
  } cases[] = {{1, "19", 1}, {1, "21", 0}, {2, "20", 1}, {2, "20.5", 0}, {3, "20", 0}, {3, "1", 1}, {4, "-5", 1}};
  for (auto c : cases) {
    set(d, -1, "TRIGGER_CMP", std::to_string(c.cmp));
    set(d, 1, "SET_STATE", c.value);
    EXPECT_EQ(s->state, c.state) << c.cmp << " " << c.value;
  }
}

TEST_F(SwitchWrapper, SetWithTimerFallsBackAndRunsTheFalseCommand) {
  commands();
  set(d, -1, "TRIGGER_CMP", "4");
  set(d, -1, "TIMER_SET", "60");
  state("7");
  tick(59);
  wait_children();
  // After 59 s the state still holds; the next tick completes the 60 s.
  EXPECT_EQ(s->state, 1);
  events();
  tick();
  EXPECT_EQ(s->state, 0);
  const auto ev = events();
  EXPECT_DOUBLE_EQ(value_of(ev, "STATE"), 0);
  EXPECT_FALSE(std::isnan(value_of(ev, "TIME_OFF_EVENT")));
  // The fall back comes from the timer and not from a new value, so the false command gets the
  // last value received, 7.
  EXPECT_EQ(ran(), "true 7\nfalse 7\n");
}

TEST_F(SwitchWrapper, OnEventDelaysTheCommandAndASwitchOffCancelsIt) {
  commands();
  set(d, 1, "TIME_ON_EVENT_SET", "300");
  state("1");
  tick(299);
  wait_children();
  // The delay holds back TIME_STATE and the command, one second short of the 300 here.
  EXPECT_EQ(get(d, 1, "TIME_STATE"), "0");
  events();
  tick();
  const auto ev = events();
  EXPECT_FALSE(std::isnan(value_of(ev, "TIME_ON_EVENT")));
  EXPECT_DOUBLE_EQ(value_of(ev, "TIME_STATE"), 1);
  EXPECT_EQ(ran(), "true 1\n");
  // A switch-off before the delay ends cancels the on event.
  state("0");
  state("1");
  tick(10);
  wait_children();
  state("0");
  tick(400);
  // The second switch-on lasted 10 s and leaves no true line, even 400 s later. Both switch-offs
  // run their command at once because no delay is set for them.
  EXPECT_EQ(ran(), "true 1\nfalse 0\nfalse 0\n");
}

TEST_F(SwitchWrapper, ExecOnChangeAndInhibit) {
  commands();
  state("1");
  state("1");
  // By default a value that repeats the state runs the command again.
  EXPECT_EQ(ran(), "true 1\ntrue 1\n");
  set(d, 1, "EXEC_ON_CHANGE", "1");
  state("2");
  state("0");
  state("0");
  // 2 keeps the state on and so runs nothing. Of the two zeros, the first is a change and the
  // second is not.
  EXPECT_EQ(ran(), "true 1\ntrue 1\nfalse 0\n");
  set(d, 1, "INHIBIT", "1");
  state("1");
  EXPECT_EQ(s->state, 1);
  EXPECT_EQ(ran(), "true 1\ntrue 1\nfalse 0\n");
}

TEST_F(SwitchWrapper, CommandValuesCannotChangeTheCommand) {
  set(d, 1, "CMD_EXEC_TRUE", "cd " + root + " && echo $VALUE$ \"$QOVD_VALUE\" $DEVICE$ $STATE$ >> " + out);
  set(d, 1, "SET_STATE", "5;touch p");
  // $VALUE$ is replaced by the parsed number, 5. The full text arrives in the environment variable
  // QOVD_VALUE, which the shell expands inside the quotes as plain data. Because of the cd, a
  // touch that did run would leave p in root, where the next check looks.
  EXPECT_EQ(ran(), "5 5;touch p QOV9001001 1\n");
  EXPECT_FALSE(std::filesystem::exists(root + "/p"));
  // A value that is not a number at all does nothing.
  set(d, 1, "SET_STATE", "$(touch p)");
  EXPECT_EQ(ran(), "5 5;touch p QOV9001001 1\n");
  EXPECT_FALSE(std::filesystem::exists(root + "/p"));
}

TEST_F(SwitchWrapper, SlotsRecordTheOnTimeOfTheLastHour) {
  // Starting half a minute into a slot leaves the first and last slot partly filled, which tests
  // the split at the slot borders.
  wraptest::fake_now = wraptest::utc(10, 0, 29);
  tick();  // 10:00:30
  set(d, 1, "SET_STATE", "1");
  run_until(wraptest::utc(10, 5, 30));
  set(d, 1, "SET_STATE", "0");
  run_until(wraptest::utc(10, 6, 0));
  // On from 10:00:30 to 10:05:30 is 300 s over slots of 120 s: 90 up to 10:02, 120 up to 10:04 and
  // 90 up to 10:06.
  EXPECT_EQ(s->hour_on[1], 90);
  EXPECT_EQ(s->hour_on[2], 120);
  EXPECT_EQ(s->hour_on[3], 90);
  EXPECT_EQ(get(d, 1, "TIME_ON_1H"), "5.00");
  EXPECT_EQ(get(d, 1, "SWITCH_1H"), "1");
  EXPECT_EQ(get(d, 1, "TIME_ON_SUM"), "5.00");
  EXPECT_EQ(get(d, 1, "TIME_ON"), "5.00");
  // Each hour goes into the week table; the windows read it back.
  run_until(wraptest::utc(11, 0, 0), 10);
  EXPECT_EQ(get(d, 2, "TIME_ON_24H"), "5.00");
  run_until(wraptest::utc(12, 0, 0), 10);
  // Two hours are in the week table, so 120 minutes less the 5 on.
  EXPECT_EQ(get(d, 2, "TIME_OFF_24H"), "115.00");
  EXPECT_EQ(get(d, 2, "PERCENT_ON_24H"), "4");  // 300 of 7200 s
  set(d, 1, "SET_STATE", "1");
  run_until(wraptest::utc(12, 30, 0), 10);
  set(d, 1, "SET_STATE", "0");
  run_until(wraptest::utc(13, 0, 0), 10);
  EXPECT_EQ(get(d, 2, "PERCENT_ON_24H"), "19");  // 2100 of 10800 s
  EXPECT_EQ(get(d, 2, "SWITCH_24H"), "2");
  set(d, 3, "DEFINE_HOURS", "1");
  // The window of one hour covers just 12:00 to 13:00, with 1800 of 3600 s on.
  EXPECT_EQ(get(d, 3, "PERCENT_ON_HHH"), "50");
  EXPECT_EQ(get(d, 3, "TIME_ON_HHH"), "30.00");
  // Hours in which no timer ran count as no data.
  run_until(wraptest::utc(16, 0, 0) - 1, 10);
  wraptest::fake_now = wraptest::utc(18, 0, 0);
  tick();
  // -1 is no data, in contrast to 0, which is an hour spent switched off. Such hours are left out
  // of the divisor: 2100 / 25200 is 8.3 percent.
  EXPECT_EQ(s->week_on[17], -1);
  EXPECT_EQ(get(d, 2, "PERCENT_ON_24H"), "8");  // 2100 s in the 7 hours with data
}

TEST_F(SwitchWrapper, AClockThatStepsBackCreditsNoNegativeTime) {
  set(d, 1, "SET_STATE", "1");
  wraptest::fake_now -= 7200;
  set(d, 1, "SET_STATE", "0");
  EXPECT_EQ(s->slot_on_secs, 0);
  EXPECT_EQ(get(d, 1, "TIME_ON"), "0.00");
  tick(300);
  // A slot is a signed byte: 120 fits, and a credit above the slot's length could overflow it.
  for (int8_t v : s->hour_on) EXPECT_LE(v, 120);
  // The sum is unsigned, so a negative credit would wrap to a huge number.
  EXPECT_LT(s->time_on_sum, 3600u);
}

TEST_F(SwitchWrapper, SumResetAndSums) {
  s->time_on_sum = 600;
  s->switch_sum = 4;
  d->_set_parameter(d, 2, "SUM_RESET", "0");
  // Writing 0 is accepted without a reset.
  EXPECT_EQ(s->switch_sum, 4u);
  d->_set_parameter(d, 2, "SUM_RESET", "1");
  EXPECT_EQ(s->switch_sum, 0u);
  EXPECT_EQ(s->time_on_sum, 0u);
  set(d, -1, "TIME_ON_SUM", "2.5");
  // The parameter is in minutes and the field in seconds, so 2.5 becomes 150 and is published as
  // 2.5 again.
  EXPECT_EQ(s->time_on_sum, 150u);
  const auto ev = events();
  EXPECT_DOUBLE_EQ(value_of(ev, "TIME_ON_SUM"), 2.5);
}

TEST_F(SwitchWrapper, SumCalcOffMakesTheStatisticsInternalAndInhibitVisible) {
  set(d, -1, "SUM_CALC", "0");
  d->_sync_paramsets(d, 99, 2);
  EXPECT_EQ(param_flags(get_device_paramset_rec(d, 1, "SWITCH_1H")), PF_INTERNAL);
  EXPECT_EQ(param_flags(get_device_paramset_rec(d, 2, "PERCENT_ON_24H")), PF_INTERNAL);
  EXPECT_EQ(param_flags(get_device_paramset_rec(d, 1, "INHIBIT")), PF_VISIBLE);
  EXPECT_EQ(param_flags(get_device_paramset_rec(d, 1, "STATE")), PF_VISIBLE);
}

TEST_F(SwitchWrapper, ControllerValuesAndBadValues) {
  set(d, -1, "USE_HMDATAPT", "1");
  set(d, -1, "HMSERIAL", "LEQ7654321:1");
  set(d, -1, "HMDATAPT", "STATE");
  check_subscribed_device("LEQ7654321:1", "STATE", "1");
  EXPECT_EQ(s->state, 1);
  EXPECT_STREQ(s->last_text, "1");
  for (const char* bad : {"", "x", "nan", "1e99"}) check_subscribed_device("LEQ7654321:1", "STATE", bad);
  check_subscribed_device("LEQ7654321:1", "STATE", nullptr);
  // A bad value taken as 0 would have switched off. The stored text stays at the last good value
  // too, so a value is checked before anything is changed.
  EXPECT_EQ(s->state, 1);
  EXPECT_STREQ(s->last_text, "1");
  set(d, 1, "SET_STATE", "0");  // refused while the source is the controller
  EXPECT_EQ(s->state, 1);
}
