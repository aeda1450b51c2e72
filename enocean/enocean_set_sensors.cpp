// Parameter writes of the tracker and the first 4BS sensors (kinds 35.0 to
// 35.5). CYCLIC_INFO_MSG comes first for every type 35 kind.
#include <new>
#include <vector>

#include "core/config.h"
#include "core/log.h"
#include "enocean/enocean_family.h"
#include "enocean/enocean_set.h"

namespace {

using K0 = eno_tracker_device;
using K1 = eno_temp_device;
using K2 = eno_temphum_device;
using K3 = eno_occupancy_device;
using K4 = eno_light_device;
using K5 = eno_weather_device;

// ---- 35.0 tracker ----
const eno_set_row<K0> tracker[] = {
    {"CYCLIC_INFO_MSG", nullptr, eno_w_cyclic<K0>},
    {"CODE", nullptr,
     [](K0& d, const eno_set_args& a) {
       // The tracker keeps its time in learnts, where the other kinds here use lastts: now for a
       // new code, 0 for LEARN.
       if (eno_new_code(d, a)) d.learnts = eno_now();
       return 0;
     }},
    {"LOW_BAT_LIMIT", nullptr,
     [](K0& d, const eno_set_args& a) { return d.lowbatlimit = eno_trunc(a.real * 320 + 4) / 9, 0; }},
    {"AWAY_TIME", nullptr, [](K0& d, const eno_set_args& a) { return d.away = eno_fit<int32_t>(a.num), 0; }},
    {"LONGPRESS_TIME", nullptr, [](K0& d, const eno_set_args& a) { return d.longpresstime = eno_tenths(a), 0; }},
    {"INSTANT_LONGPRESS", nullptr, eno_w_bit<K0, 8>},
    {"CMD_EXEC_FALSE", nullptr, eno_w_text<K0, &K0::cmd_exec_false>},
    {"CMD_EXEC_TRUE", nullptr, eno_w_text<K0, &K0::cmd_exec_true>},
    {"LEARN", nullptr,
     [](K0& d, const eno_set_args& a) {
       if (eno_learn_on(d, a)) d.learnts = 0;
       return 0;
     }},
    {"INHIBIT", nullptr, eno_w_bit<K0, 6>},
};

// ---- 35.1 temperature ----
const char* const temp_events[] = {"TEMPERATURE", "TEMP_MIN_24H", "TEMP_MAX_24H", nullptr};
constexpr eno_stat_rule temp_stat = {1, 1, temp_events};

// Clears the time, the reading and the statistics, and hands back the result of the statistics
// reset. LEARN returns that result directly.
int temp_forget(K1& d) {
  d.lastts = 0;
  d.temp = 0;
  return eno_stat_reset(&d, d.stat, temp_stat);
}

const eno_set_row<K1> temp[] = {
    {"CYCLIC_INFO_MSG", nullptr, eno_w_cyclic<K1>},
    {"CODE", nullptr,
     [](K1& d, const eno_set_args& a) {
       if (!eno_new_code(d, a)) return 0;
       temp_forget(d);
       // Must follow temp_forget, which sets lastts to 0; the other way round the new sensor would
       // have no start time.
       d.lastts = eno_now();
       return 1;
     }},
    {"LEARN", nullptr, [](K1& d, const eno_set_args& a) { return eno_learn_on(d, a) ? temp_forget(d) : 0; }},
    {"EEP", nullptr, [](K1& d, const eno_set_args& a) { return d.eep = eno_fit<uint8_t>(a.num + 1), 0; }},
    {"STATISTIC", nullptr, [](K1& d, const eno_set_args& a) { return eno_stat_switch(&d, d.stat, temp_stat, a.on); }},
    {"RESET", nullptr,
     [](K1& d, const eno_set_args& a) { return eno_stat_reset_request(&d, d.stat, temp_stat, a.on); }},
    {"TEMP_OFFSET", nullptr, [](K1& d, const eno_set_args& a) { return d.tempoffset = eno_offset(a, 100, 1), 0; }},
};

// ---- 35.2 temperature and humidity ----
const char* const temphum_events[] = {"TEMPERATURE",  "HUMIDITY",    "HUMIDITYF",    "DEW_POINT",    "ABS_HUMIDITY",
                                      "HUM_MIN_24H",  "HUM_MAX_24H", "TEMP_MIN_24H", "TEMP_MAX_24H", nullptr};
constexpr eno_stat_rule temphum_stat = {2, 1, temphum_events};

// A new sensor: its readings and statistics start over.
int temphum_forget(K2& d) {
  d.temp = d.hum = 0;
  d.dewpoint = d.abshum = 0;
  return eno_stat_reset(&d, d.stat, temphum_stat);
}

const eno_set_row<K2> temphum[] = {
    {"CYCLIC_INFO_MSG", nullptr, eno_w_cyclic<K2>},
    {"CODE", nullptr,
     [](K2& d, const eno_set_args& a) {
       if (!eno_new_code(d, a)) return 0;
       d.lastts = eno_now();
       return temphum_forget(d);
     }},
    {"LEARN", nullptr,
     [](K2& d, const eno_set_args& a) {
       if (!eno_learn_on(d, a)) return 0;
       d.lastts = 0;
       return temphum_forget(d);
     }},
    {"EEP", nullptr, [](K2& d, const eno_set_args& a) { return d.eep = eno_fit<uint8_t>(a.num), 0; }},
    {"STATISTIC", nullptr,
     [](K2& d, const eno_set_args& a) { return eno_stat_switch(&d, d.stat, temphum_stat, a.on); }},
    {"RESET", nullptr,
     [](K2& d, const eno_set_args& a) { return eno_stat_reset_request(&d, d.stat, temphum_stat, a.on); }},
    {"TEMP_OFFSET", nullptr, [](K2& d, const eno_set_args& a) { return d.tempoffset = eno_offset(a, 100, 1), 0; }},
    {"HUM_OFFSET", nullptr, [](K2& d, const eno_set_args& a) { return d.humoffset = eno_offset(a, 100, 1), 0; }},
};

// ---- 35.3 occupancy ----
const char* const occupancy_events[] = {"TEMPERATURE", "TEMP_MIN_24H", "TEMP_MAX_24H", nullptr};
constexpr eno_stat_rule occupancy_stat = {1, 2, occupancy_events};

const eno_set_row<K3> occupancy[] = {
    {"CYCLIC_INFO_MSG", nullptr, eno_w_cyclic<K3>},
    {"CODE", nullptr,
     [](K3& d, const eno_set_args& a) {
       // Unlike the temperature kinds above, a new code clears only the readings here and leaves
       // the statistics as they are.
       if (eno_new_code(d, a)) {
         d.lastts = eno_now();
         d.temp = 0;
         d.illu_ret = 0;
       }
       return 0;
     }},
    {"LEARN", nullptr,
     [](K3& d, const eno_set_args& a) {
       if (eno_learn_on(d, a)) {
         d.lastts = 0;
         d.temp = 0;
         d.illu_ret = 0;
       }
       return 0;
     }},
    {"EEP", nullptr,
     [](K3& d, const eno_set_args& a) {
       const uint8_t eep = eno_fit<uint8_t>(a.num + 1);
       if (eep == d.eep) return 0;
       d.eep = eep;
       // Bit 3 is set for every EEP except 4, the same EEP that the STATISTIC row singles out for
       // eno_stat_switch.
       eno_bits_to(d.flags, 8, eep != 4);
       // The statistics object is dropped outright, not just emptied, before the device is
       // declared anew. After an EEP change there are none until they are switched on again.
       d.stat.reset();
       eno_redeclare(&d, 99, 0);
       return 0;
     }},
    {"LOW_BAT_LIMIT", nullptr, [](K3& d, const eno_set_args& a) { return d.lowbat = eno_fiftieths(a), 0; }},
    {"BRIGHTNESS_FILTER", nullptr,
     [](K3& d, const eno_set_args& a) { return d.bfilter = eno_fit<uint8_t>(a.num), 0; }},
    {"RETAIN_BRIGHTNESS", nullptr, eno_w_bit<K3, 10>},
    {"EVENT_FILTER_NUMBER", nullptr,
     [](K3& d, const eno_set_args& a) { return d.efilter = eno_fit<uint8_t>(a.num), 0; }},
    {"TIMER_SET", nullptr,
     [](K3& d, const eno_set_args& a) {
       // Held to 0..31,622,400 seconds, which is 366 days and fits in 32 bits.
       const int32_t seconds = static_cast<int32_t>(eno_clamp(a.num, 0, 86400 * 366));
       // Writing the same time again must not disturb a running timer.
       if (seconds == d.timer_set) return 0;
       // timer holds an end time, with 0 for none. A running one is set to the present, so it is
       // due at once instead of being stretched to the new length. With none running, a new time
       // of 60 while state is set ends 60 seconds from now; a new time of 0 starts nothing.
       if (d.timer)
         d.timer = eno_now();
       else if (seconds && d.state)
         d.timer = eno_now() + seconds;
       d.timer_set = seconds;
       return 0;
     }},
    {"STATISTIC", nullptr,
     [](K3& d, const eno_set_args& a) { return eno_stat_switch(&d, d.stat, occupancy_stat, a.on, d.eep == 4); }},
    {"RESET", nullptr,
     [](K3& d, const eno_set_args& a) { return eno_stat_reset_request(&d, d.stat, occupancy_stat, a.on); }},
    {"TEMP_OFFSET", nullptr, [](K3& d, const eno_set_args& a) { return d.tempoffset = eno_offset(a, 100, 1), 0; }},
};

// ---- 35.4 light ----
void light_forget(K4& d, int32_t lastts) {
  d.lastts = lastts;
  d.illu = 0;
  d.hist_index = d.hist_count = 0;
}

// The history ring of n values (n 1: none).
void history(K4& d, long value) {
  // The clamp keeps n within a byte and turns 0 and negative values into 1, which means no ring.
  const uint8_t n = static_cast<uint8_t>(eno_clamp(value, 1, 255));
  if (n == d.hist_size) return;
  // Noted before hist_size changes, for the comparison at the end.
  const bool ring_before = d.hist_size > 1;
  // Swapping with an empty vector gives the memory back, which clear() would not do. It also means
  // that the old and the new ring never exist side by side.
  std::vector<uint16_t>().swap(d.hist);
  d.hist_index = d.hist_count = 0;
  d.hist_size = n;
  if (n > 1) {
    try {
      d.hist.assign(n, 0);
    } catch (const std::bad_alloc&) {
      write_syslog(3, "QOV%02d%05d: malloc(%zu) failed, no history", d.type, d.serial, n * sizeof(uint16_t));
      // hist_size above 1 promises a ring of that length. Without the memory it has to fall back
      // to 1, or index and size would refer to values that are not there.
      d.hist_size = 1;
    }
  }
  // Only gaining or losing the ring matters here: 1 to 10 declares channel 1 anew, 10 to 20 does
  // not. If the allocation for 20 fails, the size is 1 by now and the loss is declared.
  if (ring_before != (d.hist_size > 1)) eno_redeclare(&d, 1, 2);
}

const eno_set_row<K4> light[] = {
    {"CYCLIC_INFO_MSG", nullptr, eno_w_cyclic<K4>},
    {"CODE", nullptr,
     [](K4& d, const eno_set_args& a) {
       if (eno_new_code(d, a)) light_forget(d, eno_now());
       return 0;
     }},
    {"LEARN", nullptr,
     [](K4& d, const eno_set_args& a) {
       if (eno_learn_on(d, a)) light_forget(d, 0);
       return 0;
     }},
    {"EEP", nullptr,
     [](K4& d, const eno_set_args& a) {
       const uint8_t eep = eno_fit<uint8_t>(a.num);
       if (eep == d.eep) return 0;
       d.eep = eep;
       // The ring keeps its size, but the values collected under the old EEP no longer count.
       d.hist_index = d.hist_count = 0;
       eno_redeclare(&d, 1, 2);
       return 0;
     }},
    {"HISTORY_BUFFER", nullptr, [](K4& d, const eno_set_args& a) { return history(d, a.num), 0; }},
};

// ---- 35.5 weather station ----
constexpr eno_stat_rule station_stat = {1, 1, nullptr};

// A new station: its readings start over and every value is sent again
// with the next telegram; the statistics restart when there are any.
void station_forget(K5& d, int32_t lastts) {
  d.flags &= ~(1u << 8);
  d.lastts = lastts;
  d.dawn = d.wind = d.sun_west = d.sun_south = d.sun_east = 0;
  d.temp = 0;
  // A station without statistics has a null stat, and a new code must not create any.
  if (d.stat) eno_stat_reset(&d, d.stat, station_stat);
  // Sets bits 10 and 11, the same pair that STATISTIC and RESET set when statistics start over.
  d.flags |= 3u << 10;
}

const eno_set_row<K5> station[] = {
    {"CYCLIC_INFO_MSG", nullptr, eno_w_cyclic<K5>},
    {"CODE", nullptr,
     [](K5& d, const eno_set_args& a) {
       if (eno_new_code(d, a)) station_forget(d, eno_now());
       return 0;
     }},
    {"LEARN", nullptr,
     [](K5& d, const eno_set_args& a) {
       if (eno_learn_on(d, a)) station_forget(d, 0);
       return 0;
     }},
    {"STATISTIC", eno_ch<1>,
     [](K5& d, const eno_set_args& a) {
       // Has to be read before eno_stat_switch, which may create or drop the object. The bits are
       // then set only when statistics have just come into being, not when they are switched on a
       // second time.
       const bool had = d.stat != nullptr;
       eno_stat_switch(&d, d.stat, station_stat, a.on);
       if (!had && d.stat) d.flags |= 3u << 10;
       return 0;
     }},
    {"RESET", eno_ch<1>,
     [](K5& d, const eno_set_args& a) {
       // Without statistics, or with a false value, RESET does nothing.
       if (a.on && d.stat) {
         eno_stat_reset(&d, d.stat, station_stat);
         d.flags |= 3u << 10;
       }
       return 0;
     }},
    {"TEMP_OFFSET", eno_ch<1>, [](K5& d, const eno_set_args& a) { return d.tempoffset = eno_offset(a, 10, 1), 0; }},
};

}  // namespace

// Every case must name the table and the device type of the same kind, because static_cast does
// not check it. A kind outside 35.0 to 35.5 is answered with ENO_NOT_MINE and left untouched.
int eno_set_sensors(enocean_device* d, const eno_set_args& a) {
  switch (d->kind) {
    case ENO_35_0: return eno_set_walk(tracker, *static_cast<K0*>(d), a);
    case ENO_35_1: return eno_set_walk(temp, *static_cast<K1*>(d), a);
    case ENO_35_2: return eno_set_walk(temphum, *static_cast<K2*>(d), a);
    case ENO_35_3: return eno_set_walk(occupancy, *static_cast<K3*>(d), a);
    case ENO_35_4: return eno_set_walk(light, *static_cast<K4*>(d), a);
    case ENO_35_5: return eno_set_walk(station, *static_cast<K5*>(d), a);
    default: return ENO_NOT_MINE;
  }
}
