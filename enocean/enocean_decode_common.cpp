// What the EnOcean decoders share: the telegram's bit fields and times,
// events, the teach-in of a sender, re-declaration after a new profile, the
// hour statistics and the start of an hour's count.
#include <time.h>

#include <algorithm>
#include <climits>

#include "core/config.h"
#include "core/weather_stat.h"
#include "enocean/enocean_decode.h"
#include "enocean/enocean_family.h"
#include "enocean/esp_link.h"
#include "registry/device_upkeep.h"
#include "registry/events.h"
#include "registry/paramset_store.h"

uint32_t eno_rx::bits(uint32_t offset, uint32_t size) const {
  const int length = payload();
  // Offsets count from the byte after RORG; a telegram without payload gives 0 instead of a
  // negative length turned into a huge size.
  return length > 0 ? get_bitfield(data + 1, static_cast<size_t>(length), offset, size) : 0;
}

int32_t eno_rx::tenths_since(int32_t s, int32_t us) const {
  // The microsecond part may be negative: from 10.9 s to 12.1 s is 20 - 8 = 12 tenths. The 64-bit
  // sum is clamped so that distant times cannot wrap.
  const int64_t t = since(s) * 10 + (int64_t{now_us} - us) / 100000;
  return static_cast<int32_t>(std::clamp<int64_t>(t, INT32_MIN, INT32_MAX));
}

bool eno_debug() { return par_num(P_LOGLEVEL) > 0; }

void eno_event(device* d, uint16_t channel, const char* name) {
  // make_wd has to come first: it selects the device and channel, while execute_event_put receives
  // only the name.
  make_wd(d, channel);
  execute_event_put(name);
}

void eno_stat_events(device* d, uint16_t channel, bool temperature, bool humidity) {
  if (temperature) {
    eno_event(d, channel, "TEMP_MIN_24H");
    eno_event(d, channel, "TEMP_MAX_24H");
  }
  if (humidity) {
    eno_event(d, channel, "HUM_MIN_24H");
    eno_event(d, channel, "HUM_MAX_24H");
  }
}

void eno_rssi(device* d, const eno_rx& rx) {
  // A strength of 0 means none was received; the last known value stays.
  if (!rx.dbm) return;
  d->rssi = static_cast<int16_t>(rx.dbm);
  eno_event(d, 0, "RSSI_PEER");
}

void eno_learn(device* d, uint32_t* code, uint32_t* flags, uint32_t teach_bit, const eno_rx& rx, int16_t channel) {
  *code = rx.sender;
  *flags &= ~teach_bit;
  trigger_saveparamset(d->type, static_cast<uint32_t>(d->serial), channel, static_cast<uint32_t>(rx.now), 2);
}

void eno_redeclare(device* d, uint16_t channel, int part) {
  // The synchronising callback is optional, but the device is announced again either way.
  if (d->_sync_paramsets) d->_sync_paramsets(d, channel, part);
  reset_device_fw(d);
}

void eno_hour_stat(weather_stat* st, int kind, int32_t lastts, int32_t now, const int* temp, const int* hum,
                   bool misses) {
  if (!st) return;
  const time_t t = now;
  tm local{};
  localtime_r(&t, &local);
  const int h = local.tm_hour;
  // After more than 23 hours the whole table starts anew. The hour walk below sees only the hour
  // of day, so a telegram exactly one day later would look like the same hour and keep yesterday's
  // values.
  if (lastts != 0 && int64_t{now} - lastts >= 82801) {
    init_weather_stat(st, kind);
  } else if (lastts != 0 && st->SIDX < 24) {
    // Every hour entered since the last telegram starts empty.
    while (st->SIDX != h) {
      st->SIDX = static_cast<uint8_t>((st->SIDX + 1) % 24);
      const int s = st->SIDX;
      st->TMIN[s] = WEATHER_NO_MIN;
      st->TMAX[s] = WEATHER_NO_MAX;
      if (kind == 2) {
        st->HMIN[s] = WEATHER_NO_MIN;
        // Humidity has no negative values, so 0 serves as the empty maximum.
        st->HMAX[s] = 0;
        if (misses) st->DMIS[s] = 0;
      }
    }
  }
  st->SIDX = static_cast<uint8_t>(h);
  if (temp) {
    st->TMIN[h] = static_cast<int16_t>(std::min<int>(st->TMIN[h], *temp));
    st->TMAX[h] = static_cast<int16_t>(std::max<int>(st->TMAX[h], *temp));
  }
  if (kind == 2 && hum) {
    st->HMIN[h] = static_cast<int16_t>(std::min<int>(st->HMIN[h], *hum));
    st->HMAX[h] = static_cast<int16_t>(std::max<int>(st->HMAX[h], *hum));
  }
}

void eno_hour_start(uint32_t value, uint32_t& osum, int32_t& timerhh, int32_t now) {
  // The stored start is kept while a timer is set and the count has not fallen; a lower count
  // means the counter began again.
  if (timerhh != 0 && value >= osum) return;
  osum = value;
  // The next full hour: 7300 gives 7300 - 100 + 3600 = 10800, and exactly 7200 also gives 10800.
  timerhh = now - now % 3600 + 3600;
}

uint32_t eno_base_of(const serial_interface* iface, uint32_t id_base) {
  return id_base ? id_base : esp_base_id(iface);
}

bool eno_base_fixed(uint32_t id_base, uint32_t flags) { return (flags & ENO_LOCK) && id_base; }

esp_sender_base eno_answer_sender(const serial_interface* iface, uint32_t id_base, uint32_t flags) {
  return {eno_base_of(iface, id_base), eno_base_fixed(id_base, flags)};
}
