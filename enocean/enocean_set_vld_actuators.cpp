// Parameter writes of the VLD switch and dimmer actuators (kinds 37.2 and
// 37.3, EEP D2-01): levels per channel to the channel's I/O channel, the
// dim ramp, on-times, all outputs at once. With BIDI the level waits for
// the actuator's answer.
#include <cstring>

#include "enocean/enocean_set.h"
#include "registry/events.h"

namespace {

using W = eno_vld_actuator_device;

constexpr uint32_t LEARNING = 1, BIDI = 8;
constexpr uint8_t ALL_OUTPUTS = 30, PENDING = 0x80;

bool own_channel(const enocean_device* d, int ch) { return ch >= 1 && ch <= d->channels && ch <= ENO_ACT_CHANNELS; }

// The actuator's I/O channel of channel index c.
uint8_t io_of(const W& d, int c) { return static_cast<uint8_t>(d.iomap[c] ? d.iomap[c] - 1 : c); }

// D2 01 (ramp flag | I/O channel) level; 1 when the gateway took it.
int send_level(W& d, uint8_t io, uint8_t level, bool ramp) {
  serial_interface* iface = eno_esp3_gateway(&d);
  if (!iface) return 0;
  if (d.flags & BIDI) d.reqts = eno_now();
  const uint8_t t[] = {0xD2, 0x01, static_cast<uint8_t>((ramp ? 0x20 : 0) | (io & 0x1F)), level};
  return eno_send_vld(iface, d.code, t, sizeof t);
}

// The level a command asks for on channel index c.
uint8_t wanted_level(const W& d, int c, const eno_set_args& a) {
  const bool dimmer = d.kind == ENO_37_3;
  const char* n = a.name;
  if (std::strcmp(n, "OLD_LEVEL") == 0) return d.laststate[c];
  if (std::strcmp(n, "TOGGLE") == 0 || std::strcmp(n, "INSTALL_TEST") == 0)
    return (d.state[c] & 0x7F) ? 0 : dimmer ? d.laststate[c] : 100;
  if (!dimmer) return a.on ? 100 : 0;
  return static_cast<uint8_t>(eno_clamp(eno_trunc(a.real * 100 + 0.5), 0, 100));
}

// The events of a level that took effect (no answer awaited).
void report(W& d, int c) {
  make_wd(&d, static_cast<uint16_t>(c + 1));
  execute_event_put(d.kind == ENO_37_3 ? "LEVEL" : "STATE");
  execute_event_put("WORKING");
}

int level(W& d, const eno_set_args& a) {
  if (d.flags & LEARNING) return 1;
  const int c = a.channel - 1;
  if (!d.laststate[c]) d.laststate[c] = 100;
  const uint8_t v = wanted_level(d, c, a);
  if (!v) d.laststate[c] = d.state[c] & 0x7F;
  const bool ramp = d.ramp[c] & 0x80;
  if (!send_level(d, io_of(d, c), v, ramp)) return 1;
  const int32_t now = eno_now();
  if (d.ontime[c]) {
    d.timer[c] = now + d.ontime[c];
    d.timerstate[c] = v ? 0 : d.laststate[c];
  } else {
    d.timer[c] = 0;
  }
  if (ramp) {
    const int32_t seconds = ((d.ramp[c] & 15) + 1) / 2;
    d.ramp[c] &= 0x7F;
    d.rampend[c] = now + 2 + seconds;
    if (d.timer[c]) d.timer[c] += seconds;
  } else {
    d.rampend[c] = 0;
  }
  d.ontime[c] = 0;
  d.target[c] = v;
  if (d.flags & BIDI) {
    d.pending |= 1;
    if (d.timer[c]) d.state[c] |= PENDING;
  } else {
    d.state[c] = static_cast<uint8_t>(v | (d.timer[c] ? PENDING : 0));
    report(d, c);
  }
  eno_send();
  return 1;
}

// STATE_ALL: every output of the actuator at once.
int all_outputs(W& d, const eno_set_args& a) {
  if (d.flags & LEARNING) return 1;
  const uint8_t v = a.on ? 100 : 0;
  if (!v)
    for (int c = 0; c < d.channels && c < ENO_ACT_CHANNELS; c++) d.laststate[c] = d.state[c] & 0x7F;
  if (!send_level(d, ALL_OUTPUTS, v, false)) return 1;
  for (int c = 0; c < d.channels && c < ENO_ACT_CHANNELS; c++) {
    d.ontime[c] = 0;
    d.ramp[c] &= 0x7F;
    d.timer[c] = 0;
    make_wd(&d, static_cast<uint16_t>(c + 1));
    if (d.flags & BIDI) {
      d.pending |= 1;
    } else {
      d.state[c] = v;
      execute_event_put("STATE");
    }
    execute_event_put("WORKING");
  }
  eno_send();
  return 1;
}

// RAMP_TIME: the actuator's dim timer 1 in half seconds (0..15); the ramp
// is used by the channel's next level.
int ramp_time(W& d, const eno_set_args& a) {
  const int c = a.channel - 1;
  const auto t = static_cast<uint8_t>(eno_clamp(eno_trunc(2 * a.real + 0.5), 0, 15));
  serial_interface* iface = eno_esp3_gateway(&d);
  const uint8_t msg[] = {0xD2, 0x82, static_cast<uint8_t>(0xE0 | (io_of(d, c) & 0x1F)), 0x00, t};
  if (iface && eno_send_vld(iface, d.code, msg, sizeof msg))
    d.ramp[c] = t | 0x80;
  else
    d.ramp[c] |= 0x80;
  return 0;
}

const eno_set_row<W> rows[] = {
    {"CODE", nullptr,
     [](W& d, const eno_set_args& a) {
       if (!eno_new_code(d, a)) return 0;
       d.lastts = 0;
       for (int32_t& t : d.timer) t = 0;
       eno_event(&d, 0, "UNREACH");
       eno_send();
       return 1;
     }},
    {"ID", own_channel,
     [](W& d, const eno_set_args& a) {
       d.iomap[a.channel - 1] = static_cast<uint8_t>(eno_clamp(a.num, 0, d.kind == ENO_37_3 ? 2 : 8));
       return 0;
     }},
    {"CYCLIC_INFO_MSG", nullptr,
     [](W& d, const eno_set_args& a) {
       if (eno_cyclic(&d, d.flags, 1, a.on)) d.lastts = eno_now();
       return 1;
     }},
    {"LEARN", nullptr,
     [](W& d, const eno_set_args& a) {
       eno_bits_to(d.flags, LEARNING, a.on);
       if (a.on) {
         d.code = 0;
         d.lastts = d.reqts = 0;
         for (int32_t& t : d.timer) t = 0;
       }
       return 0;
     }},
    {"ON_TIME", own_channel,
     [](W& d, const eno_set_args& a) { return d.ontime[a.channel - 1] = a.real > 0 ? eno_trunc(a.real + 0.5) : 0, 0; }},
    {"RAMP_TIME", own_channel, ramp_time},
    {"LEVEL", own_channel, level},
    {"STATE", own_channel, level},
    {"OLD_LEVEL", own_channel, level},
    {"TOGGLE", own_channel, level},
    {"INSTALL_TEST", own_channel, level},
    {"STATE_ALL", nullptr, all_outputs},
    {"BIDI", nullptr, eno_w_bit<W, 3>},
    {"STICKY_UNREACH", nullptr, eno_w_clear<W, 20>},
};

}  // namespace

int eno_set_vld_actuators(enocean_device* d, const eno_set_args& a) {
  return eno_set_walk(rows, *static_cast<W*>(d), a);
}
