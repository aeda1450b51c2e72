// FHT80b frames ('T' with the thermostat's house code): its transmissions to
// the valves steer the command buffer and the clock synchronisation; its
// reports (status 0x69) confirm pending commands and queue the values that
// the timer publishes.
#include <syslog.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/serial_iface.h"
#include "core/weather_stat.h"
#include "registry/events.h"
#include "stick/qov_family.h"

namespace {

constexpr int32_t CLOCKSYNC_PERIOD = 90000;

// A random share of a span of seconds.
int32_t random_share(double span) { return static_cast<int32_t>(std::rand() * span / 2147483647.0); }

void sync_frame(qov_fht80b* d, serial_interface* iface, const char* line, int32_t now) {
  // The thermostat synchronises with its valves: the next clock
  // synchronisation falls due within 900 s.
  if (d->clocksync >= now - 89099) d->clocksync = now - CLOCKSYNC_PERIOD + random_share(900.0);
  if (!(iface->stick_state & STICK_FHT_RESYNC)) {
    iface->stick_state |= STICK_FHT_RESYNC | STICK_HOUSECODE_BACK;
    send_qov_command(iface, "T01", 0, 0);
  }
  d->send_flags = 0;
  if (qov_trace()) ddprintf("FHT80 %s\n", line);
}

void actuator_frame(qov_fht80b* d, serial_interface* iface, const char* line, int32_t now) {
  if (d->sync_sent && d->sync_sent > d->clocksync && now - d->sync_sent > 900) {
    write_syslog(LOG_WARNING, "QOV%02d%05d(%s) clocksync failed -> init", d->type, d->serial, d->code);
    qov_fht80b_resync(d, iface);
    d->clocksync = now;
    if (qov_trace()) ddprintf("FHT80 next clocksync in %ds\n", CLOCKSYNC_PERIOD);
  } else if (d->last_temperature && now - d->last_temperature > 3600) {
    write_syslog(LOG_WARNING, "QOV%02d%05d(%s) no temperature values -> init", d->type, d->serial, d->code);
    qov_fht80b_resync(d, iface);
    d->last_temperature = now;
  }
  if (d->clocksync == 0 || d->clocksync > now + 3600) d->clocksync = now - CLOCKSYNC_PERIOD + random_share(1800.0);
  // Within a burst of frames lastts keeps the burst's first frame.
  if (d->lastts == 0 || now - d->lastts > 5) d->lastts = now;
  iface->stick_state &= static_cast<uint16_t>(~(STICK_FHT_RESYNC | STICK_HOUSECODE_BACK));
  d->send_flags |= 1;
  if (qov_trace()) ddprintf("FHT80 %s\n", line);
}

// A reported value of a pending slot: true when it is to be stored (the
// slot was empty, or its command is confirmed and cleared).
bool take_slot(qov_fht80b* d, int slot, uint32_t v) {
  if (d->cmd[slot] == 0) return true;
  if ((d->cmd[slot] & 0xFF) != v) return false;
  d->cmd[slot] = 0;
  return true;
}

void queue_name(qov_fht80b* d, const char* name) {
  if (d->evcount >= 0 && d->evcount < FHT_EVENT_PLACES) d->evnames[d->evcount++] = name;
}

void temperature_report(qov_fht80b* d, uint32_t v, int32_t now) {
  if (now - d->temp_lo_ts > 9) {
    // A stale low byte: the value is discarded, the report still counts.
    d->last_temperature = now;
    d->temp_lo_ts = 0;
    return;
  }
  d->temperature = static_cast<int32_t>(v * 256 + d->temp_lo);
  if (weather_stat* st = d->stat) {
    const int hour = qov_localtime(now).tm_hour;
    if (d->last_temperature) {
      const int64_t gap = static_cast<int64_t>(now) - d->last_temperature;
      if (gap > 82800) {
        init_weather_stat_qov(st, 8);
        for (int h = 0; h < 24; h++)
          if (h != hour) st->DMIS[h] = 4;
      } else {
        int64_t missed = gap < -399 ? 0 : (gap - 500) / 900;
        if (missed < 0) missed = 0;
        qov_hours_passed(st->SIDX, hour, [&](int h) {
          st->DMIS[h] = 0;
          st->TMIN[h] = WEATHER_NO_MIN;
          st->TMAX[h] = WEATHER_NO_MAX;
          if (h != hour) {
            st->DMIS[h] = 4;
            if (missed > 3) missed -= 4;
          }
        });
        st->DMIS[hour] = static_cast<uint8_t>(std::min<int64_t>(st->DMIS[hour] + missed, 4));
      }
    }
    st->SIDX = static_cast<uint8_t>(hour);
    qov_stat_take(st->TMIN, st->TMAX, hour, d->temperature);
  }
  d->last_temperature = now;
  d->temp_lo_ts = 0;
  const bool was_unreach = d->flags & QOV_UNREACH;
  d->flags &= ~QOV_UNREACH;
  qov_event(d, 1, "TEMPERATURE");
  if (d->stat)
    for (const char* name : {"MISS_24H", "TEMP_MIN_24H", "TEMP_MAX_24H"}) execute_event_put(name);
  if (was_unreach) qov_event(d, 0, "UNREACH");
  send_rpc_events(0);
}

void status_report(qov_fht80b* d, const uint32_t* b, uint32_t v) {
  const bool was_low = d->state & 1;
  d->state = static_cast<uint8_t>(v);
  if (v & 1)
    write_syslog(LOG_WARNING, "FHT80B(T%02X%02X) - battery low!", b[0], b[1]);
  else if (!was_low)
    return;
  qov_event(d, 0, "LOWBAT");
  send_rpc_events(0);
}

// Temperatures in half degrees, kept in tenths.
void setting_report(qov_fht80b* d, int slot, int32_t& field, uint32_t v, const char* name) {
  if (take_slot(d, slot, v)) field = static_cast<int32_t>(v * 5);
  queue_name(d, name);
}

// Names a report adds to the queue; -1 for a command that is not used.
int names_of(const qov_fht80b* d, uint32_t cmd) {
  switch (cmd) {
    case 0x3E: return (d->party_a || d->party_b) ? 2 : 1;
    case 0x41: case 0x82: case 0x84: case 0x8A: return 1;
    case 0x3F: case 0x40: case 0x42: case 0x43: case 0x44: case 0x64: case 0x66: return 0;
    default: return -1;
  }
}

void report(qov_fht80b* d, const char* line, const uint32_t* b, int32_t now) {
  const uint32_t cmd = b[2], status = b[3], v = b[4];
  if (status != 0x69) return;
  const int names = names_of(d, cmd);
  if (names < 0) return;
  if (names > FHT_EVENT_PLACES - d->evcount) {
    write_syslog(LOG_WARNING, "FHT eventbuffer full, skip(%s)", line);
    return;
  }
  switch (cmd) {
    case 0x3E:
      if (take_slot(d, 4, v)) d->mode = static_cast<uint8_t>(v);
      queue_name(d, "MODE_TEMPERATUR_REGULATOR");
      if (d->party_a || d->party_b) queue_name(d, "PARTY_END_TIME");
      if (v <= 1) d->party_a = d->party_b = 0;
      break;
    case 0x3F:
      take_slot(d, 3, v);
      d->party_a = static_cast<uint8_t>(v);
      break;
    case 0x40:
      take_slot(d, 2, v);
      d->party_b = static_cast<uint8_t>(v);
      break;
    case 0x41: setting_report(d, 1, d->setpoint, v, "SETPOINT"); break;
    case 0x82: setting_report(d, 5, d->comfort, v, "TEMPERATUR_COMFORT_VALUE"); break;
    case 0x84: setting_report(d, 6, d->lowering, v, "TEMPERATUR_LOWERING_VALUE"); break;
    case 0x8A: setting_report(d, 7, d->window_open, v, "TEMPERATUR_WINDOW_OPEN_VALUE"); break;
    case 0x42:
      d->temp_lo = static_cast<uint8_t>(v);
      d->temp_lo_ts = now;
      break;
    case 0x43: temperature_report(d, v, now); break;
    case 0x44: status_report(d, b, v); break;
    case 0x64:
      d->clocksync = now;  // the synchronisation counts as done
      if (qov_trace()) ddprintf("FHT80 next clocksync in %ds\n", CLOCKSYNC_PERIOD);
      break;
    case 0x66:
      d->cmd[0] = 0;
      if (d->clksynflg == 0) {
        d->clocksync = now;
        if (qov_trace()) ddprintf("FHT80 next init in %ds\n", CLOCKSYNC_PERIOD);
      }
      break;
  }
}

}  // namespace

void qov_fht80b_resync(qov_fht80b* d, serial_interface* stick) {
  stick->stick_state |= STICK_HOUSECODE_BACK;
  send_qov_command(stick, "T01", 0, 0);
  d->send_flags |= 1;
  d->cmd[0] = FHT_RESYNC_CMD;
  d->lastts = 0;
}

int qov_receive_fht80b(qov_fht80b* d, const char* line, serial_interface* iface) {
  if (!qov_code_at(line + 1, d->code, 4)) return 0;
  uint32_t b[5];
  if (!qov_hex_bytes(line + 1, 5, b)) return 0;
  const auto now = static_cast<int32_t>(qov_clock());
  if (qov_trace()) ddprintf("FHT80 %s timer:%d\n", line, static_cast<int>(now - d->lastts));
  if (line[5] == '0') {
    // The thermostat's own transmissions to its valves.
    if (line[8] == 'C')
      sync_frame(d, iface, line, now);
    else
      actuator_frame(d, iface, line, now);
    return 1;
  }
  report(d, line, b, now);
  return 1;
}
