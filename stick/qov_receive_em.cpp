// EM1000 frames ('E'): the counter rules that tell a new, accepted or
// rejected frame, the increment, the five-minute and hourly accounting and
// the events.
#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "registry/events.h"
#include "stick/qov_family.h"

namespace {

// A rejected frame is not dropped: its own interval value is counted instead of the difference of
// the sums, just as for a fresh one.
enum class verdict { fresh, accepted, rejected };

// The counter expected after `missed` lost frames, wrapped as the meter does.
int64_t expected_counter(const qov_em* d, int64_t missed, uint32_t t) {
  int64_t e = static_cast<int64_t>(d->ctr) + missed + 1;
  if (e <= 255) return e;
  // The counter runs through all 256 values here, so 256 becomes 0.
  if ((d->flags & QOV_EM_HSM) || t == 3) return e % 256;
  // Without HSM the counter skips 0 and 1 when it wraps.
  return e - 254 * ((e - 255 + 253) / 254);
}

verdict classify(qov_em* d, uint32_t t, uint32_t c, int64_t& e) {
  if (t == 2) {
    // A counter of 0 proves that the meter does not skip 0 and 1.
    if (c == 0) d->flags |= QOV_EM_HSM;
    if (d->lastts <= 0) return verdict::fresh;
    if (c == e) return verdict::accepted;
    if (d->flags & QOV_EM_HSM) return verdict::rejected;
    // Two below the expected value also shows a meter that skips nothing: after 255 with one frame
    // lost, 3 is expected and 1 arrives. Setting the flag here also keeps that 1 from being taken
    // for a restart later on.
    if (c == e - 2) {
      d->flags |= QOV_EM_HSM;
      e = c;
      return verdict::accepted;
    }
    return verdict::rejected;
  }
  if (d->lastts <= 0) return verdict::fresh;
  return c == e ? verdict::accepted : verdict::rejected;
}

// The five-minute slots passed since the last frame are emptied.
void advance_slots(qov_em* d, int32_t now, int slot) {
  // 3300 s are eleven slots; after a longer gap the ring may have gone round, so all of it is
  // emptied. Otherwise the slots after the old one are cleared up to and including the new one:
  // from 10 to 1 that is 11, 0 and 1. Within the same slot nothing is cleared.
  if (now - d->lastts <= 3300) {
    for (int i = d->midx % 12; i != slot;) {
      i = (i + 1) % 12;
      d->hsum[i] = d->hmax[i] = 0;
    }
  } else {
    std::fill(std::begin(d->hsum), std::end(d->hsum), 0);
    std::fill(std::begin(d->hmax), std::end(d->hmax), 0);
  }
  d->midx = static_cast<uint8_t>(slot);
}

// Resets the running values, so a caller that wants the hour's sum and misses must store them
// first.
void close_hour(qov_em* d, int hour) {
  d->hidx = static_cast<uint8_t>(hour);
  d->dmax[hour] = static_cast<uint32_t>(d->hour_max);
  d->hour_sum = d->hour_max = d->hour_mis = 0;
}

// The hourly slots; true when an hour was closed (the day values changed).
bool advance_hours(qov_em* d, int32_t now, int hour) {
  // After more than 23 hours no slot of the day is still valid, and each hour counts as twelve
  // missed five-minute frames.
  if (d->lastts > 0 && now - d->lastts > 82800) {
    std::fill(std::begin(d->dsum), std::end(d->dsum), 0);
    std::fill(std::begin(d->dmax), std::end(d->dmax), 0);
    std::fill(std::begin(d->dmis), std::end(d->dmis), 12);
    close_hour(d, hour);
    return true;
  }
  if (d->hidx % 24 == hour) return false;
  // Hours without a frame get twelve misses each, taken off the running count so that they are not
  // counted twice.
  for (int h = (d->hidx % 24 + 1) % 24; h != hour; h = (h + 1) % 24) {
    d->dsum[h] = d->dmax[h] = 0;
    d->dmis[h] = 12;
    if (d->hour_mis > 11) d->hour_mis -= 12;
  }
  // The hour's sum is stored with the first frame of the next hour.
  d->dsum[hour] = static_cast<uint32_t>(d->hour_sum);
  d->dmis[hour] = static_cast<uint8_t>(d->hour_mis & 255);
  close_hour(d, hour);
  return true;
}

void raise_to(uint32_t& slot, int32_t& hour, uint32_t m) {
  slot = std::max(slot, m);
  // The hour's value is signed, so a larger maximum is capped at INT32_MAX.
  if (static_cast<int64_t>(hour) < m) hour = static_cast<int32_t>(std::min<uint32_t>(m, INT32_MAX));
}

// The shortest interval of a WZ meter.
void lower_to(uint32_t& slot, int32_t& hour, uint32_t m) {
  // Zero means that no interval is stored yet, so it must not win as the minimum.
  if (slot == 0 || slot > m) slot = m;
  if (hour == 0 || static_cast<int64_t>(hour) > m) hour = static_cast<int32_t>(m);
}

}  // namespace

int qov_receive_em(qov_em* d, const char* line, int) {
  if (!qov_code_at(line + 1, d->code, 4)) return 0;
  uint32_t b[9];
  if (!qov_hex_bytes(line + 1, 9, b)) return 0;
  const bool was_unreach = d->flags & QOV_UNREACH;
  d->flags &= ~QOV_UNREACH;
  // Two-byte values come low byte first: 0x2C, 0x01 is 300.
  const uint32_t t = b[0], c = b[2], s = b[4] * 256 + b[3], l = b[6] * 256 + b[5];
  uint32_t m = b[8] * 256 + b[7];
  const bool trace = qov_trace();
  if (trace) ddprintf("EMM %s, ctr: %d, sum: %d, last: %d, max: %d\n", line, c, s, l, m);
  if (t == 3 && s == m) m = l * 12;

  const auto now = static_cast<int32_t>(qov_clock());
  const struct tm lt = qov_localtime(now);
  const int slot = lt.tm_min / 5, hour = lt.tm_hour;
  // Frames are due every 300 s, with 180 s taken off as slack: a gap of 300 s gives 0 missed, 600
  // s gives 1. It needs the old lastts, which is overwritten only further down.
  int64_t missed = d->lastts == 0 ? 0 : (static_cast<int64_t>(now) - d->lastts - 180) / 300;
  if (missed < 0) missed = 0;
  int64_t e = expected_counter(d, missed, t);
  // Scales by 10/12 with rounding: 100 becomes 1006 / 12 = 83.
  const uint32_t interval = t == 2 ? (l * 10 + 6) / 12 : l;
  uint32_t inc = interval;

  switch (classify(d, t, c, e)) {
    case verdict::accepted:
      // The meter's sum wraps at 65536: from 65530 to 4 the increment is 10.
      inc = s >= d->sum ? s - d->sum : s + 65536 - d->sum;
      if (trace) ddprintf("EMM %s=%d ok! add(%d)\n", "COUNTER", static_cast<int>(e), static_cast<int>(inc));
      if (t == 2 && missed <= 1) {
        const int64_t lim = static_cast<int64_t>(std::min(l, m)) * 10 / 12 + 1 + missed * 306;
        // A difference above what the frame's own figures allow gives way to the interval value.
        if (inc > lim) inc = interval;
      }
      advance_slots(d, now, slot);
      break;
    case verdict::rejected:
      if (trace) ddprintf("EMM %s=%d (%d) invalid!\n", "COUNTER", c, static_cast<int>(e));
      advance_slots(d, now, slot);
      break;
    case verdict::fresh:
      if (trace) ddprintf("EMM new monitor!\n");
      d->midx = static_cast<uint8_t>(slot);
      d->hidx = static_cast<uint8_t>(hour);
      break;
  }
  if (c == 1 && t != 3 && !(d->flags & QOV_EM_HSM)) {
    if (trace) ddprintf("EMM reset!\n");
    inc = s;  // the meter restarted
  }
  // The slot must have been advanced by now, or the increment would land on an old value.
  d->hsum[slot] += inc;
  d->hour_sum += static_cast<int32_t>(inc);
  // An rds of 0 counts as 1, which avoids a division by zero.
  d->meter += static_cast<double>(inc) / (d->rds ? d->rds : 1);
  if (t == 3)
    m = static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(m, uint64_t{d->hsum[slot]} * 12), UINT32_MAX));
  if (t == 2 || t == 3)
    raise_to(d->hmax[slot], d->hour_max, m);
  else if (t == 1 && m)
    lower_to(d->hmax[slot], d->hour_max, m);
  d->hour_mis += static_cast<int32_t>(std::min<int64_t>(missed, INT32_MAX / 2));
  const bool day = advance_hours(d, now, hour);

  d->lastts = now;
  // Only consumption renews lastuse, so idle time keeps growing while empty frames arrive.
  if (inc) d->lastuse = now;
  d->max = m;
  d->ctr = c;
  d->sum = s;
  d->last = l;

  if (was_unreach) qov_event(d, 0, "UNREACH");
  const bool gas = d->meter_type == 3;
  qov_event(d, 1, gas ? "GAS_ENERGY_COUNTER" : "ENERGY_COUNTER");
  execute_event_put(gas ? "GAS_POWER" : "POWER");
  // The events from here on belong to channel 2, while those before went to channel 1.
  wd.channel = 2;
  for (const char* name : {"COUNTER", "SUM", "METER", "MEAN5MINUTES", "MAX5MINUTES", "SUM_1H", "MAX_1H"})
    execute_event_put(name);
  if (day)
    for (const char* name : {"SUM_24H", "MAX_24H", "MISS_24H"}) execute_event_put(name);
  execute_event_put("IDLE");
  send_rpc_events(0);
  return 1;
}
