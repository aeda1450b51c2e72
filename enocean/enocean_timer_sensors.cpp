// The once-a-second work of the transmitters and sensors (types 33, 34 and
// 35): long presses of held keys, reachability, the occupancy hold, the
// weather station's grouped events, the dimming key's command once its
// level is still, and the meters' hour sums.
#include <cstdio>

#include "core/config.h"
#include "core/log.h"
#include "enocean/enocean_family.h"
#include "enocean/enocean_set.h"
#include "enocean/enocean_timer.h"
#include "registry/events.h"

namespace {

// Two entry points pick a handler by the device's kind, and the handler compares timestamps kept
// in the device record with the current tick. One-shot work is marked by a flag or timer that the
// handler clears as it acts, so the next run does not repeat it. Events are queued with eno_event
// and then handed over with eno_send. Kinds with only their reachability to watch share one
// template around eno_silence.
constexpr uint32_t INSTANT_LONGPRESS = 1u << 8, PRESS_PENDING = 1u << 9, INHIBIT = 1u << 6;
constexpr int64_t SENSOR_SILENCE = 1800, CONTACT_SILENCE = 3600, METER_SILENCE = 900;

bool tracing() { return par_num(P_LOGLEVEL) > 0; }

// Key layouts: a key held past the long-press time is reported once while
// it is still held; a press sequence starts over after 3 minutes.
void rps(eno_rps_device& d, const eno_tick& t) {
  if (d.rocker < 0) return;
  if (d.press_ts && (d.flags & INSTANT_LONGPRESS) && (d.flags & PRESS_PENDING)) {
    const int64_t held = eno_tenths_since(t, d.press_ts, d.press_usec);
    // Times are in tenths of a second, so a longpresstime of 10 is reached after 1.0 s. While
    // db0_mode is zero the pending flag stays set and the check is repeated on the next run.
    if (d.db0_mode && held >= d.longpresstime) {
      for (int n = 1; n <= d.channels && n <= ENO_KEYS; n++) {
        // Bit n-1 stands for channel n: a db0_mode of 5 reports channels 1 and 3.
        if (!(d.db0_mode & (1u << (n - 1)))) continue;
        if (tracing()) ddprintf("ESP: press_long(%lld) ch(%hhd)\n", static_cast<long long>(held), static_cast<char>(n));
        eno_event(&d, n, "PRESS_LONG");
        // INHIBIT holds back only the command; PRESS_LONG is still reported.
        if (!(d.flags & INHIBIT)) {
          d.keypresstime = static_cast<int32_t>(held > INT32_MAX ? INT32_MAX : held);
          run_enocean_rps_command(&d, static_cast<int16_t>(n), 1);
        }
      }
      eno_send();
      d.flags &= ~PRESS_PENDING;
    }
  }
  // An age of 180 s still keeps the count, 181 s resets it. Zeroing lastts as well keeps the reset
  // from running again every second.
  if (d.lastts && eno_age(t, d.lastts) > 180) {
    d.lastts = 0;
    d.presscount = 0;
  }
}

void tracker(eno_tracker_device& d, const eno_tick& t) {
  if (d.learnts && !(d.state & 4) && (d.flags & INSTANT_LONGPRESS) && (d.flags & PRESS_PENDING)) {
    const int64_t held = eno_tenths_since(t, d.learnts, d.press_usec);
    if (held >= d.longpresstime) {
      if (tracing()) ddprintf("press_long(%lld)\n", static_cast<long long>(held));
      eno_event(&d, 1, "PRESS_LONG");
      eno_send();
      d.flags &= ~PRESS_PENDING;
    }
  }
  if (d.lastts && eno_age(t, d.lastts) > d.away && (d.state & 0x80)) {
    // The old state is kept because 15 itself contains the 4 bit. From 0x80 both WORKING and STATE
    // are queued, from 0x84 only STATE. Since 15 lacks 0x80, the next run does not repeat this.
    const int32_t before = d.state;
    d.state = 15;
    if (!(before & 4)) eno_event(&d, 1, "WORKING");
    eno_event(&d, 2, "STATE");
    eno_send();
  }
}

void occupancy(eno_occupancy_device& d, const eno_tick& t) {
  // timer is the absolute second at which the hold ends, and the test is strict: a timer of 100
  // ends it at 101. Zero means no hold is running.
  if (d.timer && d.timer < t.now) {
    d.timer = 0;
    d.state = 0;
    eno_event(&d, 1, "MOTION");
    eno_send();
  }
  eno_silence(&d, d.flags, d.lastts, t, SENSOR_SILENCE);
}

// The values of a burst of telegrams go out together 2 s after the last one.
void station(eno_weather_device& d, const eno_tick& t) {
  if (!d.lastts) return;
  const uint32_t groups = d.flags & (3u << 10);
  if (groups && eno_age(t, d.lastts) > 2) {
    if (d.flags & (1u << 10)) {
      for (const char* e : {"TEMPERATURE", "WIND_SPEED", "RAINING"}) eno_event(&d, 1, e);
      if (d.stat) {
        eno_event(&d, 1, "TEMP_MIN_24H");
        eno_event(&d, 1, "TEMP_MAX_24H");
      }
    }
    // Brightness goes out for either group bit, so a burst that set only bit 11 still sends it
    // along with the three directions.
    eno_event(&d, 1, "BRIGHTNESS");
    if (d.flags & (1u << 11))
      for (const char* e : {"BRIGHTNESS_WEST", "BRIGHTNESS_SOUTH", "BRIGHTNESS_EAST"}) eno_event(&d, 2, e);
    eno_send();
    d.flags &= ~(3u << 10);
    return;
  }
  eno_silence(&d, d.flags, d.lastts, t, SENSOR_SILENCE);
}

// The key's command runs once its level has been still for more than 0.6 s.
void dimming_key(eno_dimkey_device& d, const eno_tick& t) {
  if (!d.lastts || !(d.flags & 8) || eno_tenths_since(t, d.lastts, d.lastts_usec) <= 6) return;
  d.lastts = t.now;
  d.lastts_usec = t.usec;
  d.flags &= ~8u;
  char level[32];
  std::snprintf(level, sizeof level, "%.2f", d.level / 100.0);
  enocean_exec(&d, d.cmd_exec.c_str(), 180, "VALUE", level, nullptr, nullptr, nullptr, nullptr);
}

void meter(eno_meter_device& d, const eno_tick& t) {
  // The result is kept so that a silence event and the hour sums of all channels share the one
  // eno_send at the end.
  bool queued = eno_silence(&d, d.flags, d.lastts, t, METER_SILENCE, false);
  for (int n = 1; n <= d.channels && n <= ENO_METER_CHANNELS; n++) {
    eno_meter_channel& m = d.ch[n - 1];
    // Channel 1 is enabled by bit 4, channel 2 by bit 5. A zero timerhh is skipped, and one equal
    // to now waits for the next run.
    if (!(d.flags & (1u << (n + 3))) || !m.timerhh || m.timerhh >= t.now) continue;
    const int h = eno_file_hour(t, {m.hhsum, m.dsum, m.hidx, m.osum, m.timerhh}, m.num1);
    if (tracing())
      ddprintf("QOV%02d%05d:%d TIMER(%ld) hidx(%d) hhsum(%d)\n", d.type, d.serial, n, static_cast<long>(t.now), h,
               static_cast<int>(m.hhsum));
    eno_event(&d, n, "SUM_1H");
    eno_event(&d, n, "SUM_24H");
    queued = true;
  }
  if (queued) eno_send();
}

template <class T>
void silent_after(enocean_device* e, const eno_tick& t, int64_t limit) {
  T& d = *static_cast<T*>(e);
  eno_silence(&d, d.flags, d.lastts, t, limit);
}

}  // namespace

void eno_timer_keys(enocean_device* d, const eno_tick& t) {
  // Any kind other than ENO_33 is cast to a contact without a check, so the caller must pass only
  // these two.
  if (d->kind == ENO_33)
    rps(*static_cast<eno_rps_device*>(d), t);
  else
    silent_after<eno_contact_device>(d, t, CONTACT_SILENCE);
}

void eno_timer_sensors(enocean_device* d, const eno_tick& t) {
  switch (d->kind) {
    case ENO_35_0: return tracker(*static_cast<eno_tracker_device*>(d), t);
    case ENO_35_1: return silent_after<eno_temp_device>(d, t, SENSOR_SILENCE);
    case ENO_35_2: return silent_after<eno_temphum_device>(d, t, SENSOR_SILENCE);
    case ENO_35_3: return occupancy(*static_cast<eno_occupancy_device*>(d), t);
    case ENO_35_4: return silent_after<eno_light_device>(d, t, SENSOR_SILENCE);
    case ENO_35_5: return station(*static_cast<eno_weather_device*>(d), t);
    case ENO_35_6: return silent_after<eno_panel_device>(d, t, SENSOR_SILENCE);
    case ENO_35_7: return silent_after<eno_multi_device>(d, t, SENSOR_SILENCE);
    case ENO_35_8: return dimming_key(*static_cast<eno_dimkey_device*>(d), t);
    case ENO_35_9: return meter(*static_cast<eno_meter_device*>(d), t);
    case ENO_35_10: return silent_after<eno_gas_device>(d, t, SENSOR_SILENCE);
    default: return;
  }
}
