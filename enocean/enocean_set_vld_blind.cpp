// Parameter writes of the VLD blind actuator (kind 37.4, EEP D2-05): the
// channel's position and slat angle (0 open to 100 closed, in the
// actuator's sense unless INVERT), STOP, and the running times that the
// timer sends to the actuator.
#include <cstdio>
#include <cstring>

#include "enocean/enocean_set.h"
#include "registry/events.h"

namespace {

using B = eno_vld_blind_device;

constexpr uint32_t LEARNING = 1, BIDI = 8, INVERT = 16;
// Lies outside 0 to 100, so it cannot be mistaken for a position or an angle.
constexpr uint8_t NO_CHANGE = 127;
constexpr uint8_t ADJUST_SLATS = 4;

bool own_channel(const enocean_device* d, int ch) { return ch >= 1 && ch <= d->channels && ch <= ENO_BLIND_CHANNELS; }

// A stored 0 means unmapped and gives the channel's own index; otherwise the map holds the I/O
// channel plus one, so 3 gives 2.
uint8_t io_of(const B& d, int c) { return static_cast<uint8_t>(d.iomap[c] ? d.iomap[c] - 1 : c); }

void report_all(B& d) {
  for (int c = 0; c < d.channels && c < ENO_BLIND_CHANNELS; c++) {
    eno_event(&d, c + 1, "LEVEL");
    eno_event(&d, c + 1, "LEVEL_SLATS");
  }
  eno_send();
}

// A level of the controller (0..1) in percent, at least 0.
uint8_t percent(double v) { return static_cast<uint8_t>(eno_clamp(eno_trunc(v * 100), 0, 100)); }

// The repositioning of a run by DRIVING_MODE: through an end first.
uint8_t reposition(const B& d, int c, uint8_t p) {
  const uint8_t mode = d.cflags[c] & 3;
  if (!mode || p == NO_CHANGE || p == d.level[c]) return 0;
  const bool inverted = d.flags & INVERT;
  // Modes 1 and 2 fix the end, mode 3 chooses it by the target: 80 gives 2, 30 gives 1. INVERT
  // then swaps the two.
  uint8_t r = mode == 1 ? 1 : mode == 2 ? 2 : p > 49 ? 2 : 1;
  if (inverted) r = r == 1 ? 2 : 1;
  return r;
}

// Sends STOP at once; the other three names are first brought to a position and an angle in the
// actuator's sense, where NO_CHANGE marks the part not commanded. It returns 1 on every path, also
// when learning, without a gateway or after a failed send.
int command(B& d, const eno_set_args& a) {
  if (d.flags & LEARNING) return 1;
  serial_interface* iface = eno_esp3_gateway(&d);
  if (!iface) return 1;
  const int c = a.channel - 1;
  const uint8_t n = io_of(d, c);
  const bool bidi = d.flags & BIDI;
  if (bidi) d.reqts = eno_now();
  if (std::strcmp(a.name, "STOP") == 0) {
    const uint8_t t[] = {0xD2, static_cast<uint8_t>(n << 4 | 2)};
    if (eno_send_vld(iface, d.code, t, sizeof t) && bidi) d.pending |= 1;
    return 1;
  }
  uint8_t p = NO_CHANGE, angle = NO_CHANGE;
  if (std::strcmp(a.name, "LEVEL") == 0) {
    p = percent(a.real);
  } else if (std::strcmp(a.name, "LEVEL_SLATS") == 0) {
    angle = percent(a.real);
  } else {
    // LEVEL_COMBINED "0Xpp,0Xaa": both in half percent.
    unsigned int hp = 0, ha = 0;
    // Both numbers must be read, otherwise nothing is sent.
    if (std::sscanf(a.text, "0X%2x,0X%2x", &hp, &ha) != 2) return 1;
    // Half percent to percent: 0X64 gives 50. The cap also matters for 0XFE and 0XFF, whose half
    // is 127 and would otherwise read as NO_CHANGE.
    p = static_cast<uint8_t>(hp / 2 > 100 ? 100 : hp / 2);
    angle = static_cast<uint8_t>(ha / 2 > 100 ? 100 : ha / 2);
  }
  // Turns the controller's sense into the actuator's: a level of 0.75 becomes 25. This has to come
  // before the comparisons with d.level below, which holds the value as sent.
  if (!(d.flags & INVERT)) {
    if (p != NO_CHANGE) p = static_cast<uint8_t>(100 - p);
    if (angle != NO_CHANGE) angle = static_cast<uint8_t>(100 - angle);
  }
  // A move without an angle of its own takes the slats along: from 60 to 20 it asks for angle 0,
  // from 20 to 60 for 100.
  if ((d.cflags[c] & ADJUST_SLATS) && p != NO_CHANGE && angle == NO_CHANGE && p != d.level[c])
    angle = p < d.level[c] ? 0 : 100;
  const uint8_t r = reposition(d, c, p);
  // The repositioning and the I/O channel sit in the high halves of the last two bytes:
  // repositioning 2 on I/O channel 1 gives 0x27 0x11.
  const uint8_t t[] = {0xD2, p, angle, static_cast<uint8_t>(r << 4 | 7), static_cast<uint8_t>(n << 4 | 1)};
  if (!eno_send_vld(iface, d.code, t, sizeof t)) return 1;
  // With BIDI the stored levels stay as they are and only the pending mark is set; without it the
  // sent values count as reached and are reported.
  if (bidi) {
    d.pending |= 1;
    return 1;
  }
  if (p != NO_CHANGE) d.level[c] = p;
  if (angle != NO_CHANGE) d.level_slats[c] = angle;
  eno_event(&d, a.channel, "LEVEL");
  eno_event(&d, a.channel, "LEVEL_SLATS");
  eno_send();
  return 1;
}

void forget_work(B& d) {
  for (int32_t& w : d.work) w = 0;
}

const eno_set_row<B> rows[] = {
    {"CODE", nullptr,
     [](B& d, const eno_set_args& a) {
       if (!eno_new_code(d, a)) return 0;
       d.lastts = 0;
       forget_work(d);
       // Marks both running times as due, bit 1 for the full run and bit 2 for the slats, as a new
       // ID means another actuator.
       for (uint8_t& p : d.cpend) p = 3;
       eno_event(&d, 0, "UNREACH");
       eno_send();
       return 1;
     }},
    {"ID", own_channel,
     [](B& d, const eno_set_args& a) { return d.iomap[a.channel - 1] = static_cast<uint8_t>(eno_clamp(a.num, 0, 4)), 0; }},
    {"INVERT", nullptr,
     [](B& d, const eno_set_args& a) {
       if (!eno_bits_to(d.flags, INVERT, a.on)) return 0;
       if (d.flags & BIDI) {
         d.pending |= 1;
         // Backdates the request by 10, so that it already looks that old to whatever compares the
         // time.
         d.reqts = eno_now() - 10;
         return 0;
       }
       report_all(d);
       return 1;
     }},
    {"CYCLIC_INFO_MSG", nullptr,
     [](B& d, const eno_set_args& a) {
       if (eno_cyclic(&d, d.flags, 1, a.on)) d.lastts = eno_now();
       return 1;
     }},
    {"LEARN", nullptr,
     [](B& d, const eno_set_args& a) {
       eno_bits_to(d.flags, LEARNING, a.on);
       if (a.on) {
         d.code = 0;
         d.lastts = d.reqts = 0;
         forget_work(d);
       }
       return 0;
     }},
    {"REFERENCE_RUNNING_TIME_BOTTOM_TOP", own_channel,
     [](B& d, const eno_set_args& a) {
       const int c = a.channel - 1;
       // Kept in hundredths within 5.00 to 300.00: a value of 2 is raised to 500. Only a changed
       // value is marked due.
       const auto v = static_cast<uint16_t>(eno_clamp(eno_trunc(a.real * 100), 500, 30000));
       if (v != d.set_vt[c]) {
         d.set_vt[c] = v;
         d.cpend[c] |= 1;
       }
       return 0;
     }},
    {"REFERENCE_RUNNING_TIME_SLATS", own_channel,
     [](B& d, const eno_set_args& a) {
       const int c = a.channel - 1;
       const auto v = static_cast<uint8_t>(eno_clamp(eno_trunc(a.real * 100), 0, 254));
       if (v != d.set_rot[c]) {
         d.set_rot[c] = v;
         d.cpend[c] |= 2;
       }
       return 0;
     }},
    {"ADJUST_SLATS", own_channel,
     [](B& d, const eno_set_args& a) { return eno_bits_to(d.cflags[a.channel - 1], ADJUST_SLATS, a.on), 0; }},
    {"DRIVING_MODE", own_channel,
     [](B& d, const eno_set_args& a) {
       uint8_t& f = d.cflags[a.channel - 1];
       // Replaces the two mode bits only, so ADJUST_SLATS in bit 2 of the same byte survives. A
       // number above 3 wraps: 4 gives 0.
       f = static_cast<uint8_t>((f & ~3) | (a.num & 3));
       return 0;
     }},
    {"STOP", own_channel, command},
    {"LEVEL", own_channel, command},
    {"LEVEL_SLATS", own_channel, command},
    {"LEVEL_COMBINED", own_channel, command},
    {"BIDI", nullptr, eno_w_bit<B, 3>},
    {"STICKY_UNREACH", nullptr, eno_w_clear<B, 20>},
};

}  // namespace

// The cast is unchecked, so the caller must pass a device of the blind type.
int eno_set_vld_blind(enocean_device* d, const eno_set_args& a) { return eno_set_walk(rows, *static_cast<B*>(d), a); }
