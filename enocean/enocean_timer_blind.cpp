// The once-a-second work of a blind channel (kind 36.2) before the common
// supervision: running times to the actuator, the release of an RPS key,
// the end of a run with the position estimated from the running times, a
// level kept for after a reference run, and the second run.
#include <cstdio>

#include "core/config.h"
#include "core/log.h"
#include "enocean/enocean_set.h"
#include "enocean/enocean_set_actuator.h"
#include "enocean/enocean_timer.h"
#include "enocean/esp_send.h"
#include "registry/events.h"

namespace {

using A = eno_actuator_device;

constexpr uint8_t OPENING = 1, SEND_TIMES = 4, KEPT_LEVEL = 8;

eno_act_cmd command(A& d, int c, serial_interface* iface, const eno_set_args& none) {
  return {d, c, iface, eno_sender_base(d.id_base, d.flags, iface), none, 0};
}

// Where a run ended by time is now.
int estimate(const A& d, int c, const eno_tick& t) {
  const bool opening = d.bdir[c] & OPENING;
  const bool inverted = d.flags & ACT_BLIND_INVERT;
  const int travel = opening != inverted ? d.rt_up[c] : d.rt_down[c];
  if (!travel) return opening ? 100 : 0;
  const int64_t moved = eno_age(t, d.startts[c]) * 100 / travel;
  return static_cast<int>(eno_clamp(opening ? d.state[c] + moved : d.state[c] - moved, 0, 100));
}

void set_level(A& d, int c, double level, int32_t ontime) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", level);
  const int32_t saved_ontime = d.ontime[c], saved_ramp = d.ramptime[c];
  d.ontime[c] = ontime;
  d.ramptime[c] = 0;
  eno_set_through(&d, c + 1, "LEVEL", text);
  d.ontime[c] = saved_ontime;
  d.ramptime[c] = saved_ramp;
}

void report(A& d, int c) {
  eno_event(&d, c + 1, "LEVEL");
  eno_event(&d, c + 1, "DIRECTION");
  eno_event(&d, c + 1, "WORKING");
  eno_send();
}

void end_of_run(A& d, int c, serial_interface* iface, const eno_tick& t) {
  const uint32_t style = eno_style(d);
  d.endts[c] = 0;
  d.offtime[c] = 0;
  if (par_num(P_LOGLEVEL) > 0)
    ddprintf("DBG: QOV%02d%05d:%d dir(%X) state(%d) timerstate(%d)\n", d.type, d.serial, c + 1, d.bdir[c], d.state[c],
             d.target[c]);
  if (d.bdir[c] & KEPT_LEVEL) {
    // After a reference run: the level that was asked for.
    if ((d.state[c] == 0 || d.state[c] == 100) && !(d.bdir[c] & 3) && d.cflags[c])
      set_level(d, c, d.cflags[c] / 100.0, 0);
    d.bdir[c] &= ~KEPT_LEVEL;
    return;
  }
  if (!(d.bdir[c] & 3)) return;
  const bool opening = d.bdir[c] & OPENING;
  if (d.code[c] && style != BL_RPS) {
    d.bdir[c] &= ~3;
    report(d, c);  // the actuator reports its position itself
    return;
  }
  const int p = estimate(d, c, t);
  d.bdir[c] &= ~3;
  d.state[c] = static_cast<uint8_t>(p);
  const bool at_end = p == 0 || p == 100;
  const eno_set_args none = eno_args(0, "", "");
  if (style == BL_RPS) {
    if (!at_end) {
      // A position between the ends: the key again stops the blind.
      const eno_act_cmd k = command(d, c, iface, none);
      if (eno_act_press(k, static_cast<uint8_t>(2 * (c % 4) + (opening ? 1 : 0)))) eno_act_release(k);
    } else if (d.cflags[c]) {
      d.bdir[c] |= KEPT_LEVEL;
      d.endts[c] = 1;
    }
  } else {
    if (style == BL_4BS_38_08_POS) d.state[c] = d.target[c];
    if ((d.state[c] == 0 || d.state[c] == 100) && d.cflags[c]) {
      d.bdir[c] |= KEPT_LEVEL;
      d.endts[c] = t.now + 2;
    }
  }
  if (!d.code[c]) d.runs[c] = d.state[c] == 0 || d.state[c] == 100 ? 0 : static_cast<uint16_t>(d.runs[c] + 1);
  d.startts[c] = 0;
  report(d, c);
}

}  // namespace

bool eno_timer_blind_channel(A& d, int c, serial_interface* iface, const eno_tick& t) {
  const uint32_t style = eno_style(d);
  const eno_set_args none = eno_args(0, "", "");
  if (style == BL_4BS_38_08_POS && (d.bdir[c] & SEND_TIMES)) {
    const bool inverted = d.flags & ACT_BLIND_INVERT;
    const auto down = static_cast<uint8_t>(d.rt_down[c]), up = static_cast<uint8_t>(d.rt_up[c]);
    if (iface) eno_act_send(command(d, c, iface, none), ESP_SEND_4BS, 0x07, inverted ? up : down, inverted ? down : up, 0x7E);
    d.bdir[c] &= ~SEND_TIMES;
  }
  if (d.offtime[c] && (d.offtime[c] < t.now || (d.offtime[c] == t.now && d.offtime_us[c] <= t.usec))) {
    d.offtime[c] = 0;
    if (style == BL_RPS && iface) eno_act_release(command(d, c, iface, none));
    return true;
  }
  if (eno_due(t, d.endts[c]) && iface) {
    end_of_run(d, c, iface, t);
    return true;
  }
  if (eno_due(t, d.nextrun_ts[c]) && d.nextrun[c] && d.nextrun_dir[c]) {
    set_level(d, c, d.nextrun_dir[c] == OPENING ? 0 : 1, d.nextrun[c]);
    d.nextrun_ts[c] = 0;
    d.nextrun[c] = 0;
    return true;
  }
  return false;
}
