// Setting values of timer devices, multi-dimmers, host watches and start-up
// devices through the registry's set path.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "logic/timer_expr.h"
#include "tests/logic/system_test_env.h"

namespace {

using qovtest::Event;
using qovtest::v_bool;

// Tests write through set_value, put_master or the device's own slot, then compare record fields,
// events and started children. events() hands out what arrived since the last call, so a bare
// events() drops earlier events before the step being checked.
class SystemSetKinds : public SystemEnv {
 protected:
  // Commands under test redirect into this folder, which SetUp creates; without it the shell could
  // not open the file.
  std::string out(const char* name) const { return dir() + "/tmp/" + name; }
  static std::vector<std::string> names(const std::vector<Event>& evs) {
    std::vector<std::string> n;
    for (const auto& e : evs) n.push_back(e.datapoint);
    return n;
  }
  static uint32_t now() { return static_cast<uint32_t>(time(nullptr)); }
};

TEST_F(SystemSetKinds, TimerExpressionsAreNormalised) {
  device* d = create(1);
  auto* t = as_timer_rec(d);
  struct row {
    const char* written;
    const char* stored;
  } rows[] = {
      {"07:00 | 22:00", "07:00/22:00"},
      {"10:00r30*2", "10:00r30*2"},
      {"10:00r30", "10:00r30*1"},
      {"10:00r30*0/11:00r0", "10:00r30*1/11:00"},
      {"10:00 r 5 * 3 junk", "10:00r5*3"},
  };
  // The rows share one channel, so each write replaces the expression before it. Blanks go, "|"
  // becomes "/", a repeat with no count or with count 0 gets 1, r0 drops the repeat, and trailing
  // text is cut off.
  for (const row& r : rows) {
    EXPECT_EQ(set_value(d, 1, "TIMER_SET", r.written), 1);
    EXPECT_EQ(t->timer_expr[0], r.stored) << r.written;
    EXPECT_NE(t->timer_next[0], 0u) << r.written;
  }
}

TEST_F(SystemSetKinds, TimerSetPresetAndStop) {
  device* d = create(1);
  auto* t = as_timer_rec(d);
  // Read once: the absolute times below derive from it, so they compare exactly even if a second
  // passes during the test.
  const uint32_t base = now();
  const std::string in_an_hour = "T" + std::to_string(base + 3600);
  set_value(d, 1, "TIMER_SET", in_an_hour);
  EXPECT_EQ(t->timer_next[0], base + 3600);
  // The set time comes from a clock read inside the call, hence one second of tolerance.
  EXPECT_NEAR(t->timer_set_time[0], now(), 1);
  EXPECT_EQ(names(events()), (std::vector<std::string>{"TIMER_SET", "WORKING", "TIMER_GET", "TIMER_NUM", "TIMER_SEC", "TS"}));
  // The stored expression again through TIMER_PRESET changes nothing, but
  // the events go out.
  t->timer_next[0] = 77;
  // The 77 is a marker: arming the timer again would overwrite it.
  EXPECT_EQ(put_master(d, 1, "TIMER_PRESET", in_an_hour), 1);
  EXPECT_EQ(t->timer_next[0], 77u);
  EXPECT_EQ(names(events()).front(), "TIMER_SET");
  // Puts the real armed time back, so that +300 counts from base + 3600 and gives base + 3900
  // rather than now + 300.
  t->timer_next[0] = base + 3600;
  // A relative value runs from the later of now and the armed time and is
  // not kept.
  set_value(d, 1, "TIMER_SET", "+300");
  EXPECT_EQ(t->timer_next[0], base + 3900);
  EXPECT_EQ(t->timer_expr[0], in_an_hour);
  events();
  // Only WORKING: the filter leaves out the others.
  put_master(d, 1, "FILTER_EVENT", "32");
  set_value(d, 1, "TIMER_STOP", "1");
  EXPECT_EQ(t->timer_next[0], 0u);
  EXPECT_EQ(t->timer_set_time[0], 0u);
  EXPECT_EQ(t->timer_expr[0], "");
  const auto evs = events();
  // TIMER_SET still arrives; of the six events seen earlier, the mask 32 removes TIMER_GET,
  // TIMER_NUM, TIMER_SEC and TS.
  EXPECT_EQ(names(evs), (std::vector<std::string>{"TIMER_SET", "WORKING"}));
  EXPECT_EQ(evs[1].value, v_bool(false));
  // An expression without a time leaves the channel without a timer.
  put_master(d, 1, "FILTER_EVENT", "0");
  EXPECT_EQ(t->filter_event[0], 1) << "FILTER_EVENT keeps to 1..255";
  // T takes absolute epoch seconds, so T1 is long past and leaves nothing to arm.
  set_value(d, 1, "TIMER_SET", "T1");
  EXPECT_EQ(t->timer_expr[0], "");
  EXPECT_EQ(t->timer_next[0], 0u);
}

TEST_F(SystemSetKinds, ATimerSetForALaterItemCatchesUp) {
  device* d = create(1);
  auto* t = as_timer_rec(d);
  put_master(d, 1, "CMD_EXEC", "echo $STATE$ $NUMBER$ > " + out("catch"));
  // The first item is empty: the second one is armed, and its state is
  // taken and the command run at once.
  const uint32_t base = now();
  set_value(d, 1, "TIMER_SET", "/T" + std::to_string(base + 60));
  EXPECT_EQ(t->timer_word[0], 1);
  // The output file is complete only once the child has ended, so reading it earlier could find it
  // empty.
  ASSERT_TRUE(wait_children(5000));
  EXPECT_EQ(read_file(out("catch")), "1 1\n");
  // TIMER_NUM selects an item.
  set_value(d, 1, "TIMER_SET", "T" + std::to_string(base + 60) + "/T" + std::to_string(base + 120));
  ASSERT_TRUE(wait_children(5000));
  EXPECT_EQ(set_value(d, 1, "TIMER_NUM", "257"), 1);  // 8 bits: item 1
  EXPECT_EQ(t->timer_word[0], 1);
  // Selecting an item also arms it: the time is now that of the second item.
  EXPECT_EQ(t->timer_next[0], base + 120);
}

TEST_F(SystemSetKinds, RepeatArmsAnIdleTimer) {
  device* d = create(1);
  auto* t = as_timer_rec(d);
  const uint32_t base = now();
  // Written straight into the record, the expression arms nothing, which leaves that to the REPEAT
  // write.
  t->timer_expr[0] = "T" + std::to_string(base + 30);
  put_master(d, 1, "REPEAT", "1");
  EXPECT_EQ(t->timer_next[0], base + 30);
  EXPECT_TRUE(child_list.empty()) << "item 0 runs nothing";
  put_master(d, 1, "REPEAT", "0");
  EXPECT_FALSE(t->flags & sys_channel_bit(1));
}

TEST_F(SystemSetKinds, TimerChannelsAndTheirVisibility) {
  device* d = create(1, nullptr, "CHANNELS=4");
  auto* t = as_timer_rec(d);
  const uint32_t later = now() + 100;
  // Hidden channels are filled as well, so a reset can be told from a channel that was never
  // armed.
  for (int i = 0; i < SYS_CH; i++) {
    t->timer_next[i] = later;
    t->flags |= sys_channel_bit(i + 1);
  }
  d->firmware = "2.13";
  put_master(d, -1, "CHANNELS", "6");
  // Channels that become visible start without a timer; visible ones keep theirs.
  for (int ch : {1, 4}) {
    EXPECT_EQ(t->timer_next[ch - 1], later) << ch;
    EXPECT_TRUE(t->flags & sys_channel_bit(ch)) << ch;
  }
  for (int ch : {5, 6}) {
    EXPECT_EQ(t->timer_next[ch - 1], 0u) << ch;
    EXPECT_FALSE(t->flags & sys_channel_bit(ch)) << ch;
  }
  EXPECT_EQ(t->timer_next[6], later) << "channel 7 stays hidden";
  EXPECT_EQ(d->firmware, "");
  EXPECT_NE(get_device_paramset_rec(d, 6, "TIMER_SET"), nullptr);
  // A hidden channel keeps its settings but takes no state.
  d->_set_parameter(d, 9, "STATE", "0");
  d->_set_parameter(d, 9, "CMD_EXEC", "echo hidden");
  d->_set_parameter(d, 9, "EXEC_TIMEOUT", "0");
  d->_set_parameter(d, 9, "EXEC_FUNC", "7");
  // The bit is still set although "0" was written.
  EXPECT_TRUE(t->state_bits & (1u << 8));
  EXPECT_EQ(t->exec_cmd[8], "echo hidden");
  EXPECT_EQ(t->exec_timeout[8], 60);
  // Two bits per channel: index 8 sits at shift 16. The 7 is limited to 2; merely masking it with
  // 3 would have given 3.
  EXPECT_EQ((t->exec_func_bits >> 16) & 3u, 2u);
  put_master(d, -1, "HOLDOFF_TIME", "900");
  EXPECT_EQ(t->holdoff_time, 600);
}

TEST_F(SystemSetKinds, MultiDimmer) {
  device* d = create(2001);
  auto* m = as_mdim_rec(d);
  put_master(d, -1, "CMD_EXEC", "echo $1$ $2$ $3$ >> " + out("mdim"));
  // Fractions scale to the maximum of 255: 0.5 gives 127.5, rounded to 128, and 1 gives 255. The
  // empty middle field leaves the second level at 0.
  EXPECT_EQ(set_value(d, 1, "SUBMIT", "0.5,,1"), 1);
  EXPECT_EQ(m->level[0], 128);
  EXPECT_EQ(m->level[1], 0);
  EXPECT_EQ(m->level[2], 255);
  EXPECT_EQ(child_list.size(), 1u) << "one command for all levels";
  ASSERT_TRUE(wait_children(5000));
  EXPECT_EQ(read_file(out("mdim")), "128 0 255\n");
  // LEVEL runs the command; the same level again within 2 s runs nothing.
  set_value(d, 2, "LEVEL", "0.2");
  EXPECT_EQ(child_list.size(), 1u);
  ASSERT_TRUE(wait_children(5000));
  set_value(d, 2, "LEVEL", "0.2");
  EXPECT_TRUE(child_list.empty());
  // Moves the last change 3 s into the past, beyond the 2 s window, so the test need not sleep.
  m->level_time[0] -= 3;
  set_value(d, 2, "LEVEL", "0.2");
  EXPECT_EQ(child_list.size(), 1u);
  ASSERT_TRUE(wait_children(5000));
  // HOLD: level changes wait until STATE.
  set_value(d, 1, "HOLD", "1");
  set_value(d, 3, "LEVEL", "1");
  set_value(d, 4, "LEVEL", "0");
  EXPECT_TRUE(child_list.empty());
  set_value(d, 1, "STATE", "1");
  // Two levels changed during the hold, yet releasing it starts a single command.
  EXPECT_EQ(child_list.size(), 1u);
  ASSERT_TRUE(wait_children(5000));
  EXPECT_FALSE(m->flags & SYS_MDIM_HOLD);
  // OLD_LEVEL at level 0 with no old level goes to MAX_VAL.
  put_master(d, 3, "MAX_VAL", "0");
  EXPECT_EQ(m->max_val[1], 1);
  put_master(d, 3, "MAX_VAL", "1000");
  put_master(d, 3, "EXEC_ON_CHANGE", "0");
  // With no level and no old level, OLD_LEVEL has nothing to return to and must fall back on the
  // maximum.
  set_value(d, 3, "LEVEL", "0");
  m->old_level[1] = 0;
  events();
  EXPECT_EQ(set_value(d, 3, "OLD_LEVEL", "1"), 1);
  EXPECT_EQ(m->level[1], 1000);
  EXPECT_TRUE(child_list.empty()) << "EXEC_ON_CHANGE is off";
  EXPECT_EQ(names(events()), (std::vector<std::string>{"LEVEL"}));
  // SET_STATE takes a level without a command.
  set_value(d, 2, "SET_STATE", "-7");
  EXPECT_EQ(m->level[0], 7);
  EXPECT_TRUE(child_list.empty());
  // CHANNELS: all levels start at 0.
  put_master(d, -1, "CHANNELS", "1");
  EXPECT_EQ(m->level[0], 0);
  EXPECT_EQ(get_device_paramset_rec(d, 3, "LEVEL"), nullptr);
}

TEST_F(SystemSetKinds, HostWatchSettings) {
  device* d = create(3001);
  auto* p = as_ping_rec(d);
  // Leftovers of an earlier host, planted at index 1 for channel 2; a new host must clear them
  // all, or its first result would mix with the old one's.
  p->next_probe[1] = 12345;
  p->unreach_ctr[1] = 9;
  p->chan_flags[1] |= SYS_PING_REACHABLE;
  EXPECT_EQ(put_master(d, 2, "IP_DNS_ADR", "  127.0.0.1 \t"), 1);
  EXPECT_EQ(p->host[1], "127.0.0.1");
  EXPECT_EQ(p->next_probe[1], 0u) << "probed at the next tick";
  EXPECT_EQ(p->unreach_ctr[1], 0);
  EXPECT_FALSE(p->chan_flags[1] & SYS_PING_REACHABLE);
  EXPECT_EQ(names(events()), (std::vector<std::string>{"INFO", "IP", "UNREACH_CTR", "STATE"}));
  p->next_probe[1] = 12345;
  // The text is trimmed before it is compared, so the extra blank is no change; the result 0 and
  // the untouched 12345 both show it.
  EXPECT_EQ(put_master(d, 2, "IP_DNS_ADR", " 127.0.0.1"), 0) << "the same host changes nothing";
  EXPECT_EQ(p->next_probe[1], 12345u);
  EXPECT_EQ(put_master(d, 2, "PORT", "80"), 1);
  EXPECT_EQ(put_master(d, 2, "PORT", "80"), 0);
  struct row {
    const char* name;
    const char* value;
    const char* read_back;
  } rows[] = {{"INTERVAL_ALIVE", "1", "15"},  {"INTERVAL_ALIVE", "99999", "3600"}, {"INTERVAL_FAIL", "0", "15"},
              {"INTERVAL_FAIL", "30", "30"}, {"MAX_RETRY", "9", "5"},            {"THRESHOLD", "0", "1"},
              {"THRESHOLD", "300", "255"},   {"PORT", "70000", "65535"},         {"CMD_EXEC_TRUE", "echo up", "echo up"}};
  // Values outside a range move to its nearer end: INTERVAL_ALIVE 1 reads back as 15 and 99999 as
  // 3600. INTERVAL_FAIL 30 lies inside and stays.
  for (const row& r : rows) {
    put_master(d, 2, r.name, r.value);
    EXPECT_EQ(value(d, 2, r.name), r.read_back) << r.name << "=" << r.value;
  }
  // ACTIVE: the channel is declared anew by the next timer call.
  d->firmware = "1.6";
  put_master(d, 2, "ACTIVE", "0");
  EXPECT_NE(get_device_paramset_rec(d, 2, "STATE"), nullptr);
  // Until this call the paramset of the switched-off channel is still there, as the check before
  // it shows.
  d->_check_timer(d, 0);
  EXPECT_EQ(get_device_paramset_rec(d, 2, "STATE"), nullptr);
  EXPECT_EQ(d->firmware, "");
  put_master(d, 2, "ACTIVE", "1");
  d->_check_timer(d, 0);
  EXPECT_NE(get_device_paramset_rec(d, 2, "STATE"), nullptr);
}

TEST_F(SystemSetKinds, StartUpOffsetOnAnyChannel) {
  device* d = create(5001);
  // The offset belongs to the device: written on channel 7, it reads back on channel 1. Values
  // above 3600 are cut to 3600.
  d->_set_parameter(d, 7, "OFFSET", "120");
  EXPECT_EQ(value(d, 1, "OFFSET"), "120");
  put_master(d, 1, "OFFSET", "5000");
  EXPECT_EQ(value(d, 1, "OFFSET"), "3600");
}

}  // namespace
