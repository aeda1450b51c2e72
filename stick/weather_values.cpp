// Weather sensors: value reads, parameter writes, the events they send and
// the once-a-second silence check.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/config.h"
#include "core/log.h"
#include "registry/device_upkeep.h"
#include "registry/events.h"
#include "registry/param_rec.h"
#include "stick/weather_records.h"

namespace {

// The extremes of the 24 hours; `none` when no hour has a value.
template <class T>
bool lowest(const T (&v)[24], T none, T& out) {
  // Until a value is found, out is not compared, so its starting content does not matter; when the
  // result is false it is unchanged.
  bool any = false;
  for (T x : v)
    if (x != none && (!any || x < out)) {
      out = x;
      any = true;
    }
  return any;
}
// Works as lowest does with the comparison turned round; a maximum below zero is found as well,
// because the search does not start from 0.
template <class T>
bool highest(const T (&v)[24], T none, T& out) {
  bool any = false;
  for (T x : v)
    if (x != none && (!any || x > out)) {
      out = x;
      any = true;
    }
  return any;
}

// A statistics value as its text; false for a name that is none of them.
bool statistics_value(const qov_weather* w, const char* name, char* out, int size) {
  // The block must exist: the caller tests w->stat first.
  const weather_stat* s = w->stat;
  const bool humidity = w->type != 32;
  if (!std::strcmp(name, "MISS_24H")) {
    int sum = 0;
    // At most 24 x 255 = 6120, as each hour's count ends at 255.
    for (uint8_t m : s->DMIS) sum += m;
    std::snprintf(out, size, "%d", sum);
  } else if (!std::strcmp(name, "TEMP_MIN_24H") || (humidity && !std::strcmp(name, "HUM_MIN_24H"))) {
    int16_t v = 0;
    // The first letter picks the list, which works because both names admitted here differ in it
    // and both lists use the same mark for no value.
    const bool any = lowest(name[0] == 'T' ? s->TMIN : s->HMIN, WEATHER_NO_MIN, v);
    std::snprintf(out, size, "%.1f", any ? v / 10.0 : 0.0);
  } else if (!std::strcmp(name, "TEMP_MAX_24H")) {
    int16_t v = 0;
    const bool any = highest(s->TMAX, WEATHER_NO_MAX, v);
    std::snprintf(out, size, "%.1f", any ? v / 10.0 : 0.0);
  } else if (humidity && !std::strcmp(name, "HUM_MAX_24H")) {
    int16_t v = 0;
    // An empty hour of this list holds 0, so a search from 0 needs no mark; the same goes for wind
    // below.
    for (int16_t x : s->HMAX) v = x > v ? x : v;
    std::snprintf(out, size, "%.1f", v / 10.0);
  } else if (w->type == 31 && !std::strcmp(name, "WIND_MAX_24H")) {
    uint32_t v = 0;
    for (uint32_t x : s->WMAX) v = x > v ? x : v;
    std::snprintf(out, size, "%.1f", v / 10.0);
  } else if (w->type == 31 && !std::strcmp(name, "RAIN_CTR_24H")) {
    double sum = 0;
    for (uint32_t x : s->RSUM) sum += x;
    // The same scaling as RAIN_COUNTER: a sum of 10 counts with a factor of 295 gives 2.95.
    std::snprintf(out, size, "%.2f", sum * w->rainfactor / 1000.0);
  } else {
    return false;
  }
  return true;
}

// Tenths of an offset as it is written: (value x 100 truncated, + 5) / 10.
int16_t offset_tenths(const char* value) {
  double v = std::strtod(value, nullptr);
  // A text such as "nan" or "inf" counts as 0. The bounds below keep the result inside int16_t:
  // 3000 becomes 30000 tenths.
  if (!std::isfinite(v)) v = 0;
  if (v > 3000) v = 3000;
  if (v < -3000) v = -3000;
  const long hundredths = static_cast<long>(v * 100);
  // For 1.25 this is (125 + 5) / 10 = 13, which reads back as 1.3.
  return static_cast<int16_t>((hundredths + 5) / 10);
}

// Only a number other than 0 switches on; a word such as "true" has no digits for strtol and
// counts as off.
bool on(const char* value) { return std::strtol(value, nullptr, 10) != 0; }

void send_unreach(qov_weather* w) {
  weather_put(w, 0, "UNREACH");
  send_rpc_events(0);
}

}  // namespace

// A name without a parameter record on this channel is passed over silently. execute_event_put is
// handed no device, so make_wd has to run before it.
void weather_put(device* dev, uint16_t channel, const char* name) {
  if (!get_device_paramset_rec(dev, static_cast<int16_t>(channel), name)) return;
  make_wd(dev, channel);
  execute_event_put(name);
}

// Only puts the events; the caller has to follow with send_rpc_events. The type conditions are
// those under which statistics_value knows the names.
void weather_put_statistics(qov_weather* w, bool with_miss) {
  if (w->type == 31) {
    weather_put(w, 1, "WIND_MAX_24H");
    weather_put(w, 1, "RAIN_CTR_24H");
  }
  if (w->type != 32) {
    weather_put(w, 1, "HUM_MIN_24H");
    weather_put(w, 1, "HUM_MAX_24H");
  }
  weather_put(w, 1, "TEMP_MIN_24H");
  weather_put(w, 1, "TEMP_MAX_24H");
  if (with_miss) weather_put(w, 1, "MISS_24H");
}

char* _get_qov_weather_parameter(device* dev, int16_t, const char* name, char* out, int size) {
  if (!out || size <= 0) return out;
  // Set first, so an unknown name, a device of another family or a statistics name without a block
  // gives an empty text.
  out[0] = 0;
  const qov_weather* w = as_weather(dev);
  if (!w || !name) return out;
  const auto is = [name](const char* n) { return std::strcmp(name, n) == 0; };
  // Readings are kept as scaled integers: 215 tenths give 21.5. Dew point and absolute humidity
  // are in hundredths, so 1234 gives 12.3.
  if (is("TEMPERATURE")) std::snprintf(out, size, "%.1f", w->temp / 10.0);
  else if (is("HUMIDITYF")) std::snprintf(out, size, "%.1f", w->hum / 10.0);
  else if (is("HUMIDITY")) std::snprintf(out, size, "%.0f", w->hum / 10.0);
  else if (is("RAIN_COUNTER")) std::snprintf(out, size, "%.3f", w->rain_counter * w->rainfactor / 1000.0);
  else if (is("RAINING")) std::snprintf(out, size, "%d", w->raining ? 1 : 0);
  else if (is("DEW_POINT")) std::snprintf(out, size, "%.1f", w->dew_point / 100.0);
  else if (is("ABS_HUMIDITY")) std::snprintf(out, size, "%.1f", w->abs_humidity / 100.0);
  else if (is("WIND_SPEED")) std::snprintf(out, size, "%.1f", w->wind / 10.0);
  else if (is("AIR_PRESSURE")) std::snprintf(out, size, "%ld", static_cast<long>(w->pressure));
  else if (is("CODE")) std::snprintf(out, size, "%d", w->code);
  else if (is("CYCLIC_INFO_MSG")) std::snprintf(out, size, "%d", w->flags & WEATHER_CHECK ? 1 : 0);
  else if (is("UNREACH"))
    std::snprintf(out, size, "%d", (w->flags & (WEATHER_CHECK | WEATHER_UNREACH)) == (WEATHER_CHECK | WEATHER_UNREACH));
  else if (is("STATISTIC")) std::snprintf(out, size, "%d", w->stat ? 1 : 0);
  else if (is("RESET")) std::snprintf(out, size, "0");
  else if (is("RAINFKT")) std::snprintf(out, size, "%f", w->rainfactor);
  else if (is("TEMP_OFFSET")) std::snprintf(out, size, "%.1f", w->temp_offset / 10.0);
  else if (is("HUM_OFFSET")) std::snprintf(out, size, "%.1f", w->hum_offset / 10.0);
  else if (w->stat) statistics_value(w, name, out, size);
  return out;
}

// The return value is no sign of success: CODE, CYCLIC_INFO_MSG and RESET give 1 even when nothing
// changes, while the other names give 0 even when they are stored.
int _set_qov_weather_parameter(device* dev, int16_t, const char* name, const char* value) {
  qov_weather* w = as_weather(dev);
  if (!w || !name || !value) return 0;
  const auto is = [name](const char* n) { return std::strcmp(name, n) == 0; };
  if (is("CODE")) {
    long v = std::strtol(value, nullptr, 10);
    // The kinds below WEATHER_KIND_T keep three bits of the code, so 9 becomes 1.
    if (w->stype < WEATHER_KIND_T) v &= 7;
    const auto code = static_cast<int8_t>(v & 0xFF);
    if (code != w->code) {
      w->code = code;
      // The readings belong to the old code, so they go to 0 and the events report it. Writing the
      // same code again leaves them alone.
      w->temp = w->hum = w->dew_point = w->abs_humidity = w->pressure = 0;
      weather_put(w, 1, "AIR_PRESSURE");
      for (const char* n : {"HUMIDITY", "HUMIDITYF", "DEW_POINT", "ABS_HUMIDITY", "TEMPERATURE"}) weather_put(w, 1, n);
      send_rpc_events(0);
    }
    return 1;
  }
  if (is("RAINFKT")) {
    const double v = std::strtod(value, nullptr);
    // The same limits as on loading, so a factor accepted here is accepted from the store too;
    // another value leaves the old one.
    if (std::isfinite(v) && std::fabs(v) < 1e9) w->rainfactor = v;
    return 0;
  }
  if (is("TEMP_OFFSET")) {
    w->temp_offset = offset_tenths(value);
    return 0;
  }
  if (is("HUM_OFFSET")) {
    w->hum_offset = offset_tenths(value);
    return 0;
  }
  if (is("CYCLIC_INFO_MSG")) {
    const uint32_t old = w->flags;
    if (on(value))
      w->flags |= WEATHER_CHECK;
    else
      w->flags &= ~WEATHER_CHECK;
    // UNREACH reads as 1 only with both bits set, so switching the check can change its value.
    if (w->flags != old) send_unreach(w);
    return 1;
  }
  if (is("STATISTIC")) {
    const bool want = on(value);
    // Switching on twice must not replace a block that is collecting.
    if (want == (w->stat != nullptr)) return 0;
    if (want) {
      w->stat = init_weather_stat_qov_weather(nullptr, w->type);
      // The next report then counts as the first: no hours are rolled and no misses charged for
      // the time before the block.
      w->lastts = 0;
      // control is what the store keeps of this switch; on loading, a value other than 0 creates
      // the block again.
      w->control = 1;
    } else {
      free(w->stat);
      // Other code takes a null stat as statistics off, so the pointer must not outlive the block.
      w->stat = nullptr;
      w->control = 0;
    }
    _sync_qov_weather_paramsets(w, 1, 0);
    reset_device_fw(w);
    return 0;
  }
  if (is("RESET")) {
    if (w->stat && on(value)) {
      ddprintf("RESET(%02d%05d)!\n", w->type, w->serial);
      init_weather_stat_qov_weather(w->stat, w->type);
      w->lastts = 0;
      weather_put_statistics(w, true);
      send_rpc_events(0);
    }
    return 1;
  }
  return 0;
}

void _check_qov_weather_timer(device* dev, uint32_t) {
  qov_weather* w = as_weather(dev);
  // Zero means no report to measure from. STATISTIC on and RESET set it too, so the check then
  // waits for the next report.
  if (!w || w->lastts == 0) return;
  const time_t now = weather_clock();
  if (now - w->lastts <= WEATHER_SILENCE) return;
  // Goes on only while the check is on and UNREACH is not yet set, so one silence sends one event
  // and not one each second.
  if ((w->flags & (WEATHER_CHECK | WEATHER_UNREACH)) != WEATHER_CHECK) return;
  w->flags |= WEATHER_UNREACH;
  ddprintf("QOV%02d%05d:0.UNREACH after %ds\n", w->type, w->serial, static_cast<int>(now - w->lastts));
  send_unreach(w);
}
