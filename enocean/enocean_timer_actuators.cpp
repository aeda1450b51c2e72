// The once-a-second work of the switch, dimmer and blind actuators (kinds
// 36.0 to 36.2), channel by channel: on-times that end, teach-ins that got
// no answer, status requests to silent channels (at most one per device and
// run) and channels declared unreachable; then the device's UNREACH.
#include <cstdio>

#include "core/config.h"
#include "core/log.h"
#include "enocean/enocean_set.h"
#include "enocean/enocean_set_actuator.h"
#include "enocean/enocean_timer.h"
#include "enocean/esp_send.h"
#include "enocean/esp_startup.h"
#include "registry/events.h"

namespace {

using A = eno_actuator_device;

constexpr uint32_t CYCLIC = 1u << 17, UNREACH = 1u << 18, STICKY = 1u << 20;

bool tracing() { return par_num(P_LOGLEVEL) > 0; }

long long age_or_0(const eno_tick& t, int32_t then) { return then ? static_cast<long long>(eno_age(t, then)) : 0; }

void unreachable(A& d, int c, const eno_tick& t) {
  write_syslog(4, "QOV%02d%05d:%d.UNREACH last(%llds) request(%llds)", d.type, d.serial, c + 1, age_or_0(t, d.lastts[c]),
               age_or_0(t, d.movets[c]));
  d.unreach |= static_cast<uint8_t>(1u << c);
  d.movets[c] = 0;
  d.flags &= ~UNREACH;
  if (d.kind == ENO_36_1 && (d.cflags[c] & 2)) {
    d.cflags[c] &= ~2;
    eno_event(&d, c + 1, "WORKING");
    eno_send();
  }
}

// A 4BS status request: all data 0; a blind's first one asks with command 7.
void status_request(A& d, int c, serial_interface* iface) {
  if (!iface) return;
  const eno_set_args none = eno_args(0, "", "");
  const eno_act_cmd k{d, c, iface, eno_sender_base(d.id_base, d.flags, iface), none, 0};
  const uint8_t db3 = d.kind == ENO_36_2 && d.reqcount[c] == 0 ? 0x07 : 0x00;
  eno_act_send(k, ESP_SEND_4BS, db3, 0, 0, 0x08);
}

// The end of a switch or dimmer on-time.
void on_time_end(A& d, int c) {
  d.offtime[c] = 0;
  const uint32_t style = eno_style(d);
  const int channel = c + 1;
  if (d.kind == ENO_36_0) {
    if (style == SW_4BS_38_08 && (d.flags & ACT_DEV_TIMER)) {
      // The actuator switched itself.
      if (tracing()) ddprintf("QOV%02d%05d:%d ESP-timer: set(%u)\n", d.type, d.serial, channel, style);
      if (!d.code[c]) {
        d.state[c] = d.target[c];
        eno_event(&d, channel, "STATE");
      }
      eno_event(&d, channel, "WORKING");
      eno_send();
      return;
    }
    if (tracing()) ddprintf("QOV%02d%05d:%d ESP-timer: emulate(%u)!\n", d.type, d.serial, channel, style);
    const int32_t ontime = d.ontime[c];
    d.ontime[c] = 0;
    eno_set_through(&d, channel, "STATE", d.target[c] ? "1" : "0");
    d.ontime[c] = ontime;
    return;
  }
  if (!(d.cflags[c] & 1)) {
    // Nothing to end by command: the level and WORKING as they stand.
    eno_event(&d, channel, "LEVEL");
    eno_event(&d, channel, "WORKING");
    eno_send();
    return;
  }
  char level[32];
  std::snprintf(level, sizeof level, "%.2f", d.target[c] / (style == DIM_ELTAKO ? 100.0 : 255.0));
  const int32_t ontime = d.ontime[c], ramptime = d.ramptime[c];
  d.ontime[c] = d.ramptime[c] = 0;
  eno_set_through(&d, channel, "LEVEL", level);
  d.ontime[c] = ontime;
  d.ramptime[c] = ramptime;
}

// The styles whose actuators are polled twice before they count as
// unreachable, and the "4BS-Eltako" styles polled once an hour.
bool counted_polls(const A& d) {
  const uint32_t s = eno_style(d);
  switch (d.kind) {
    case ENO_36_0: return s == SW_4BS_38_08;
    case ENO_36_1: return s == DIM_4BS_38_08;
    default: return s == BL_4BS_38_08 || s == BL_4BS_38_08_POS;
  }
}
bool hourly_polls(const A& d) {
  return (d.kind == ENO_36_0 && eno_style(d) == SW_ELTAKO) || (d.kind == ENO_36_1 && eno_style(d) == DIM_ELTAKO);
}

// Steps 2 to 8 of a channel: teach-in time-out, polls, unreachable.
void supervise(A& d, int c, serial_interface* iface, const eno_tick& t, bool& sent) {
  const bool cyclic = d.flags & CYCLIC;
  const bool moving = d.movets[c] != 0;
  const int64_t r = moving ? eno_age(t, d.movets[c]) : 0;
  const int64_t wait = d.kind == ENO_36_1 && eno_style(d) == DIM_ELTAKO ? 60 : 10;
  if ((d.ack & (1u << c)) && moving && r > 7) {
    write_syslog(6, "QOV%02d%05d:%d.TEACH last(%llds) no bidi response", d.type, d.serial, c + 1,
                 static_cast<long long>(r));
    d.movets[c] = 0;
    d.ack &= static_cast<uint8_t>(~(1u << c));
    return;
  }
  if (!d.code[c]) return;
  if (!d.lastts[c]) {
    if (moving && r > wait) unreachable(d, c, t);
    return;
  }
  const int64_t silent = eno_age(t, d.lastts[c]);
  const bool reachable = !(d.unreach & (1u << c));
  if (hourly_polls(d) && cyclic && silent > 3600) {
    if (!sent) {
      status_request(d, c, iface);
      d.lastts[c] = t.now;
      sent = true;
    }
    return;
  }
  if (counted_polls(d) && cyclic && silent > 3300 && d.reqcount[c] < 2 && reachable) {
    if (!sent && (d.reqcount[c] == 0 || silent > 3450)) {
      status_request(d, c, iface);
      d.reqcount[c]++;
      sent = true;
    }
    return;
  }
  if (counted_polls(d) && cyclic && d.reqcount[c] >= 2 && silent > 3600 && reachable) {
    unreachable(d, c, t);
    return;
  }
  if (moving && r > wait) unreachable(d, c, t);
}

}  // namespace

void eno_timer_actuators(enocean_device* e, const eno_tick& t) {
  A& d = *static_cast<A*>(e);
  serial_interface* iface = eno_gateway(&d);
  // One poll a second; none while its sender cannot send (the gateway's
  // base ID unknown, for a base of its own the start-up's answer awaited),
  // so a poll that could not go out is not counted as asked.
  bool sent = iface && !esp_sender_ready(iface, eno_base_fixed(d.id_base, d.flags));
  for (int c = 0; c < d.channels && c < ENO_ACT_CHANNELS; c++) {
    if (d.kind == ENO_36_2) {
      if (eno_timer_blind_channel(d, c, iface, t)) continue;
    } else if (eno_due(t, d.offtime[c])) {
      on_time_end(d, c);
    }
    supervise(d, c, iface, t, sent);
  }
  if (d.unreach && (d.flags & CYCLIC) && !(d.flags & UNREACH)) {
    d.flags |= UNREACH | STICKY;
    eno_event(&d, 0, "UNREACH");
    eno_event(&d, 0, "STICKY_UNREACH");
    eno_send();
  }
}
