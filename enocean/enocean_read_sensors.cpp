// Value reads of the tracker and the first 4BS sensors (kinds 35.0 to 35.5),
// after the reads every type 35 device shares.
#include <algorithm>
#include <vector>

#include "core/numeric.h"
#include "enocean/enocean_read.h"

namespace {

using K0 = eno_tracker_device;
using K1 = eno_temp_device;
using K2 = eno_temphum_device;
using K3 = eno_occupancy_device;
using K4 = eno_light_device;
using K5 = eno_weather_device;

// Volts per raw unit for the tracker. Voltage and battery limit both use it: a raw 128 reads 3.60.
constexpr double TRACKER_VOLT = 0.028125;

// LOWBAT compares raw numbers, which works because voltage and limit have the same scale. STATE
// and WORKING share the state byte: bit 7 is the state, and bit 2 is inverted, so 0x80 reads STATE
// 1 and WORKING 1, while 0x84 reads WORKING 0.
const eno_read_row<K0> tracker[] = {
    {"LOW_BAT_LIMIT", nullptr, [](K0& d, int) { return eno_fixed(d.lowbatlimit * TRACKER_VOLT, 2); }},
    {"LONGPRESS_TIME", nullptr, [](K0& d, int) { return eno_fixed(d.longpresstime / 10.0, 1); }},
    {"INSTANT_LONGPRESS", nullptr, [](K0& d, int) { return eno_bit(d.flags, 8); }},
    {"CMD_EXEC_FALSE", nullptr, [](K0& d, int) { return eno_copy(d.cmd_exec_false); }},
    {"CMD_EXEC_TRUE", nullptr, [](K0& d, int) { return eno_copy(d.cmd_exec_true); }},
    {"AWAY_TIME", nullptr, [](K0& d, int) { return eno_num(d.away); }},
    {"LOWBAT", nullptr, [](K0& d, int) { return eno_num(d.voltage < d.lowbatlimit); }},
    {"STATE", nullptr, [](K0& d, int) { return eno_bit(static_cast<uint32_t>(d.state), 7); }},
    {"BAT_VOLTAGE", nullptr, [](K0& d, int) { return eno_fixed(d.voltage * TRACKER_VOLT, 2); }},
    {"WORKING", nullptr, [](K0& d, int) { return eno_num((d.state & 4) ? 0 : 1); }},
    {"KEYPRESS_TIME", nullptr, [](K0& d, int) { return eno_fixed(d.keypresstime / 10.0, 1); }},
    {"INHIBIT", nullptr, [](K0& d, int) { return eno_bit(d.flags, 6); }},
};

// A stored eep of 0 reads 4, others read one less, so 3 reads 2. TEMPERATURE shows temp as it is
// stored and doesn't add tempoffset. The 24H rows pass 100 and 2, the divisor and digits of
// TEMPERATURE, to keep the readings comparable.
const eno_read_row<K1> temp[] = {
    {"EEP", nullptr, [](K1& d, int) { return eno_num(d.eep == 0 ? 4 : d.eep - 1); }},
    {"TEMPERATURE", nullptr, [](K1& d, int) { return eno_fixed(d.temp / 100.0, 2); }},
    {"STATISTIC", nullptr, [](K1& d, int) { return eno_num(d.stat != nullptr); }},
    {"RESET", nullptr, [](K1&, int) { return eno_num(0); }},
    {"TEMP_OFFSET", nullptr, [](K1& d, int) { return eno_fixed(d.tempoffset / 100.0, 2); }},
    {"TEMP_MIN_24H", nullptr, [](K1& d, int) { return eno_stat_read(d.stat.get(), "TEMP_MIN_24H", 100, 2); }},
    {"TEMP_MAX_24H", nullptr, [](K1& d, int) { return eno_stat_read(d.stat.get(), "TEMP_MAX_24H", 100, 2); }},
};

// Unlike the temp table, EEP is passed through unchanged. Each 24H row hands its own name to
// eno_stat_read as the key, so a renamed row needs both strings changed.
const eno_read_row<K2> temphum[] = {
    {"EEP", nullptr, [](K2& d, int) { return eno_num(d.eep); }},
    {"TEMPERATURE", nullptr, [](K2& d, int) { return eno_fixed(d.temp / 100.0, 2); }},
    {"HUMIDITY", nullptr, [](K2& d, int) { return eno_fixed(d.hum / 100.0, 0); }},
    {"HUMIDITYF", nullptr, [](K2& d, int) { return eno_fixed(d.hum / 100.0, 2); }},
    {"DEW_POINT", nullptr, [](K2& d, int) { return eno_fixed(d.dewpoint / 100.0, 1); }},
    {"ABS_HUMIDITY", nullptr, [](K2& d, int) { return eno_fixed(d.abshum / 100.0, 1); }},
    {"STATISTIC", nullptr, [](K2& d, int) { return eno_num(d.stat != nullptr); }},
    {"RESET", nullptr, [](K2&, int) { return eno_num(0); }},
    {"TEMP_OFFSET", nullptr, [](K2& d, int) { return eno_fixed(d.tempoffset / 100.0, 2); }},
    {"HUM_OFFSET", nullptr, [](K2& d, int) { return eno_fixed(d.humoffset / 100.0, 2); }},
    {"TEMP_MIN_24H", nullptr, [](K2& d, int) { return eno_stat_read(d.stat.get(), "TEMP_MIN_24H", 100, 2); }},
    {"TEMP_MAX_24H", nullptr, [](K2& d, int) { return eno_stat_read(d.stat.get(), "TEMP_MAX_24H", 100, 2); }},
    {"HUM_MIN_24H", nullptr, [](K2& d, int) { return eno_stat_read(d.stat.get(), "HUM_MIN_24H", 100, 2); }},
    {"HUM_MAX_24H", nullptr, [](K2& d, int) { return eno_stat_read(d.stat.get(), "HUM_MAX_24H", 100, 2); }},
};

// Channel 1 reads the brightness held in illu_ret, other channels the one in illu. Both are taken
// as signed 16-bit, so a stored 0xFFFF reads -1. For EEP a stored 0 reads 1, and other values read
// one less.
const eno_read_row<K3> occupancy[] = {
    {"EEP", nullptr, [](K3& d, int) { return eno_num(d.eep == 0 ? 1 : d.eep - 1); }},
    {"LOWBAT", nullptr, [](K3& d, int) { return eno_num(d.voltage < d.lowbat); }},
    {"LOW_BAT_LIMIT", nullptr, [](K3& d, int) { return eno_fixed(d.lowbat / 50.0, 2); }},
    {"BRIGHTNESS_FILTER", nullptr, [](K3& d, int) { return eno_num(d.bfilter); }},
    {"RETAIN_BRIGHTNESS", nullptr, [](K3& d, int) { return eno_bit(d.flags, 10); }},
    {"EVENT_FILTER_NUMBER", nullptr, [](K3& d, int) { return eno_num(d.efilter); }},
    {"TIMER_SET", nullptr, [](K3& d, int) { return eno_num(d.timer_set); }},
    {"MOTION", nullptr, [](K3& d, int) { return eno_num(d.state != 0); }},
    {"BRIGHTNESS", eno_ch<1>, [](K3& d, int) { return eno_num(static_cast<int16_t>(d.illu_ret)); }},
    {"BRIGHTNESS", eno_ch_not<1>, [](K3& d, int) { return eno_num(static_cast<int16_t>(d.illu)); }},
    {"BAT_VOLTAGE", nullptr, [](K3& d, int) { return eno_fixed(d.voltage / 50.0, 2); }},
    {"TEMPERATURE", nullptr, [](K3& d, int) { return eno_fixed(d.temp / 100.0, 2); }},
    {"STATISTIC", nullptr, [](K3& d, int) { return eno_num(d.stat != nullptr); }},
    {"RESET", nullptr, [](K3&, int) { return eno_num(0); }},
    {"TEMP_OFFSET", nullptr, [](K3& d, int) { return eno_fixed(d.tempoffset / 100.0, 2); }},
    {"TEMP_MIN_24H", nullptr, [](K3& d, int) { return eno_stat_read(d.stat.get(), "TEMP_MIN_24H", 100, 2); }},
    {"TEMP_MAX_24H", nullptr, [](K3& d, int) { return eno_stat_read(d.stat.get(), "TEMP_MAX_24H", 100, 2); }},
};

// The filled part of the light history, at most as long as the ring.
std::vector<uint16_t> history(const K4& d) {
  // hist_count is capped at the array's size, since a larger count would make the copy below run
  // past the end of hist.
  const size_t n = std::min<size_t>(d.hist_count, d.hist.size());
  // The copy lets median sort without disturbing the ring. Its values are in storage order, not by
  // age, which matters neither to median nor to mean.
  return std::vector<uint16_t>(d.hist.begin(), d.hist.begin() + static_cast<long>(n));
}
// Sorts a copy of the history and takes the middle value, or halves the sum of the two middle ones
// for an even count.
eno_text median(K4& d, int) {
  std::vector<uint16_t> v = history(d);
  // An empty history must leave here: with n = 0 the even branch would index at n / 2 - 1, before
  // the first element.
  if (v.empty()) return eno_num(0);
  // The element size and the comparator must both fit uint16_t, the type in the vector; qsort
  // itself sees just bytes.
  std::qsort(v.data(), v.size(), sizeof v[0], sort_ushort_up);
  const size_t n = v.size();
  // For five values this is index 2, with two values on either side.
  if (n & 1) return eno_num(v[n / 2]);
  // The sum is made in int, so two 16-bit values can't overflow it. The added 0.5 is halved too
  // and then cut off, so a half goes down: 10 and 11 give 21.5 * 0.5 = 10.75 and read 10.
  return eno_num(static_cast<long long>((v[n / 2 - 1] + v[n / 2] + 0.5) * 0.5));
}
// Takes the same filled part of the ring as median but needs no sorting.
eno_text mean(K4& d, int) {
  const std::vector<uint16_t> v = history(d);
  // Guards the division by the size below; an empty history reads 0.
  if (v.empty()) return eno_num(0);
  double sum = 0;
  for (uint16_t x : v) sum += x;
  // Adding 0.5 before the cast rounds to nearest with halves going up, so 10 and 11 read 11 here,
  // where median reads 10.
  return eno_num(static_cast<long long>(sum / static_cast<double>(v.size()) + 0.5));
}

// BRIGHTNESS and LUX are two names for the same field. HISTORY_BUFFER reports hist_size, whereas
// median and mean go by hist_count and the array's real size. Temperature is in tenths here, not
// in hundredths as in the tables above.
const eno_read_row<K4> light[] = {
    {"EEP", nullptr, [](K4& d, int) { return eno_num(d.eep); }},
    {"HISTORY_BUFFER", nullptr, [](K4& d, int) { return eno_num(d.hist_size); }},
    {"BRIGHTNESS", nullptr, [](K4& d, int) { return eno_num(d.illu); }},
    {"LUX", nullptr, [](K4& d, int) { return eno_num(d.illu); }},
    {"BAT_VOLTAGE", nullptr, [](K4& d, int) { return eno_fixed(d.voltage / 50.0, 2); }},
    {"TEMPERATURE", nullptr, [](K4& d, int) { return eno_fixed(d.temp / 10.0, 1); }},
    {"MEDIAN", nullptr, median},
    {"MEAN", nullptr, mean},
};

// Dawn sensor below 1000 lux, else the brightest sun sensor when it says more.
eno_text brightness(K5& d, int) {
  // Up to 999 the dawn value is final and the sun sensors aren't looked at.
  if (d.dawn <= 999) return eno_num(d.dawn);
  const uint16_t sun = std::max({d.sun_west, d.sun_south, d.sun_east});
  // Sun values are in hundreds of lux, so 250 reads 25000. A maximum of 10 or less stands for at
  // most 1000 lux, which dawn has already reached by this point, and so dawn is reported.
  return eno_num(sun > 10 ? sun * 100LL : d.dawn);
}

// Weather readings answer on channel 1, the three single sun sensors on channel 2. Temperatures
// are in tenths, so the 24H rows pass 10 and 1 instead of 100 and 2. The factor of 100 for the sun
// values must stay the same as in brightness.
const eno_read_row<K5> station[] = {
    {"TEMPERATURE", eno_ch<1>, [](K5& d, int) { return eno_fixed(d.temp / 10.0, 1); }},
    {"BRIGHTNESS", eno_ch<1>, brightness},
    {"WIND_SPEED", eno_ch<1>, [](K5& d, int) { return eno_fixed(d.wind / 10.0, 1); }},
    {"RAINING", eno_ch<1>, [](K5& d, int) { return eno_bit(d.flags, 8); }},
    {"STATISTIC", eno_ch<1>, [](K5& d, int) { return eno_num(d.stat != nullptr); }},
    {"RESET", eno_ch<1>, [](K5&, int) { return eno_num(0); }},
    {"TEMP_OFFSET", eno_ch<1>, [](K5& d, int) { return eno_fixed(d.tempoffset / 10.0, 1); }},
    {"TEMP_MIN_24H", eno_ch<1>, [](K5& d, int) { return eno_stat_read(d.stat.get(), "TEMP_MIN_24H", 10, 1); }},
    {"TEMP_MAX_24H", eno_ch<1>, [](K5& d, int) { return eno_stat_read(d.stat.get(), "TEMP_MAX_24H", 10, 1); }},
    {"BRIGHTNESS_WEST", eno_ch<2>, [](K5& d, int) { return eno_num(d.sun_west * 100LL); }},
    {"BRIGHTNESS_SOUTH", eno_ch<2>, [](K5& d, int) { return eno_num(d.sun_south * 100LL); }},
    {"BRIGHTNESS_EAST", eno_ch<2>, [](K5& d, int) { return eno_num(d.sun_east * 100LL); }},
};

}  // namespace

// Each case ties one kind to the table written for its record type. A new kind needs both a table
// and a case, as the default leaves out untouched.
void eno_read_sensors(enocean_device* d, int ch, const char* name, std::string& out) {
  switch (d->kind) {
    case ENO_35_0: eno_walk35(tracker, d, ch, name, out); break;
    case ENO_35_1: eno_walk35(temp, d, ch, name, out); break;
    case ENO_35_2: eno_walk35(temphum, d, ch, name, out); break;
    case ENO_35_3: eno_walk35(occupancy, d, ch, name, out); break;
    case ENO_35_4: eno_walk35(light, d, ch, name, out); break;
    case ENO_35_5: eno_walk35(station, d, ch, name, out); break;
    default: break;
  }
}
