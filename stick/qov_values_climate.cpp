// Value texts of the FHT80b thermostat (type 8) and the HMS100 sensors.
#include <cstdio>
#include <cstring>

#include "core/weather_stat.h"
#include "stick/qov_family.h"

namespace {

// Formats the values of thermostats and climate sensors as text. Each kind has one chain of name
// tests that reads straight from the record, and both hand the 24-hour names to stat_value, which
// works on the optional statistics block. The functions return false for a name they do not know,
// which lets the caller try the shared names. Nothing in the records is changed.
bool is(const char* name, const char* want) { return std::strcmp(name, want) == 0; }

// MISS_24H, TEMP_MIN_24H and TEMP_MAX_24H of a block (empty without one).
bool stat_value(const weather_stat* st, const char* name, char* out, size_t n) {
  if (is(name, "MISS_24H")) {
    // Without a block the name is still taken, and the buffer stays as the caller left it.
    if (st) std::snprintf(out, n, "%d", qov_stat_misses(st));
  } else if (is(name, "TEMP_MIN_24H")) {
    if (st) std::snprintf(out, n, "%.1f", qov_stat_min(st->TMIN) / 10.0);
  } else if (is(name, "TEMP_MAX_24H")) {
    if (st) std::snprintf(out, n, "%.1f", qov_stat_max(st->TMAX, WEATHER_NO_MAX) / 10.0);
  } else {
    // Lets the caller's chain go on to its next name; true ends it in an empty branch, as the text
    // is already written.
    return false;
  }
  return true;
}

}  // namespace

bool qov_value_fht80b(qov_fht80b* d, const char* name, char* out, int size) {
  const auto n = static_cast<size_t>(size);
  if (is(name, "TEMPERATURE")) {
    // Temperatures are kept in tenths: 215 reads as "21.5".
    std::snprintf(out, n, "%.1f", d->temperature / 10.0);
  } else if (is(name, "SETPOINT")) {
    std::snprintf(out, n, "%.1f", d->setpoint / 10.0);
  } else if (is(name, "MODE_TEMPERATUR_REGULATOR")) {
    // Modes 2 and 3 both read as 2; PARTY_END_TIME below tells them apart by its format.
    std::snprintf(out, n, "%d", d->mode == 3 ? 2 : d->mode);
  } else if (is(name, "TEMPERATUR_COMFORT_VALUE")) {
    std::snprintf(out, n, "%.1f", d->comfort / 10.0);
  } else if (is(name, "TEMPERATUR_LOWERING_VALUE")) {
    std::snprintf(out, n, "%.1f", d->lowering / 10.0);
  } else if (is(name, "TEMPERATUR_WINDOW_OPEN_VALUE")) {
    std::snprintf(out, n, "%.1f", d->window_open / 10.0);
  } else if (is(name, "PARTY_END_TIME")) {
    // Mode 2 gives two numbers, such as "24.12.", and needs both to be nonzero. Mode 3 gives a
    // time from party_a in steps of ten minutes: 100 is 100 / 6 = 16 hours and 1000 % 60 = 40
    // minutes, so "16:40".
    if (d->mode == 2 && d->party_a && d->party_b)
      std::snprintf(out, n, "%02d.%02d.", d->party_a, d->party_b);
    else if (d->mode == 3 && d->party_b)
      std::snprintf(out, n, "%02d:%02d", d->party_a / 6, d->party_a * 10 % 60);
  } else if (stat_value(d->stat, name, out, n)) {
  } else if (is(name, "LOWBAT")) {
    // Only bit 0 counts: a state of 3 reads 1, a state of 2 reads 0.
    std::snprintf(out, n, "%d", d->state & 1);
  } else if (is(name, "CYCLIC_INFO_MSG")) {
    std::snprintf(out, n, "%d", (d->flags & QOV_CYCLIC) ? 1 : 0);
  } else if (is(name, "UNREACH")) {
    // Both flags are needed, so an UNREACH flag left set reads 0 once the watch is off.
    std::snprintf(out, n, "%d", (d->flags & (QOV_CYCLIC | QOV_UNREACH)) == (QOV_CYCLIC | QOV_UNREACH) ? 1 : 0);
  } else if (is(name, "RESYNC")) {
    std::snprintf(out, n, "%d", d->lastts == 0 ? 1 : 0);
  } else if (is(name, "STATISTIC")) {
    std::snprintf(out, n, "%d", d->stat ? 1 : 0);
  } else if (is(name, "RESET")) {
    std::snprintf(out, n, "0");
  } else if (is(name, "CLOCKSYNC")) {
    std::snprintf(out, n, "%d", d->clksynflg ? 1 : 0);
  } else {
    return false;
  }
  return true;
}

bool qov_value_hms(qov_hms* d, int16_t channel, const char* name, char* out, int size) {
  const auto n = static_cast<size_t>(size);
  // HUM_MIN_24H and HUM_MAX_24H stay empty for other types, even if they have a block.
  const bool humidity_stat = d->type == 12 && d->stat;
  if (is(name, "TEMPERATURE")) {
    std::snprintf(out, n, "%.1f", d->temperature / 10.0);
  } else if (is(name, "HUMIDITY")) {
    // Rounded to a whole number: 456 reads "46" here and "45.6" as HUMIDITYF.
    std::snprintf(out, n, "%.0f", d->humidity / 10.0);
  } else if (is(name, "HUMIDITYF")) {
    std::snprintf(out, n, "%.1f", d->humidity / 10.0);
  } else if (is(name, "DEW_POINT")) {
    // Channel -1 asks for the setting, which is the inverse of the HMS_NO_DEWPOINT flag. Other
    // channels get the value, kept in hundredths: 1234 reads "12.3".
    if (channel == -1)
      std::snprintf(out, n, "%d", (d->mode & HMS_NO_DEWPOINT) ? 0 : 1);
    else
      std::snprintf(out, n, "%.1f", d->dew_point / 100.0);
  } else if (is(name, "ABS_HUMIDITY")) {
    std::snprintf(out, n, "%.1f", d->abs_humidity / 100.0);
  } else if (is(name, "COUNTER")) {
    std::snprintf(out, n, "%d", d->ctr);
  } else if (is(name, "STATE")) {
    std::snprintf(out, n, "%d", d->state ? 1 : 0);
  } else if (stat_value(d->stat, name, out, n)) {
  } else if (is(name, "HUM_MIN_24H")) {
    if (humidity_stat) std::snprintf(out, n, "%.1f", qov_stat_min(d->stat->HMIN) / 10.0);
  } else if (is(name, "HUM_MAX_24H")) {
    if (humidity_stat) std::snprintf(out, n, "%.1f", qov_stat_max(d->stat->HMAX, 0) / 10.0);
  } else if (is(name, "LOWBAT")) {
    std::snprintf(out, n, "%d", d->batstate);
  } else if (is(name, "MODE")) {
    // The mode field also carries flags such as HMS_LEARN, so the mask takes them off.
    std::snprintf(out, n, "%d", static_cast<int>(d->mode & HMS_MODE_MASK));
  } else if (is(name, "LEARN")) {
    std::snprintf(out, n, "%d", (d->mode & HMS_LEARN) ? 1 : 0);
  } else if (is(name, "STATISTIC")) {
    std::snprintf(out, n, "%d", d->stat ? 1 : 0);
  } else if (is(name, "RESET")) {
    std::snprintf(out, n, "0");
  } else if (is(name, "TEMP_OFFSET")) {
    // Offsets are signed tenths: -5 reads "-0.5".
    std::snprintf(out, n, "%.1f", d->temp_offset / 10.0);
  } else if (is(name, "HUM_OFFSET")) {
    std::snprintf(out, n, "%.1f", d->hum_offset / 10.0);
  } else {
    return false;
  }
  return true;
}
