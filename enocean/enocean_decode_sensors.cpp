// Decoders of the 4BS sensors: temperature (35.1), temperature and humidity
// (35.2), occupancy and light (35.3), light (35.4) and the weather station
// (35.5). Each profile family is a table of variants; the teach-in picks
// the variant from the telegram's EEP.
#include <algorithm>
#include <climits>

#include "core/config.h"
#include "core/log.h"
#include "core/numeric.h"
#include "enocean/enocean_decode.h"

namespace {

using K1 = eno_temp_device;
using K2 = eno_temphum_device;
using K3 = eno_occupancy_device;
using K4 = eno_light_device;
using K5 = eno_weather_device;

// A linear reading: (raw x span + half) / div + offset, raw being the data
// byte `lo` with `mask` bits of the next higher byte above it.
struct linear {
  // With a mask, byte lo + 1 is read too, so such a variant cannot start at the top data byte.
  uint8_t lo;
  uint8_t mask;
  int32_t span, half, div, offset;
  // Integer arithmetic in hundredths, the offset added after the division. With {1, 0, 4000, 125,
  // 250, 0} a DB1 of 100 gives (100 x 4000 + 125) / 250 = 1600, that is 16.00 degrees; half is
  // added so that the division rounds instead of truncating.
  int value(const eno_rx& rx) const {
    const int raw = (mask ? (rx.db(lo + 1) & mask) << 8 : 0) | rx.db(lo);
    return (raw * span + half) / div + offset;
  }
};

// ---- 35.1 temperature (A5-02) ----

// Variants by group: the first variant's range, each next one 10 degrees up.
struct temp_group {
  // Variant numbers, both ends included, as temp_variant_of() makes them. They are not the TYPE of
  // the EEP.
  uint8_t first, last;
  int16_t min_first;
  // Width of the range in hundredths of a degree; the upper end is the lower end plus this.
  int16_t span;
  uint8_t step;
  // Resolution of the raw value: 8 bits come from DB1 alone, 10 bits take the two lowest bits of
  // DB2 as well.
  uint8_t bits;
};
constexpr temp_group temp_groups[] = {
    {1, 11, -4000, 4000, 20, 8},    // A5-02-01 .. 0B
    {12, 23, -6000, 8000, 50, 8},   // A5-02-10 .. 1B
    {24, 24, -1000, 5120, 5, 10},   // A5-02-20
    {25, 25, -4000, 10230, 10, 10}, // A5-02-30
};

struct temp_range {
  int min, max, step, bits;
};
// Looks up the group holding the variant and shifts its range. Variant 3 gives min -4000 + 1000 x
// 2 = -2000 and max 2000. A number in no group, such as 0, gets the range 0 to 40 degrees, so
// decoding still works before a variant is known.
temp_range temp_variant(uint8_t v) {
  for (const temp_group& g : temp_groups)
    if (v >= g.first && v <= g.last) {
      const int min = g.min_first + 1000 * (v - g.first);
      return {min, min + g.span, g.step, g.bits};
    }
  return {0, 4000, 20, 8};
}

// The variant of an A5-02 TYPE, 0 for none.
uint8_t temp_variant_of(uint8_t type) {
  if (type >= 0x01 && type <= 0x0B) return type;
  if (type >= 0x10 && type <= 0x1B) return static_cast<uint8_t>(type - 0x10 + 12);
  if (type == 0x20) return 24;
  if (type == 0x30) return 25;
  return 0;
}

// Refusing variant 0 here keeps temp_apply() from storing it.
bool temp_fits(const enocean_device*, const eno_rx& rx) { return temp_variant_of(rx.type) != 0; }
bool temp_apply(enocean_device* d, eno_rx& rx) {
  static_cast<K1*>(d)->eep = temp_variant_of(rx.type);
  return true;
}

// The raw value runs against the temperature: raw 0 is the top of the range and the full raw value
// the bottom. In the range 0 to 4000 a raw 100 takes (100 x 4000 + 128) / 255 = 1569 off the
// maximum, leaving 2431 before rounding to the step.
int decode_temp(enocean_device* d, eno_rx& rx) {
  K1& k = *static_cast<K1*>(d);
  const temp_range r = temp_variant(k.eep);
  const bool wide = r.bits == 10;
  const int raw = wide ? (rx.db(2) & 3) << 8 | rx.db(1) : rx.db(1);
  const int full = wide ? 1023 : 255, half = wide ? 512 : 128;
  // The user's offset goes in before the rounding, so the stored value stays a multiple of the
  // step.
  const int t = round_int2int(r.max + k.tempoffset - (raw * (r.max - r.min) + half) / full, r.step);
  k.temp = static_cast<int16_t>(t);
  eno_hour_stat(k.stat.get(), 1, k.lastts, rx.now, &t, nullptr);
  eno_event(&k, 1, "TEMPERATURE");
  // The statistics are optional: without a stat object no statistics events go out.
  if (k.stat) eno_stat_events(&k, 1, true, false);
  return 1;
}

// ---- 35.2 temperature and humidity (A5-04) ----

struct temphum_variant {
  // Both readings in hundredths, of a percent and of a degree.
  linear hum, temp;
  bool tsn;  // the temperature only when DB0 bit 1 says it is there
  int hum_step, temp_step;
};
constexpr temphum_variant temphum_variants[] = {
    {{2, 0, 10000, 125, 250, 0}, {1, 0, 4000, 125, 250, 0}, true, 40, 20},            // A5-04-01
    {{2, 0, 10000, 125, 250, 0}, {1, 0, 8000, 125, 250, -2000}, true, 40, 50},        // A5-04-02
    {{3, 0, 10000, 127, 255, 0}, {1, 3, 8000, 511, 1023, -2000}, false, 40, 10},      // A5-04-03
    {{3, 0, 10000, 99, 199, 0}, {1, 0x0F, 16000, 799, 1599, -4000}, false, 50, 10},   // A5-04-04
};

bool temphum_fits(const enocean_device*, const eno_rx& rx) { return rx.type >= 1 && rx.type <= 3; }
// The stored number is the index into temphum_variants, one less than the TYPE.
bool temphum_apply(enocean_device* d, eno_rx& rx) {
  static_cast<K2*>(d)->eep = static_cast<uint8_t>(rx.type - 1);
  return true;
}

// Humidity comes first because the dew point and the absolute humidity are worked out from the
// stored, already rounded pair. When the telegram has no temperature, the temperature and both
// derived values keep their last state and their events are left out.
int decode_temphum(enocean_device* d, eno_rx& rx) {
  K2& k = *static_cast<K2*>(d);
  if (k.eep >= std::size(temphum_variants)) return 0;  // no such profile: nothing new
  const temphum_variant& v = temphum_variants[k.eep];
  // Raw values above the nominal end overshoot: with a divisor of 250 a raw 255 gives 10200, which
  // the clamp takes back to 100 percent. It also catches an offset that would push the humidity
  // below 0.
  const int hum = std::clamp(v.hum.value(rx) + k.humoffset, 0, 10000);
  k.hum = static_cast<int16_t>(round_int2int(hum, v.hum_step));
  const bool with_temp = !v.tsn || (rx.db(0) & 2);
  if (with_temp) {
    k.temp = static_cast<int16_t>(round_int2int(v.temp.value(rx) + k.tempoffset, v.temp_step));
    int dew = 0, abs = 0;
    calc_tp_m3(k.temp, k.hum, &dew, &abs);
    k.dewpoint = dew;
    k.abshum = abs;
  }
  // The statistics take pointers to int, hence the copies. Without a temperature in the telegram,
  // t is the last one stored.
  const int t = k.temp, h = k.hum;
  eno_hour_stat(k.stat.get(), 2, k.lastts, rx.now, &t, &h, true);
  eno_event(&k, 1, "HUMIDITY");
  eno_event(&k, 1, "HUMIDITYF");
  if (with_temp) {
    eno_event(&k, 1, "TEMPERATURE");
    eno_event(&k, 1, "DEW_POINT");
    eno_event(&k, 1, "ABS_HUMIDITY");
  }
  if (k.stat) eno_stat_events(&k, 1, with_temp, true);
  return 1;
}

// ---- 35.3 occupancy and light (A5-08, A5-07) ----

// Where the occupancy bit is: the data byte, its bit, and whether a clear bit means occupied.
struct occupancy_bit {
  // The bit is a position from 0 to 7, not a mask; decode_occupancy() shifts it.
  uint8_t db, bit;
  bool inverted;
};
constexpr occupancy_bit NOT_DB0_BIT1 = {0, 1, true}, DB1_BIT7 = {1, 7, false}, DB0_BIT7 = {0, 7, false};

struct occupancy_variant {
  // Also the upper limit the decoded brightness is cut to. With 0 no BRIGHTNESS events go out.
  uint16_t lmax;  // brightness range in lux, 0 none
  bool with_temp;
  // Temperature range in hundredths of a degree, used when with_temp is set.
  int16_t tmin, tmax;
  occupancy_bit occupied;
};
// Index: the variant (eep) 1..7.
constexpr occupancy_variant occupancy_variants[] = {
    {0, false, 0, 0, NOT_DB0_BIT1},        // 0: none
    {510, true, 0, 5100, NOT_DB0_BIT1},    // A5-08-01
    {1020, true, 0, 5100, NOT_DB0_BIT1},   // A5-08-02
    {1530, true, -3000, 5000, NOT_DB0_BIT1},  // A5-08-03
    {2048, false, 0, 0, NOT_DB0_BIT1},     // A5-08-01 of Eltako
    {0, false, 0, 0, DB1_BIT7},            // A5-07-01
    {0, false, 0, 0, DB0_BIT7},            // A5-07-02
    {1000, false, 0, 0, DB0_BIT7},         // A5-07-03
};
// Stands in for variant numbers past the end of the table: motion from DB0 bit 7, no light and no
// temperature.
constexpr occupancy_variant occupancy_other = {0, false, 0, 0, DB0_BIT7};

const occupancy_variant& occupancy_of(uint8_t v) {
  return v < std::size(occupancy_variants) ? occupancy_variants[v] : occupancy_other;
}

bool occupancy_fits(const enocean_device*, const eno_rx& rx) { return rx.type >= 1 && rx.type <= 3; }
// A5-08 keeps its TYPE as the variant and A5-07 is moved up by 4, so A5-07-03 becomes 7; TYPE 1 of
// A5-08 from Eltako becomes 4. Flag 8 says that a supply voltage is shown and is the starting
// guess that occupancy_supply() corrects later. The device is redeclared last, when variant and
// flags are settled.
bool occupancy_apply(enocean_device* d, eno_rx& rx) {
  K3& k = *static_cast<K3*>(d);
  const bool eltako_first = rx.type == 1 && rx.manuf == MANUF_ELTAKO;
  k.flags |= 8;
  if (rx.func == 0x07) {
    k.eep = static_cast<uint8_t>(rx.type + 4);
    if (eltako_first) {
      k.flags &= ~8u;
      // Seconds the motion timer runs on after the latest telegram with motion.
      k.timer_set = 65;
    }
  } else {
    k.eep = rx.type;
    if (eltako_first) {
      k.eep = 4;
      k.flags &= ~8u;
    }
  }
  // Statistics gathered so far are dropped at each teach-in, even when the variant stays the same.
  k.stat.reset();
  eno_redeclare(&k, 99, 0);
  return true;
}

// Motion after the event filter; whether MOTION is reported.
bool occupancy_motion(K3& k, const eno_rx& rx, bool occupied, bool& report) {
  bool motion = false;
  if (!occupied) {
    k.ecount = 0;
  } else {
    // The count stops at 20, so a filter of 20 or more would never let motion through.
    if (k.ecount < 20) k.ecount++;
    motion = k.ecount > k.efilter;
    // Each telegram with motion pushes the timer forward. The sum is made in 64 bits and capped,
    // as it could otherwise overflow the 32-bit time.
    if (motion && k.timer_set)
      k.timer = static_cast<int32_t>(std::min<int64_t>(int64_t{rx.now} + k.timer_set, INT32_MAX));
  }
  report = motion || k.state == 1;
  if (!motion && k.state == 1) k.timer = 0;
  if (eno_debug()) ddprintf("QOV%02d%05d: ctr:%d old-state:%d", k.type, k.serial, k.ecount, k.state);
  return motion;
}

// The reported brightness: the least of the last filter slots, held while
// motion lasts with RETAIN_BRIGHTNESS.
void occupancy_filter(K3& k) {
  if (!(k.flags & (1u << 10)) || k.state == 0) {
    const int index = k.bindex % 8;
    k.bslots[index] = k.illu;
    // Above the largest range in the table, so the first slot normally replaces it.
    int least = 9999;
    const int slots = std::min<int>(k.bfilter, 7) + 1;
    for (int i = 0; i < slots; i++) {
      const int s = (index - i + 8) % 8;
      least = std::min<int>(least, k.bslots[s]);
      if (eno_debug()) ddprintf(" %d:%d", s, k.bslots[s]);
    }
    k.illu_ret = static_cast<uint16_t>(least);
    k.bindex = static_cast<uint8_t>((index + 1) % 8);
    if (eno_debug()) ddprintf(" lum-act:%d lum-ret:%d", k.illu, k.illu_ret);
  } else if (k.illu < k.illu_ret) {
    k.illu_ret = k.illu;
  }
}

// Supply voltage: shown while the variant reports one. Whether it is low.
bool occupancy_supply(K3& k, const eno_rx& rx, bool& report) {
  const bool none = k.eep == 4 || (k.eep == 5 && !(rx.db(0) & 1));
  report = !none;
  if (none) {
    const int old = k.voltage;
    k.voltage = 0;
    if (k.flags & 8) {
      k.flags &= ~8u;
      if (eno_debug()) ddprintf("QOV%02d%05d: VOLTAGE %d->%d\n", k.type, k.serial, old, 0);
      eno_redeclare(&k, 3, 2);
    }
    return false;
  }
  // Looking at the old voltage too reports the recovery: with a limit of 100, a step from 90 to
  // 120 still counts as low once, and the next 120 does not.
  const bool low = std::min(k.voltage, rx.db(3)) < k.lowbat;
  k.voltage = rx.db(3);
  if (!(k.flags & 8)) {
    k.flags |= 8;
    eno_redeclare(&k, 3, 2);
  }
  return low;
}

// The order matters: motion and brightness filter both read the state left by the previous
// telegram, so k.state is replaced after them, and the events follow when all values are stored.
int decode_occupancy(enocean_device* d, eno_rx& rx) {
  K3& k = *static_cast<K3*>(d);
  const occupancy_variant& v = occupancy_of(k.eep);
  const bool bit = rx.db(v.occupied.db) & (1u << v.occupied.bit);
  bool report_motion = false;
  const bool motion = occupancy_motion(k, rx, v.occupied.inverted ? !bit : bit, report_motion);
  int illu = 0;
  // Variant 7 sends a 10-bit value, DB2 with the top two bits of DB1, which can exceed 1000 and is
  // cut below. The others scale DB2: with 510 lux a DB2 of 100 gives (51000 + 128) / 255 = 200.
  if (v.lmax) illu = k.eep == 7 ? (rx.db(2) << 2) + (rx.db(1) >> 6) : (rx.db(2) * v.lmax + 128) / 255;
  k.illu = static_cast<uint16_t>(std::min<int>(illu, v.lmax));
  occupancy_filter(k);
  k.state = motion;
  if (eno_debug()) ddprintf(" lux:%d new-state:%d\n", k.illu, k.state);
  bool report_voltage = false;
  const bool low = occupancy_supply(k, rx, report_voltage);
  if (v.with_temp) {
    // For the range -3000 to 5000 a DB1 of 102 gives -3000 + 3200 = 200, that is 2.00 degrees
    // before the offset.
    k.temp = static_cast<int16_t>(k.tempoffset + v.tmin + (rx.db(1) * (v.tmax - v.tmin) + 128) / 255);
    const int t = k.temp;
    eno_hour_stat(k.stat.get(), 1, k.lastts, rx.now, &t, nullptr);
  }
  if (v.lmax) eno_event(&k, 1, "BRIGHTNESS");
  if (report_motion) eno_event(&k, 1, "MOTION");
  if (v.lmax) eno_event(&k, 2, "BRIGHTNESS");
  if (v.with_temp) {
    eno_event(&k, 2, "TEMPERATURE");
    if (k.stat) eno_stat_events(&k, 2, true, false);
  }
  if (report_voltage) eno_event(&k, 3, "BAT_VOLTAGE");
  if (low) eno_event(&k, 0, "LOWBAT");
  return 1;
}

// ---- 35.4 light (A5-06) ----

enum light_supply : uint8_t { NO_SUPPLY, SUPPLY_DB3, SUPPLY_DB3_250, ENERGY_STORAGE };
struct light_variant {
  // A plain function pointer; the lambdas in the table capture nothing and so convert to it.
  uint16_t (*lux)(const eno_rx& rx);
  light_supply supply;
};
// DB0 bit 0 set selects the finer range in DB2, clear the range in DB1 with twice the step.
bool range_select(const eno_rx& rx) { return rx.db(0) & 1; }
constexpr light_variant light_variants[] = {
    {[](const eno_rx& rx) {  // A5-06-01 of Eltako
       // DB3 covers 0 to 255 lux while DB2 is 0. From then on DB2 counts: 1 gives 300 lux and 255
       // gives 30000.
       return static_cast<uint16_t>(rx.db(2) == 0 ? rx.db(3) : ((rx.db(2) - 1) * 29700 + 128) / 254 + 300);
     },
     NO_SUPPLY},
    {[](const eno_rx& rx) {  // A5-06-01
       // The two ranges end at 30000 and 60000 lux, so the result fits 16 bits.
       return static_cast<uint16_t>(range_select(rx) ? rx.db(2) * 29700 / 255 + 300 : rx.db(1) * 59400 / 255 + 600);
     },
     SUPPLY_DB3},
    {[](const eno_rx& rx) { return static_cast<uint16_t>(range_select(rx) ? rx.db(2) * 2 : rx.db(1) * 4); },
     SUPPLY_DB3},  // A5-06-02
    {[](const eno_rx& rx) { return static_cast<uint16_t>((rx.db(2) << 2) + (rx.db(1) >> 6)); },
     SUPPLY_DB3_250},  // A5-06-03
    {[](const eno_rx& rx) { return static_cast<uint16_t>(rx.db(2) << 8 | rx.db(1)); }, ENERGY_STORAGE},  // A5-06-04
    {[](const eno_rx& rx) { return static_cast<uint16_t>(range_select(rx) ? rx.db(2) * 20 : rx.db(1) * 40); },
     SUPPLY_DB3},  // A5-06-05
};

bool light_fits(const enocean_device*, const eno_rx& rx) { return rx.type >= 1 && rx.type <= 5; }
// Index 0 of light_variants is kept for Eltako's TYPE 1; otherwise the TYPE is the index. Channel
// declarations are renewed only when the variant changes.
bool light_apply(enocean_device* d, eno_rx& rx) {
  K4& k = *static_cast<K4*>(d);
  const uint8_t v = rx.type == 1 && rx.manuf == MANUF_ELTAKO ? 0 : rx.type;
  if (v != k.eep) {
    k.eep = v;
    eno_redeclare(&k, 1, 2);
  }
  return true;
}

// Voltage and temperature are cleared first, so a telegram that brings none leaves 0 and not an
// old reading. An index outside the table is decoded as A5-06-01.
int decode_light(enocean_device* d, eno_rx& rx) {
  K4& k = *static_cast<K4*>(d);
  k.voltage = 0;
  k.temp = 0;
  const light_variant& v = light_variants[k.eep < std::size(light_variants) ? k.eep : 1];
  k.illu = v.lux(rx);
  switch (v.supply) {
    case NO_SUPPLY: break;
    case SUPPLY_DB3: k.voltage = rx.db(3); break;
    // Values above 250 are not voltages and are stored as 0.
    case SUPPLY_DB3_250: k.voltage = rx.db(3) <= 250 ? rx.db(3) : 0; break;
    case ENERGY_STORAGE:
      // DB0 bit 0 says that the upper four bits hold the charge, in steps of 10.
      if (rx.db(0) & 1) k.voltage = static_cast<uint8_t>((rx.db(0) >> 4) * 10);
      break;
  }
  const bool with_temp = v.supply == ENERGY_STORAGE && (rx.db(0) & 2);
  // Maps DB3 from 0 to 255 onto -200 to 600, in tenths of a degree, unlike the hundredths of the
  // families above.
  if (with_temp) k.temp = static_cast<int16_t>(static_cast<int>(rx.db(3) * 3.137 + 0.5) - 200);
  // A ring of hist_size values. The count grows to hist_size and stays there when the index wraps;
  // the check against the vector's size prevents a write past its end.
  if (k.hist_size > 1 && k.hist_index < k.hist.size()) {
    k.hist[k.hist_index] = k.illu;
    k.hist_count = std::max<uint8_t>(k.hist_count, static_cast<uint8_t>(k.hist_index + 1));
    k.hist_index = static_cast<uint8_t>((k.hist_index + 1) % k.hist_size);
  }
  eno_event(&k, 1, "BRIGHTNESS");
  eno_event(&k, 1, "LUX");
  if (v.supply != NO_SUPPLY) eno_event(&k, 1, "BAT_VOLTAGE");
  if (with_temp) eno_event(&k, 1, "TEMPERATURE");
  if (k.hist_size > 1) {
    eno_event(&k, 1, "MEAN");
    eno_event(&k, 1, "MEDIAN");
  }
  return 1;
}

// ---- 35.5 weather station (A5-13) ----
// Its values go out grouped by the device timer; the decoder only keeps them.

int decode_weather(enocean_device* d, eno_rx& rx) {
  K5& k = *static_cast<K5*>(d);
  switch (rx.db(0) >> 4) {
    case 1: {
      k.flags = (k.flags & ~0x300u) | ((rx.db(0) & 2) ? 1u << 8 : 0) | ((rx.db(0) & 4) ? 1u << 9 : 0);
      k.dawn = static_cast<uint16_t>((rx.db(3) * 1000 + 128) / 255);
      // In tenths of a degree from -40 to 80: a DB2 of 127 gives -400 + 598 = 198, or 19.8
      // degrees, before the offset.
      k.temp = static_cast<int16_t>(k.tempoffset - 400 + (rx.db(2) * 1200 + 128) / 255);
      k.wind = static_cast<uint16_t>((rx.db(1) * 700 + 128) / 255);
      const int t = k.temp;
      eno_hour_stat(k.stat.get(), 1, k.lastts, rx.now, &t, nullptr);
      k.flags |= 1u << 10;
      break;
    }
    case 2:
      k.sun_west = static_cast<uint16_t>((rx.db(3) * 1500 + 128) / 255);
      k.sun_south = static_cast<uint16_t>((rx.db(2) * 1500 + 128) / 255);
      k.sun_east = static_cast<uint16_t>((rx.db(1) * 1500 + 128) / 255);
      k.flags |= 1u << 11;
      break;
    default: break;
  }
  return 1;
}

constexpr eno_teach_rule temp_teach = {ENO_TEACH_4BS, 0x02, 0, temp_fits, temp_apply, nullptr, "thermo"};
constexpr eno_teach_rule temphum_teach = {ENO_TEACH_4BS, 0x04, 0, temphum_fits, temphum_apply, nullptr,
                                          "thermo/hygro"};
// One rule for two FUNCs, 0x07 and 0x08, which is why occupancy_apply() looks at rx.func.
constexpr eno_teach_rule occupancy_teach = {ENO_TEACH_4BS, 0x07, 0x08, occupancy_fits, occupancy_apply, nullptr,
                                            "occupancy"};
constexpr eno_teach_rule light_teach = {ENO_TEACH_4BS, 0x06, 0, light_fits, light_apply, nullptr, "brightness"};
constexpr eno_teach_rule weather_teach = {
    ENO_TEACH_4BS, 0x13, 0, [](const enocean_device*, const eno_rx& rx) { return rx.type == 0x01; }, nullptr,
    nullptr, "weatherstation"};

// The decoders cast the device without a check, so the kind in a row must belong to the type its
// fields, teach-in rule and decoder use.
constexpr eno_decoder rows[] = {
    {ENO_35_1, ENO_RX_4BS, eno_fields_of<K1>, &temp_teach, false, decode_temp, ENO_TAIL_SEEN},
    {ENO_35_2, ENO_RX_4BS, eno_fields_of<K2>, &temphum_teach, false, decode_temphum, ENO_TAIL_SEEN},
    {ENO_35_3, ENO_RX_4BS, eno_fields_of<K3>, &occupancy_teach, false, decode_occupancy, ENO_TAIL_SEEN},
    {ENO_35_4, ENO_RX_4BS, eno_fields_of<K4>, &light_teach, false, decode_light, ENO_TAIL_SEEN},
    {ENO_35_5, ENO_RX_4BS, eno_fields_of<K5>, &weather_teach, false, decode_weather, ENO_TAIL_SEEN},
};

}  // namespace

const eno_decoder_table eno_decode_sensors = {rows, sizeof rows / sizeof rows[0]};
