// The set work of command devices (kind 1) and power meters (kind 4): the
// device settings, the channel settings and actions, and the meter
// settings. The actuator datapoints are in system_actuator.cpp, the
// reported states in system_reported.cpp.
#include <signal.h>

#include <cctype>
#include <cstring>

#include "core/config.h"
#include "core/log.h"
#include "logic/system_timers.h"
#include "logic/system_family.h"
#include "registry/device_upkeep.h"
#include "logic/system_set.h"
#include "logic/system_subst.h"
#include "logic/timer_expr.h"
#include "registry/events.h"

namespace {

// Applies a written parameter to the shared command record, chosen by channel: -1 reaches the
// device settings, 0 the sticky state, and 1 up to the last channel the channel settings. The
// meter settings are tried afterwards on whatever channel was given. Within a group the name runs
// through a chain of comparisons, and the first match takes it. Changes to the channel count, the
// value lists or the energy maximum store the new value first, then sync the paramsets and reset
// the firmware state; mode bits only leave a mark for a later declaration. The result is 0 unless
// a branch answers otherwise.
constexpr int SYS_MAX_TIMEOUT_MIN = 999;

void put_bit(uint32_t& flags, uint32_t bit, bool on) {
  if (on) flags |= bit;
  else flags &= ~bit;
}

// A mode bit; a change marks the paramsets to be declared again.
void put_mode_bit(sys_cmd_rec* c, uint8_t bit, bool on) {
  // Comparing with the old mode keeps a repeated write of the same setting from causing a new
  // declaration.
  const uint8_t before = c->mode;
  if (on) c->mode = static_cast<uint8_t>(c->mode | bit);
  else c->mode = static_cast<uint8_t>(c->mode & ~bit);
  if (c->mode != before) c->mode = static_cast<uint8_t>(c->mode | SYS_MODE_REDECLARE);
}

// A name of the prefix and one digit 1..9 (and nothing behind); the digit.
int numbered(const char* name, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (std::strncmp(name, prefix, n) != 0) return 0;
  const char d = name[n];
  // With the prefix "PARAM", "PARAM3" gives 3, while "PARAM0" and "PARAM12" give 0. The 0 doubles
  // as "no match", so callers can test the result directly.
  return d >= '1' && d <= '9' && name[n + 1] == '\0' ? d - '0' : 0;
}

// PARAMETER (or "PARAMETER_"): list 'N'; PARAMETER_S_i / PARAMETER_L_i, also
// without the underscores: list 'S' or 'L' with the index i (0 when none).
struct value_name {
  char list = 0;
  long index = 0;
};
// "PARAMETER_S_2" and "PARAMETERS2" both give 'S' with 2. False means the name is something else,
// and the caller goes on comparing.
bool parse_value_name(const char* name, value_name& out) {
  if (std::strncmp(name, "PARAMETER", 9) != 0) return false;
  const char* p = name + 9;
  if (*p == '_') p++;
  if (!*p) {
    out.list = 'N';
    return true;
  }
  if (*p != 'S' && *p != 'L') return false;
  out.list = *p++;
  if (*p == '_') p++;
  // strtol alone would accept a sign or leading blanks; the digit test turns those into index 0,
  // which set_value_text drops.
  out.index = std::isdigit(static_cast<unsigned char>(*p)) ? std::strtol(p, nullptr, 10) : 0;
  return true;
}

int device_parameter(sys_cmd_rec* c, const char* name, const char* value) {
  const bool on = value_on(value);
  if (is_name(name, "SYSLOG")) {
    put_bit(c->flags, SYS_SYSLOG, on);
  } else if (is_name(name, "LEVEL") || is_name(name, "POWER")) {
    // LEVEL and POWER share one bit, as command devices and power meters use the same mode byte.
    // The next pairs work the same way.
    put_mode_bit(c, SYS_MODE_LEVEL, on);
  } else if (is_name(name, "RGBW") || is_name(name, "CURRENT")) {
    put_mode_bit(c, SYS_MODE_RGBW, on);
  } else if (is_name(name, "WHITE") || is_name(name, "VOLTAGE")) {
    put_mode_bit(c, SYS_MODE_WHITE, on);
  } else if (is_name(name, "FREQUENCY")) {
    put_mode_bit(c, SYS_MODE_FREQUENCY, on);
  } else if (is_name(name, "CHANNELS")) {
    // A power meter always shows its one switch channel.
    if (c->serial / 1000 != SYS_KIND_CMD) return 0;
    // The flags hold the last index, not the count: 4 channels are stored as 3, and a written 0 is
    // raised to 1 channel, stored as 0.
    const int last = static_cast<int>(clamp_long(value_long(value), 1, SYS_CH)) - 1;
    const int before = sys_last_index(c->flags);
    if (last != before) {
      // The old index is masked out before the new one is put in. The sync below has to see the
      // new flags.
      c->flags = (c->flags & ~SYS_LAST_INDEX_MASK) | static_cast<uint32_t>(last);
      _sync_system_paramsets(c, 99, 0);
      reset_device_fw(c);
      // Set only when channels were added, not when the count shrank.
      if (last > before) c->meta_flags |= DEV_RGBW_UNFETCHED;
    }
  } else if (is_name(name, "INVERT")) {
    put_bit(c->flags, SYS_INVERT, on);
  } else if (is_name(name, "UNREACH")) {
    const int16_t code = static_cast<int16_t>(clamp_long(value_long(value), -1, 127));
    if (code != c->unreach_code) {
      // A new code makes the old reachability result void, so UNREACH is cleared and published on
      // channel 0 at once. That is why this path returns 1, while an unchanged code falls through
      // to 0.
      c->unreach_code = code;
      c->flags &= ~SYS_UNREACH;
      make_wd(c, 0);
      execute_event("UNREACH");
      return 1;
    }
  } else if (is_name(name, "STICKY_UNREACH")) {
    if (on) c->flags |= SYS_STICKY_SETTING;
    else c->flags &= ~(SYS_STICKY_SETTING | SYS_STICKY_STATE);
  } else if (const int k = numbered(name, "PARAM")) {
    c->dev_param[k - 1] = value;
  }
  return 0;
}

// PARAMETER: both value lists of the channel get k empty entries.
void set_value_count(sys_cmd_rec* c, int ch, const char* value) {
  const int idx = ch - 1;
  const int k = static_cast<int>(clamp_long(value_long(value), 0, SYS_MAX_VALUES));
  // The same count keeps the lists with their texts; any other count discards all entries of both
  // lists.
  if (k == c->value_count[idx]) return;
  // The lists are deleted with the old count, so value_count may change only after this.
  delete_param_list(c->values_short[idx], c->value_count[idx]);
  delete_param_list(c->values_long[idx], c->value_count[idx]);
  c->values_short[idx] = create_param_list(k);
  c->values_long[idx] = create_param_list(k);
  c->value_count[idx] = static_cast<int8_t>(k);
  _sync_system_paramsets(c, static_cast<uint16_t>(ch), 2);
  reset_device_fw(c);
}

void set_value_text(sys_cmd_rec* c, int ch, const char* name, const char* value, const value_name& v) {
  const int idx = ch - 1;
  if (par_num(P_LOGLEVEL) >= 1)
    ddprintf("QOV%02d%05d:%d %s=%s sl(%c) idx(%ld)\n", c->type, c->serial, ch, name, value, v.list, v.index);
  // Indexes count from 1. This also drops the 0 that stands for a missing index.
  if (v.index < 1 || v.index > c->value_count[idx]) return;
  param_list& list = v.list == 'S' ? c->values_short[idx] : c->values_long[idx];
  if (static_cast<size_t>(v.index) <= list.size()) list[static_cast<size_t>(v.index - 1)] = value;
}

// TIMER_PRESET of a command channel: arms the command timer. A relative
// expression ("+" or "-") arms it once without being kept.
void set_command_timer(sys_cmd_rec* c, int ch, const char* value) {
  const int idx = ch - 1;
  std::string copy = value;
  remove_blanks(copy);
  // Blanks and the random part are normalised before anything is compared, so the same timer
  // written differently matches the stored expression.
  rewrite_random_part(copy);
  int16_t scratch = 0;
  const uint32_t t = set_timer(c->timer_next[idx], copy.c_str(), &scratch);
  const bool relative = !copy.empty() && (copy[0] == '+' || copy[0] == '-');
  std::optional<std::string>& expr = c->timer_expr[idx];
  // A sun item without the location yet: the expression is kept and armed
  // when the location arrives.
  note_sun_wait(c->sun_wait_bits, idx, t, copy);
  // Read only after note_sun_wait, which is given these bits and the new result.
  const bool waits = (c->sun_wait_bits >> idx) & 1;
  // Nothing stored yet: the new time is taken even if it is 0, but the text is kept only if it
  // armed or waits and is not relative.
  if (!expr || expr->empty()) {
    c->timer_next[idx] = t;
    if ((t || waits) && !relative) expr = copy;
  } else if (*expr != copy) {
    // A different text replaces the armed time. With a stored expression, "+10" moves the next
    // time while the stored text stays; a text that neither arms nor waits clears both. Writing
    // the stored text again changes nothing.
    c->timer_next[idx] = t;
    if ((t || waits) && !relative) expr = copy;
    if (!t && !waits) expr.reset();
  }
}

// TOGGLE: inverts the channel through the actuator writes.
int toggle(sys_cmd_rec* c, int ch) {
  const char* inner = "STATE";
  const char* v = (c->flags & sys_channel_bit(ch)) ? "0" : "1";
  if (c->channel_type == SYS_CT_DIMMER || c->channel_type == SYS_CT_RGBW) {
    // Dimmers and RGBW channels toggle by level, not by the state bit: at 0 they ask for
    // OLD_LEVEL, otherwise for LEVEL 0.
    const bool off = c->level[ch - 1] == 0;
    inner = off ? "OLD_LEVEL" : "LEVEL";
    v = off ? "1" : "0";
  }
  // Going through the common entry treats the write like one from outside. A result of 0 leaves
  // publishing to the caller, so it is done here, under the inner name and not as TOGGLE.
  if (_set_system_parameter(c, static_cast<int16_t>(ch), inner, v) == 0) {
    make_wd(c, static_cast<uint16_t>(ch));
    execute_event(inner);
  }
  return 1;
}

// CMD_KILL 0 / 1: SIGTERM to the process group of the running short / long
// command of the channel.
void kill_command(sys_cmd_rec* c, int ch, const char* value) {
  const long press = value_long(value);
  // press is used as an array index, so any number but 0 and 1 has to be turned away.
  if (press != 0 && press != 1) return;
  const int32_t pid = c->child_pid[ch - 1][press];
  if (par_num(P_LOGLEVEL) >= 1)
    ddprintf("QOV%02d%05d:%d[%ld] CMD_KILL(%d)\n", c->type, c->serial, ch - 1, press, pid);
  // A negative pid addresses a whole process group. Without the test, an empty slot would give
  // kill(0), which signals this program's own group.
  if (pid > 0) kill(-pid, SIGTERM);
}

// Sets a command text and traces where it came from.
void set_text(std::optional<std::string>& slot, sys_cmd_rec* c, int ch, const char* name, const char* value) {
  // Stored even when empty, so an empty text is still a set value and not an absent one.
  slot = value;
  trace_text_set(c, ch, name);
}

// The channel parameters of channel ch (1..last_index+1); result by the
// set work's rule.
int channel_parameter(sys_cmd_rec* c, int ch, const char* name, const char* value) {
  const int idx = ch - 1;
  value_name vn;
  int k = 0;
  if (parse_value_name(name, vn)) {
    if (vn.list == 'N') set_value_count(c, ch, value);
    else set_value_text(c, ch, name, value, vn);
  } else if ((k = numbered(name, "CH_PARAM")) != 0) {
    // The digit runs from 1 to 9, the array from 0.
    c->ch_param[idx][k - 1] = value;
  } else if (is_name(name, "TIMER_PRESET")) {
    set_command_timer(c, ch, value);
  } else if (is_name(name, "CMD_TIMER")) {
    set_text(c->timer_cmd[idx], c, ch, name, value);
  } else if (is_name(name, "CMD_SHORT") || is_name(name, "CMD_SETS")) {
    set_text(c->cmd_short[idx], c, ch, name, value);
  } else if (is_name(name, "CMD_LONG") || is_name(name, "CMD_SETL")) {
    set_text(c->cmd_long[idx], c, ch, name, value);
  } else if (is_name(name, "MAX_VAL")) {
    const uint16_t m = static_cast<uint16_t>(clamp_long(value_long(value), 1, 65535));
    c->max_val[idx] = m;
    // The remembered level is reset to the new maximum, as an old one could lie above it.
    c->restore_level[idx] = m;
  } else if (is_name(name, "REFERENCE_RUNNING_TIME_TOP_BOTTOM")) {
    c->rt_top_bottom[idx] = static_cast<uint8_t>(clamp_long(value_long(value), 0, 255));
  } else if (is_name(name, "REFERENCE_RUNNING_TIME_BOTTOM_TOP")) {
    c->rt_bottom_top[idx] = static_cast<uint8_t>(clamp_long(value_long(value), 0, 255));
  } else if (is_name(name, "BIDI")) {
    if (value_on(value)) c->chan_flags[idx] |= SYS_CF_BIDI;
    else c->chan_flags[idx] &= static_cast<uint8_t>(~SYS_CF_BIDI);
  } else if (is_name(name, "CMD_EXEC")) {
    // The result is passed on, so an empty command answers 0 and a tried one 1.
    return system_cmd_exec(c, ch, value);
  } else if (is_name(name, "LOGIT")) {
    system_logit(c, ch, value);
  } else if (is_name(name, "POSTIT")) {
    system_postit(c, ch, value);
  } else if (is_name(name, "SYSLOG")) {
    write_syslog_only(6, "QOV%02d%05d:%d %s", c->type, c->serial, ch, value);
  } else if (is_name(name, "WRITE_FILE")) {
    system_write_file(value);
  } else if (is_name(name, "RAND")) {
    // A value of 0 or an unparsable text keeps the previous maximum.
    if (const long v = value_long(value)) c->rand_max[idx] = static_cast<uint32_t>(v);
  } else if (is_name(name, "TOGGLE")) {
    return toggle(c, ch);
  } else if (is_name(name, "RGBW")) {
    c->rgbw[idx] = parse_rgbw(value);
    // The colour is only stored and marked as changed here; no command starts. changed_dp keeps
    // the first name: RGBW followed by WHITE leaves 0x06 added to changed and "RGBW" as the name,
    // if it was empty before.
    c->changed[idx] |= 0x02;
    if (c->changed_dp[idx].empty()) c->changed_dp[idx] = "RGBW";
  } else if (is_name(name, "WHITE")) {
    c->white[idx] = static_cast<uint16_t>(value_long(value));
    c->changed[idx] |= 0x04;
    if (c->changed_dp[idx].empty()) c->changed_dp[idx] = "WHITE";
  } else if (const std::optional<int> r = set_actuator(c, ch, name, value)) {
    // An empty result from set_actuator lets the chain go on with the names below.
    return *r;
  } else if (is_name(name, "CMD_KILL")) {
    kill_command(c, ch, value);
  } else if (is_name(name, "SET_STATE")) {
    return set_reported_state(c, ch, value);
  } else if (is_name(name, "SET_STATES")) {
    return set_reported_states(c, ch, value);
  } else if (is_name(name, "EXEC_TIMEOUT")) {
    // Written in minutes, kept in seconds. The limit of 999 gives 59940, which still fits 16 bits;
    // 0 becomes one minute.
    c->exec_timeout[idx] = static_cast<uint16_t>(clamp_long(value_long(value), 1, SYS_MAX_TIMEOUT_MIN) * 60);
  } else if (is_name(name, "INHIBIT")) {
    // One bit per channel, counted from 0: channel 3 is bit 2.
    if (value_on(value)) c->inhibit_bits = static_cast<uint16_t>(c->inhibit_bits | (1u << idx));
    else c->inhibit_bits = static_cast<uint16_t>(c->inhibit_bits & ~(1u << idx));
  }
  return 0;
}

// The meter settings, taken on every channel.
void meter_parameter(sys_cmd_rec* c, int16_t channel, const char* name, const char* value) {
  if (is_name(name, "LEVEL_ON")) {
    // Meters keep their switch thresholds in the first white and slats entries, where the reported
    // POWER is compared with them.
    c->white[0] = static_cast<uint16_t>(clamp_long(value_long(value), 0, 9999));
  } else if (is_name(name, "LEVEL_OFF")) {
    c->slats[0] = static_cast<uint16_t>(clamp_long(value_long(value), 0, 9999));
  } else if (is_name(name, "SET_ENERGY")) {
    put_bit(c->flags, SYS_SET_ENERGY, value_on(value));
  } else if (is_name(name, "SET_CURRENT")) {
    put_bit(c->flags, SYS_SET_CURRENT, value_on(value));
  } else if (is_name(name, "MAX_ENERGY_COUNTER")) {
    const uint32_t m = static_cast<uint32_t>(clamp_long(value_long(value), 1, 1999999999));
    // The paramsets are synced only for a real change, after the new maximum is stored.
    if (m != c->max_energy) {
      c->max_energy = m;
      _sync_system_paramsets(c, static_cast<uint16_t>(channel), 2);
      reset_device_fw(c);
    }
  }
}

}  // namespace

int set_command_parameter(sys_cmd_rec* c, int16_t channel, const char* name, const char* value) {
  int result = 0;
  // The time is noted before the channel is looked at, so it counts on every channel.
  if (is_name(name, "CMD_QUERY_RET")) c->query_time = sys_now();
  if (channel == -1) {
    result = device_parameter(c, name, value);
  } else if (channel == 0) {
    // Writing any value on channel 0 acknowledges the sticky state; the setting itself, written on
    // channel -1, stays.
    if (is_name(name, "STICKY_UNREACH")) c->flags &= ~SYS_STICKY_STATE;
  } else if (channel >= 1 && channel <= sys_last_index(c->flags) + 1) {
    // A channel above the configured count skips this step and leaves the result at 0.
    result = channel_parameter(c, channel, name, value);
  }
  meter_parameter(c, channel, name, value);
  return result;
}
