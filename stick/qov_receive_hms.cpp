// HMS100 frames ('H'): the sensor kind, learning a new house code, the
// temperature kinds with humidity, dew point and statistics, the alarm and
// contact kinds, and the battery.
#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "core/numeric.h"
#include "core/strutil.h"
#include "core/weather_stat.h"
#include "registry/events.h"
#include "stick/qov_family.h"
#include "stick/qov_index.h"

namespace {

// Decodes one received HMS100 line for one device record and publishes its values as events.
// qov_receive_hms checks the sensor kind, may learn the house code, checks the mode and then hands
// over to temperature_frame or state_frame; the battery bit is handled last for both. The
// statistics depend on the previous lastts and SIDX, so account_gap has to run before either is
// moved on.
int digit(const char* line, int n) { return hex2nibble(line[n]); }

// Seconds between two reports of a sensor kind.
int report_interval(int type) { return type == 12 ? 313 : 320; }

// The block's hours up to now: a gap of more than 23 hours starts it anew.
void account_gap(qov_hms* d, int32_t now, int hour) {
  weather_stat* st = d->stat;
  if (!d->lastts) return;
  const int64_t gap = static_cast<int64_t>(now) - d->lastts;
  if (gap > 82800) {
    init_weather_stat_qov(st, static_cast<int8_t>(d->type));
    for (int h = 0; h < 24; h++)
      if (h != hour) st->DMIS[h] = 11;
    return;
  }
  // The 200 s allowance keeps a punctual report from counting as missed: for type 12 a gap of 313
  // gives 113 / 313 = 0, a gap of 626 gives 426 / 313 = 1.
  int64_t missed = (gap - 200) / report_interval(d->type);
  if (missed < 0) missed = 0;
  const bool humidity = d->type == 12;
  qov_hours_passed(st->SIDX, hour, [&](int h) {
    st->DMIS[h] = 0;
    st->TMIN[h] = WEATHER_NO_MIN;
    st->TMAX[h] = WEATHER_NO_MAX;
    if (humidity) {
      st->HMIN[h] = WEATHER_NO_MIN;
      st->HMAX[h] = 0;
    }
    // A passed hour other than the current one is booked with 11 missed reports, the whole
    // intervals that fit into 3600 s. They come off the total, and the rest goes to the current
    // hour, capped at 255 for the byte.
    if (h != hour) {
      st->DMIS[h] = 11;
      if (missed > 10) missed -= 11;
    }
  });
  st->DMIS[hour] = static_cast<uint8_t>(std::min<int64_t>(st->DMIS[hour] + missed, 255));
}

void temperature_frame(qov_hms* d, const char* line, int length, const uint32_t* b) {
  const auto now = static_cast<int32_t>(qov_clock());
  const int hour = qov_localtime(now).tm_hour;
  // The digits are not in order in the frame: 1, 5 and 2 at positions 7, 8 and 10 give 215, or
  // 21.5 degrees.
  const int t = digit(line, 10) * 100 + digit(line, 7) * 10 + digit(line, 8);
  d->temperature = t * ((b[2] & 0x80) ? -1 : 1) + d->temp_offset;
  // A shorter type 12 frame leaves the old humidity in place, and that is what is published below.
  if (d->type == 12 && length >= 13) {
    const int h = digit(line, 11) * 100 + digit(line, 12) * 10 + digit(line, 9);
    d->humidity = std::max(0, h + d->hum_offset);
    calc_tp_m3(d->temperature * 10, d->humidity * 10, &d->dew_point, &d->abs_humidity);
  }
  if (weather_stat* st = d->stat) {
    account_gap(d, now, hour);
    st->SIDX = static_cast<uint8_t>(hour);
    qov_stat_take(st->TMIN, st->TMAX, hour, d->temperature);
    if (d->type == 12) qov_stat_take(st->HMIN, st->HMAX, hour, d->humidity);
  }
  d->lastts = now;
  qov_event(d, 1, "TEMPERATURE");
  if (d->stat)
    for (const char* name : {"MISS_24H", "TEMP_MIN_24H", "TEMP_MAX_24H"}) execute_event_put(name);
  if (d->type != 12) return;
  execute_event_put("HUMIDITY");
  execute_event_put("HUMIDITYF");
  if (!(d->mode & HMS_NO_DEWPOINT)) {
    execute_event_put("DEW_POINT");
    execute_event_put("ABS_HUMIDITY");
  }
  if (d->stat) {
    execute_event_put("HUM_MIN_24H");
    execute_event_put("HUM_MAX_24H");
  }
}

void state_frame(qov_hms* d, const uint32_t* b) {
  d->lastts = static_cast<int32_t>(qov_clock());
  d->ctr = static_cast<int32_t>(b[4]);
  const int32_t old = d->state;
  d->state = static_cast<int32_t>(b[3] & 1);
  make_wd(d, 1);
  if (d->state != old || d->state == 1) execute_event_put("STATE");
  execute_event_put("COUNTER");
}

}  // namespace

// Returns 0 when the kind digit does not fit the type. 1 leads to temperature_frame, 2 and 3 both
// to state_frame.
int cmp_dev_code(char kind, uint8_t type) {
  switch (kind) {
    case '0': return type == 12 ? 1 : 0;
    case '1': return type == 13 ? 1 : 0;
    case '2': return type == 14 ? 2 : 0;
    case '3': return type == 15 ? 2 : 0;
    case '4': case '5': return type == 16 ? 3 : 0;
    case '6': return type == 18 ? 2 : 0;
    case '8': return type == 20 ? 2 : 0;
    case 'E': return type == 26 ? 2 : 0;
    default: return 0;
  }
}

int qov_receive_hms(qov_hms* d, const char* line, int length) {
  if (!d) return 0;
  const int k = cmp_dev_code(line[6], d->type);
  if (!k) return 0;
  uint32_t b[5];
  if (!qov_hex_bytes(line + 1, 5, b)) return 0;
  // Learning comes before the code comparison, so that the frame that brings the new code passes
  // it too. Clearing HMS_LEARN limits this to one frame.
  if ((d->mode & HMS_LEARN) && (b[2] & 0x40)) {
    // A new battery gives the sensor a new house code.
    std::memcpy(d->code, line + 1, 4);
    d->code[4] = 0;
    d->mode &= ~HMS_LEARN;
    qov_index_stale();
  }
  const uint32_t mode = d->mode & HMS_MODE_MASK;
  if (mode == HMS_TTY_CODE) {
    if (!qov_code_at(line + 1, d->code, 4)) return 0;
  } else if (mode != HMS_TTY_ALL) {
    // HMS_SET_STATES ends here as well: received frames do not touch such a device.
    return 0;
  }
  if (qov_trace()) ddprintf("HMS %s\n", line);
  if (k == 1)
    temperature_frame(d, line, length, b);
  else
    state_frame(d, b);
  send_rpc_events(0);
  const int32_t battery = (b[2] & 0x20) ? 1 : 0;
  if (battery != d->batstate) {
    d->batstate = battery;
    qov_event(d, 0, "LOWBAT");
    send_rpc_events(0);
  }
  return 1;
}
