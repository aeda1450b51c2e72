// Kind 1 once a second: the state's fall by TIMER_SET, the two-minute slots
// of the hour, the hours of the week, the delayed on and off events and the
// publishing of what changed.
#include <algorithm>
#include <ctime>
#include <iterator>

#include "logic/wrapper_common.h"
#include "registry/events.h"

namespace {

int16_t sat16(long long v) { return static_cast<int16_t>(clamp_ll(v, INT16_MIN, INT16_MAX)); }

// The slot change from slot c to slot n (1..30): the passed on-seconds are
// spread over the entries n-1 down to c, newest first, 120 s at most each.
void change_slot(switch_wrapper* d, int c, int n, int32_t now) {
  d->switch_sum += static_cast<uint32_t>(std::max<int16_t>(d->slot_switches, 0));
  long long remaining = d->slot_on_secs + (d->state ? elapsed(now, d->t_on, 0) : 0);
  const int entries = ((n - 1 - c) % SW_SLOTS + SW_SLOTS) % SW_SLOTS + 1;
  for (int i = 0; i < entries; i++) {
    const int k = ((n - 1 - i) % SW_SLOTS + SW_SLOTS) % SW_SLOTS;
    const long long take = std::min<long long>(std::max<long long>(remaining, 0), 120);
    d->hour_on[k] = static_cast<int8_t>(take);
    remaining -= take;
    d->time_on_sum += static_cast<uint32_t>(take);
    d->hour_switches[k] = i == 0 ? d->slot_switches : 0;
  }
  d->slot_on_secs = 0;
  d->slot_switches = 0;
  if (!(d->flags & SW_NO_SUM_CALC)) d->flags |= SW_PEND_STATE;
}

// The hour that just ended goes into the week tables at the current index;
// hours in which nothing ran are marked as having no data.
void change_hour(switch_wrapper* d, int index) {
  long long secs = 0, switches = 0;
  int no_data = 0;
  for (int i = 0; i < SW_SLOTS; i++) {
    if (d->hour_on[i] < 0)
      no_data++;
    else
      secs += d->hour_on[i];
    switches += d->hour_switches[i];
  }
  if (no_data > 2) secs = -1, switches = 0;
  const int previous = d->week_hour - 1;
  for (int i = (previous + 1) % SW_WEEK_HOURS; i != index && previous != index; i = (i + 1) % SW_WEEK_HOURS) {
    d->week_on[i] = -1;
    d->week_switches[i] = 0;
  }
  d->week_on[index] = sat16(secs);
  d->week_switches[index] = sat16(switches);
  if (!(d->flags & SW_NO_SUM_CALC)) d->flags |= SW_PEND_STATS;
}

// A due event runs the command of the current state, unless it already ran.
void fire(switch_wrapper* d) {
  if (!(d->flags & SW_CMD_RAN)) switch_command_rule(d);
}

void put_all(const char* const* names, size_t n) {
  for (size_t i = 0; i < n; i++) execute_event_put(names[i]);
}

}  // namespace

void switch_wrapper_timer(switch_wrapper* d) {
  const int32_t now = now32();
  const time_t t = now;
  struct tm tm {};
  gmtime_r(&t, &tm);
  const int slot_now = tm.tm_min / 2 + 1;
  const int index = tm.tm_wday * 24 + tm.tm_hour;
  bool fell = false, stats = false, fired_on = false, fired_off = false;

  if (d->state == 0 && d->t_off == 0) d->t_off = now;
  if (d->state == 1) {
    if (d->t_on == 0) d->t_on = now;
    if (d->timer_set > 0 && d->t_trigger && static_cast<long long>(now) >= static_cast<long long>(d->t_trigger) + d->timer_set) {
      d->t_off = now;
      d->state = 0;
      d->t_on_event = 0;
      d->t_off_event = static_cast<int32_t>(clamp_ll(static_cast<long long>(now) + d->off_event_set, 0, INT32_MAX));
      switch_credit_slot(d, now);
      fell = true;
    }
  }
  if (d->slot > 0 && d->slot != slot_now) change_slot(d, d->slot, slot_now, now);
  d->slot = static_cast<int8_t>(slot_now);
  if (d->week_hour > 0 && d->week_hour != index + 1) {
    change_hour(d, index);
    stats = true;
  }
  d->week_hour = static_cast<int16_t>(index + 1);

  if (d->t_off_event && now >= d->t_off_event) {
    d->t_off_event = 0;
    fired_off = true;
    fire(d);
  }
  if (d->t_on_event && now >= d->t_on_event) {
    d->t_on_event = 0;
    fired_on = true;
    fire(d);
  }

  const uint32_t pending = d->flags & SW_PENDING_MASK;
  d->flags &= ~SW_PENDING_MASK;
  const bool sum = !(d->flags & SW_NO_SUM_CALC);
  stats = sum && (stats || (pending & SW_PEND_STATS));
  if (stats) {
    static const char* const ch2[] = {"SWITCH_24H",   "SWITCH_168H",   "TIME_ON_24H",    "TIME_OFF_24H",
                                      "TIME_ON_168H", "TIME_OFF_168H", "PERCENT_ON_24H", "PERCENT_ON_168H"};
    static const char* const ch3[] = {"SWITCH_HHH", "TIME_ON_HHH", "TIME_OFF_HHH", "PERCENT_ON_HHH"};
    make_wd(d, 2);
    put_all(ch2, std::size(ch2));
    make_wd(d, 3);
    put_all(ch3, std::size(ch3));
  }
  const bool fired = fired_on || fired_off;
  if ((pending & SW_PEND_STATE) || fell || stats || fired) {
    make_wd(d, 1);
    execute_event_put("STATE");
    if (sum) {
      static const char* const ch1[] = {"SWITCH_1H", "TIME_ON_1H", "TIME_OFF_1H", "TIME_ON",
                                        "TIME_OFF",  "TIME_ON_SUM", "SWITCH_SUM"};
      put_all(ch1, std::size(ch1));
    }
  }
  if (fired) {
    make_wd(d, 1);
    if (fired_on) execute_event_put("TIME_ON_EVENT");
    if (fired_off) execute_event_put("TIME_OFF_EVENT");
    execute_event_put("TIME_STATE");
  }
  send_rpc_events(0);
}
