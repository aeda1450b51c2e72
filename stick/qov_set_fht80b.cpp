// Parameter writes of the FHT80b thermostat: settings go into the command
// slots that the command buffer sends when the stick's buffer is free.
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/numeric.h"
#include "core/serial_iface.h"
#include "core/weather_stat.h"
#include "registry/device_upkeep.h"
#include "registry/events.h"
#include "stick/qov_family.h"
#include "stick/qov_set_values.h"

namespace {

// Turns parameter writes into thermostat command words, with the command in the high byte and the
// value in the low one, and stores them in the cmd slots. A slot holds one pending command, so a
// later write replaces an earlier one: SETPOINT and STATE share slot 1, the mode and the party end
// share slots 2 to 4. CYCLIC_INFO_MSG, CLOCKSYNC, STATISTIC and RESET act on the record at once,
// and RESYNC needs the stick.
bool is(const char* name, const char* want) { return std::strcmp(name, want) == 0; }

// A temperature in degrees as the thermostat's half degrees, 0 to 199.
uint32_t half_degrees(const char* value) {
  // 21.3 becomes 43.1 and then 43, which stands for 21.5 degrees. Text without a readable number
  // counts as 0.
  const double t = qov_real(value).value_or(0);
  return static_cast<uint32_t>(force_range_int(static_cast<int>(qov_trunc(2 * t + 0.5, -1, 200)), 0, 199));
}

// A number of a party text, held where the arithmetic stays small.
bool party_number(const char*& p, long& out) {
  char* end = nullptr;
  out = std::strtol(p, &end, 10);
  if (end == p) return false;
  // With this limit a * 60 + b stays near six million, which fits a 32-bit long.
  out = out < -100000 ? -100000 : out > 100000 ? 100000 : out;
  p = end;
  return true;
}

// The day of the month after the given moment's day (through mktime, so
// that the last day of a month is followed by the 1st).
int next_day(time_t t) {
  struct tm lt = qov_localtime(t);
  lt.tm_mday += 1;
  // -1 leaves it to mktime to find out whether daylight saving time applies on the new day.
  lt.tm_isdst = -1;
  const time_t next = mktime(&lt);
  return qov_localtime(next).tm_mday;
}

// PARTY_END_TIME: "+N" minutes from now, "day.month" or "hour:minute".
void set_party_end(qov_fht80b* d, const char* value) {
  const auto now = static_cast<int32_t>(qov_clock());
  if (value[0] == '+') {
    const char* p = value + 1;
    long minutes = 0;
    if (!party_number(p, minutes)) return;
    const struct tm lt = qov_localtime(now);
    // At 14:32, "+90" gives (872 + 90 + 5) / 10 = 96, which is 16:00. An end after midnight is
    // kept as a number above 143.
    d->party_units = static_cast<int32_t>((lt.tm_hour * 60 + lt.tm_min + minutes + 5) / 10);
    d->cmd[2] = 0x4000 + static_cast<uint32_t>(lt.tm_mday);
    d->cmd[3] = 0x3F00;
    d->cmd[4] = FHT_PARTY_RELATIVE;
  } else {
    const char* p = value;
    long a = 0, b = 0;
    if (!party_number(p, a) || (*p != '.' && *p != ':')) return;
    const char sep = *p++;
    if (!party_number(p, b)) return;
    if (sep == '.') {  // day and month
      // "24.12" gives 0x3F18 and 0x400C: slot 2 carries the month here, but the day of the month
      // in the other two forms.
      d->cmd[3] = 0x3F00 + static_cast<uint32_t>(a & 255);
      d->cmd[2] = 0x4000 + static_cast<uint32_t>(b & 255);
      d->cmd[4] = 0x3E02;
    } else {  // hour and minute
      long t = (a * 60 + b + 5) / 10;
      const time_t soon = now + 2340;
      const struct tm lt = qov_localtime(soon);
      // A time before the moment 39 minutes from now is taken as the following day's. At 22:00
      // that moment is 22:39, step 135, so "6:30", step 39, becomes 183 and then 39 again with the
      // next day.
      if (t < (lt.tm_hour * 60 + lt.tm_min) / 10) t += 144;
      int day = lt.tm_mday;
      // Rounding can also get here: "23:58" gives 1443 / 10 = 144, which is step 0 of the next
      // day.
      if (t > 143) {
        t -= 144;
        day = next_day(soon);
      }
      if (t > 255) t = 255;
      d->cmd[3] = 0x3F00 + static_cast<uint32_t>(t & 255);
      d->cmd[2] = 0x4000 + static_cast<uint32_t>(day & 255);
      d->cmd[4] = 0x3E03;
    }
  }
  d->party_a = d->party_b = 0;
}

}  // namespace

int qov_set_fht80b(qov_fht80b* d, int16_t, const char* name, const char* value) {
  if (qov_set_common(d, name, value, nullptr)) return 0;
  const bool on = qov_number(value) != 0;
  if (is(name, "CYCLIC_INFO_MSG")) {
    const uint32_t before = d->flags;
    d->flags = on ? d->flags | QOV_CYCLIC : d->flags & ~QOV_CYCLIC;
    if (d->flags != before) {
      qov_event(d, 0, "UNREACH");
      send_rpc_events(0);
    }
    return 1;
  }
  if (is(name, "SETPOINT")) {
    d->cmd[1] = 0x4100 + half_degrees(value);
  } else if (is(name, "STATE")) {
    d->cmd[1] = on ? 0x413D : 0x410B;  // 30.5 or 5.5 degrees
  } else if (is(name, "MODE_TEMPERATUR_REGULATOR")) {
    const int32_t m = qov_number(value);
    // Emptying slots 2 and 3 keeps an unsent party end from going out along with the new mode.
    d->cmd[2] = d->cmd[3] = 0;
    d->cmd[4] = 0x3E00 + static_cast<uint32_t>(m == 0 || m == 1 ? m : 0);
  } else if (is(name, "TEMPERATUR_COMFORT_VALUE")) {
    d->cmd[5] = 0x8200 + half_degrees(value);
  } else if (is(name, "TEMPERATUR_LOWERING_VALUE")) {
    d->cmd[6] = 0x8400 + half_degrees(value);
  } else if (is(name, "TEMPERATUR_WINDOW_OPEN_VALUE")) {
    d->cmd[7] = 0x8A00 + half_degrees(value);
  } else if (is(name, "PARTY_END_TIME")) {
    set_party_end(d, value);
  } else if (is(name, "RESYNC")) {
    if (!on) return 0;
    serial_interface* stick = get_interface(IFACE_QOV, d->iface_name);
    if (qov_trace()) ddprintf("SYNC-FHT80(%02d%05d)!\n", d->type, d->serial);
    if (stick) qov_fht80b_resync(d, stick);
    return 0;
  } else if (is(name, "CLOCKSYNC")) {
    d->clksynflg = on ? 1 : 0;
    return 0;
  } else if (is(name, "STATISTIC")) {
    if (qov_switch_statistic(d, d->stat, 1, on)) {
      d->last_temperature = 0;
      d->control = on ? 1 : 0;
    }
    return 0;
  } else if (is(name, "RESET")) {
    if (!d->stat || !on) return 1;
    if (qov_trace()) ddprintf("RESET(%02d%05d)!\n", d->type, d->serial);
    // make_wd below changes the shared wd, so its contents are kept here and put back at the end.
    const wd_rec saved = wd;
    init_weather_stat(d->stat, 1);
    d->last_temperature = 0;
    make_wd(d, 1);
    for (const char* n : {"TEMP_MIN_24H", "TEMP_MAX_24H", "MISS_24H"}) execute_event_put(n);
    send_rpc_events(0);
    wd = saved;
    return 1;
  } else {
    return 0;
  }
  return 1;
}
