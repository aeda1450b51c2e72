// States reported from outside (SET_STATE, SET_STATES): an actuator moved by
// hand, a meter read out by a script. They are taken over and published
// without starting a command.
#include <cstring>
#include <optional>
#include <string>

#include "core/config.h"
#include "core/log.h"
#include "core/strutil.h"
#include "logic/system_family.h"
#include "logic/system_set.h"
#include "registry/events.h"
#include "registry/param_rec.h"

namespace {

// Takes states as plain data: the record's fields are overwritten first, then the matching events
// are put. set_reported_state reads one bare value by channel type, while set_reported_states
// picks named items out of a text and hands power meter items to take_meter_values. put carries
// only a datapoint name, so make_wd has to select the channel before it. Both entries end with
// send_rpc_events(0) after the last put and return 1, so the caller does not publish again.
void put(const char* datapoint) { execute_event_put(datapoint); }

// INVERT counts only for blind types; on other types the flag has no effect here.
bool inverted(const sys_cmd_rec* c) { return sys_is_blind(c->channel_type) && (c->flags & SYS_INVERT); }

bool level_type(uint8_t t) {
  return t == SYS_CT_BLIND || t == SYS_CT_DIMMER || t == SYS_CT_RGBW || t == SYS_CT_WINMATIC ||
         t == SYS_CT_JALOUSIE;
}

// The on/off states of the channels share one flags word, so only this channel's bit may change.
void put_state_bit(sys_cmd_rec* c, int ch, bool on) {
  if (on) c->flags |= sys_channel_bit(ch);
  else c->flags &= ~sys_channel_bit(ch);
}

// A reported level v: like the actuator writes, but with the threshold
// -0.05 for an undefined level, and inverted in every case for the blind
// types with INVERT.
void take_reported_level(sys_cmd_rec* c, int ch, double v) {
  const int idx = ch - 1;
  const uint16_t max = c->max_val[idx];
  // The lock is lifted first, so any defined level ends it and only the undefined range sets it
  // again.
  c->chan_flags[idx] &= static_cast<uint8_t>(~SYS_CF_LOCK);
  uint16_t level = 0;
  if (v >= 0 || v < -0.05) {
    // With max 100, 0.5 gives 50 steps and -20 gives 20 steps. A value from -0.05 up to just below
    // 0 takes the other branch: level 0 and locked.
    level = level_steps(v, max);
  } else {
    c->chan_flags[idx] |= SYS_CF_LOCK;
  }
  // Mirrors the level in steps, so 30 of 100 becomes 70. The limit to max keeps the unsigned
  // result from wrapping.
  if (inverted(c)) level = static_cast<uint16_t>(max - (level > max ? max : level));
  if (level == 0) {
    // Remembers the last level above 0. Reports of 40, 0, 0 leave restore_level at 40, because the
    // second 0 finds nothing to save.
    if (c->level[idx]) c->restore_level[idx] = c->level[idx];
    c->level[idx] = 0;
  } else {
    c->restore_level[idx] = level;
    c->level[idx] = level;
  }
}

// The meter values of a power meter (channel 2) and the threshold switch
// (channel 3); only items that channel 2 declares are taken.
void take_meter_values(sys_cmd_rec* c, int ch, const std::string& text, char delim) {
  if (par_num(P_LOGLEVEL) >= 2) ddprintf("QOV%02d%05d:%d.%s wd.ch(%d)\n", c->type, c->serial, ch, "SET_STATES", 2);
  // Meter datapoints are put on channel 2, whichever channel the report came in on.
  make_wd(c, 2);
  auto item = [&](const char* name) -> std::optional<std::string> {
    // An item that channel 2 does not declare counts as absent, so it is neither stored nor
    // published.
    if (!get_device_paramset_rec(c, 2, name)) return std::nullopt;
    return get_param_delim(name, text.c_str(), delim);
  };
  if (auto v = item("ENERGY_COUNTER")) {
    const double e = value_double(v->c_str()) * ((c->flags & SYS_SET_ENERGY) ? 1000.0 : 1.0);
    // A counter below the stored one is taken as a restart of the meter. The comparison needs the
    // scaled new value and the old c->energy, so it stands between the two assignments.
    if (get_device_paramset_rec(c, 2, "BOOT") && e < c->energy) execute_event_put_s("BOOT", "1");
    c->energy = e;
    put("ENERGY_COUNTER");
  }
  if (auto v = item("CURRENT")) {
    // With SYS_SET_CURRENT the reported number is scaled by 1000: 0.25 is stored as 250.
    c->current = value_double(v->c_str()) * ((c->flags & SYS_SET_CURRENT) ? 1000.0 : 1.0);
    put("CURRENT");
  }
  if (auto v = item("VOLTAGE")) {
    c->voltage = value_double(v->c_str());
    put("VOLTAGE");
  }
  if (auto v = item("FREQUENCY")) {
    c->frequency = value_double(v->c_str());
    put("FREQUENCY");
  }
  if (auto v = item("POWER")) {
    c->power = value_double(v->c_str());
    put("POWER");
    // The threshold compares the power as a number: a negative power is
    // below any LEVEL_ON.
    const uint32_t before = c->flags;
    // white[0] holds LEVEL_ON and slats[0] LEVEL_OFF. With 100 and 50, a power of 120 switches on,
    // 80 keeps the state and 50 switches off.
    if (c->power >= c->white[0]) c->flags |= sys_channel_bit(3);
    else if (c->power <= c->slats[0]) c->flags &= ~sys_channel_bit(3);
    if (c->flags != before) {
      // STATE belongs to channel 3 and goes out only when the bit flipped. This comes last, as the
      // channel 2 selection is lost here.
      make_wd(c, 3);
      put("STATE");
    }
  }
}

}  // namespace

int set_reported_state(sys_cmd_rec* c, int ch, const char* value) {
  const uint8_t t = c->channel_type;
  make_wd(c, static_cast<uint16_t>(ch));
  if (t == SYS_CT_KEY || t == SYS_CT_SWITCH) {
    const bool on = value_on(value);
    put_state_bit(c, ch, on);
    // For a key, a nonzero value is a long press and 0 a short one.
    put(t == SYS_CT_SWITCH ? "STATE" : (on ? "PRESS_LONG" : "PRESS_SHORT"));
  } else if (level_type(t)) {
    take_reported_level(c, ch, value_double(value));
    put("SET_STATE");
    put("LEVEL");
  } else {
    put("STATE");
  }
  send_rpc_events(0);
  return 1;
}

int set_reported_states(sys_cmd_rec* c, int ch, const char* value) {
  const int idx = ch - 1;
  const uint8_t t = c->channel_type;
  const std::string text = value;
  // A single '&' anywhere makes it the separator of the whole text; semicolons then no longer
  // split items.
  const char delim = text.find('&') != std::string::npos ? '&' : ';';
  auto item = [&](const char* name) { return get_param_delim(name, text.c_str(), delim); };
  make_wd(c, static_cast<uint16_t>(ch));
  if (t == SYS_CT_RGBW) {
    if (auto v = item("RGBW")) {
      c->rgbw[idx] = parse_rgbw(v->c_str());
      put("RGBW");
    }
    if (auto v = item("WHITE")) {
      c->white[idx] = static_cast<uint16_t>(value_long(v->c_str()));
      put("WHITE");
    }
  }
  if (level_type(t)) {
    if (auto v = item("LEVEL")) {
      take_reported_level(c, ch, value_double(v->c_str()));
      put("SET_STATE");
      put("LEVEL");
    }
  }
  if (t == SYS_CT_JALOUSIE) {
    if (auto v = item("LEVEL_SLATS")) {
      const uint16_t max = c->max_val[idx];
      // Slats have no undefined range: -0.03 rounds to 0 steps and does not lock the channel.
      uint16_t s = level_steps(value_double(v->c_str()), max);
      if (inverted(c)) s = static_cast<uint16_t>(max - (s > max ? max : s));
      c->slats[idx] = s;
      put("LEVEL_SLATS");
    }
  }
  if (t == SYS_CT_KEY) {
    // A press item of 0 is ignored. If both presses are reported, the short one is handled last
    // and leaves the bit off.
    if (auto v = item("PRESS_LONG"); v && value_on(v->c_str())) {
      put_state_bit(c, ch, true);
      put("PRESS_LONG");
    }
    if (auto v = item("PRESS_SHORT"); v && value_on(v->c_str())) {
      put_state_bit(c, ch, false);
      put("PRESS_SHORT");
    }
  }
  // Relies on the numeric order of the channel types: those above SYS_CT_JALOUSIE are also read as
  // on/off.
  if (t == SYS_CT_SWITCH || t > SYS_CT_JALOUSIE) {
    if (auto v = item("STATE")) {
      put_state_bit(c, ch, value_on(v->c_str()));
      put("STATE");
    }
  }
  if (auto v = item("WORKING")) {
    // What WORKING reads: 1 while a command of the channel runs, else the
    // reported word.
    const bool running = c->child_pid[idx][SYS_PID_SHORT] != 0 || c->child_pid[idx][SYS_PID_LONG] != 0;
    const bool before = running || c->child_pid[idx][SYS_PID_WORKING] != 0;
    // This slot holds the reported 0 or 1, not a process id. While a command runs, it is stored
    // but the visible WORKING stays 1, so no event follows.
    c->child_pid[idx][SYS_PID_WORKING] = value_on(v->c_str()) ? 1 : 0;
    const bool after = running || c->child_pid[idx][SYS_PID_WORKING] != 0;
    if (before != after) put("WORKING");
  }
  if (auto v = item("UNREACH")) {
    if (value_on(v->c_str())) c->flags |= SYS_UNREACH;
    else c->flags &= ~SYS_UNREACH;
    // UNREACH is put on channel 0; the reported channel is selected again below.
    make_wd(c, 0);
    put("UNREACH");
    // The sticky state is only raised here and survives a later UNREACH of 0.
    if ((c->flags & SYS_UNREACH) && (c->flags & SYS_STICKY_SETTING)) {
      c->flags |= SYS_STICKY_STATE;
      put("STICKY_UNREACH");
    }
    make_wd(c, static_cast<uint16_t>(ch));
  }
  // The thousands of the serial give the device kind.
  if (c->serial / 1000 == SYS_KIND_POWER) take_meter_values(c, ch, text, delim);
  send_rpc_events(0);
  return 1;
}
