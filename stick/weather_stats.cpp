// Weather sensors: the 24-hour statistics of a record: missed reports,
// the roll to the current hour, minima and maxima, wind and rain.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/config.h"
#include "core/log.h"
#include "registry/store_fields.h"
#include "stick/weather_records.h"

namespace {

// Report interval of a kind, 0 for the kinds that have none.
int interval_of(int8_t stype) {
  if (stype == WEATHER_KIND_STATION) return 153;
  if (stype == WEATHER_KIND_TH) return 176;
  return 0;
}

// Adds in long and holds the sum to 0..255, since the hour's counter is a uint8_t: 250 + 20 stays
// at 255 instead of wrapping to 14.
void add_misses(weather_stat* s, int hour, long count) {
  const long v = s->DMIS[hour] + count;
  s->DMIS[hour] = static_cast<uint8_t>(v > 255 ? 255 : (v < 0 ? 0 : v));
}

// One hour back to "no value" for the parts the type has.
void reset_hour(qov_weather* w, int hour) {
  weather_stat* s = w->stat;
  s->DMIS[hour] = 0;
  s->TMIN[hour] = WEATHER_NO_MIN;
  s->TMAX[hour] = WEATHER_NO_MAX;
  if (w->type != 32) {
    s->HMIN[hour] = WEATHER_NO_MIN;
    s->HMAX[hour] = 0;
  }
  if (w->type == 31) {
    s->WMAX[hour] = 0;
    s->RSUM[hour] = 0;
  }
}

// Rolls the block from its stored hour to the hour h.
void roll_hours(qov_weather* w, int h, time_t elapsed, long per_hour, long missed) {
  weather_stat* s = w->stat;
  // 82800 seconds are 23 hours: the block is too old to roll, so it starts anew and each hour but
  // h is charged a full hour of misses.
  if (elapsed > 82800) {
    init_weather_stat_qov_weather(s, w->type);
    for (int i = 0; i < 24; i++)
      if (i != h) add_misses(s, i, per_hour);
    return;
  }
  int index = s->SIDX < 24 ? s->SIDX : h;
  // Empties the hours passed since SIDX, wrapping at midnight: from 22 to 1 these are 23, 0 and 1.
  // Within the same hour nothing is emptied and the values go on collecting.
  while (index != h) {
    index = (index + 1) % 24;
    reset_hour(w, index);
    if (index != h) {
      add_misses(s, index, per_hour);
      if (missed >= per_hour) missed -= per_hour;
    }
  }
  add_misses(s, h, missed);
}

void take_rain(qov_weather* w, int h, int32_t r, time_t now) {
  const int32_t old = w->rain_counter;
  // The counter wraps at 4096: 4090 followed by 10 gives 10 + 4096 - 4090 = 16.
  const int32_t delta = r < old ? r + 4096 - old : r - old;
  if (r > 4095 || old > 4095 || old < 0 || delta < 0) {
    write_syslog(4, "ERROR rain_counter:%d old_rain_counter:%d rain_add:%d\n", r, old, delta);
    return;
  }
  const time_t elapsed = now - w->lastts;
  // A rate of 720 counts an hour or more is dropped: 3 counts in 15 seconds give 720, 2 give 480
  // and are added.
  if (elapsed != 0 && delta * 3600L / elapsed <= 719) w->stat->RSUM[h] += static_cast<uint32_t>(delta);
}

}  // namespace

// Returns false for a repeat, before the block is touched. w->stat must not be null, and the new
// lastts and rain count may be stored only afterwards, since the old ones are compared here.
bool weather_statistics(qov_weather* w, weather_record& rec, const char* line, time_t now) {
  weather_stat* s = w->stat;
  struct tm local {};
  localtime_r(&now, &local);
  const int h = local.tm_hour;

  if (w->lastts != 0) {
    const int interval = interval_of(w->stype);
    const time_t elapsed = now - w->lastts;
    long per_hour = 0, missed = 0;
    if (interval && elapsed != 0) {
      per_hour = 3600 / interval;
      // With 120 seconds of slack, a gap of 176 seconds at interval 176 misses 0 reports, and one
      // of 400 misses (400 - 120) / 176 = 1.
      missed = static_cast<long>((elapsed - 120) / interval);
      if (missed < 0) missed = 0;
      rec.miss_marked = true;
      if (rec.repeat) {
        // A marked repeat close to a due time still counts as a new report: 353 seconds at
        // interval 176 give missed 1, due 352, diff 1, limit 3.
        const long diff = std::labs(static_cast<long>(elapsed) - interval * (missed + 1));
        const long limit = missed / 2 + 3 < 5 ? missed / 2 + 3 : 5;
        if (diff < limit) {
          ddprintf("QOV%02d%05d: noskip calc_diff(%d) interval(%d) diff(%d)\n", w->type, w->serial,
                   static_cast<int>(elapsed), interval, static_cast<int>(diff));
          rec.repeat = false;
        }
      }
    }
    if (par_num(P_LOGLEVEL) != 0)
      ddprintf("QOV%02d%05d: rec(%s) found(%d) skip(%d) rmiss(%d) rawtime(%d)\n", w->type, w->serial, line,
               rec.repeat ? 1 : 0, static_cast<int>(missed), static_cast<int>(per_hour), static_cast<int>(elapsed));
    if (rec.repeat) return false;
    roll_hours(w, h, elapsed, per_hour, missed);
  } else if (rec.repeat) {
    return false;
  }

  s->SIDX = static_cast<uint8_t>(h);
  ddprintf("QOV%02d%05d: calc statistic\n", w->type, w->serial);
  if (rec.has_t) {
    const auto t = store_fields::clamp_to<int16_t>(rec.t);
    if (t < s->TMIN[h]) s->TMIN[h] = t;
    if (t > s->TMAX[h]) s->TMAX[h] = t;
  }
  if (w->type != 32 && rec.has_h) {
    const auto v = store_fields::clamp_to<int16_t>(rec.h);
    if (v < s->HMIN[h]) s->HMIN[h] = v;
    if (v > s->HMAX[h]) s->HMAX[h] = v;
  }
  if (w->type == 31 && w->stype == WEATHER_KIND_STATION) {
    if (static_cast<uint32_t>(w->wind) > s->WMAX[h]) s->WMAX[h] = static_cast<uint32_t>(w->wind);
    // Without an earlier report there is no old count to subtract.
    if (w->lastts != 0) take_rain(w, h, rec.r, now);
  }
  return true;
}
