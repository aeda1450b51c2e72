// Decoders of the 4BS room panels (35.6), multifunction sensors (35.7),
// dimming keys (35.8), meters (35.9) and air-quality sensors (35.10). The
// panels, multifunction sensors and air-quality sensors are tables of
// variants by the EEP TYPE.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/config.h"
#include "core/log.h"
#include "core/numeric.h"
#include "enocean/enocean_decode.h"
#include "enocean/enocean_family.h"
#include "registry/events.h"

namespace {

using K6 = eno_panel_device;
using K7 = eno_multi_device;
using K8 = eno_dimkey_device;
using K9 = eno_meter_device;
using K10 = eno_gas_device;

// ---- 35.6 room panel (A5-10) ----

enum panel_temp : uint8_t { T_NONE, T_I8, T_D250, T_I250, T_T10 };
// The first three forms store a byte in setpoint_raw. S_ST and S_SH carry an absolute temperature
// or humidity and store it in setpoint.
enum panel_setpoint : uint8_t { S_NONE, S_DB2, S_DB3, S_S6, S_ST, S_SH };
enum panel_fan : uint8_t { F_NONE, F_F3, F_F0 };

// One row describes the telegram of a TYPE range, and decode_panel works from it without code of
// its own for a TYPE. The number in hum serves as byte index and as presence flag, which works as
// long as humidity never sits in DB0.
struct panel_variant {
  uint8_t first, last;  // TYPE range
  panel_temp temp;
  panel_setpoint setpoint;
  panel_fan fan;
  uint8_t hum;          // data byte of the humidity, 0 none
  bool value;           // occupancy, day/night or contact in DB0 bits 1-0
  bool battery;         // DB0 bit 4 battery low
  bool by_db0 = false;  // 0x1F: DB0 bits 6, 5, 4 say which values come
};
// The ranges do not overlap, so the order of the rows has no effect. A new row must keep that,
// since panel_of takes the first match.
constexpr panel_variant panel_variants[] = {
    {0x01, 0x02, T_I8, S_DB2, F_F3, 0, true, false},    {0x03, 0x03, T_I8, S_DB2, F_NONE, 0, false, false},
    {0x04, 0x04, T_I8, S_DB2, F_F3, 0, false, false},   {0x05, 0x06, T_I8, S_DB2, F_NONE, 0, true, false},
    {0x0A, 0x0A, T_I8, S_DB2, F_NONE, 0, true, false},  {0x07, 0x07, T_I8, S_NONE, F_F3, 0, false, false},
    {0x08, 0x09, T_I8, S_NONE, F_F3, 0, true, false},   {0x10, 0x11, T_D250, S_DB3, F_NONE, 2, true, false},
    {0x12, 0x12, T_D250, S_DB3, F_NONE, 2, false, false}, {0x13, 0x14, T_D250, S_NONE, F_NONE, 2, true, false},
    {0x15, 0x15, T_T10, S_S6, F_NONE, 0, false, false}, {0x16, 0x16, T_T10, S_S6, F_NONE, 0, true, false},
    {0x17, 0x17, T_T10, S_NONE, F_NONE, 0, false, false}, {0x18, 0x18, T_I250, S_ST, F_F0, 0, true, false},
    {0x1A, 0x1A, T_I250, S_ST, F_F0, 0, true, false},   {0x19, 0x19, T_I250, S_ST, F_F0, 3, true, false},
    {0x1B, 0x1C, T_I250, S_NONE, F_F0, 0, true, false}, {0x1E, 0x1E, T_I250, S_NONE, F_F0, 0, true, false},
    {0x1D, 0x1D, T_I250, S_SH, F_F0, 3, true, false},   {0x1F, 0x1F, T_I8, S_DB2, F_F3, 0, true, false, true},
    {0x20, 0x20, T_D250, S_DB3, F_NONE, 0, false, true}, {0x21, 0x21, T_D250, S_DB3, F_NONE, 2, false, true},
};
// TYPEs 0x0B to 0x0D pass panel_fits but have no row. They get this one: an inverted temperature
// and the value bits.
constexpr panel_variant panel_other = {0, 0, T_I8, S_NONE, F_NONE, 0, true, false};

const panel_variant& panel_of(uint8_t type) {
  for (const panel_variant& v : panel_variants)
    if (type >= v.first && type <= v.last) return v;
  return panel_other;
}

// Results are in hundredths of a degree, and so is tempoffset, which is added before the rounding
// step. Half the divisor is added in each division to round to nearest.
int panel_temperature(const K6& k, const eno_rx& rx, panel_temp form) {
  const int b = rx.db(1);
  switch (form) {
    // Inverted scale: byte 0 is 40.00 degrees and 255 is 0.
    case T_I8: return round_int2int(k.tempoffset + 4000 - (b * 4000 + 128) / 255, 20);
    // Rising scale that ends at 250: byte 125 gives 2000, which is 20.00 degrees.
    case T_D250: return round_int2int(k.tempoffset + (b * 4000 + 125) / 250, 20);
    case T_I250: return round_int2int(k.tempoffset + 4000 - (b * 4000 + 125) / 250, 20);
    case T_T10: {
      // Ten bits, the upper two from the low end of DB2. Raw 0 gives 4120 and 1023 gives -1000, so
      // the range is 41.2 down to -10 degrees.
      const int r = (rx.db(2) & 3) << 8 | b;
      return round_int2int(k.tempoffset + 4120 - (r * 5120 + 512) / 1023, 5);
    }
    case T_NONE: break;
  }
  return 0;
}

void panel_setpoint_of(K6& k, const eno_rx& rx, panel_setpoint form) {
  switch (form) {
    case S_DB2: k.setpoint_raw = rx.db(2); break;
    case S_DB3: k.setpoint_raw = rx.db(3); break;
    // The upper six bits of DB2 are stretched to a full byte, so that 63 becomes 255 and 32
    // becomes 130.
    case S_S6: k.setpoint_raw = static_cast<uint16_t>(((rx.db(2) >> 2) * 255 + 32) / 63); break;
    case S_ST:
      k.setpoint = static_cast<uint16_t>(round_int2int(4000 - (rx.db(2) * 4000 + 125) / 250, 20));
      // This form has no relative setpoint byte, so the raw value is put at the middle of its
      // range.
      k.setpoint_raw = 128;
      break;
    case S_SH:
      // Humidity in hundredths of a percent: DB2 = 125 gives 5000.
      k.setpoint = static_cast<uint16_t>(round_int2int((rx.db(2) * 10000 + 125) / 250, 40));
      k.setpoint_raw = 128;
      break;
    case S_NONE: break;
  }
}

// F_F0 takes a three-bit number as it stands. F_F3 counts the thresholds above DB3, so a smaller
// byte gives a higher number: 215 gives 0, 200 gives 1, 170 gives 2, 150 gives 3 and 100 gives 4.
uint8_t panel_fan_of(const eno_rx& rx, panel_fan form) {
  if (form == F_F0) return (rx.db(0) >> 4) & 7;
  uint8_t below = 0;
  for (int threshold : {210, 190, 165, 145})
    if (rx.db(3) < threshold) below++;
  return below;
}

bool panel_fits(const enocean_device*, const eno_rx& rx) {
  return (rx.type >= 0x01 && rx.type <= 0x0D) || (rx.type >= 0x10 && rx.type <= 0x21);
}
bool panel_apply(enocean_device* d, eno_rx& rx) {
  K6& k = *static_cast<K6*>(d);
  // Teaching the same TYPE again changes nothing. A new one must be stored, because decode_panel
  // picks its variant by k.eep and not by the data telegram.
  if (rx.type != k.eep) {
    if (eno_debug()) ddprintf("QOV%02d%05d: EEP(%02X -> %02X)\n", k.type, k.serial, k.eep, rx.type);
    k.eep = rx.type;
    eno_redeclare(&k, 99, 2);
  }
  return true;
}

int decode_panel(enocean_device* d, eno_rx& rx) {
  K6& k = *static_cast<K6*>(d);
  const panel_variant& v = panel_of(k.eep);
  // Kept for the comparison at the end. No row has both value and battery, so for a value panel
  // this method changes only bits 5-4 in between.
  const uint32_t flags_before = k.flags;
  const uint8_t db0 = rx.db(0);
  // For TYPE 0x1F a DB0 of 0x60 brings temperature and setpoint but no fan. A value that does not
  // come keeps its last reading and raises no event.
  const bool with_temp = v.temp != T_NONE && (!v.by_db0 || (db0 & 0x40));
  const bool with_setpoint = v.setpoint != S_NONE && (!v.by_db0 || (db0 & 0x20));
  const bool with_fan = v.fan != F_NONE && (!v.by_db0 || (db0 & 0x10));
  const bool with_hum = v.hum != 0;
  if (with_temp) k.temp = static_cast<int16_t>(panel_temperature(k, rx, v.temp));
  if (with_setpoint) panel_setpoint_of(k, rx, v.setpoint);
  if (with_fan) k.fan = panel_fan_of(rx, v.fan);
  if (with_hum) k.hum = static_cast<int16_t>((rx.db(v.hum) * 10000 + 125) / 250 + k.humoffset);
  // Dew point and absolute humidity need both readings from the same telegram.
  if (with_temp && with_hum) {
    int dew = 0, abs = 0;
    calc_tp_m3(k.temp, k.hum, &dew, &abs);
    k.dewpoint = dew;
    k.abshum = abs;
  }
  // DB0 bits 1-0 are kept in flags bits 5-4.
  if (v.value) k.flags = (k.flags & ~0x30u) | static_cast<uint32_t>(db0 & 3) << 4;
  const int t = k.temp, h = k.hum;
  // A null pointer stands for a quantity this telegram did not bring.
  eno_hour_stat(k.stat.get(), 2, k.lastts, rx.now, with_temp ? &t : nullptr, with_hum ? &h : nullptr);
  if (v.battery) {
    // Worked out before the flag is replaced: a low battery is reported with every telegram, and
    // the return to good once.
    const bool report = (k.flags & 8) || (db0 & 0x10);
    k.flags = (k.flags & ~8u) | ((db0 & 0x10) ? 8u : 0);
    if (report) eno_event(&k, 0, "LOWBAT");
  }
  if (with_temp) eno_event(&k, 1, "TEMPERATURE");
  if (with_hum) {
    eno_event(&k, 1, "HUMIDITY");
    eno_event(&k, 1, "HUMIDITYF");
    if (with_temp) {
      eno_event(&k, 1, "DEW_POINT");
      eno_event(&k, 1, "ABS_HUMIDITY");
    }
  }
  if (k.stat) eno_stat_events(&k, 1, with_temp, with_hum);
  if (with_setpoint) {
    eno_event(&k, 3, "SETPOINT");
    eno_event(&k, 3, "SETPOINT_DIFF");
    eno_event(&k, 3, "SETPOINT_DIFF_C");
  }
  if (with_fan) eno_event(&k, 3, "SPEED");
  if (v.value) eno_event(&k, 3, "VALUE");
  send_rpc_events(0);
  // The command runs only when the two value bits changed. Any nonzero value uses cmd_exec_true,
  // so a step from 1 to 2 runs it again, with VALUE 2.
  if (v.value && k.flags != flags_before) {
    const uint32_t value = (k.flags >> 4) & 3;
    char text[12];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    enocean_exec(&k, (value ? k.cmd_exec_true : k.cmd_exec_false).c_str(), 180, "VALUE", text, nullptr, nullptr,
                 nullptr, nullptr);
  }
  return 1;
}

// ---- 35.7 multifunction sensor (A5-14) ----

enum multi_report : uint8_t { CONTACT = 1, MOTION = 2, BRIGHTNESS = 4, LOCK = 8, HANDLE = 16 };
// The three layouts of DB0 are brought into one state byte: contact in bit 0, motion in bit 1,
// lock in bit 2 and the handle position in bits 5-4.
enum multi_state : uint8_t { STATE_DB0_LOW, STATE_LOCK, STATE_HANDLE };
struct multi_variant {
  uint8_t reports;
  multi_state state;
};
// Index: eep = TYPE - 1.
constexpr multi_variant multi_variants[] = {
    {CONTACT, STATE_DB0_LOW},                       // A5-14-01
    {CONTACT | BRIGHTNESS, STATE_DB0_LOW},          // A5-14-02
    {CONTACT | MOTION, STATE_DB0_LOW},              // A5-14-03
    {CONTACT | MOTION | BRIGHTNESS, STATE_DB0_LOW}, // A5-14-04
    {MOTION, STATE_DB0_LOW},                        // A5-14-05
    {MOTION | BRIGHTNESS, STATE_DB0_LOW},           // A5-14-06
    {CONTACT | LOCK, STATE_LOCK},                   // A5-14-07
    {CONTACT | MOTION | LOCK, STATE_LOCK},          // A5-14-08
    {HANDLE, STATE_HANDLE},                         // A5-14-09
    {HANDLE | MOTION, STATE_HANDLE},                // A5-14-0A
};

// These start at bit 10 because multifunc_rhs_state reads bits 4 to 9 of the same flags as its
// position map.
constexpr uint32_t MULTI_INHIBIT = 1u << 10, SHUTTER_CONTACT = 1u << 11, NO_MOTION_DETECTOR = 1u << 12;

bool multi_fits(const enocean_device*, const eno_rx& rx) { return rx.type >= 1 && rx.type <= 10; }
bool multi_apply(enocean_device* d, eno_rx& rx) {
  K7& k = *static_cast<K7*>(d);
  // Both options are dropped at every teach-in, even when the TYPE stays the same.
  k.flags &= ~(SHUTTER_CONTACT | NO_MOTION_DETECTOR);
  if (rx.type - 1 != k.eep) {
    // multi_fits admits TYPE 1 to 10, so the stored index is 0 to 9 and stays inside
    // multi_variants.
    k.eep = static_cast<uint8_t>(rx.type - 1);
    k.illumination = 0;
    k.state = 0;
    eno_redeclare(&k, 99, 0);
  }
  return true;
}

int decode_multi(enocean_device* d, eno_rx& rx) {
  K7& k = *static_cast<K7*>(d);
  // Guards the table access against an index that did not come from a teach-in.
  if (k.eep >= std::size(multi_variants)) return 0;
  const multi_variant& v = multi_variants[k.eep];
  const uint8_t db0 = rx.db(0);
  const bool shutter = (v.reports & HANDLE) && (k.flags & SHUTTER_CONTACT);
  switch (v.state) {
    case STATE_DB0_LOW: k.state = db0 & 3; break;
    case STATE_LOCK:
      // DB0 bit 2 moves to bit 0, bit 0 to bit 1 and bit 1 to bit 2. DB0 = 0x0E gives 5: contact
      // and lock set, no motion.
      k.state = static_cast<uint8_t>(((db0 >> 2) & 1) | (db0 & 1) << 1 | ((db0 >> 1) & 1) << 2);
      break;
    case STATE_HANDLE:
      // DB0 = 0x0E puts position 3 in bits 5-4, which is 0x30. As a shutter contact the same byte
      // gives just 1, since both position bits are set.
      k.state = static_cast<uint8_t>((db0 & 1) << 1 |
                                     (shutter ? ((db0 & 6) == 6 ? 1 : 0) : ((db0 >> 1) & 3) << 4));
      break;
  }
  if (v.reports & BRIGHTNESS) k.illumination = static_cast<uint16_t>(rx.db(2) * 4);
  // The lower of the old and new voltage counts, so one more LOWBAT follows the recovery. With a
  // limit of 120, a step from 100 to 140 still reports and the next 140 does not. This must come
  // before the new voltage is stored.
  const bool low = std::min(k.voltage, rx.db(3)) < k.lowbatlimit;
  k.voltage = rx.db(3);
  if (low) eno_event(&k, 0, "LOWBAT");
  const bool handle = (v.reports & HANDLE) && !shutter;
  const bool motion = (v.reports & MOTION) && !(k.flags & NO_MOTION_DETECTOR);
  eno_event(&k, handle ? 3 : 1, "STATE");
  eno_event(&k, 2, "BAT_VOLTAGE");
  if (v.reports & BRIGHTNESS) eno_event(&k, 2, "BRIGHTNESS");
  if (motion) eno_event(&k, 2, "MOTION");
  if (v.reports & LOCK) eno_event(&k, 2, "LOCK");
  // Events are raised for every telegram, but the command runs only when the state changed.
  if (k.state == k.old_state) return 1;
  if (!(k.flags & MULTI_INHIBIT)) {
    char state[8] = "", moving[4] = "", lock[4] = "";
    if (handle)
      std::snprintf(state, sizeof state, "%hd", multifunc_rhs_state(k.flags, k.state));
    else if ((v.reports & CONTACT) || shutter)
      std::snprintf(state, sizeof state, "%hd", static_cast<short>(k.state & 1));
    if (motion) std::snprintf(moving, sizeof moving, "%d", (k.state >> 1) & 1);
    if (v.reports & LOCK) std::snprintf(lock, sizeof lock, "%d", (k.state >> 2) & 1);
    enocean_exec(&k, k.cmd_exec.c_str(), 180, "STATE", state, "MOTION", moving, "LOCK", lock);
  }
  // Updated even while commands are inhibited, so lifting the inhibition does not run a command
  // for an old change.
  k.old_state = k.state;
  return 1;
}

// ---- 35.8 dimming key (A5-38-08 command 2) ----

int decode_dimkey(enocean_device* d, eno_rx& rx) {
  K8& k = *static_cast<K8*>(d);
  // Only command 2 changes the level. DB0 bit 0 clear means off whatever DB2 says, and values
  // above 100 are capped.
  if (rx.db(3) == 0x02) k.level = (rx.db(0) & 1) ? std::min<uint8_t>(rx.db(2), 100) : 0;
  if (!(k.flags & (1u << 6))) {
    // Telegrams closer than 0.7 s to the last command are repeats; the
    // timer runs the command once the level has been still.
    if (k.lastts != 0 && rx.tenths_since(k.lastts, k.lastts_usec) < 7) {
      // lastts is left alone, so the 0.7 s count from the last command run and not from the last
      // telegram. After a command at 0.0 s, telegrams at 0.3 and 0.6 s only set this mark, while
      // one at 0.8 s runs the command at once.
      k.flags |= 8;
    } else {
      k.lastts = rx.now;
      k.lastts_usec = rx.now_us;
      // The newest level goes out with this command, so nothing is left for the timer.
      k.flags &= ~8u;
      char value[16];
      // Level 75 is passed on as 0.75.
      std::snprintf(value, sizeof value, "%.2f", k.level / 100.0);
      enocean_exec(&k, k.cmd_exec.c_str(), 180, "VALUE", value, nullptr, nullptr, nullptr, nullptr);
    }
  }
  eno_event(&k, 1, "LEVEL");
  return 1;
}

// ---- 35.9 meter (A5-12) ----

bool meter_active(const K9& k, int channel) { return k.flags & (1u << (channel + 3)); }

int decode_meter(enocean_device* d, eno_rx& rx) {
  K9& k = *static_cast<K9*>(d);
  const uint8_t db0 = rx.db(0);
  // A 24-bit reading with DB3 as the highest byte.
  const uint32_t v = static_cast<uint32_t>(rx.db(3)) << 16 | rx.db(2) << 8 | rx.db(1);
  // 0x8F would also decode below as power of channel 9 with divisor 1000. This branch differs by
  // dropping readings whose lowest byte is 0 or 1.
  if (db0 == 0x8F) {
    if (rx.db(1) <= 1 || !meter_active(k, 9)) return 1;
    k.ch[8].num2 = v;
    k.ch[8].div2 = 1000;
    eno_event(&k, 9, "POWER");
    return 1;
  }
  // The high nibble is the channel counted from 0. Channel 1 is enabled by flags bit 4 and channel
  // 16 by bit 19. A telegram for a disabled channel still counts as handled.
  const int c = db0 >> 4;
  if (!meter_active(k, c + 1)) return 1;
  eno_meter_channel& m = k.ch[c];
  static constexpr uint16_t divisors[] = {1, 10, 100, 1000};
  const uint16_t dv = divisors[db0 & 3];
  const auto channel = static_cast<uint16_t>(c + 1);
  // Bit 2 tells momentary power from the counter. Power goes to num2 and div2 and leaves the
  // counter fields untouched.
  if (db0 & 4) {
    m.num2 = v;
    m.div2 = dv;
    eno_event(&k, channel, "POWER");
    return 1;
  }
  eno_hour_start(v, m.osum, m.timerhh, rx.now);
  // Signed, so a counter that steps back a little lowers the meter too. The jump test wraps
  // unsigned in one direction, so it is true only if the distance exceeds 100 units both ways.
  // With divisor 10 and a last count of 5000, 4990 is no jump but 0 is.
  const int64_t diff = static_cast<int64_t>(v) - m.num1;
  // A jump: the counter was replaced or reset, the reading stays.
  const bool jump = v - m.num1 > 100u * dv && m.num1 - v > 100u * dv;
  // The meter is kept in whole units and rounded to the divisor's step, so no floating-point error
  // builds up: 123.4 with divisor 10 and a difference of 3 gives 123.7.
  m.meter = std::floor(dv * m.meter + (jump ? 0.0 : static_cast<double>(diff)) + 0.5) / dv;
  // Stored after a jump as well, so the next difference counts from the new counter.
  m.num1 = v;
  m.div1 = dv;
  eno_event(&k, channel, "ENERGY_COUNTER");
  if (!jump && diff != 0) eno_event(&k, channel, "METER");
  return 1;
}

bool meter_apply(enocean_device* d, eno_rx& rx) {
  K9& k = *static_cast<K9*>(d);
  k.eep = rx.type;
  // Clears the enable bits of all 16 channels and leaves channel 1 on.
  if (rx.type == 1 && rx.manuf == MANUF_ELTAKO) k.flags = (k.flags & ~0xFFFF0u) | 1u << 4;
  eno_redeclare(&k, 99, 2);
  return true;
}

// ---- 35.10 air quality (A5-09) ----

struct gas_field {
  // Bits count from the top of DB3: offset 0 is its highest bit and 24 the highest bit of DB0, so
  // {29, 1} is DB0 bit 2.
  uint8_t offset, size;
};
uint32_t field(const eno_rx& rx, gas_field f) { return rx.bits(f.offset, f.size); }
// dps says which values the sensor supplies: bit 0 voltage, 1 temperature, 2 humidity, 3 the main
// value, 4 to 6 the particle sizes. decode_gas raises events by it.
void set_dps(K10& k, int bit, bool on) {
  k.dps = static_cast<uint8_t>(on ? k.dps | 1u << bit : k.dps & ~(1u << bit));
}

// A VOC reading passes the identification filter: all, the one chosen, or
// ozone (255) where the list shows it as the last entry (36).
bool voc_taken(const K10& k, uint8_t id) {
  return k.valuefilter == -1 || k.valuefilter == id || (k.valuefilter == 36 && id == 255);
}

// Fills the fields for the taught TYPE. False means nothing was taken, and decode_gas then raises
// no events at all.
bool gas_variant(K10& k, const eno_rx& rx) {
  switch (k.eep) {
    case 2:
      k.voltage = rx.db(3);
      k.value = static_cast<float>(rx.db(2) * 4);
      // Hundredths of a degree: byte 150 gives 3000, which is 30.00 degrees before the offset.
      k.temp = static_cast<int16_t>(rx.db(1) * 20 + k.tempoffset);
      set_dps(k, 1, rx.db(0) & 2);
      return true;
    case 4:
      k.hum = static_cast<int16_t>(rx.db(3) * 50 + k.humoffset);
      k.value = static_cast<float>(rx.db(2) * 10);
      k.temp = static_cast<int16_t>(rx.db(1) * 20 + k.tempoffset);
      set_dps(k, 2, rx.db(0) & 4);
      set_dps(k, 1, rx.db(0) & 2);
      return true;
    case 5:
    case 12: {
      const uint8_t id = rx.db(1);
      // Checked before anything is written, so a filtered reading leaves the last accepted
      // substance and value in place.
      if (!voc_taken(k, id)) return false;
      static constexpr float scale[] = {0.01f, 0.1f, 1.0f, 10.0f};
      k.voc_id = id;
      k.unit = static_cast<uint8_t>(field(rx, {29, 1}));
      // The last two bits choose the factor: raw 250 with index 1 is 25.0.
      k.value = static_cast<float>(field(rx, {0, 16})) * scale[field(rx, {30, 2})];
      return true;
    }
    case 6: k.value = static_cast<float>(field(rx, {0, 10})); return true;
    case 7:
      // Three nine-bit numbers lie back to back across the data bytes, each 0 to 511.
      k.pm10 = static_cast<uint16_t>(field(rx, {0, 9}));
      k.pm25 = static_cast<uint16_t>(field(rx, {9, 9}));
      k.pm1 = static_cast<uint16_t>(field(rx, {18, 9}));
      set_dps(k, 6, field(rx, {29, 1}));
      set_dps(k, 5, field(rx, {30, 1}));
      set_dps(k, 4, field(rx, {31, 1}));
      return true;
    case 8:
    // Adding half the divisor rounds to nearest: 100 gives 783 and 255 gives 1998.
    case 9: k.value = static_cast<float>((rx.db(1) * 47 + 3) / 6); return true;
    case 10:
      k.value = static_cast<float>(field(rx, {0, 16}));
      // The inner cast rounds to tenths of a degree before the value becomes hundredths. Byte 0
      // gives -2000 and 255 gives 6000, which is -20 to 60 degrees.
      k.temp = static_cast<int16_t>(static_cast<int>(rx.db(1) * 3.137 + 0.5) * 10 - 2000 + k.tempoffset);
      // Four bits become 100 to 250, which still fits the byte.
      k.voltage = static_cast<uint8_t>(field(rx, {24, 4}) * 10 + 100);
      set_dps(k, 1, field(rx, {30, 1}));
      set_dps(k, 0, field(rx, {31, 1}));
      return true;
    case 11: {
      static constexpr float scale[] = {0.001f, 0.01f, 0.1f, 1.0f, 10.0f, 100.0f, 1000.0f, 10000.0f, 100000.0f};
      k.voltage = static_cast<uint8_t>(field(rx, {0, 4}) * 10 + 100);
      const uint32_t m = field(rx, {24, 4});
      // The four-bit index can exceed the table, and 9 to 15 then use factor 1. Raw 123 with index
      // 2 is 12.3.
      k.value = static_cast<float>(field(rx, {8, 16})) * (m < std::size(scale) ? scale[m] : 1.0f);
      k.unit = static_cast<uint8_t>(field(rx, {29, 2}));
      set_dps(k, 0, field(rx, {31, 1}));
      return true;
    }
    default: return false;  // no measurement in these profiles
  }
}

int decode_gas(enocean_device* d, eno_rx& rx) {
  K10& k = *static_cast<K10*>(d);
  // Taken before decoding. A changed unit or set of values is declared anew before the events that
  // use it.
  const uint8_t unit = k.unit, dps = k.dps;
  if (!gas_variant(k, rx)) return 1;
  if (k.unit != unit || k.dps != dps) eno_redeclare(&k, 1, 2);
  static constexpr struct {
    uint8_t bit;
    const char* name;
  } reported[] = {{4, "PM_1"}, {5, "PM_25"}, {6, "PM_10"}, {1, "TEMPERATURE"}, {2, "HUMIDITY"}, {2, "HUMIDITYF"},
                  {3, "VALUE"}};
  for (const auto& r : reported)
    if (k.dps & (1u << r.bit)) eno_event(&k, 1, r.name);
  eno_event(&k, 1, "VALUE_ID");
  const bool low = (k.dps & 1) && k.lowbat > k.voltage;
  if (k.dps & 1) eno_event(&k, 1, "BAT_VOLTAGE");
  if (low || (k.flags & 8)) {
    // gas_apply sets bit 8 at teach-in, so the first good voltage afterwards is reported once and
    // clears it.
    const bool changed = low != static_cast<bool>(k.flags & 8);
    k.flags = low ? k.flags | 8 : k.flags & ~8u;
    if (low || changed) eno_event(&k, 0, "LOWBAT");
  }
  return 1;
}

bool gas_fits(const enocean_device*, const eno_rx& rx) { return rx.type == 2 || (rx.type >= 4 && rx.type <= 12); }
bool gas_apply(enocean_device* d, eno_rx& rx) {
  K10& k = *static_cast<K10*>(d);
  k.flags |= 8;
  if (rx.type == k.eep) return true;
  k.eep = rx.type;
  // 9 is main value and voltage, 0x70 the three particle sizes, 8 the main value alone.
  // gas_variant then switches the optional bits by what each telegram says.
  k.dps = rx.type == 2 ? 9 : rx.type == 7 ? 0x70 : 8;
  k.value = 0;
  k.temp = k.hum = 0;
  k.pm1 = k.pm25 = k.pm10 = 0;
  k.voltage = 0;
  k.valuefilter = -1;
  eno_redeclare(&k, 99, 0);
  return true;
}

// Turns a single TYPE into a plain function, since a teach rule holds a function pointer.
template <uint8_t Type>
bool one_type(const enocean_device*, const eno_rx& rx) {
  return rx.type == Type;
}

constexpr eno_teach_rule panel_teach = {ENO_TEACH_4BS, 0x10, 0, panel_fits, panel_apply, nullptr, "room-panel"};
constexpr eno_teach_rule multi_teach = {ENO_TEACH_4BS, 0x14, 0, multi_fits, multi_apply, nullptr, "multifunc"};
constexpr eno_teach_rule dimkey_teach = {ENO_TEACH_4BS, 0x38, 0, one_type<0x08>, nullptr, nullptr, "TF-DTB"};
constexpr eno_teach_rule meter_teach = {
    ENO_TEACH_4BS, 0x12, 0, [](const enocean_device*, const eno_rx& rx) { return rx.type <= 3; }, meter_apply,
    nullptr, "AMR"};
constexpr eno_teach_rule gas_teach = {ENO_TEACH_4BS, 0x09, 0, gas_fits, gas_apply, nullptr, "gas"};

constexpr eno_decoder rows[] = {
    {ENO_35_6, ENO_RX_4BS, eno_fields_of<K6>, &panel_teach, false, decode_panel, ENO_TAIL_SEEN},
    {ENO_35_7, ENO_RX_4BS, eno_fields_of<K7>, &multi_teach, false, decode_multi, ENO_TAIL_SEEN},
    {ENO_35_8, ENO_RX_4BS, eno_fields_of<K8>, &dimkey_teach, false, decode_dimkey, ENO_TAIL_RSSI},
    {ENO_35_9, ENO_RX_4BS, eno_fields_of<K9>, &meter_teach, false, decode_meter, ENO_TAIL_SEEN},
    {ENO_35_10, ENO_RX_4BS, eno_fields_of<K10>, &gas_teach, false, decode_gas, ENO_TAIL_SEEN},
};

}  // namespace

// Position 2 is always 3. The others look up two bits in flags: position 1 in bits 5-4, 3 in bits
// 7-6 and 0 in bits 9-8. With flags 0x90, position 1 gives 0 and position 3 gives 2; an unset pair
// gives 3.
int16_t multifunc_rhs_state(uint32_t flags, uint8_t state) {
  const int p = (state >> 4) & 3;
  if (p == 2) return 3;
  const int bit = p == 1 ? 4 : p == 3 ? 6 : 8;
  switch ((flags >> bit) & 3) {
    case 1: return 0;  // closed
    case 2: return 2;  // open
    case 3: return 1;  // tilted
    default: return 3;
  }
}

const eno_decoder_table eno_decode_panels = {rows, sizeof rows / sizeof rows[0]};
