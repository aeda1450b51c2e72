// Weather sensors: acceptance and decoding of "K" and "t" lines, the values
// they set and the events they send.
#include <cctype>
#include <cmath>
#include <cstring>

#include "core/config.h"
#include "core/log.h"
#include "core/numeric.h"
#include "core/serial_iface.h"
#include "core/strutil.h"
#include "registry/events.h"
#include "stick/stick.h"
#include "stick/stick_line.h"
#include "stick/weather_records.h"

namespace {

// Takes a received line through to the values and events of one weather sensor. The entry function
// checks the interface, matches the line to the sensor, checks its characters and only then lets
// take_record decode it; this order matters, because decoding reads fixed positions without
// testing length or digits. take_record applies the offsets, stores the values, derives dew point
// and pressure, runs the statistics and finally queues and sends events. A result of 1 means the
// line was taken, even if a repeat sent no events, and 0 that it was not.
int digit(const char* line, int n) { return hex2nibble(static_cast<unsigned char>(line[n])); }

// Minimum line lengths by kind.
constexpr size_t K_MIN = 9, K_THP_MIN = 13, K_STATION_MIN = 15, T_MIN = 11;

// A strict hex digit at a position; -1 for any other character.
int strict(const char* line, int n) { return stick_hex_digit(line[n]); }

// Tests the first character and the length before looking further, so a short or empty line is
// refused without reading past its end.
bool accepts(const qov_weather* w, const char* line, size_t len) {
  if (w->stype == WEATHER_KIND_T) {
    if (line[0] != 't' || len < T_MIN || line[1] != 'A' || (line[2] != '0' && line[2] != 'E')) return false;
    if (!stick_hex_digits(line + 3, 2)) return false;
    // The address byte as a signed byte, halved with its sign kept.
    const auto address = static_cast<int8_t>(hex2byte(line + 3));
    // The digits "F2" are -14 as a signed byte and halve to -7, compared as 0xF9. The lowest bit
    // drops out, so "F3" matches the same code. Casting both sides makes the sign of code
    // irrelevant.
    return static_cast<uint8_t>(address >> 1) == static_cast<uint8_t>(w->code);
  }
  if (line[0] != 'K' || len < K_MIN) return false;
  const int sensor = strict(line, 1), kind = strict(line, 2);
  if (sensor < 0 || kind < 0) return false;  // no sensor to tell
  // No code is compared here, so a station record takes a line from any station.
  if (w->stype == WEATHER_KIND_STATION) return kind == WEATHER_KIND_STATION && len >= K_STATION_MIN;
  // The top bit of the sensor digit is the temperature's sign and must be masked out: 'A' is
  // sensor 2 below zero.
  if ((sensor & 7) != (w->code & 7) || kind != w->stype) return false;
  return w->stype == WEATHER_KIND_TH || (w->stype == WEATHER_KIND_THP && len >= K_THP_MIN);
}

// Every position the sensor's kind reads holds a digit of its kind: hex,
// and at position 9 of a station line the extended digit.
bool digits_fit(const qov_weather* w, const char* line) {
  switch (w->stype) {
    case WEATHER_KIND_T: return stick_hex_digits(line + 5, 3);
    case WEATHER_KIND_THP: return stick_hex_digits(line + 1, K_THP_MIN - 1);
    case WEATHER_KIND_STATION:
      // The cast is needed because isalnum is undefined for negative char values.
      return stick_hex_digits(line + 1, 8) && std::isalnum(static_cast<unsigned char>(line[9])) &&
             stick_hex_digits(line + 10, K_STATION_MIN - 10);
    default: return stick_hex_digits(line + 1, K_MIN - 1);
  }
}

// Air pressure at sea level from the station's reading (fixed height 360 m).
int32_t sea_level_pressure(int32_t tenths, int32_t station_hpa) {
  // At 0 degrees a reading of 970 hPa comes out as 1014.
  const double t = tenths / 10.0;
  const double e = t < 9.1 ? (std::exp(static_cast<float>(0.06 * t)) - 0.0916) * 5.6402
                           : (1.0463 - std::exp(static_cast<float>(-0.0666 * t))) * 18.2194;
  const double p = station_hpa * std::exp(3530.394 / ((0.12 * e + t + 273.15 + 1.17) * 287.05));
  // Converting an infinite or too large double to an integer is undefined, so such a result
  // becomes 0.
  return std::isfinite(p) && std::fabs(p) < 2e9 ? static_cast<int32_t>(p) : 0;
}

// Parameters marked for an event, in the order they are sent.
enum mark : unsigned {
  M_TEMPERATURE = 1, M_HUMIDITY = 2, M_HUMIDITYF = 4, M_DEW = 8, M_WIND = 16, M_RAINING = 32,
  M_RAIN_COUNTER = 64, M_PRESSURE = 128
};

// The tens of degrees stand at position 6, apart from the rest: 2 there with 3 and 5 at positions
// 3 and 4 give 235, or 23.5 degrees.
int32_t signed_temperature(const char* line) {
  const int32_t v = digit(line, 6) * 100 + digit(line, 3) * 10 + digit(line, 4);
  return digit(line, 1) & 8 ? -v : v;
}

int32_t not_negative(int32_t v) { return v < 0 ? 0 : v; }

// Steps 2 to 6 of a record; the result of the receiver.
int take_record(qov_weather* w, const char* line, serial_interface* iface, uint8_t& raining_bit) {
  const time_t now = weather_clock();
  weather_record rec;
  unsigned marks = 0;
  const bool wde1 = iface->type == IFACE_WDE1;
  switch (w->stype) {
    case WEATHER_KIND_TH:
    case WEATHER_KIND_THP:
      rec.has_t = rec.has_h = true;
      rec.t = signed_temperature(line) + w->temp_offset;
      rec.h = not_negative(digit(line, 7) * 100 + digit(line, 8) * 10 + digit(line, 5) + w->hum_offset);
      if (wde1) {
        // Compared with the stored values, so this must run before they are overwritten. Humidity
        // counts in whole percent: 473 and 478 are alike.
        rec.repeat = rec.t == w->temp && rec.h / 10 == w->hum / 10;
      } else if (w->stype == WEATHER_KIND_THP) {
        // Sent as the excess over 200 hPa: digits 7, 7 and 0 give 970.
        const int32_t station = digit(line, 12) * 100 + digit(line, 9) * 10 + digit(line, 10) + 200;
        w->pressure = sea_level_pressure(rec.t, station);
      }
      break;
    case WEATHER_KIND_STATION: {
      rec.has_t = rec.has_h = true;
      rec.t = signed_temperature(line) + w->temp_offset;
      rec.h = not_negative(digit(line, 8) * 100 + digit(line, 5) * 10 + w->hum_offset);
      // The extended digit lets the hundreds pass 15: 'K', 3 and 4 give 2034, or 203.4 km/h.
      const int32_t wind = ehex2nibble(line[9]) * 100 + digit(line, 10) * 10 + digit(line, 7);
      // Three hex digits, the highest at position 14: 1, 2 and 3 give 291, and the range is 0 to
      // 4095.
      rec.r = digit(line, 14) * 256 + digit(line, 11) * 16 + digit(line, 12);
      raining_bit = static_cast<uint8_t>((digit(line, 1) >> 1) & 1);
      if (wde1 && rec.t == w->temp && rec.h == w->hum && wind == w->wind && rec.r == w->rain_counter &&
          raining_bit == w->raining) {
        rec.repeat = true;
        break;
      }
      if (std::strncmp(line + 3, "000000000080", 12) == 0) {
        rec.repeat = true;
      } else {
        w->wind = wind;
        w->raining = raining_bit;
      }
      // A moved counter means rain even when the sensor's bit is clear. The 1 lasts through the
      // events; the caller then stores the bit itself.
      if (rec.r != w->rain_counter) w->raining = 1;
      break;
    }
    default: {
      const int32_t v = digit(line, 5) * 100 + digit(line, 6) * 10 + digit(line, 7);
      if (line[2] == '0') {
        rec.has_t = true;
        // The line carries the temperature raised by 50.0 degrees so that it is never negative:
        // 735 stands for 23.5.
        rec.t = v - 500 + w->temp_offset;
      } else {
        // Type 32 declares no humidity, so the line is refused before any measured value is
        // stored.
        if (w->type == 32) return 0;
        rec.has_h = true;
        rec.h = not_negative(v + w->hum_offset);
      }
      break;
    }
  }

  // Values, repeats included.
  if (rec.has_t) {
    w->temp = rec.t;
    marks |= M_TEMPERATURE;
  }
  if (rec.has_h && w->type != 32) {
    w->hum = rec.h;
    marks |= M_HUMIDITY;
    if (w->type != 31) marks |= M_HUMIDITYF;
  }
  if (w->type == 30) marks |= M_PRESSURE;
  if (w->type == 31) marks |= M_WIND | M_RAINING | M_RAIN_COUNTER;
  // Works on the stored pair, because a "t" line brings only temperature or humidity and is
  // combined with the last value of the other. A humidity of 0 has no dew point.
  if (w->type != 32 && w->hum != 0) {
    marks |= M_DEW;
    if (!rec.repeat) calc_tp_m3(w->temp * 10, w->hum * 10, &w->dew_point, &w->abs_humidity);
  }

  if (w->stat) {
    // Repeats go in here as well, since the statistics decide for themselves whether one ends the
    // record.
    if (!weather_statistics(w, rec, line, now)) return 1;
  } else if (rec.repeat) {
    return 1;
  }

  // Events.
  const bool was_unreach = (w->flags & WEATHER_UNREACH) != 0;
  // Cleared before the event is queued, so that UNREACH is reported as gone, and only if it was
  // set.
  w->flags &= ~WEATHER_UNREACH;
  // Overwritten only now, as the repeat and rain tests above need the former counter.
  w->rain_counter = w->stype == WEATHER_KIND_STATION ? rec.r : 0;
  make_wd(w, 0);
  if (was_unreach) weather_put(w, 0, "UNREACH");
  static const struct {
    unsigned mark;
    const char* name;
  } order[] = {{M_TEMPERATURE, "TEMPERATURE"}, {M_HUMIDITY, "HUMIDITY"},   {M_HUMIDITYF, "HUMIDITYF"},
               {M_DEW, "DEW_POINT"},           {M_DEW, "ABS_HUMIDITY"},   {M_WIND, "WIND_SPEED"},
               {M_RAINING, "RAINING"},         {M_RAIN_COUNTER, "RAIN_COUNTER"}, {M_PRESSURE, "AIR_PRESSURE"}};
  // The table's order, not the bit values, sets the order of events; M_DEW has two rows and sends
  // two.
  for (const auto& o : order)
    if (marks & o.mark) weather_put(w, 1, o.name);
  if (w->stat) {
    ddprintf("QOV%02d%05d: put statistic\n", w->type, w->serial);
    weather_put_statistics(w, rec.miss_marked);
  }
  send_rpc_events(0);
  // Not reached by a repeat that returned above.
  w->lastts = static_cast<int32_t>(now);
  return 1;
}

}  // namespace

int process_qov_weather_received(const char* line, serial_interface* iface, device* dev) {
  qov_weather* w = as_weather(dev);
  if (!w || !line || !iface || (iface->type != IFACE_QOV && iface->type != IFACE_WDE1)) return 0;
  const size_t len = stick_frame_length(line, iface);
  if (!accepts(w, line, len)) return 0;
  if (!digits_fit(w, line)) {
    // Once until the sensor is heard well again, so that a bad link cannot flood the log.
    if (!w->bad_line_logged)
      write_syslog(4, "QOV%02d%05d: weather line with a non-hex digit dropped: %s", w->type, w->serial, line);
    w->bad_line_logged = true;
    return 0;
  }
  w->bad_line_logged = false;
  ddprintf("QOV%02d%05d: WEATHER(%d) %s code(%d) stype(%d)\n", w->type, w->serial, iface->type, line, w->code,
           w->stype);
  uint8_t raining_bit = 0;
  const int took = take_record(w, line, iface, raining_bit);
  // Replaces a 1 forced by the rain counter once the events are out; kinds other than the station
  // store 0.
  w->raining = raining_bit;
  return took;
}
