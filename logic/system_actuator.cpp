// Actuator emulation of command channels: presses, switch states and levels
// written by the controller become the channel's short-press or long-press
// command with the new value; a channel without that command takes the new
// state over at once.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/config.h"
#include "core/log.h"
#include "logic/system_commands.h"
#include "logic/system_family.h"
#include "logic/system_set.h"
#include "registry/events.h"

namespace {

// A write seen again with the same level within this many seconds starts no
// command.
constexpr int64_t REPEAT_WINDOW = 2;

// What an actuator write asks for.
struct request {
  int press = 0;          // 0 short (CMD_SHORT), 1 long (CMD_LONG)
  uint16_t level = 0;     // the new level
  uint16_t slats = 0;     // the new slat level
  bool stop = false;      // STOP
  bool held = false;      // no command now: repeat filter or deferred RGBW command
};

bool inverted(const sys_cmd_rec* c) { return sys_is_blind(c->channel_type) && (c->flags & SYS_INVERT); }

// The level rules of the actuator writes for a fraction f (a small negative
// fraction marks the level undefined); records the level OLD_LEVEL restores.
uint16_t actuator_level(sys_cmd_rec* c, int ch, double f) {
  const int idx = ch - 1;
  const uint16_t max = c->max_val[idx];
  c->chan_flags[idx] &= static_cast<uint8_t>(~SYS_CF_LOCK);
  uint16_t level;
  if (f >= 0) {
    level = level_steps(f, max);  // positive fractions are never inverted
  } else if (f <= -0.06) {
    level = level_steps(f, max);
    if (inverted(c)) level = static_cast<uint16_t>(max - level);
  } else {
    c->chan_flags[idx] |= SYS_CF_LOCK;
    level = inverted(c) ? max : 0;
  }
  if (level == 0) {
    if (c->level[idx]) c->restore_level[idx] = c->level[idx];
  } else {
    c->restore_level[idx] = level;
  }
  if (par_num(P_LOGLEVEL) >= 2) ddprintf("QOV%02d%05d:%d level(%.4f -> %d)\n", c->type, c->serial, ch, f, level);
  return level;
}

// The repeat filter and, for the RGBW channel type, the deferral of a level
// command to the timer work. True when no command is to start now.
bool hold_level_command(sys_cmd_rec* c, int ch, uint16_t level) {
  const int idx = ch - 1;
  const int64_t since = static_cast<int64_t>(sys_now()) - c->last_set_time[idx];
  if (since >= 0 && since <= REPEAT_WINDOW && c->last_set_level[idx] == level) return true;
  c->last_set_level[idx] = level;
  c->last_set_time[idx] = sys_now();
  if (c->channel_type != SYS_CT_RGBW) return false;
  c->changed[idx] |= 0x01;
  c->changed_dp[idx] = "LEVEL";
  return true;
}

double current_fraction(const sys_cmd_rec* c, int idx) {
  return c->max_val[idx] ? static_cast<double>(c->level[idx]) / c->max_val[idx] : 0.0;
}

std::optional<request> make_request(sys_cmd_rec* c, int ch, const char* name, const char* value) {
  const int idx = ch - 1;
  const uint16_t max = c->max_val[idx];
  request r;
  r.slats = c->slats[idx];
  bool level_write = true;
  if (is_name(name, "LEVEL")) {
    r.press = 1;
    r.level = actuator_level(c, ch, value_double(value));
  } else if (is_name(name, "LEVEL_SLATS")) {
    r.press = 1;
    r.level = actuator_level(c, ch, current_fraction(c, idx));
    r.slats = level_steps(value_double(value), max);
  } else if (is_name(name, "LEVEL_COMBINED")) {
    unsigned h = 0, s = 0;
    const int n = std::sscanf(value, "0X%2x,0X%2x", &h, &s);
    r.press = 1;
    r.level = actuator_level(c, ch, n >= 1 ? h / 200.0 : current_fraction(c, idx));
    if (n >= 2) {
      const double steps = std::trunc(static_cast<double>(max) * s / 200.0);
      r.slats = steps >= max ? max : static_cast<uint16_t>(steps);
    }
  } else {
    level_write = false;
    if (is_name(name, "STATE")) {
      r.press = value_on(value) ? 1 : 0;
      r.level = static_cast<uint16_t>(r.press);
    } else if (is_name(name, "PRESS_LONG") || is_name(name, "CMD_RUNL")) {
      r.press = 1;
      r.level = 1;
    } else if (is_name(name, "PRESS_SHORT") || is_name(name, "CMD_RUNS")) {
      r.level = 0;
    } else if (is_name(name, "STOP")) {
      r.level = c->level[idx];
      r.stop = true;
    } else if (is_name(name, "OLD_LEVEL")) {
      if (c->restore_level[idx] == 0) c->restore_level[idx] = max;
      r.level = c->restore_level[idx];
      c->chan_flags[idx] &= static_cast<uint8_t>(~SYS_CF_LOCK);
      if (c->channel_type == SYS_CT_RGBW) {
        c->changed[idx] |= 0x01;
        if (c->changed_dp[idx].empty() || c->changed_dp[idx] == "LEVEL") c->changed_dp[idx] = "OLD_LEVEL";
        r.held = true;
      }
    } else {
      return std::nullopt;
    }
  }
  if (level_write) {
    if (r.slats > max) r.slats = max;
    r.held = hold_level_command(c, ch, r.level);
  }
  return r;
}

void put(const char* datapoint) { execute_event_put(datapoint); }

// Events of a channel that took the new state over without a command; the
// result of the write.
int publish_taken_over(sys_cmd_rec* c, int ch, const char* name, const request& r) {
  make_wd(c, static_cast<uint16_t>(ch));
  const uint8_t t = c->channel_type;
  int result = 1;
  if (t == SYS_CT_KEY) {
    put(r.press ? "PRESS_LONG" : "PRESS_SHORT");
  } else if (t == SYS_CT_BLIND || t == SYS_CT_WINMATIC) {
    if (r.stop) {
      put("STOP");
    } else {
      put("SET_STATE");
      put("LEVEL");
      if (is_name(name, "LEVEL_SLATS") || is_name(name, "LEVEL_COMBINED")) put("LEVEL_SLATS");
    }
  } else if (t == SYS_CT_JALOUSIE) {
    if (r.stop) {
      put("STOP");
    } else if (is_name(name, "LEVEL") || is_name(name, "LEVEL_COMBINED")) {
      put("SET_STATE");
      put("LEVEL");
      if (is_name(name, "LEVEL_COMBINED")) put("LEVEL_SLATS");
    } else if (is_name(name, "LEVEL_SLATS")) {
      put("LEVEL_SLATS");
    }
  } else if (is_name(name, "OLD_LEVEL")) {
    put("OLD_LEVEL");
    if (!(c->chan_flags[ch - 1] & SYS_CF_BIDI)) {
      put("SET_STATE");
      put("LEVEL");
    }
  } else if (is_name(name, "LEVEL")) {
    put("SET_STATE");
    put("LEVEL");
  } else {
    result = 0;  // the caller publishes the written name
  }
  send_rpc_events(0);
  return result;
}

}  // namespace

std::optional<int> set_actuator(sys_cmd_rec* c, int ch, const char* name, const char* value) {
  const std::optional<request> r = make_request(c, ch, name, value);
  if (!r) return std::nullopt;
  const int idx = ch - 1;
  const std::optional<std::string>& command = r->press ? c->cmd_long[idx] : c->cmd_short[idx];
  const uint16_t before = c->level[idx];
  if (!command || command->empty()) {
    // Without the command the state is taken over at once; a deferred
    // command of the channel is dropped.
    c->changed[idx] = 0;
    c->changed_dp[idx].clear();
    c->level[idx] = r->level;
    c->slats[idx] = r->slats;
    if (r->press) c->flags |= sys_channel_bit(ch);
    else c->flags &= ~sys_channel_bit(ch);
    return publish_taken_over(c, ch, name, *r);
  }
  if (c->inhibit_bits & (1u << idx)) {
    c->changed[idx] = 0;
    c->changed_dp[idx].clear();
    return 1;
  }
  if (r->held) {
    c->level[idx] = r->level;
    c->slats[idx] = r->slats;
    c->old_level[idx] = before;
    return 1;
  }
  param_list& values = r->press ? c->values_long[idx] : c->values_short[idx];
  run_system_channel_command(c, static_cast<uint16_t>(idx), name, static_cast<int16_t>(r->press), command->c_str(),
                             &values, r->level, before, r->slats);
  return 1;
}
