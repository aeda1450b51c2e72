// Parameter writes of the HMS100 sensors: MODE, LEARN and the dew point for
// all, offsets, statistics and values given by the controller (SET_STATES)
// for the temperature kinds.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "core/log.h"
#include "core/numeric.h"
#include "core/strutil.h"
#include "core/weather_stat.h"
#include "registry/device_upkeep.h"
#include "registry/events.h"
#include "stick/qov_family.h"
#include "stick/qov_set_values.h"

namespace {

// Applies parameter writes to an HMS100 record: mode bits, offsets, the statistics block and
// readings supplied by the controller. qov_set_hms picks the helper by name; MODE, LEARN and
// DEW_POINT come before the type check, the rest is for types 12 and 13. set_states does much the
// same as a received frame, with offsets, statistics, dew point and events, but takes its values
// from text. lastts and the block's SIDX tell how old the statistics are, so both move on only
// after the passed hours have been cleared.
bool is(const char* name, const char* want) { return std::strcmp(name, want) == 0; }

int set_mode(qov_hms* d, const char* value) {
  const uint32_t m = static_cast<uint32_t>(qov_number(value)) & HMS_MODE_MASK;
  const uint32_t old = d->mode & HMS_MODE_MASK;
  // Entering SET_STATES also cancels a pending LEARN. The dew point bit survives a change of mode.
  if (m == HMS_SET_STATES)
    d->mode = (d->mode & ~(HMS_MODE_MASK | HMS_LEARN)) | HMS_SET_STATES;
  else
    d->mode = (d->mode & ~HMS_MODE_MASK) | m;
  if (m == old) return 0;
  _sync_qov_paramsets(d, QOV_DEVICE_LEVEL, 1);
  // Channel 1 is synced and the device reset only on entering or leaving SET_STATES; a change
  // between 0 and 1 syncs just the device level.
  if ((m == HMS_SET_STATES) != (old == HMS_SET_STATES)) {
    _sync_qov_paramsets(d, 1, 2);
    reset_device_fw(d);
  }
  return 0;
}

// Tenths of an offset given in degrees or percent.
int16_t offset_tenths(const char* value) {
  // The limit of 327670 hundredths leaves at most 32767 tenths, which fits int16_t. 1.25 gives 125
  // and then 12 tenths.
  const int64_t hundredths = qov_trunc(qov_real(value).value_or(0) * 100, -327670, 327670);
  return static_cast<int16_t>(hundredths / 10);
}

int reset_statistic(qov_hms* d, const char* value) {
  if (!d->stat || !qov_number(value)) return 1;
  if (qov_trace()) ddprintf("RESET(%02d%05d)!\n", d->type, d->serial);
  const wd_rec saved = wd;
  init_weather_stat_qov(d->stat, static_cast<int8_t>(d->type));
  // With lastts at 0, account_gap returns at once for the next frame, so the time before the reset
  // is not booked as missed.
  d->lastts = 0;
  make_wd(d, 1);
  if (d->type == 12) {
    execute_event_put("HUM_MIN_24H");
    execute_event_put("HUM_MAX_24H");
  }
  for (const char* n : {"TEMP_MIN_24H", "TEMP_MAX_24H", "MISS_24H"}) execute_event_put(n);
  send_rpc_events(0);
  wd = saved;
  return 1;
}

// A reading given by the controller, in tenths with the offset added.
std::optional<int32_t> given_tenths(const char* text, char delim, const char* name, int offset) {
  const std::optional<std::string> v = get_param_delim(name, text, delim);
  if (!v) return std::nullopt;
  const std::optional<double> real = qov_real(v->c_str());
  if (!real) return std::nullopt;
  // 21.34 with an offset of 5 tenths gives 213.4 + 0.5 + 5 = 218.9, stored as 218.
  return static_cast<int32_t>(qov_trunc(*real * 10 + 0.5 + offset, INT32_MIN / 100, INT32_MAX / 100));
}

// SET_STATES: TEMPERATURE, HUMIDITY (type 12) and LOWBAT given by the
// controller, as a received frame would.
int set_states(qov_hms* d, const char* value) {
  const char delim = std::strchr(value, '&') ? '&' : ';';
  const auto now = static_cast<int32_t>(qov_clock());
  const int hour = qov_localtime(now).tm_hour;
  weather_stat* st = d->stat;
  const std::optional<int32_t> t = given_tenths(value, delim, "TEMPERATURE", d->temp_offset);
  const std::optional<int32_t> h =
      d->type == 12 ? given_tenths(value, delim, "HUMIDITY", d->hum_offset) : std::nullopt;
  // A block more than 23 hours old starts anew, once for both readings.
  const bool fresh = st && (t || h) && d->lastts && static_cast<int64_t>(now) - d->lastts > 82800;
  // This happens before either reading is entered; starting anew between them would wipe the
  // temperature just taken.
  if (fresh) init_weather_stat_qov(st, static_cast<int8_t>(d->type));
  make_wd(d, 1);
  if (t) {
    d->temperature = *t;
    execute_event_put("TEMPERATURE");
    if (st) {
      if (!fresh)
        qov_hours_passed(st->SIDX, hour, [&](int x) {
          st->TMIN[x] = WEATHER_NO_MIN;
          st->TMAX[x] = WEATHER_NO_MAX;
        });
      qov_stat_take(st->TMIN, st->TMAX, hour, d->temperature);
      execute_event_put("TEMP_MIN_24H");
      execute_event_put("TEMP_MAX_24H");
      // Type 12 has to keep the old SIDX until the humidity part below has cleared its own passed
      // hours, so only type 13 moves it on here.
      if (d->type == 13) st->SIDX = static_cast<uint8_t>(hour);
    }
  }
  if (h) {
    d->humidity = std::max<int32_t>(0, *h);
    execute_event_put("HUMIDITY");
    execute_event_put("HUMIDITYF");
    if (st) {
      if (!fresh)
        qov_hours_passed(st->SIDX, hour, [&](int x) {
          st->HMIN[x] = WEATHER_NO_MIN;
          st->HMAX[x] = 0;
        });
      qov_stat_take(st->HMIN, st->HMAX, hour, d->humidity);
      execute_event_put("HUM_MIN_24H");
      execute_event_put("HUM_MAX_24H");
    }
  }
  if (d->type == 12 && (t || h)) {
    if (st) st->SIDX = static_cast<uint8_t>(hour);
    if (!(d->mode & HMS_NO_DEWPOINT)) {
      // When only one reading was given, the other one is the value already in the record.
      calc_tp_m3(d->temperature * 10, d->humidity * 10, &d->dew_point, &d->abs_humidity);
      execute_event_put("DEW_POINT");
      execute_event_put("ABS_HUMIDITY");
    }
  }
  if (t || h) d->lastts = now;
  bool applied = t || h;
  if (const std::optional<std::string> b = get_param_delim("LOWBAT", value, delim)) {
    const int32_t low = qov_number(b->c_str()) ? 1 : 0;
    // A low battery is published on each write, a good one only if the battery was low before.
    if (low || d->batstate) {
      d->batstate = low;
      qov_event(d, 0, "LOWBAT");
      applied = true;
    }
  }
  if (!applied) return 0;
  send_rpc_events(0);
  return 1;
}

}  // namespace

int qov_set_hms(qov_hms* d, int16_t channel, const char* name, const char* value) {
  if (qov_set_common(d, name, value, nullptr)) return 0;
  if (is(name, "MODE")) return set_mode(d, value);
  if (is(name, "LEARN")) {
    d->mode &= ~HMS_LEARN;
    // 0x0E covers the mode values from 2 up, so LEARN can be armed only in HMS_TTY_CODE and
    // HMS_TTY_ALL, the modes that take frames.
    if (qov_number(value) && !(d->mode & 0x0E)) d->mode |= HMS_LEARN;
    return 0;
  }
  if (is(name, "DEW_POINT")) {
    // -1 is QOV_DEVICE_LEVEL seen as a signed 16-bit number.
    if (channel != -1) return 0;
    const uint32_t before = d->mode;
    // The stored bit means "off", so a value other than 0 clears it.
    d->mode = qov_number(value) ? d->mode & ~HMS_NO_DEWPOINT : d->mode | HMS_NO_DEWPOINT;
    if (d->mode != before) {
      _sync_qov_paramsets(d, 1, 2);
      reset_device_fw(d);
    }
    return 0;
  }
  if (d->type != 12 && d->type != 13) return 0;
  if (is(name, "SET_STATES")) return set_states(d, value);
  if (is(name, "TEMP_OFFSET")) {
    d->temp_offset = offset_tenths(value);
  } else if (is(name, "HUM_OFFSET")) {
    d->hum_offset = offset_tenths(value);
  } else if (is(name, "STATISTIC")) {
    const bool on = qov_number(value) != 0;
    if (qov_switch_statistic(d, d->stat, qov_stat_kind(d->type), on)) {
      // As after a reset, 0 keeps the next frame from counting a gap that began before the switch.
      d->lastts = 0;
      d->control = on ? 1 : 0;
    }
  } else if (is(name, "RESET")) {
    return reset_statistic(d, value);
  }
  return 0;
}
