// The once-a-second work of timer devices, command-device command timers
// and the start-up signal, and the command children of timer channels.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "logic/system_pid.h"
#include "logic/system_timer_exec.h"
#include "registry/ccu_calls.h"
#include "tests/logic/system_test_env.h"

namespace {

using qovtest::Event;
using qovtest::v_bool;
using qovtest::v_double;
using qovtest::v_str;

// Drives the timer handling by hand: tick calls a device's _check_timer directly, and due moves a
// channel's next firing time to the present, so most cases need no real waiting. A case arms a
// channel through TIMER_SET or by writing timer_expr, ticks, and compares the collected events,
// child_list and the record's fields. Reading events() also empties the collection, so a call
// before the tick keeps set-up events out of the result. Commands run as real child processes, so
// wait_children has to come before their output is checked.
class SystemTimers : public SystemEnv {
 protected:
  void TearDown() override {
    // The start-up case writes this global; without the reset its connection time would leak into
    // the next case.
    canconnecthm = 0;
    SystemEnv::TearDown();
  }
  std::string out(const char* name) const { return dir() + "/tmp/" + name; }
  static uint32_t now() { return static_cast<uint32_t>(time(nullptr)); }
  static void tick(device* d) { d->_check_timer(d, 0); }
  // Makes channel ch due now.
  static void due(sys_timer_rec* t, int ch) { t->timer_next[ch - 1] = now(); }
  // Keeps the order of arrival, so comparing the whole vector checks order and absence of further
  // events as well as presence.
  static std::vector<std::string> names(const std::vector<Event>& evs, const std::string& address) {
    std::vector<std::string> n;
    for (const auto& e : evs)
      if (e.address == address) n.push_back(e.datapoint);
    return n;
  }
  // Filters by datapoint alone, whatever the address, so it suits cases where a single channel
  // raises events.
  static std::vector<Event> only(const std::vector<Event>& evs, const std::string& dp) {
    std::vector<Event> o;
    for (const auto& e : evs)
      if (e.datapoint == dp) o.push_back(e);
    return o;
  }
};

// Both items are one second long: the first firing switches STATE on, the second switches it off
// and leaves timer_next at 0, which means not armed.
TEST_F(SystemTimers, ATwoItemTimerFiresTwiceAndReportsState) {
  device* d = create(1, nullptr, "CHANNELS=1");
  auto* t = as_timer_rec(d);
  set_value(d, 1, "TIMER_SET", "1/1");
  events();
  std::vector<Event> evs;
  // About two seconds are enough; the deadline only keeps a timer that never ends from hanging the
  // run.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(6);
  while (t->timer_next[0] != 0 && std::chrono::steady_clock::now() < end) {
    tick(d);
    for (auto& e : events()) evs.push_back(e);
    // Ticks come about ten times a second here, so the exact event counts below also show that
    // extra calls within one second do not fire again.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(t->timer_next[0], 0u) << "the timer ends after its last item";
  const auto states = only(evs, "STATE");
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].value, v_bool(true));
  EXPECT_EQ(states[1].value, v_bool(false));
  EXPECT_EQ(only(evs, "TIMER_EVENT").size(), 2u);
  EXPECT_EQ(value(d, 1, "STATE"), "0");
}

TEST_F(SystemTimers, AFiringShowsTimerGetZeroAndTheRealValueNextSecond) {
  device* d = create(1, nullptr, "CHANNELS=1");
  auto* t = as_timer_rec(d);
  // Firing the first item arms the second, 600 seconds ahead. The check for more than 500 leaves
  // room for a slow run.
  t->timer_expr[0] = "T" + std::to_string(now() + 60) + "/T" + std::to_string(now() + 600);
  due(t, 1);
  tick(d);
  auto gets = only(events(), "TIMER_GET");
  ASSERT_EQ(gets.size(), 1u);
  EXPECT_EQ(gets[0].value, v_double(0));
  // Bit 0 belongs to channel 1 and notes that the real TIMER_GET still has to be sent; the next
  // idle tick sends it and clears the bit.
  EXPECT_EQ(t->pending_bits, 1);
  tick(d);  // nothing due: the real value follows
  gets = only(events(), "TIMER_GET");
  ASSERT_EQ(gets.size(), 1u);
  EXPECT_GT(gets[0].value.d, 500.0);
  EXPECT_EQ(t->pending_bits, 0);
  // With no bit pending and nothing due, a tick raises no event at all.
  tick(d);
  EXPECT_TRUE(events().empty());
}

TEST_F(SystemTimers, FiringWithCommandRunsItInAChild) {
  device* d = create(1, nullptr, "CHANNELS=2");
  auto* t = as_timer_rec(d);
  const uint32_t base = now();
  // Mixes $...$ placeholders with an environment variable. The output starts with state 1, number
  // 1 and the on-time, followed by the channel address and the line "out".
  put_master(d, 1, "CMD_EXEC", "echo $STATE$ $NUMBER$ $ONTIME$ $QOVD_CHANNEL; echo out");
  // With 1, CMD_RET carries the command's output; with 0, as further down, it carries the exit
  // code.
  put_master(d, 1, "EXEC_FUNC", "1");
  set_value(d, 1, "TIMER_SET", "T" + std::to_string(base + 60) + "/T" + std::to_string(base + 90));
  events();
  // Brings the first item forward from base + 60. The channel is then armed for base + 90, so
  // ONTIME is close to 90.
  due(t, 1);
  tick(d);
  ASSERT_EQ(child_list.size(), 1u);
  EXPECT_EQ(child_list.front().description.rfind("QOV2800001:1 Timer.popen() echo", 0), 0u);
  ASSERT_TRUE(wait_children(5000));
  const auto evs = events_until([](const Event& e) { return e.datapoint == "CMD_RET"; });
  const Event* ret = find(evs, "QOV2800001:1", "CMD_RET");
  ASSERT_NE(ret, nullptr);
  const std::string text = ret->value.s;
  EXPECT_TRUE(text.rfind("1 1 ", 0) == 0) << text;
  // Skips the four characters "1 1 "; stoi then stops at the blank before the channel address.
  const int ontime = std::stoi(text.substr(4));
  EXPECT_NEAR(ontime, base + 90 - now(), 2);
  EXPECT_NE(text.find("QOV2800001:1\nout\n"), std::string::npos) << text;
  EXPECT_NE(find(evs, "QOV2800001:1", "WORKING"), nullptr) << "REPEAT is off: the child reports WORKING";
  EXPECT_EQ(t->timer_next[0], base + 90);
  EXPECT_EQ(value(d, 1, "STATE"), "1");
  // EXEC_FUNC 0 reports the exit code.
  put_master(d, 1, "EXEC_FUNC", "0");
  put_master(d, 1, "CMD_EXEC", "exit 3");
  // Firing the last of the two items would end the timer without REPEAT; with it the channel goes
  // on, so no WORKING event may appear.
  put_master(d, 1, "REPEAT", "1");
  due(t, 1);
  tick(d);
  ASSERT_TRUE(wait_children(5000));
  const auto evs2 = events_until([](const Event& e) { return e.datapoint == "CMD_RET"; });
  ASSERT_NE(find(evs2, "QOV2800001:1", "CMD_RET"), nullptr);
  EXPECT_EQ(find(evs2, "QOV2800001:1", "CMD_RET")->value, v_str("3"));
  EXPECT_EQ(find(evs2, "QOV2800001:1", "WORKING"), nullptr) << "a repeating timer keeps working";
  EXPECT_EQ(value(d, 1, "STATE"), "0");
}

TEST_F(SystemTimers, TheProcessModePublishesTheLinesOfTheOutput) {
  // Three of the seven lines survive. A line needs an address, a dot, a datapoint and a value;
  // leading blanks are skipped, the address is put in capitals and text after the value is
  // dropped, so "true extra" gives "true".
  const auto lines = parse_datapoint_lines(
      "QOV28001001:1.STATE 1\n  qov28001001:1.state true extra\nno-dot 5\nA.B\n.X 1\nA. 1\nBidCos-RF.LEVEL 0.5");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].address, "QOV28001001:1");
  EXPECT_EQ(lines[0].datapoint, "STATE");
  EXPECT_EQ(lines[0].value, "1");
  EXPECT_EQ(lines[1].address, "QOV28001001:1");
  EXPECT_EQ(lines[1].value, "true");
  EXPECT_EQ(lines[2].address, "BIDCOS-RF");
  EXPECT_EQ(lines[2].datapoint, "LEVEL");

  device* d = create(1);
  auto* t = as_timer_rec(d);
  put_master(d, 1, "CMD_EXEC", "echo QOV2801001:3.LEVEL 0.25");
  // With 2, each usable output line is published under the address it names, here another
  // device's, while CMD_RET of the timer channel still gives the exit code.
  put_master(d, 1, "EXEC_FUNC", "2");
  t->timer_expr[0] = "T" + std::to_string(now() + 60);
  due(t, 1);
  tick(d);
  ASSERT_TRUE(wait_children(5000));
  const auto evs = events_until([](const Event& e) { return e.address == "QOV2801001:3"; });
  const Event* e = find(evs, "QOV2801001:3", "LEVEL");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->value, v_str("0.25"));
  EXPECT_EQ(find(evs, "QOV2800001:1", "CMD_RET")->value, v_str("0"));
}

TEST_F(SystemTimers, DueChannelsFireTogetherWithoutHoldOff) {
  device* d = create(1, nullptr, "CHANNELS=3");
  auto* t = as_timer_rec(d);
  const std::string later = "T" + std::to_string(now() + 600);
  for (int ch : {1, 2, 3}) t->timer_expr[ch - 1] = later;
  // Only channel 1 gets a command, so two firings leave one child. Channel 3 is never made due.
  put_master(d, 1, "CMD_EXEC", "exit 0");
  due(t, 1);
  due(t, 2);
  tick(d);
  EXPECT_EQ(child_list.size(), 1u) << "channel 1 runs its command";
  const auto evs = events();
  EXPECT_NE(find(evs, "QOV2800001:2", "TIMER_EVENT"), nullptr);
  EXPECT_EQ(t->timer_next[0], 0u) << "a single item without REPEAT ends";
  EXPECT_EQ(t->timer_next[1], 0u);
}

TEST_F(SystemTimers, HoldOffFiresOneChannelAtATimeInQueueOrder) {
  device* d = create(1, nullptr, "CHANNELS=3");
  auto* t = as_timer_rec(d);
  // Channel -1 addresses the settings of the device itself, so the hold-off applies across its
  // channels.
  put_master(d, -1, "HOLDOFF_TIME", "10");
  const std::string later = "T" + std::to_string(now() + 600);
  for (int ch : {1, 2, 3}) t->timer_expr[ch - 1] = later;
  due(t, 2);
  due(t, 3);
  tick(d);
  EXPECT_EQ(t->timer_next[1], 0u) << "channel 2 fired";
  EXPECT_NE(t->timer_next[2], 0u) << "channel 3 waits";
  tick(d);
  EXPECT_NE(t->timer_next[2], 0u) << "still within the hold-off time";
  due(t, 1);  // due later than channel 3
  // Moves the last firing ten seconds back, so the hold-off runs out without waiting.
  t->holdoff_last -= 10;
  tick(d);
  EXPECT_EQ(t->timer_next[2], 0u) << "channel 3 was queued first";
  EXPECT_NE(t->timer_next[0], 0u);
  t->holdoff_last -= 10;
  tick(d);
  EXPECT_EQ(t->timer_next[0], 0u);
  // A clock set back does not hold the timers up.
  due(t, 2);
  // A last firing one hour ahead would block the channels for more than an hour if the plain
  // difference were trusted.
  t->holdoff_last = now() + 3600;
  tick(d);
  EXPECT_EQ(t->timer_next[1], 0u);
}

TEST_F(SystemTimers, ASingleItemEndsOrRepeats) {
  device* d = create(1, nullptr, "CHANNELS=2");
  auto* t = as_timer_rec(d);
  for (int ch : {1, 2}) {
    // STATE starts at 0 so that the switch to 1 is visible.
    set_value(d, ch, "STATE", "0");
    set_value(d, ch, "TIMER_SET", "07:00:00");
  }
  put_master(d, 2, "REPEAT", "1");
  // Both channels hold the same expression, so channel 1's time serves as the expected value for
  // channel 2. It must be read before due overwrites it.
  const uint32_t next = t->timer_next[0];
  due(t, 1);
  due(t, 2);
  tick(d);
  EXPECT_EQ(t->timer_next[0], 0u);
  EXPECT_EQ(value(d, 1, "STATE"), "1") << "a single item always switches on";
  EXPECT_EQ(t->timer_next[1], next) << "with REPEAT it is armed for the next 07:00";
  EXPECT_EQ(value(d, 2, "STATE"), "1");
  EXPECT_EQ(value(d, 2, "TIMER_NUM"), "0");
}

TEST_F(SystemTimers, MarkedItemsAndInhibitedChannels) {
  device* d = create(1, nullptr, "CHANNELS=3");
  auto* t = as_timer_rec(d);
  const uint32_t base = now();
  // The "!" marks the second item, the one that gets armed when the first fires.
  const std::string expr = "T" + std::to_string(base + 60) + "/!T" + std::to_string(base + 90);
  for (int ch : {1, 2, 3}) {
    t->timer_expr[ch - 1] = expr;
    set_value(d, static_cast<int16_t>(ch), "STATE", "0");
  }
  // Channels 1 and 2 have a command and channel 3 has none, which separates the two inhibited
  // cases: channel 2 stays silent, channel 3 reports only WORKING.
  put_master(d, 1, "CMD_EXEC", "exit 0");
  put_master(d, 2, "CMD_EXEC", "exit 0");
  set_value(d, 2, "INHIBIT", "1");
  set_value(d, 3, "INHIBIT", "1");
  for (int ch : {1, 2, 3}) due(t, ch);
  events();
  tick(d);
  EXPECT_TRUE(child_list.empty()) << "a marked next item, an inhibited channel: no command";
  const auto evs = events();
  // A marked next item still updates the timer datapoints, but neither STATE nor TIMER_EVENT is
  // reported, although the stored STATE changes.
  EXPECT_EQ(names(evs, "QOV2800001:1"), (std::vector<std::string>{"TIMER_GET", "TIMER_NUM", "TIMER_SEC", "TS"}));
  EXPECT_TRUE(names(evs, "QOV2800001:2").empty());
  EXPECT_EQ(names(evs, "QOV2800001:3"), (std::vector<std::string>{"WORKING"}));
  for (int ch : {1, 2, 3}) {
    EXPECT_EQ(t->timer_next[ch - 1], base + 90) << ch;
    EXPECT_EQ(value(d, static_cast<int16_t>(ch), "STATE"), "1") << "the expression and STATE move on";
  }
}

TEST_F(SystemTimers, CommandTimersRunOneAtATimePerDevice) {
  device* d = create(1001, "1", "CHANNELS=3");
  auto* c = as_cmd_rec(d);
  for (int ch : {2, 3}) {
    // Each command appends its own channel address, so the file proves which commands ran and in
    // which order.
    put_master(d, static_cast<int16_t>(ch), "CMD_TIMER", "echo $CHANNEL$ >> " + out("timers"));
    c->timer_next[ch - 1] = now();
  }
  tick(d);
  ASSERT_EQ(child_list.size(), 1u);
  EXPECT_EQ(c->timer_next[1], 0u);
  EXPECT_NE(c->timer_next[2], 0u) << "channel 3 waits for channel 2's command";
  // A positive dev_pid means a command of this device is running; it holds back the other due
  // channels.
  EXPECT_GT(c->dev_pid, 0);
  // The child ends: its pid is marked, the next call fires channel 3.
  ASSERT_TRUE(wait_children(5000));
  // The end of the child leaves -1 rather than 0, and the following tick may start the next
  // command.
  EXPECT_EQ(c->dev_pid, -1);
  tick(d);
  ASSERT_TRUE(wait_children(5000));
  EXPECT_EQ(read_file(out("timers")), "QOV2801001:2\nQOV2801001:3\n");
  // An expression re-arms the timer after its command; an inhibited channel
  // is re-armed without one.
  const uint32_t later = now() + 600;
  // Set only now, so that the first round ran without an expression and left timer_next at 0.
  put_master(d, 2, "TIMER_PRESET", "T" + std::to_string(later));
  c->timer_next[1] = now();
  set_value(d, 2, "INHIBIT", "1");
  tick(d);
  EXPECT_TRUE(child_list.empty());
  EXPECT_EQ(c->timer_next[1], later);
  // A due channel with neither command nor expression stays due.
  const uint32_t past = now() - 5;
  // Channel 1 was given no CMD_TIMER and no TIMER_PRESET, and its time five seconds ago must
  // survive the tick unchanged.
  c->timer_next[0] = past;
  tick(d);
  EXPECT_EQ(c->timer_next[0], past);
}

TEST_F(SystemTimers, StartUpSignalOnceAfterTheOffset) {
  device* d = create(5001);
  put_master(d, 1, "OFFSET", "120");
  // canconnecthm is still 0 here, which counts as no connection yet, so the signal stays at 1.
  tick(d);
  EXPECT_EQ(value(d, 1, "REBOOT"), "1");
  canconnecthm = time(nullptr) - 100;
  tick(d);
  EXPECT_TRUE(events().empty());
  // Exactly 120 seconds already satisfies the offset, while the 100 seconds before did not.
  canconnecthm = time(nullptr) - 120;
  tick(d);
  // The second tick shows that the signal is not repeated: one event in total is expected.
  tick(d);
  const auto evs = events();
  ASSERT_EQ(evs.size(), 1u);
  EXPECT_EQ(evs[0].address, "QOV2805001:1");
  EXPECT_EQ(evs[0].datapoint, "REBOOT");
  EXPECT_EQ(evs[0].value, v_bool(false));
}

}  // namespace
