// Decoders of the VLD devices and the Smart-Ack client (type 37): D2-01
// switches with metering (37.0), switches and dimmers (37.2, 37.3), D2-05
// blinds (37.4), the D2-06-01 window handle (37.1), the D2-14-41
// multisensor (37.5), the D2-03-0A key (37.6) and the D2-06-11 Smart-Ack
// client (37.7). They learn their sender from a UTE teach-in query (the
// client also from a Smart-Ack learn request), one teach-in rule per kind.
#include <syslog.h>

#include <algorithm>
#include <cstdio>

#include "core/config.h"
#include "core/log.h"
#include "core/numeric.h"
#include "enocean/enocean_decode.h"
#include "enocean/enocean_family.h"
#include "enocean/esp_link.h"
#include "enocean/esp_send.h"
#include "registry/events.h"

namespace {

using M = eno_vld_switch_device;
using H = eno_handle_device;
using W = eno_vld_actuator_device;
using B = eno_vld_blind_device;
using S5 = eno_multisensor_device;
using K = eno_d203_device;
using Q = eno_smartack_device;

// Returns the new flags and changes nothing itself; the caller has to assign the result.
uint32_t with_bit(uint32_t flags, uint32_t bit, bool on) { return on ? flags | bit : flags & ~bit; }
// The command is in the lower four bits; the upper ones are dropped.
uint8_t vld_command(const eno_rx& rx) { return rx.at(1) & 0x0F; }

void log_learned(const enocean_device* d, const eno_rx& rx, const char* what) {
  write_syslog(LOG_INFO, "QOV%02d%05d LRN EnOcean %s code(%08X)", d->type, d->serial, what,
               esp_id_number(rx.sender));
}

// ---- 37.0 switch with metering (D2-01) ----

constexpr uint32_t OVER_CURRENT = 1u << 10, OUTPUT_ON = 1u << 14, UNIT_KW = 1u << 15;

// A power reading: the output counts as on between LEVEL_ON and LEVEL_OFF.
void metering_power(M& s, const eno_rx& rx, uint32_t power) {
  // The measurement that metering_status() asked for has arrived.
  s.pending &= static_cast<uint8_t>(~2);
  bool on = s.flags & OUTPUT_ON;
  if (power == 0) {
    on = false;
  } else if (!(s.state & 1)) {
    on = false;
    // Power flows although the switch is thought to be off, so a fresh status is requested;
    // metering_status() clears this bit when it comes.
    s.pending |= 0x20;
  } else if (power >= s.levelon) {
    on = true;
  } else if (power <= s.leveloff) {
    on = false;
  }
  // An unchanged reading is reported again once the last one is 10 seconds old or more.
  if (power != s.last || rx.since(s.power_ts) > 9) {
    s.last = power;
    s.power_ts = rx.now;
    eno_event(&s, 2, "POWER");
  }
  if (on != static_cast<bool>(s.flags & OUTPUT_ON)) {
    s.flags = with_bit(s.flags, OUTPUT_ON, on);
    eno_event(&s, 3, "STATE");
    enocean_bidi_sw_exec(&s);
  }
}

// Takes over the reported output value, 0 for off and 1 to 100 for on, and keeps the old state for
// anything else. The flags are saved before the first change, since the events at the end depend
// on what differs from then. Over-current overrides the reported value and forces off.
void metering_status(M& s, const eno_rx& rx) {
  const uint8_t io = rx.at(2), out = rx.at(3);
  // An id of 30 accepts any channel of the device; other ids must match the channel in the
  // telegram.
  if (s.id != 30 && s.id != (io & 0x1F)) return;
  s.pending &= static_cast<uint8_t>(~0x21);
  s.status_ts = rx.now;
  const uint32_t flags_before = s.flags;
  s.flags = with_bit(s.flags, 1u << 6, !(out & 0x80));
  int v = out & 0x7F;
  const bool power_up = v == 127;
  if (power_up) {
    const int action = (s.flags >> 4) & 3;  // POWERUP_ACTION
    // After a power-up (127) the setting decides: 0 is treated as off, 1 as on, and other actions
    // leave the state alone through -1.
    v = action == 0 ? 0 : action == 1 ? 1 : -1;
  }
  int on = s.state & 1;
  bool power = false, switched = false;
  if (v == 0) {
    on = 0;
    // An output that is off draws nothing, so the power is set to 0 at once without waiting for a
    // measurement.
    s.last = 0;
    s.power_ts = rx.now;
    s.flags &= ~OUTPUT_ON;
    power = true;
    switched = true;
  } else if (v >= 1 && v <= 100) {
    on = 1;
    if (s.devtype != 0) {
      s.power_ts = rx.now;
      s.pending |= 2;  // a measurement is wanted
    }
    // Without a switch-on level no power reading is needed to call the output on.
    if (s.levelon == 0) s.flags |= OUTPUT_ON;
    switched = true;
  }
  if (eno_debug()) ddprintf("STATUS-RESPONSE: %02X %02X %d\n", io, out, out & 0x7F);
  s.flags = with_bit(s.flags, OVER_CURRENT, io & 0x80);
  if (io & 0x80) {
    on = 0;
    s.timer = 0;
  }
  s.flags = (s.flags & ~0x300u) | static_cast<uint32_t>((io >> 5) & 3) << 8;
  // A change the timer did not expect ends the timer. Bit 1 of the state holds this off for one
  // status, since the assignment below clears it.
  if (on != (s.state & 1) && !(s.state & 2)) s.timer = 0;
  s.state = static_cast<uint8_t>(on);
  eno_event(&s, 1, "INHIBIT");
  if (switched && !power_up) {
    eno_event(&s, 1, "STATE");
    eno_event(&s, 1, "WORKING");
  }
  // Testing the old flags too reports the end of the overload once.
  if ((s.flags | flags_before) & OVER_CURRENT) eno_event(&s, 1, "ERROR_OVERLOAD");
  if (power) eno_event(&s, 2, "POWER");
  if ((s.flags ^ flags_before) & OUTPUT_ON) {
    eno_event(&s, 3, "STATE");
    enocean_bidi_sw_exec(&s);
  }
}

// The upper three bits of byte 2 give the unit, bytes 3 to 6 the value with the highest byte
// first. Units 0 to 2 are energy, 3 and 4 are power in W and kW; the rest is ignored.
void metering_measurement(M& s, const eno_rx& rx) {
  if (rx.payload() < 6) return;
  const int unit = rx.at(2) >> 5;
  const uint32_t value = static_cast<uint32_t>(rx.at(3)) << 24 | static_cast<uint32_t>(rx.at(4)) << 16 |
                         static_cast<uint32_t>(rx.at(5)) << 8 | rx.at(6);
  if (unit <= 2) {
    // Energy in Ws, Wh or kWh, kept in Wh (kWh with UNIT kW).
    static constexpr double to_wh[] = {1.0 / 3600, 1, 1000};
    // In Ws a value of 7200000 becomes 2000 Wh, or 2 with UNIT kW. The cap below keeps the
    // conversion to 32 bits in range.
    double wh = value * to_wh[unit];
    if (s.flags & UNIT_KW) wh /= 1000;
    s.sum = static_cast<uint32_t>(std::min(wh, 4294967295.0));
    eno_hour_start(s.sum, s.osum, s.timerhh, rx.now);
    s.energy_ts = rx.now;
    eno_event(&s, 2, "ENERGY_COUNTER");
  } else if (unit == 3 || unit == 4) {
    metering_power(s, rx, unit == 4 ? value * 1000 : value);
  }
}

// VLD telegrams carry status (command 4) and measurement (command 7). Device type 3 additionally
// sends its power in a 4BS telegram and answers a voltage request with a telegram of kind 5.
int decode_metering(enocean_device* d, eno_rx& rx) {
  M& s = *static_cast<M*>(d);
  if (rx.kind == 4) {
    if (vld_command(rx) == 4 && rx.payload() >= 3) metering_status(s, rx);
    if (vld_command(rx) == 7) metering_measurement(s, rx);
  } else if (rx.kind == 3 && rx.n == 10 && s.devtype == 3 && rx.db(0) == 0x0C) {
    metering_power(s, rx, static_cast<uint32_t>(rx.db(3)) << 16 | rx.db(2) << 8 | rx.db(1));
  } else if (rx.kind == 5) {
    // Accepted only as the answer to request 9 sent less than 10 seconds ago. The check has to
    // come before msccmd is cleared, which any telegram of kind 5 does, so one request yields one
    // voltage at most.
    const bool voltage = rx.n == 10 && s.devtype == 3 && s.msccmd == 9 && rx.at(1) == 0x03 && rx.at(2) == 0x34 &&
                         rx.since(s.msc_ts) < 10;
    s.msccmd = 0;
    if (voltage) {
      s.voltage = static_cast<uint32_t>(rx.at(3) << 8 | rx.at(4));
      eno_event(&s, 2, "VOLTAGE");
    }
  }
  return 1;
}

// 0 is a switch without metering, 1 one with it; 2 and 3 are two particular devices. Those must be
// tested first, because their TYPEs are in the general list as well.
uint16_t metering_type(const eno_rx& rx) {
  if (rx.type == 0x09 && rx.manuf == 0x033) return 3;
  if (rx.type == 0x08 && rx.manuf == 0x025) return 2;
  switch (rx.type) {
    case 0x00: case 0x02: case 0x04: case 0x05: case 0x06: case 0x08: case 0x09: case 0x0B: case 0x0C:
    case 0x0E: case 0x10: return 1;
    default: return 0;
  }
}
// Resets what was known from the old device, including over-current and output state, but leaves
// the settings POWERUP_ACTION (bits 4 and 5) and UNIT kW (bit 15). Pending bit 0x20 asks for a
// status, as in metering_power().
bool metering_apply(enocean_device* d, eno_rx& rx) {
  M& s = *static_cast<M*>(d);
  s.flags &= ~0x77C0u;  // bits 6-10 and 12-14
  s.pending = 0x34;
  s.reqts = 0;
  s.statusts = rx.now + 5;
  const uint16_t type = metering_type(rx);
  if (type != s.devtype) {
    s.devtype = type;
    eno_redeclare(&s, 99, 0);
  }
  return true;
}

// ---- 37.1 window handle (D2-06-01) ----

constexpr uint32_t CONFIG_PENDING = 1u << 3;

// The configuration the settings asked for: vacation mode, the two clicks,
// update and blink intervals (0: unchanged).
void handle_configure(H& h, const eno_rx& rx) {
  if (!(h.flags & CONFIG_PENDING)) return;
  h.flags &= ~CONFIG_PENDING;
  // With vacation off and cfg 0x0A the third byte is 0x40 | 0x10 | 0x04 = 0x54. The bytes not
  // listed are zero.
  uint8_t data[11] = {0xD2, 0x80,
                      static_cast<uint8_t>((h.vm ? 2 : 1) << 6 | ((h.cfg >> 3) & 3) << 4 | ((h.cfg >> 1) & 3) << 2),
                      static_cast<uint8_t>(h.want_interval >> 8), static_cast<uint8_t>(h.want_interval),
                      static_cast<uint8_t>(h.want_blink)};
  if (!send_esp3_vld_telegram(rx.iface, h.code, data, sizeof data)) return;
  h.cfgts = rx.now;
  h.want_interval = 0;
  h.want_blink = 0;
}

// A button of channel 5 or 6: 1 pressed, 2 released.
struct handle_button {
  // References into the device, so handle_key() writes straight to its fields; the struct must not
  // outlive the call.
  int16_t& state;
  uint16_t& keypresstime;
  int32_t& pressts;
  int32_t& pressus;
  // In tenths of a second, like the duration it is compared with.
  uint16_t longpresstime;
  // The flag bit of this button, set while a press still waits for its PRESS_SHORT or PRESS_LONG.
  uint32_t pending;
  uint16_t channel;
  const char* tag;
};
// Acts on changes only: a repeated value and codes other than 1 and 2, such as 15 for no value, do
// nothing. A press stores its time, the release works out the duration. With longpresstime 10, a
// release after 7 tenths is short and one after 10 is long.
void handle_key(H& h, const eno_rx& rx, const handle_button& b, int value) {
  if ((value != 1 && value != 2) || value == b.state) return;
  b.state = static_cast<int16_t>(value);
  if (value == 1) {
    h.flags |= b.pending;
    b.keypresstime = 0;
    b.pressts = rx.now;
    b.pressus = rx.now_us;
    if (eno_debug())
      ddprintf("QOV%02d%05d:%d (%s) press_ts(%d) press_long(%d) state(%d)\n", h.type, h.serial, b.channel, b.tag,
               b.pressts, (h.flags & b.pending) ? 1 : 0, value);
    eno_event(&h, b.channel, "WORKING");
    return;
  }
  // A release without a known press counts as 0 tenths.
  const int32_t d = b.pressts ? rx.tenths_since(b.pressts, b.pressus) : 0;
  b.pressts = 0;
  b.keypresstime = static_cast<uint16_t>(std::clamp(d, 0, 65535));
  eno_event(&h, b.channel, "KEYPRESS_TIME");
  // If the pending bit was cleared before the release, the press has been dealt with and neither
  // event goes out.
  if (h.flags & b.pending) eno_event(&h, b.channel, d < b.longpresstime ? "PRESS_SHORT" : "PRESS_LONG");
  eno_event(&h, b.channel, "WORKING");
  h.flags &= ~b.pending;
}

// Values are packed in half bytes, where 15 means not present; whole bytes use 0xFF and the
// brightness 0xFFFF. State, alarms and window are reported when they change, the measured values
// with each telegram that has them.
void handle_sensors(H& h, const eno_rx& rx) {
  if (rx.payload() < 10) return;
  const int a = rx.at(2) >> 4, p = rx.at(2) & 15, pos = rx.at(3) >> 4, w = rx.at(3) & 15, b6 = rx.at(4) >> 4,
            b5 = rx.at(4) & 15, motion = rx.at(5) >> 4, vacation = rx.at(5) & 15;
  const uint16_t illu = static_cast<uint16_t>(rx.at(8) << 8 | rx.at(9));
  uint16_t mask = 0;
  // The order fixes the bits of the mask tested below: alarm is bit 0, position bit 2, motion bit
  // 6, temperature bit 8. A telegram with just position and temperature gives 0x104.
  const bool present[] = {a != 15, p != 15, pos != 15, w != 15, b6 != 15, b5 != 15, motion != 15, vacation != 15,
                          rx.at(6) != 0xFF, rx.at(7) != 0xFF, illu != 0xFFFF};
  for (size_t i = 0; i < std::size(present); i++)
    if (present[i]) mask = static_cast<uint16_t>(mask | 1u << i);
  if (mask != h.devtype) {
    // The handle reports another set of values: declare them first.
    h.devtype = mask;
    eno_redeclare(&h, 99, 0);
    // The values of this telegram are dropped; the next one with the same mask is decoded.
    return;
  }
  if ((mask & 4) && pos != h.rhs) {
    h.rhs = static_cast<uint16_t>(pos);
    eno_event(&h, 1, "STATE");
  }
  if ((mask & 1) && a != h.alarm) {
    h.alarm = static_cast<uint16_t>(a);
    eno_event(&h, 2, "ALARM");
  }
  if ((mask & 2) && p != h.plus_alarm) {
    h.plus_alarm = static_cast<uint16_t>(p);
    eno_event(&h, 2, "PLUS_ALARM");
  }
  if ((mask & 8) && w != h.window) {
    h.window = static_cast<uint16_t>(w);
    eno_event(&h, 2, "WINDOW_STATE");
  }
  // 1 means on and 2 off, stored as 1 and 0.
  if (vacation == 1 || vacation == 2) {
    h.vacation = vacation == 1;
    eno_event(&h, 2, "VACATION");
  }
  // Reported while there is motion and once more when it ends.
  if ((mask & 0x40) && (motion || h.motion)) {
    h.motion = static_cast<uint16_t>(motion);
    eno_event(&h, 3, "MOTION");
  }
  if (mask & 0x100) {
    // In tenths of a degree: a byte of 130 gives 4160 - 2000 = 2160 hundredths, hence 216. The
    // offset is in tenths as well.
    h.temperature = static_cast<int16_t>(round_int2int(rx.at(6) * 32 - 2000, 10) / 10 + h.tempoffset);
    eno_event(&h, 4, "TEMPERATURE");
  }
  if (mask & 0x200) {
    // The byte counts half percents, the result is in tenths: 100 gives 500.
    h.humidity = static_cast<int16_t>(rx.at(7) * 5 + h.humoffset);
    eno_event(&h, 4, "HUMIDITY");
  }
  if (mask & 0x400) {
    h.illu = illu;
    eno_event(&h, 4, "BRIGHTNESS");
  }
  handle_key(h, rx, {h.keystate0, h.keypresstime0, h.pressts0, h.pressus0, h.longpresstime0, 1u << 13, 5, "bl"}, b5);
  handle_key(h, rx, {h.keystate1, h.keypresstime1, h.pressts1, h.pressus1, h.longpresstime1, 1u << 17, 6, "br"}, b6);
  // The upper five bits in steps of 5 percent, so 20 is a full battery.
  h.battery = static_cast<uint16_t>((rx.at(10) >> 3) * 5);
  eno_event(&h, 2, "BAT_STATE");
}

// The handle's own account of its configuration. The two clicks are stored in the form
// handle_configure() sends, two bits each with 2 for on and 1 for off: byte 0x40 gives cfg 0x12.
void handle_configuration(H& h, const eno_rx& rx) {
  if (rx.payload() < 5) return;
  const uint8_t b = rx.at(2);
  h.cfg = static_cast<uint16_t>(((b & 0x40) ? 0x10 : 8) | ((b & 0x20) ? 4 : 2));
  h.cfg_a = static_cast<uint16_t>(rx.at(3) << 8 | rx.at(4));
  h.cfg_b = rx.at(5);
  const uint16_t vacation = (b & 0x80) ? 1 : 0;
  if (vacation != h.vacation) {
    h.vacation = vacation;
    eno_event(&h, 2, "VACATION");
  }
}

int decode_handle(enocean_device* d, eno_rx& rx) {
  H& h = *static_cast<H*>(d);
  if (rx.kind != 4 || rx.payload() < 1) return 1;
  if (rx.at(1) == 0x00) {
    // Pending settings go out before the values are looked at, so they are sent even when
    // handle_sensors() gives up early.
    handle_configure(h, rx);
    handle_sensors(h, rx);
  } else if (rx.at(1) == 0x10) {
    handle_configuration(h, rx);
  }
  return 1;
}

// ---- 37.2, 37.3 switch and dimmer (D2-01); 37.4 blind (D2-05) ----

// The device channel of an actuator I/O channel, -1 for none.
template <size_t N>
int channel_of(const uint8_t (&iomap)[N], int channels, int io) {
  // An entry of iomap is the I/O channel plus 1, and 0 means not mapped, where the numbers are
  // taken as equal. With {3, 4} I/O channel 2 is device channel 0; with {0, 0} I/O channel 1 is
  // device channel 1.
  const int n = std::min<int>(channels, static_cast<int>(N));
  for (int c = 0; c < n; c++)
    if (iomap[c] == io + 1 || (iomap[c] == 0 && c == io)) return c;
  return -1;
}

// Bit 7 of a channel's state marks a command not yet confirmed, the lower seven bits are the
// level. For a target of 80, a dimmer reporting 40 on its way gives 0x80 | 40, and the final 80
// clears the mark.
int decode_actuator(enocean_device* d, eno_rx& rx) {
  W& w = *static_cast<W*>(d);
  if (rx.kind != 4 || vld_command(rx) != 4 || rx.payload() < 3) return 1;
  const int c = channel_of(w.iomap, w.channels, rx.at(2) & 0x1F);
  if (c < 0) return 1;
  w.pending &= static_cast<uint8_t>(~0x21);
  w.reqts = 0;
  w.status_ts = rx.now;
  w.flags = with_bit(w.flags, 1u << 6, !(rx.at(3) & 0x80));
  const int v = rx.at(3) & 0x7F;
  const bool dimmer = w.kind == ENO_37_3;
  // A switch knows only 0 and 100, so any value from 1 to 100 becomes 100. Values above 100 count
  // as off.
  const int level = v >= 1 && v <= 100 ? (dimmer ? v : 100) : 0;
  if (eno_debug())
    ddprintf("QOV%02d%05d:%d STATUS-RESPONSE %d flags(%02X) %d\n", w.type, w.serial, c + 1, level, w.flags, v);
  bool pending = w.state[c] & 0x80;
  // A rampend of 0 means no deadline. This test comes first, so that an overdue command no longer
  // protects the on-time below.
  if (pending && w.rampend[c] && w.rampend[c] < rx.now) pending = false;  // deadline passed
  if (pending && level == w.target[c]) {
    pending = false;  // the command is confirmed
  } else if (!pending && w.timer[c] && level != w.target[c]) {
    w.timer[c] = 0;  // switched by hand: the on-time is over
  }
  w.state[c] = static_cast<uint8_t>((pending ? 0x80 : 0) | level);
  w.flags = (w.flags & ~0x300u) | static_cast<uint32_t>((rx.at(2) >> 5) & 3) << 8;
  const auto channel = static_cast<uint16_t>(c + 1);
  eno_event(&w, channel, dimmer ? "LEVEL" : "STATE");
  eno_event(&w, channel, "WORKING");
  return 1;
}

// Here the command and the channel share byte 4, unlike in the D2-01 status. A value of 127 means
// unknown: the stored level or slat angle stays and its event is omitted.
int decode_blind(enocean_device* d, eno_rx& rx) {
  B& b = *static_cast<B*>(d);
  if (rx.kind != 4 || rx.n != 10 || (rx.at(4) & 0x0F) != 4) return 1;
  const int c = channel_of(b.iomap, b.channels, rx.at(4) >> 4);
  if (c < 0) return 1;
  b.pending &= static_cast<uint8_t>(~1);
  b.status_ts = rx.now;
  const uint8_t p = rx.at(1), a = rx.at(2);
  const auto channel = static_cast<uint16_t>(c + 1);
  if (a != 127) b.level_slats[c] = a & 0x7F;
  if (p != 127) {
    b.level[c] = p & 0x7F;
    eno_event(&b, channel, "LEVEL");
  }
  if (a != 127) eno_event(&b, channel, "LEVEL_SLATS");
  return 1;
}

// UTE teach-ins of several actuators share one query: each takes the next
// channels of the actuator, eight at most (switch, dimmer) or four (blind).
template <int Limit, uint8_t MaxType>
bool channels_fit(const enocean_device*, const eno_rx& rx) {
  return rx.type <= MaxType && rx.ute_channels < Limit;
}
template <class T>
void map_channels(T& t, eno_rx& rx, int limit) {
  const int n = std::min<int>(t.channels, limit);
  // Stored plus 1, so that 0 remains free for not mapped. If two channels are already taken, a
  // two-channel device gets {3, 4} and the count moves on to 4 for the next one.
  for (int c = 0; c < n; c++) t.iomap[c] = static_cast<uint8_t>(rx.ute_channels + c + 1);
  rx.ute_channels += n;
}
// The flags cleared here are those a status telegram brings; map_channels() must run once per
// device, as it advances the shared count.
bool actuator_apply(enocean_device* d, eno_rx& rx) {
  W& w = *static_cast<W*>(d);
  w.flags &= ~0x7C0u;  // bits 6-10
  w.pending = 0;
  map_channels(w, rx, ENO_ACT_CHANNELS);
  return true;
}
// Work and commands still open for the old actuator are dropped with the new mapping.
bool blind_apply(enocean_device* d, eno_rx& rx) {
  B& b = *static_cast<B*>(d);
  b.pending = 0;
  std::fill(std::begin(b.work), std::end(b.work), 0);
  std::fill(std::begin(b.cpend), std::end(b.cpend), 0);
  map_channels(b, rx, ENO_BLIND_CHANNELS);
  return true;
}
// Shared by the switch, dimmer and blind rules; the kind of the device picks the word.
void log_actuator(const enocean_device* d, const eno_rx& rx) {
  const char* what = d->kind == ENO_37_2 ? "sw" : d->kind == ENO_37_3 ? "dimm" : "blind";
  write_syslog(LOG_INFO, "QOV%02d%05d LRN EnOcean BiDi %s-%dch-%s code(%08X)", d->type, d->serial, what, d->channels,
               rx.manuf == 0x005 ? "omnio" : "?", esp_id_number(rx.sender));
}

// ---- 37.5 multisensor (D2-14-41) ----

constexpr uint32_t BATTERY_EMPTY = 1u << 3, CONTACT = 1u << 4, ENERGY_SEEN = 1u << 5;

// An acceleration: its two codes out of range and the clamp.
int16_t acceleration(uint32_t v) {
  const int a = v == 0x3FD ? -500 : v == 0x3FE ? 1500 : v > 1000 ? 500 : static_cast<int>(v);
  return static_cast<int16_t>((a - 500) * 5);
}

// Kind 8 brings the energy state in percent, kind 4 the measurements. The latter are packed
// without gaps: 68 bits in a row, which is why nine bytes are required.
int decode_multisensor(enocean_device* d, eno_rx& rx) {
  S5& s = *static_cast<S5*>(d);
  if (rx.kind == 8) {
    if (rx.payload() < 2 || rx.at(1) != 0x06 || rx.at(2) > 100) return 1;
    s.energy = rx.at(2);
    const bool was_empty = s.flags & BATTERY_EMPTY;
    s.flags = with_bit(s.flags, BATTERY_EMPTY, s.energy == 0);
    // The battery values are declared when the first energy report arrives.
    if (!(s.flags & ENERGY_SEEN)) {
      s.flags |= ENERGY_SEEN;
      eno_redeclare(&s, 1, 2);
    }
    // Sent when the empty state changes or when a missing report had been noted, which this
    // telegram ends.
    if (s.no_energy || was_empty != static_cast<bool>(s.flags & BATTERY_EMPTY)) eno_event(&s, 0, "LOWBAT");
    s.no_energy = 0;
    eno_event(&s, 1, "BAT_STATE");
    return 1;
  }
  if (rx.kind != 4 || s.eep != 0x41 || rx.payload() < 9) return 1;
  const uint32_t t = rx.bits(0, 10);
  // Raw 0 to 1000 is -40 to 60 degrees: 620 gives (620 - 400) x 10 = 2200 hundredths. The two
  // codes become -10000 and 10000, other values above 1000 become 0.
  const int temp = t == 0x3FD ? -600 : t == 0x3FE ? 1400 : t > 1000 ? 400 : static_cast<int>(t);
  s.temp = static_cast<int16_t>((temp - 400) * 10);
  const uint32_t h = rx.bits(10, 8);
  // In half percents, so 100 gives 5000 hundredths. Values above 200 are stored as -100, which no
  // real humidity can be.
  s.hum = static_cast<int16_t>((h > 200 ? -2 : static_cast<int>(h)) * 50);
  const uint32_t illu = rx.bits(18, 17);
  // Above 100000 lux the value is invalid and stored with all bits set.
  s.illu = illu > 100000 ? static_cast<uint32_t>(-1) : illu;
  s.acc_status = static_cast<uint8_t>(rx.bits(35, 2));
  s.acc_x = acceleration(rx.bits(37, 10));
  s.acc_y = acceleration(rx.bits(47, 10));
  s.acc_z = acceleration(rx.bits(57, 10));
  const uint32_t before = s.flags;
  s.flags = with_bit(s.flags, CONTACT, rx.bits(67, 1));
  for (const char* name : {"TEMPERATURE", "HUMIDITY", "HUMIDITYF", "BRIGHTNESS"}) eno_event(&s, 1, name);
  // The contact is reported on a change, the measurements with each telegram.
  if ((s.flags ^ before) & CONTACT) eno_event(&s, 1, "STATE");
  for (const char* name : {"ACC_STATUS", "ACCELERATION_X", "ACCELERATION_Y", "ACCELERATION_Z"}) eno_event(&s, 1, name);
  return 1;
}

// ---- 37.6 key (D2-03-0A) ----

int decode_key(enocean_device* d, eno_rx& rx) {
  K& k = *static_cast<K*>(d);
  if (rx.kind != 4 || rx.payload() < 2) return 1;
  const uint8_t old = k.button;
  const bool was_low = k.flags & 8;
  k.battery = rx.at(1);
  k.button = rx.at(2);
  k.flags = with_bit(k.flags, 8, k.battery < k.lowbat);
  // A long press from its begin to its end, rounded to tenths.
  k.keypresstime = 0;
  if (old == 3 && k.button == 4) {
    // lastts and lastts_usec still belong to the telegram that began the press. Two seconds apart,
    // with microseconds 800000 then and 300000 now, gives 200 - 50 = 150 hundredths, or 15 tenths.
    const int64_t hundredths = rx.since(k.lastts) * 100 + (int64_t{rx.now_us} - k.lastts_usec) / 10000;
    k.keypresstime = static_cast<uint16_t>(std::clamp<int64_t>((hundredths + 5) / 10, 0, 65535));
  }
  if (!(k.flags & (1u << 6))) {
    char state[8], time[16], battery[8];
    std::snprintf(state, sizeof state, "%hhu", k.button);
    // The command gets milliseconds, the device keeps tenths of a second.
    std::snprintf(time, sizeof time, "%u", k.keypresstime * 100u);
    std::snprintf(battery, sizeof battery, "%hhu", k.battery);
    enocean_exec(&k, k.cmd_exec.c_str(), 180, "STATE", state, "KEYPRESSTIME", time, "BATSTATE", battery);
  }
  eno_event(&k, 1, "STATE");
  if (old == 3 || k.button == 3 || k.button == 4) {
    if (k.button == 4) eno_event(&k, 1, "KEYPRESS_TIME");
    eno_event(&k, 1, "WORKING");
  }
  eno_event(&k, 1, "BAT_STATE");
  // Also sent once when the battery is no longer low.
  if (was_low || (k.flags & 8)) eno_event(&k, 0, "LOWBAT");
  // Must stay behind the calculation above, which needs the previous microseconds.
  k.lastts_usec = rx.now_us;
  return 1;
}

// ---- 37.7 Smart-Ack client (D2-06-11) ----

constexpr uint32_t SEND_ALL = 1u << 5, REPLY_DUE = 1u << 6, REPLY_WANTED = 1u << 7;

// Bits 8 to 15 of the flags keep the last status, so that a telegram reports just the differences.
// With old 0x20 and new 0x30 only bit 0x10 changed, and PRE_ALARM_ENABLED goes out, with
// ALARM_ENABLED, which is sent each time. SEND_ALL forces the whole set once and is cleared here.
int decode_client(enocean_device* d, eno_rx& rx) {
  Q& q = *static_cast<Q*>(d);
  if (rx.kind == 8) {
    if (rx.payload() < 2 || rx.at(1) != 0x06 || rx.at(2) > 100) return 1;
    const bool was_low = q.flags & 8;
    q.bs = rx.at(2);
    q.flags = with_bit(q.flags, 8, q.bs < q.lowbatlimit);
    if (was_low || (q.flags & 8)) eno_event(&q, 0, "LOWBAT");
    eno_event(&q, 2, "BAT_STATE");
    return 1;
  }
  if (rx.kind != 4) return 1;
  // Only marks the reply; reply_client() sends it and removes the mark.
  if (q.flags & REPLY_WANTED) q.flags |= REPLY_DUE;
  // The status as the client's settings make it: pre-alarm and sensitivity as asked.
  uint8_t s = rx.at(1);
  // Flag bit 20 is bit 4 of the configuration byte that reply_client() sends, and replaces the
  // reported pre-alarm bit.
  s = static_cast<uint8_t>((s & ~0x10) | ((q.flags >> 20) & 1) << 4);
  const uint32_t pir = (q.flags >> 18) & 3;
  // 1 and 2 force the sensitivity bit off and on; with other settings the reported bit stands.
  if (pir == 1) s &= static_cast<uint8_t>(~2);
  if (pir == 2) s |= 2;
  const uint8_t old = static_cast<uint8_t>(q.flags >> 8);
  const bool all = q.flags & SEND_ALL;
  const uint8_t changed = all ? 0xFF : static_cast<uint8_t>(s ^ old);
  q.flags = (q.flags & ~(SEND_ALL | 0xFF00u)) | static_cast<uint32_t>(s) << 8;
  // Alarms are reported while they last and once when they end, hence the look at the old status.
  if (all || ((s | old) & 0x80)) eno_event(&q, 2, "PRE_ALARM");
  if (all || ((s | old) & 0x40)) eno_event(&q, 2, "ALARM");
  if (changed & 0x10) eno_event(&q, 2, "PRE_ALARM_ENABLED");
  if (changed & 0x02) eno_event(&q, 2, "PIR_SENS");
  if (changed & 0x0C) eno_event(&q, 2, "TILT");
  eno_event(&q, 2, "ALARM_ENABLED");
  if (changed & 0x20) eno_event(&q, 1, "STATE");
  return 1;
}

// The reply the client waits for after its telegram: its configuration byte.
void reply_client(enocean_device* d, eno_rx& rx) {
  Q& q = *static_cast<Q*>(d);
  if (!(q.flags & REPLY_DUE)) return;
  q.flags &= ~REPLY_DUE;
  if (!q.code) return;
  uint8_t data[7] = {0xD2, static_cast<uint8_t>(q.flags >> 16)};
  send_esp3_vld_telegram(rx.iface, q.code, data, sizeof data);
}

// Only a Smart-Ack learn request can name a postmaster; a UTE teach-in leaves the stored one.
bool client_apply(enocean_device* d, eno_rx& rx) {
  if (rx.kind == 9 && rx.sa_postmaster) static_cast<Q*>(d)->postmaster = rx.sa_postmaster;
  return true;
}

constexpr eno_teach_rule metering_teach = {
    ENO_TEACH_UTE, 0x01, 0, [](const enocean_device*, const eno_rx& rx) { return rx.type < 0x17; }, metering_apply,
    [](const enocean_device* d, const eno_rx& rx) { log_learned(d, rx, "BiDi sw-1-ch"); }, nullptr};
// Shares FUNC 0x06 with the Smart-Ack client; the TYPE, 0x01 here and 0x11 there, tells them
// apart.
constexpr eno_teach_rule handle_teach = {
    ENO_TEACH_UTE, 0x06, 0, [](const enocean_device*, const eno_rx& rx) { return rx.type == 0x01; }, nullptr,
    [](const enocean_device* d, const eno_rx& rx) { log_learned(d, rx, "SODA"); }, nullptr};
constexpr eno_teach_rule actuator_teach = {ENO_TEACH_UTE, 0x01, 0, channels_fit<8, 0x16>, actuator_apply,
                                           log_actuator, nullptr};
constexpr eno_teach_rule blind_teach = {ENO_TEACH_UTE, 0x05, 0, channels_fit<4, 0x05>, blind_apply, log_actuator,
                                        nullptr};
// The device fits only if its configured profile equals the TYPE in the query.
constexpr eno_teach_rule multisensor_teach = {
    ENO_TEACH_UTE, 0x14, 0,
    [](const enocean_device* d, const eno_rx& rx) { return rx.type == static_cast<const S5*>(d)->eep; }, nullptr,
    nullptr, "Multisensor"};
constexpr eno_teach_rule key_teach = {
    ENO_TEACH_UTE, 0x03, 0,
    [](const enocean_device* d, const eno_rx& rx) { return rx.type == static_cast<const K*>(d)->eep; }, nullptr,
    nullptr, "SwitchCtrl"};
constexpr eno_teach_rule client_teach = {
    ENO_TEACH_UTE, 0x06, 0, [](const enocean_device*, const eno_rx& rx) { return rx.type == 0x11; }, client_apply,
    nullptr, "SmartGuard", true};

// Smart-Ack telegrams are kept from these devices; only the client's row accepts them.
constexpr uint16_t VLD_KINDS = ENO_RX_ANY & ~ENO_RX_SA;
// Each decoder casts the device to its own type, so the kind in a row must match it. Switch and
// dimmer share one row content and are told apart by the kind inside decode_actuator().
constexpr eno_decoder rows[] = {
    {ENO_37_0, VLD_KINDS, eno_fields_of<M>, &metering_teach, true, decode_metering, ENO_TAIL_SEEN},
    {ENO_37_1, VLD_KINDS, eno_fields_of<H>, &handle_teach, true, decode_handle, ENO_TAIL_SEEN},
    {ENO_37_2, VLD_KINDS, eno_fields_of<W>, &actuator_teach, false, decode_actuator, ENO_TAIL_SEEN},
    {ENO_37_3, VLD_KINDS, eno_fields_of<W>, &actuator_teach, false, decode_actuator, ENO_TAIL_SEEN},
    {ENO_37_4, VLD_KINDS, eno_fields_of<B>, &blind_teach, false, decode_blind, ENO_TAIL_SEEN},
    {ENO_37_5, VLD_KINDS, eno_fields_of<S5>, &multisensor_teach, false, decode_multisensor, ENO_TAIL_SEEN},
    {ENO_37_6, VLD_KINDS, eno_fields_of<K>, &key_teach, true, decode_key, ENO_TAIL_SEEN},
    {ENO_37_7, ENO_RX_ANY, eno_fields_of<Q>, &client_teach, true, decode_client, ENO_TAIL_SEEN, reply_client},
};

}  // namespace

// Number 0 selects the one profile decode_multisensor() accepts, 0x41; any other number gives 0
// for no profile.
uint8_t translate_qov3705_eep(uint8_t n) { return n == 0 ? 0x41 : 0; }
uint8_t translate_qov3706_eep(uint8_t n) { return n == 0 ? 0x0A : 0; }

const eno_decoder_table eno_decode_vld = {rows, sizeof rows / sizeof rows[0]};
