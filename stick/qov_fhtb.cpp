// The FHT80b command buffer: once a second the thermostats with pending
// commands (or a due clock synchronisation) have their stick asked for its
// FHT buffer ("T03", "T02"); with the stick's answer every thermostat of
// that stick whose house code the buffer does not hold gets its pending
// slots in one "T" command.
#include <syslog.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/log.h"
#include "core/serial_iface.h"
#include "stick/qov_family.h"
#include "stick/stick.h"

time_t last_fht_clocksync = 0;

namespace {

int pending_slots(const qov_fht80b* d) {
  int n = 0;
  for (uint32_t c : d->cmd) n += c != 0;
  return n;
}

bool clocksync_due(const qov_fht80b* d, int32_t now) {
  return d->clocksync && now - d->clocksync > 90000 && now % 3600 < 2700;
}

// A relative party end becomes a day and a 10-minute step of that day.
void fix_relative_party(qov_fht80b* d, int32_t now) {
  const struct tm lt = qov_localtime(now + 671);
  const int u = (lt.tm_hour * 60 + lt.tm_min) / 10;
  int p = d->party_units;
  const int d2 = static_cast<int>(d->cmd[2] & 0xFF);
  if (qov_trace())
    ddprintf("FHT80 party1: (%d.) '%02d:%d0' - (%d.) '%02d:%d0'\n", d2, p / 6, p % 6, lt.tm_mday, u / 6, u % 6);
  int day = d2;
  if (lt.tm_mday != d2) {
    p -= 144;  // set on an earlier day: counted from today
    day = lt.tm_mday;
  }
  if (p < u) {
    d->cmd[2] = 0x4000 + static_cast<uint32_t>(lt.tm_mday);
    d->cmd[3] = 0x3F00 + static_cast<uint32_t>(u);
  } else if (p > 143) {
    p = std::min(p - 144, 143);
    d->cmd[2] = 0x4000 + static_cast<uint32_t>((day + 1) & 0xFF);
    d->cmd[3] = 0x3F00 + static_cast<uint32_t>(p);
  } else {
    d->cmd[2] = 0x4000 + static_cast<uint32_t>(day & 0xFF);
    d->cmd[3] = 0x3F00 + static_cast<uint32_t>(p);
  }
  if (qov_trace())
    ddprintf("FHT80 party2: (%d.) '%02d:%d0'\n", static_cast<int>(d->cmd[2] & 0xFF),
             static_cast<int>((d->cmd[3] & 0xFF) / 6), static_cast<int>((d->cmd[3] & 0xFF) % 6));
  d->cmd[4] = 0x3E03;
}

// Sends the pending slots, or the due synchronisation, of one thermostat.
void send_slots(qov_fht80b* d, serial_interface* stick, const char* answer, int n, bool due, int32_t now) {
  if ((d->cmd[4]) == FHT_PARTY_RELATIVE) fix_relative_party(d, now);
  std::string text = "T";
  text += d->code;
  for (uint32_t c : d->cmd) {
    if (!c) continue;
    char slot[8];
    std::snprintf(slot, sizeof slot, "%04X", c & 0xFFFF);
    text += slot;
  }
  if (qov_trace()) ddprintf("FHT80-cmd-fhtbuffer ok(%s:): %s - cn(%d) cs(%d)\n", d->code, answer, n, due);
  if (n == 0) {
    if (last_fht_clocksync + 3599 >= now) {
      // Another thermostat was synchronised less than an hour ago.
      d->clocksync += 3600;
      if (qov_trace()) ddprintf("FHT80 next clocksync in %ds\n", static_cast<int>(d->clocksync - now + 90000));
      return;
    }
    const struct tm lt = qov_localtime(now);
    if (d->clksynflg == 0) {
      text += "66FF";
      write_syslog(LOG_INFO, "QOV%02d%05d(%s) init", d->type, d->serial, d->code);
    } else {
      char clock[24];
      std::snprintf(clock, sizeof clock, "60%02X61%02X62%02X63%02X64%02X", lt.tm_year % 100, lt.tm_mon + 1,
                    lt.tm_mday, lt.tm_hour, lt.tm_min);
      text += clock;
      write_syslog(LOG_INFO, "QOV%02d%05d(%s) clocksync(%02d.%02d.%04d %02d:%02d)", d->type, d->serial, d->code,
                   lt.tm_mday, lt.tm_mon + 1, lt.tm_year + 1900, lt.tm_hour, lt.tm_min);
    }
    last_fht_clocksync = now;
    d->sync_sent = now;
  }
  send_qov_command(stick, text.c_str(), 0, 1);
  if (qov_trace()) ddprintf("FHT80-cmd: %s\n", text.c_str());
}

}  // namespace

void check_fhtb_devices(const char* answer, serial_interface* stick) {
  const bool periodic = answer == nullptr;
  if (!periodic && !stick) return;
  const auto now = static_cast<int32_t>(qov_clock());
  serial_interface* chosen = nullptr;
  for (device* dev = device_list; dev; dev = dev->next) {
    qov_fht80b* d = as_fht80b(dev);
    if (!d) continue;
    if (std::strlen(d->code) != 4 || std::strcmp(d->code, "0000") == 0) continue;
    if (now - d->lastts <= 105) continue;
    if (periodic && !(d->send_flags & 1)) continue;
    const bool due = clocksync_due(d, now);
    const int n = pending_slots(d);
    if (n == 0 && !due) continue;
    serial_interface* stick_d = get_interface(IFACE_QOV, d->iface_name);
    if (periodic) {
      // One stick a second; a thermostat on another stick waits.
      if (!stick_d || (chosen && stick_d != chosen)) continue;
      d->send_flags = 0;
      chosen = stick_d;
      continue;
    }
    if (stick_d != stick) continue;
    const std::string held = std::string(d->code) + ":";
    if (std::strstr(answer, held.c_str())) {
      if (qov_trace()) ddprintf("FHT80-cmd-fhtbuffer no(%s): %s - cn(%d) cs(%d)\n", held.c_str(), answer, n, due);
      d->send_flags = 0;
      continue;
    }
    send_slots(d, stick, answer, n, due, now);
    d->send_flags = 0;
  }
  if (chosen) send_qov_commands(chosen, "T03_T02", 0, 0, "_", 20000);
}
