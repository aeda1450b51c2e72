// Switching commands of universal channels (PRESS_SHORT, PRESS_LONG, STATE,
// LEVEL, OLD_LEVEL, STOP, OPEN) and the time-based position of a blind: a
// movement runs from its start level to its target in the running time of
// its direction, and a stop in mid-travel gives an estimated level.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/numeric.h"
#include "core/serial_iface.h"
#include "core/strutil.h"
#include "gateways/universal_set.h"
#include "registry/events.h"

namespace {

bool is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

uint32_t now() { return static_cast<uint32_t>(universal_clock()); }

// A text sent to the channel's interface: 1 sent, 0 failed, -1 no interface.
int send_to_target(const univ_request& r, const char* text) {
  serial_interface* port = universal_target(r.d, r.c);
  if (!port) return -1;
  return universal_send(port, text, r.c.repeat) ? 1 : 0;
}

// Runs or sends cmd3 unchanged (no escapes, no placeholders).
void execute_stop_command(const univ_request& r) {
  if (r.c.flags & UCH_CMD_EXEC)
    run_universal_command(r.d, r.channel, r.name, &r.c.cmd3, nullptr, 0);
  else
    send_to_target(r, r.c.cmd3.c_str());
}

// A stopped blind is never reported fully open or closed.
int stop_position(long pos) {
  if (pos >= 1000) return 990;
  if (pos <= 0) return 10;
  return static_cast<int>(pos / 10 * 10);
}

// The estimated position of a moving blind stopped now.
int moving_position(const univ_channel& c) {
  const long remaining = static_cast<long>(c.working_until) - static_cast<long>(now());
  const long g = c.state_level, p = c.prev_level;
  if (p < g) {
    const long t = c.rt_bottom_top;
    if (t == 0) return stop_position(g);
    return stop_position(g == 1000 ? p + (t - remaining) * 1000 / t : g - remaining * 1000 / t);
  }
  const long t = c.rt_top_bottom;
  if (t == 0) return stop_position(g);
  return stop_position(g == 0 ? p - (t - remaining) * 1000 / t : g + remaining * 1000 / t);
}

int blind_stop(const univ_request& r) {
  univ_channel& c = r.c;
  const bool up = c.prev_level < c.state_level;
  if (c.working_until) {
    c.state_level = static_cast<int16_t>(moving_position(c));
    c.working_until = 0;
    execute_event_put("WORKING");
  } else if (up && c.rt_bottom_top == 0) {
    c.state_level = 990;
  } else if (!up && c.rt_top_bottom == 0) {
    c.state_level = 10;
  } else {
    c.prev_level = c.state_level;
    return 0;
  }
  execute_event_put("LEVEL");
  send_rpc_events(0);
  c.prev_level = c.state_level;
  execute_stop_command(r);
  return 1;
}

void set_on(univ_channel& c, bool on) {
  if (on)
    c.flags |= UCH_STATE;
  else
    c.flags &= static_cast<uint16_t>(~UCH_STATE);
}

// The level given by a LEVEL value: 0..1 as a fraction, -1000..0 as
// thousandths; beyond either end full. *beyond for values above 1 or below
// -1000, *negative for the thousandths form.
int level_of(double v, bool* beyond, bool* negative) {
  *beyond = v > 1 || v < -1000;
  *negative = v < 0;
  if (v >= 0 && v <= 1) return static_cast<int>(v * 1000 + 0.5);
  if (v > 1) return 1000;
  if (v >= -1000) return static_cast<int>(-v + 0.5);
  return 1000;
}

struct choice {
  int target = 0;
  bool on = false;
  const std::string* command = nullptr;
};

choice choose(const univ_request& r, const char* value) {
  univ_channel& c = r.c;
  const uint8_t kind = r.d->control;
  // Full on and off of the kinds that keep a level move the level with them.
  const int full = universal_has_level(kind) ? 1000 : 0;
  if (is(r.name, "PRESS_LONG")) return {full, true, &c.cmd_long};
  if (is(r.name, "PRESS_SHORT")) return {0, false, &c.cmd_short};
  if (is(r.name, "OLD_LEVEL")) return {c.prev_level, true, &c.cmd_long};
  if (is(r.name, "STATE")) {
    if (std::strtol(value, nullptr, 10) != 0) return {full, true, &c.cmd_long};
    return {0, false, &c.cmd_short};
  }
  bool beyond = false, negative = false;
  int target = level_of(std::strtod(value, nullptr), &beyond, &negative);
  if (kind != UK_BLIND) {
    if (beyond || target > c.state_level || target == 1000) return {target, true, &c.cmd_long};
    return {target, false, &c.cmd_short};
  }
  if (std::strtod(value, nullptr) > 1) return {1000, true, &c.cmd_long};
  if (negative && (r.d->dev_flags & UNIV_INVERT)) target = 1000 - target;
  if (target == c.state_level) {
    if (target == 1000) return {target, true, &c.cmd_long};
    if (target == 0) return {target, false, &c.cmd_short};
    return {target, false, c.cmd3.empty() ? nullptr : &c.cmd3};
  }
  if (target > c.state_level || target == 1000) return {target, true, &c.cmd_long};
  return {target, false, &c.cmd_short};
}

// Movement start of a blind; the run time in tenths of a second, or -1 when
// nothing is to be done (a stop at the level already reached at rest).
int blind_start(const univ_request& r, const choice& ch) {
  univ_channel& c = r.c;
  const int g = ch.target, l = c.state_level;
  if (ch.command == &c.cmd3) {
    const bool moving = c.working_until != 0;
    c.working_until = 0;
    c.state_level = static_cast<int16_t>(g);
    if (!moving) return -1;
    execute_event_put("WORKING");
    return 0;
  }
  long run = 0, travel = 0;
  if (g == 1000) {
    run = 10L * c.rt_bottom_top;
    travel = c.rt_bottom_top;
  } else if (l < g) {
    const long x = static_cast<long>(g - l) * c.rt_bottom_top;
    run = x / 100;
    travel = x / 1000;
  } else if (g == 0) {
    run = 10L * c.rt_top_bottom;
    travel = c.rt_top_bottom;
  } else if (g < l) {
    const long x = static_cast<long>(l - g) * c.rt_top_bottom;
    run = x / 100;
    travel = x / 1000;
  }
  const uint32_t end = run >= 10 ? now() + static_cast<uint32_t>(travel) : 0;
  const bool changed = end != c.working_until;
  c.working_until = end;
  c.state_level = static_cast<int16_t>(g);
  if (changed) execute_event_put("WORKING");
  return static_cast<int>(run);
}

// The closing events of the ways without a sent command; the result.
int closing_events(const univ_request& r) {
  const uint8_t kind = r.d->control;
  if (kind == UK_KEYMATIC) {
    execute_event_put("STATE_UNCERTAIN");
    execute_event_put("STATE");
  } else if (universal_has_level(kind)) {
    if (is(r.name, "OLD_LEVEL")) execute_event_put("OLD_LEVEL");
    execute_event_put("SET_STATE");
    execute_event_put("LEVEL");
  } else {
    return is(r.name, "PRESS_SHORT") || is(r.name, "PRESS_LONG") ? 1 : 0;
  }
  send_rpc_events(0);
  return 1;
}

// The command with "~" escapes decoded and the FS20 codes filled in.
std::string fs20_command(const std::string& command, int run, int target) {
  std::string cmd = command;
  substitute_hexcodes('~', cmd.data());
  cmd.resize(std::strlen(cmd.c_str()));
  unsigned code = time_FS20(run / 10.0);
  if (code == 0) code = 1;
  char t[8], l[8];
  std::snprintf(t, sizeof t, "%02X", code);
  std::snprintf(l, sizeof l, "%02X", static_cast<unsigned>((target + 32) / 62.5) & 0xFF);
  cmd = strreplace(std::move(cmd), "$FS20TIMER$", t);
  return strreplace(std::move(cmd), "$FS20LEVEL$", l);
}

}  // namespace

void universal_state_events(const univ_request& r, bool on) {
  switch (r.d->control) {
    case UK_KEY: execute_event_put(on ? "PRESS_LONG" : "PRESS_SHORT"); break;
    case UK_MOTION: execute_event_put("MOTION"); break;
    case UK_BLIND:
      execute_event_put("SET_STATE");
      if (is(r.name, "OLD_LEVEL")) execute_event_put("OLD_LEVEL");
      execute_event_put("LEVEL");
      break;
    case UK_DIMMER:
      if (is(r.name, "OLD_LEVEL")) execute_event_put("OLD_LEVEL");
      execute_event_put("LEVEL");
      break;
    case UK_KEYMATIC:
      execute_event_put("STATE_UNCERTAIN");
      execute_event_put("STATE");
      break;
    default: execute_event_put("STATE"); break;
  }
}

int universal_stop(const univ_request& r) {
  univ_channel& c = r.c;
  if (!(c.flags & UCH_ACTIVE) || c.cmd3.empty()) return 0;
  if (r.d->control == UK_BLIND) return blind_stop(r);
  if (c.flags & UCH_CMD_EXEC) {
    run_universal_command(r.d, r.channel, r.name, &c.cmd3, nullptr, 0);
    return 0;
  }
  const int sent = send_to_target(r, c.cmd3.c_str());
  if (sent == 1) return 0;
  if (sent == 0) return 1;
  return is(r.name, "OPEN") ? 1 : 0;
}

int universal_switch(const univ_request& r, const char* value) {
  univ_channel& c = r.c;
  const uint8_t kind = r.d->control;
  if (kind == UK_BLIND || c.state_level != 0) c.prev_level = c.state_level;
  const choice ch = choose(r, value ? value : "");
  if (kind == UK_KEYMATIC) c.flags &= static_cast<uint16_t>(~UCH_UNCERTAIN);
  const bool press = is(r.name, "PRESS_SHORT") || is(r.name, "PRESS_LONG");
  if (!(c.flags & UCH_ACTIVE) || !ch.command || ch.command->empty()) {
    set_on(c, ch.on);
    c.state_level = static_cast<int16_t>(ch.target);
    if (press) execute_event(ch.on ? "PRESS_LONG" : "PRESS_SHORT");
    return closing_events(r);
  }
  set_on(c, ch.on);
  int run = 0;
  if (kind == UK_BLIND) {
    run = blind_start(r, ch);
    if (run < 0) return 0;
  } else {
    c.state_level = static_cast<int16_t>(ch.target);
  }
  if (c.flags & UCH_CMD_EXEC) {
    run_universal_command(r.d, r.channel, r.name, ch.command, nullptr, run);
    return closing_events(r);
  }
  serial_interface* port = universal_target(r.d, c);
  if (!port) return 1;
  const std::string cmd = fs20_command(*ch.command, run, ch.target);
  if (!universal_send(port, cmd.c_str(), c.repeat)) return 1;
  universal_state_events(r, ch.on);
  send_rpc_events(0);
  return 1;
}
