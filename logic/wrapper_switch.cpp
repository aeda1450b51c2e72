// Kind 1, the switch-time statistics wrapper: values become an on/off state
// through a trigger; every change can run a command; parameter writes and
// reads of the kind.
#include <syslog.h>

#include <cmath>
#include <cstring>
#include <ctime>

#include "core/config.h"
#include "core/log.h"
#include "logic/wrapper_common.h"
#include "registry/events.h"

namespace {

// Feeds values into an on/off state and keeps the times, counters and commands that follow from
// it. A value comes either from the source datapoint through check_switch_device or from a
// SET_STATE write; SW_NO_HMDATAPT decides which of the two is accepted. switch_wrapper_value
// parses it, trigger_state compares it and state_change records the times, then runs the command
// at once or leaves a due time for the timer. The pending flags set along the way tell the timer
// what to publish. The getters compute their totals from the slot and week tables when asked.
bool sum_calc(const switch_wrapper* d) { return !(d->flags & SW_NO_SUM_CALC); }

// Comparison 4 is on for any value, and a code outside 0 to 4 is off. With a trigger of 20 and
// comparison 0, the value 20 gives 0 and 20.5 gives 1.
int trigger_state(const switch_wrapper* d, double v) {
  const double t = d->trigger_set;
  switch (d->trigger_cmp) {
    case 0: return v > t;
    case 1: return v < t;
    case 2: return v == t;
    case 3: return v != t;
    case 4: return 1;
    default: return 0;
  }
}

// The state change of a value, with the new state s.
void state_change(switch_wrapper* d, int s) {
  const int32_t now = now32();
  if (s) {
    // Only the step from 0 to 1 starts an on period and counts as a switch. A repeated on value
    // just renews t_trigger, which puts off the fall by TIMER_SET.
    if (d->state == 0) {
      // The sum is built in 64 bits, because a large delay added to the clock could overflow 32.
      d->t_on_event = static_cast<int32_t>(clamp_ll(static_cast<long long>(now) + d->on_event_set, 0, INT32_MAX));
      d->slot_switches = static_cast<int16_t>(clamp_ll(d->slot_switches + 1LL, 0, INT16_MAX));
      // An off event still waiting belongs to the previous off period and is cancelled.
      d->t_off_event = 0;
      d->t_on = now;
    }
    d->t_trigger = d->t_last = now;
    d->state = 1;
    d->flags |= SW_PEND_STATE;
    // Without a delay the command is run here. The due time set above still lets the timer publish
    // the event, and SW_CMD_RAN keeps it from running the command a second time.
    if (d->on_event_set == 0) {
      switch_command_rule(d);
      d->flags |= SW_CMD_RAN;
    }
    return;
  }
  if (d->state == 1) {
    d->t_on_event = 0;
    d->t_off = now;
    d->t_off_event = static_cast<int32_t>(clamp_ll(static_cast<long long>(now) + d->off_event_set, 0, INT32_MAX));
    // change_slot adds running time only while the state is 1, so the on-seconds of this slot must
    // be credited now, before the state drops.
    if (d->t_on) switch_credit_slot(d, now);
  }
  d->t_trigger = d->t_last = now;
  d->state = 0;
  d->flags |= SW_PEND_STATE;
  if (d->off_event_set == 0) {
    switch_command_rule(d);
    d->flags |= SW_CMD_RAN;
  }
}

// Relies on last_value and last_text being stored before the state changes, since both are handed
// to the command.
void state_wrapper_exec(switch_wrapper* d) {
  const std::string& cmd = d->state ? d->cmd_true : d->cmd_false;
  if (cmd.empty()) return;
  char device_text[16], description[64];
  std::snprintf(device_text, sizeof device_text, "QOV%02d%05d", d->type, d->serial);
  std::snprintf(description, sizeof description, "QOV%02d%05d:1 Wrapper.State_%d", d->type, d->serial, d->state);
  std::vector<wrap_var> vars = {
      {"QOVD_DEVICE", "$DEVICE$", device_text, std::nullopt},
      {"QOVD_STATE", "$STATE$", d->state ? "1" : "0", std::nullopt},
      {"QOVD_VALUE", "$VALUE$", d->last_value, std::string(d->last_text)},
  };
  run_wrapper_command(d, 1, cmd, vars, d->state ? "CMD_EXEC_TRUE" : "CMD_EXEC_FALSE", (d->flags & SW_SYSLOG) != 0,
                      "state_wrapper_exec", description);
}

// Totals over the most recent hours of the week tables. Hours without data are left out of
// `hours`, so they count neither as off time nor in the percentage.
struct window {
  int hours = 0;  // hours with data
  long long secs = 0;
  long long switches = 0;
};

window window_of(const switch_wrapper* d, int hours) {
  window w;
  // week_hour is the table index plus one; 0 means the timer has not set it yet, and the totals
  // stay 0.
  if (d->week_hour <= 0 || d->week_hour > SW_WEEK_HOURS) return w;
  const int start = d->week_hour - 1;
  for (int i = 0; i < hours && i < SW_WEEK_HOURS; i++) {
    // Walks back from the current hour and wraps at the start of the week. The added SW_WEEK_HOURS
    // is needed because the remainder of a negative number is negative: index 0 is followed by
    // SW_WEEK_HOURS - 1.
    const int idx = ((start - i) % SW_WEEK_HOURS + SW_WEEK_HOURS) % SW_WEEK_HOURS;
    if (d->week_on[idx] >= 0) {
      w.hours++;
      w.secs += d->week_on[idx];
    }
    // An hour with 0 on-seconds counts as an hour with data, but its switches are not added.
    if (d->week_on[idx] > 0) w.switches += d->week_switches[idx];
  }
  return w;
}

char* window_value(const switch_wrapper* d, const char* what, int hours, char* buffer, int size) {
  const window w = window_of(d, hours);
  if (!std::strcmp(what, "SWITCH")) return wrap_put(buffer, size, "%lld", w.switches);
  if (!std::strcmp(what, "TIME_ON")) return wrap_put(buffer, size, "%.2f", w.secs / 60.0);
  if (!std::strcmp(what, "TIME_OFF")) return wrap_put(buffer, size, "%.2f", (3600.0 * w.hours - w.secs) / 60.0);
  // Without any hour of data the division below would be by zero.
  if (w.hours == 0) return wrap_put(buffer, size, "0");
  // The first division gives tenths of a percent, and adding 5 rounds them: 30000 s in 24 hours
  // give 347, then 352 / 10 = 35.
  return wrap_put(buffer, size, "%lld", (w.secs * 1000 / (3600LL * w.hours) + 5) / 10);
}

// "SWITCH_24H" -> ("SWITCH", 24); none for other names.
bool window_name(const switch_wrapper* d, const char* name, std::string& what, int& hours) {
  // The names contain underscores themselves, so the split is at the last one: TIME_ON_24H gives
  // TIME_ON and _24H.
  const char* u = std::strrchr(name, '_');
  if (!u) return false;
  what.assign(name, static_cast<size_t>(u - name));
  if (what != "SWITCH" && what != "TIME_ON" && what != "TIME_OFF" && what != "PERCENT_ON") return false;
  if (!std::strcmp(u, "_24H")) hours = 24;
  else if (!std::strcmp(u, "_168H")) hours = 168;
  else if (!std::strcmp(u, "_HHH")) hours = d->define_hours;
  else return false;
  return true;
}

// A start that lies after the end yields 0, never a negative duration.
double minutes_between(long long from, long long to) { return to > from ? (to - from) / 60.0 : 0.0; }

void flag(switch_wrapper* d, uint32_t bit, bool on) {
  if (on)
    d->flags |= bit;
  else
    d->flags &= ~bit;
}

int32_t seconds_param(const char* value) { return static_cast<int32_t>(clamp_ll(wrap_num(value), 0, INT32_MAX)); }

void publish_sums(switch_wrapper* d) {
  // The event calls below carry only a datapoint name, so the wrapper and channel have to be set
  // first.
  make_wd(d, 1);
  execute_event_put("TIME_ON_SUM");
  execute_event_put("SWITCH_SUM");
  send_rpc_events(0);
}

}  // namespace

void switch_command_rule(switch_wrapper* d) {
  // While inhibited, the last command state is not updated, so after release the comparison is
  // still with the last state that got through.
  if (d->flags & SW_INHIBIT) return;
  const bool last = (d->flags & SW_LAST_CMD_STATE) != 0;
  if ((d->flags & SW_EXEC_ON_CHANGE) && last == (d->state != 0)) return;
  // Recorded even if the command text for this state is empty.
  flag(d, SW_LAST_CMD_STATE, d->state != 0);
  state_wrapper_exec(d);
}

void switch_credit_slot(switch_wrapper* d, int32_t now) {
  const time_t t = now;
  struct tm tm {};
  gmtime_r(&t, &tm);
  // Slots last two minutes, so an odd minute is the second half: at 7 min 20 s the slot is 80 s
  // old. If the state has been on for 300 s, only 80 are credited here; the rest belongs to
  // earlier slots.
  const long long since_slot = tm.tm_sec + (tm.tm_min % 2 ? 60 : 0);
  long long on = elapsed(now, d->t_on, 0);
  if (on > since_slot) on = since_slot;
  d->slot_on_secs = static_cast<int16_t>(clamp_ll(d->slot_on_secs + on, 0, INT16_MAX));
}

void delete_wrap2_history(switch_wrapper* d) {
  // Setting each byte to -1 makes every signed entry -1, the mark for "no data"; 0 would mean a
  // slot spent switched off.
  std::memset(d->hour_on, -1, sizeof d->hour_on);
  for (int16_t& v : d->week_on) v = -1;
  d->state = 0;
  d->t_on = d->t_off = 0;
  d->time_on_sum = d->switch_sum = 0;
}

void switch_wrapper_value(switch_wrapper* d, const char* text) {
  const std::optional<double> v = wrapper_value(text);
  if (!v) {
    wrapper_refuse_value(d, 1, "SET_STATE", text);
    return;
  }
  // Text and number are stored before state_change, because that call may already run the command
  // that uses them.
  std::snprintf(d->last_text, sizeof d->last_text, "%s", text);
  d->last_value = wrapper_command_value(text, *v);
  const int s = trigger_state(d, *v);
  if (par_num(P_LOGLEVEL) >= 1)
    ddprintf("QOV%02d%05d - '%s' => %d\n", d->type, d->serial, wrapper_printable(text).c_str(), s);
  state_change(d, s);
}

void check_switch_device(switch_wrapper* d, const char* address, const char* datapoint, const char* value) {
  // Without an address or a datapoint nothing can match, and with the source switched off its
  // values are ignored.
  if (!d->src_address || !d->src_datapoint || (d->flags & SW_NO_HMDATAPT)) return;
  if (*d->src_address != address || *d->src_datapoint != datapoint) return;
  switch_wrapper_value(d, value ? value : "");
}

// Returns 1 for refused input and for writes that are actions, such as SET_STATE or SUM_RESET; 0
// for accepted settings and for unknown names.
int set_switch_parameter(switch_wrapper* d, int16_t channel, const char* name, const char* value) {
  const auto is = [name](const char* n) { return std::strcmp(name, n) == 0; };
  if (is("SET_STATE")) {
    // A direct write is taken only while the source datapoint is switched off, so that two inputs
    // never compete for the state.
    if (!(d->flags & SW_NO_HMDATAPT)) {
      write_syslog(LOG_WARNING, "QOV%02d%05d:%d.%s=%s not set! disable %s", d->type, d->serial, channel, "SET_STATE",
                   wrapper_printable(value).c_str(), "USE_HMDATAPT");
      return 1;
    }
    switch_wrapper_value(d, value);
    return 1;
  }
  if (is("USE_HMDATAPT")) {
    const uint32_t old = d->flags;
    // The flag stores the opposite of the parameter: a value of 0 sets it.
    flag(d, SW_NO_HMDATAPT, wrap_num(value) == 0);
    // Writing the value already in force keeps the history; only a real change drops it.
    if (old != d->flags) {
      delete_wrap2_history(d);
      d->flags |= SW_PEND_STATS;
      wrapper_redeclare(d, WRAP_DEVICE_CHANNEL, 1);
    }
    return 0;
  }
  if (is("HMSERIAL")) {
    if (wrapper_set_address(d, channel, value, d->src_address, false) <= 0) return 1;
    wrapper_query_source(d, 1, d->src_address);
    // The history belongs to the old source and is dropped for a new address, but an empty address
    // leaves it in place.
    if (*value) {
      delete_wrap2_history(d);
      d->flags |= SW_PEND_STATS;
    }
    return 0;
  }
  if (is("HMDATAPT")) {
    // Spaces, control characters and single quotes are refused. The unsigned cast keeps bytes
    // above 127 from looking negative and being refused too.
    for (const char* p = value; *p; p++)
      if (static_cast<unsigned char>(*p) <= 32 || *p == '\'') {
        wrapper_refuse_value(d, channel, name, value);
        return 1;
      }
    if (wrapper_set_datapoint(d, value) && *value) {
      delete_wrap2_history(d);
      d->flags |= SW_PEND_STATS;
    }
    return 0;
  }
  if (is("TIMER_SET")) d->timer_set = seconds_param(value);
  else if (is("TRIGGER_SET")) d->trigger_set = static_cast<float>(wrap_float(value));
  else if (is("TRIGGER_CMP")) d->trigger_cmp = static_cast<int8_t>(clamp_ll(wrap_num(value), 0, 4));
  else if (is("INHIBIT")) flag(d, SW_INHIBIT, wrap_num(value) != 0);
  else if (is("TIME_ON_EVENT_SET")) d->on_event_set = seconds_param(value);
  else if (is("TIME_OFF_EVENT_SET")) d->off_event_set = seconds_param(value);
  else if (is("CMD_EXEC_TRUE")) d->cmd_true = value;
  else if (is("CMD_EXEC_FALSE")) d->cmd_false = value;
  else if (is("EXEC_ON_CHANGE")) flag(d, SW_EXEC_ON_CHANGE, wrap_num(value) != 0);
  else if (is("SYSLOG")) flag(d, SW_SYSLOG, wrap_num(value) != 0);
  else if (is("DEFINE_HOURS")) {
    d->define_hours = static_cast<uint8_t>(clamp_ll(wrap_num(value), 0, SW_WEEK_HOURS));
    d->flags |= SW_PEND_STATS;
  } else if (is("SUM_CALC")) {
    const uint32_t old = d->flags;
    flag(d, SW_NO_SUM_CALC, wrap_num(value) == 0);
    if (old != d->flags) wrapper_redeclare(d, 99, 2);
  } else if (is("SUM_RESET")) {
    // On channel 1 any value resets the sums, even 0; elsewhere it has to be nonzero.
    if (channel == 1 || wrap_num(value) != 0) {
      d->time_on_sum = d->switch_sum = 0;
      publish_sums(d);
    }
    return 1;
  } else if (is("TIME_ON_SUM")) {
    // The parameter is in minutes, the field in seconds: 1.5 is stored as 90.
    d->time_on_sum = static_cast<uint32_t>(clamp_ll(std::llround(wrap_float(value) * 60.0), 0, UINT32_MAX));
    publish_sums(d);
    return 1;
  } else if (is("SWITCH_SUM")) {
    d->switch_sum = static_cast<uint32_t>(clamp_ll(wrap_num(value), 0, UINT32_MAX));
    publish_sums(d);
    return 1;
  }
  return 0;
}

// An unknown name returns the buffer as it came in, so the caller has to prepare its content.
char* get_switch_parameter(switch_wrapper* d, int16_t, const char* name, char* buffer, int size) {
  const auto is = [name](const char* n) { return std::strcmp(name, n) == 0; };
  const long long now = wrapper_clock();
  if (wrapper_get_source(d, name, buffer, size)) return buffer;
  if (is("ERROR")) {
    checkdeviceparams(buffer, size, d->src_type, d->src_datapoint ? d->src_datapoint->c_str() : nullptr,
                      d->src_dplist, d->src_iface);
    return buffer;
  }
  if (is("TIMER_SET")) return wrap_put(buffer, size, "%d", d->timer_set);
  if (is("TIME_ON_EVENT_SET")) return wrap_put(buffer, size, "%d", d->on_event_set);
  if (is("TIME_OFF_EVENT_SET")) return wrap_put(buffer, size, "%d", d->off_event_set);
  if (is("TRIGGER_CMP")) return wrap_put(buffer, size, "%d", d->trigger_cmp);
  if (is("DEFINE_HOURS")) return wrap_put(buffer, size, "%d", d->define_hours);
  if (is("TRIGGER_SET")) return wrap_put(buffer, size, "%.3f", static_cast<double>(d->trigger_set));
  if (is("INHIBIT")) return wrap_put(buffer, size, "%d", (d->flags & SW_INHIBIT) ? 1 : 0);
  if (is("EXEC_ON_CHANGE")) return wrap_put(buffer, size, "%d", (d->flags & SW_EXEC_ON_CHANGE) ? 1 : 0);
  if (is("SUM_CALC")) return wrap_put(buffer, size, "%d", sum_calc(d) ? 1 : 0);
  if (is("SYSLOG")) return wrap_put(buffer, size, "%d", (d->flags & SW_SYSLOG) ? 1 : 0);
  if (is("USE_HMDATAPT")) return wrap_put(buffer, size, "%d", (d->flags & SW_NO_HMDATAPT) ? 0 : 1);
  if (is("CMD_EXEC_TRUE")) return wrap_put(buffer, size, "%s", d->cmd_true.c_str());
  if (is("CMD_EXEC_FALSE")) return wrap_put(buffer, size, "%s", d->cmd_false.c_str());
  if (is("SUM_RESET")) return wrap_put(buffer, size, "0");
  if (is("STATE")) return wrap_put(buffer, size, "%d", d->state);
  // The state as seen through the delays: with a TIME_ON_EVENT_SET of 60, STATE turns 1 at once
  // while this stays 0 until the on event fires.
  if (is("TIME_STATE"))
    return wrap_put(buffer, size, "%d", d->t_on_event ? 0 : d->t_off_event ? 1 : d->state);
  if (is("SWITCH_1H") || is("TIME_ON_1H") || is("TIME_OFF_1H")) {
    long long switches = 0, secs = 0, slots = 0;
    for (int i = 0; i < SW_SLOTS; i++) {
      if (d->hour_on[i] < 0) continue;
      slots++;
      secs += d->hour_on[i];
      switches += d->hour_switches[i];
    }
    if (is("SWITCH_1H")) return wrap_put(buffer, size, "%lld", switches);
    if (is("TIME_ON_1H")) return wrap_put(buffer, size, "%.2f", secs / 60.0);
    // Each slot with data stands for 120 s: 30 slots with 900 s on give (3600 - 900) / 60 = 45.00
    // minutes off.
    return wrap_put(buffer, size, "%.2f", (120.0 * slots - secs) / 60.0);
  }
  if (is("TIME_ON")) {
    if (!d->t_on) return wrap_put(buffer, size, "%.2f", 0.0);
    // While on, the current period up to now; while off, the length of the last on period.
    return wrap_put(buffer, size, "%.2f", d->state ? minutes_between(d->t_on, now) : minutes_between(d->t_on, d->t_off));
  }
  if (is("TIME_OFF")) {
    // TIME_OFF mirrors this: while on it gives the last off period, while off the one still
    // running.
    if (!d->t_off) return wrap_put(buffer, size, "%.2f", 0.0);
    return wrap_put(buffer, size, "%.2f",
                    d->state ? minutes_between(d->t_off, d->t_on) : minutes_between(d->t_off, now));
  }
  if (is("TIME_ON_SUM")) return wrap_put(buffer, size, "%.2f", d->time_on_sum / 60.0);
  if (is("SWITCH_SUM")) return wrap_put(buffer, size, "%u", d->switch_sum);
  std::string what;
  int hours = 0;
  if (window_name(d, name, what, hours)) return window_value(d, what.c_str(), hours, buffer, size);
  return buffer;
}
