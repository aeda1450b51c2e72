// FS20 devices: parameter writes. Most become FS20 lines for the stick; the
// state of an emulated actor then follows from the line's echo.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/time.h>

#include "core/log.h"
#include "core/numeric.h"
#include "core/strutil.h"
#include "registry/events.h"
#include "registry/script_text.h"
#include "stick/fs20_records.h"

namespace {

bool is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// Text without a number reads as 0, as do infinity and NaN; the rest is held to ±1e9.
double number(const char* value) {
  const double v = std::strtod(value, nullptr);
  return std::isfinite(v) ? std::clamp(v, -1e9, 1e9) : 0;
}
long integer(const char* value, long lo, long hi) { return std::clamp(std::strtol(value, nullptr, 10), lo, hi); }
bool on(const char* value) { return std::strtol(value, nullptr, 10) != 0 || std::strcmp(value, "true") == 0; }
// A time as the actor can hold it.
double quantised(double seconds) { return FS20_time(time_FS20(seconds)); }

// The code fields take six characters and the terminator. The index is marked stale because the
// codes are about to change under it.
void set_code(char* field, const char* value, bool upper) {
  fs20_index_stale();
  std::snprintf(field, 7, "%.6s", value);
  fix_param(field);
  if (upper) upcase(field);
}

// Returns true when the name was handled here, so the caller stops. Devices with an fs20_codes
// block have four codes, a sender just its CODE.
bool set_common(device* dev, const char* name, const char* value) {
  if (is(name, "DEVICE")) {
    std::snprintf(dev->iface_name, sizeof dev->iface_name, "%.15s", value);
    fix_param(dev->iface_name);
    return true;
  }
  if (fs20_codes* c = fs20_codes_of(dev)) {
    char* fields[] = {c->code, c->code1, c->code2, c->code3};
    const char* names[] = {"CODE", "CODE1", "CODE2", "CODE3"};
    for (int i = 0; i < 4; i++)
      if (is(name, names[i])) {
        set_code(fields[i], value, true);
        return true;
      }
  } else if (qov_fs20_sender* s = as_fs20_sender(dev); s && is(name, "CODE")) {
    set_code(s->code, value, true);
    return true;
  }
  return false;
}

int set_switch(qov_fs20_switch* s, const char* name, const char* value) {
  if (is(name, "REPEAT")) {
    s->repeat = static_cast<int32_t>(integer(value, 0, 2));
  } else if (is(name, "DEV_TIMER")) {
    const auto v = static_cast<uint8_t>(integer(value, 0, 2));
    // Writing the mode already in force sends nothing. A change to FS20_TIMER_YES rounds ptime to
    // a time the actor can hold and programs it there with 0x36.
    if (v != s->notimer) {
      s->notimer = v;
      if (v == FS20_TIMER_YES) {
        s->ptime = quantised(s->ptime);
        fs20_send(s, s->code, 0x36, time_FS20(s->ptime), s->repeat);
      }
    }
  } else if (is(name, "INVERT")) {
    s->swap = on(value);
    make_wd(s, 1);
    execute_event("STATE");
    return 1;
  } else if (is(name, "ON_TIME")) {
    // The extra 0.001 keeps a time that quantises to 0 above 0, so the next STATE or TOGGLE still
    // takes its timed branch.
    s->ontime = quantised(number(value)) + 0.001;
    return 1;
  } else if (is(name, "DEVICE_TIMER") || is(name, "PROG_TIMER")) {
    const double v = number(value);
    // With FS20_TIMER_YES the new time goes out as a telegram and ptime is left alone here;
    // fs20_switch_command sets it from a received 0x16. PROG_TIMER is sent even when nothing
    // changed, DEVICE_TIMER just on a difference.
    if (s->notimer != FS20_TIMER_YES) s->ptime = v;
    else if (is(name, "PROG_TIMER") || v != s->ptime) fs20_send(s, s->code, 0x36, time_FS20(v), s->repeat);
  } else if (is(name, "TOGGLE") || is(name, "INSTALL_TEST")) {
    // 0x32 is 0x12 with 0x20 added, the bit that goes with a time.
    if (s->ontime > 0) fs20_send(s, s->code, 0x32, time_FS20(s->ontime), s->repeat);
    else fs20_send(s, s->code, 0x12, 0, s->repeat);
    // An ON_TIME serves one command and is then dropped.
    s->ontime = 0;
    return 1;
  } else if (is(name, "STATE")) {
    // With swap set, a written 1 gives switch_on false and so sends 0x00, or 0x38 when an on-time
    // is waiting.
    const bool switch_on = on(value) != (s->swap != 0);
    if (s->ontime > 0) fs20_send(s, s->code, switch_on ? 0x3A : 0x38, time_FS20(s->ontime), s->repeat);
    else fs20_send(s, s->code, switch_on ? 0x11 : 0x00, 0, s->repeat);
    s->ontime = 0;
    return 1;
  }
  return 0;
}

void set_level(qov_fs20_dimmer* d, const char* value) {
  const time_t now = fs20_now();
  // Rounds to sixteenths: 0.5 gives 8.5 and so step 8, 0.03 gives 0.98 and so step 0. Values
  // outside 0..1 end at step 0 or 16.
  const double r = std::trunc(number(value) * 16 + 0.5);
  const int k = static_cast<int>(std::clamp(r, 0.0, 16.0));
  // The same step again within 5 s is not sent. set_ts is renewed below in either case, so the 5 s
  // count from the latest write, not the latest telegram.
  if (now - d->set_ts < 5 && d->last_code == k) {
    ddprintf("QOV%02d%05d: skip dim level %d\n", d->type, d->serial, k);
  } else {
    // A new level overrules a follow-up command still waiting from an earlier one.
    d->prog_flags &= static_cast<uint8_t>(~FS20_PROG_PENDING);
    if (d->ontime == 0 && d->ramptime > 0) {
      fs20_send(d, d->code, static_cast<uint32_t>(k) | 0x20, time_FS20(d->ramptime), d->repeat);
    } else if (d->ontime == 0) {
      fs20_send(d, d->code, static_cast<uint32_t>(k), 0, d->repeat);
    } else if (r > 0) {
      // A level with an on-time takes two telegrams: the level goes out now, and 0x3A with the
      // on-time is noted as pending, along with the moment of sending. If the first send returns
      // no value above 0, one telegram carries level and time instead.
      if (fs20_send(d, d->code, static_cast<uint32_t>(k) | 0x20, 0, d->repeat) > 0) {
        timeval sent{};
        fs20_clock(&sent);
        d->sent_sec = static_cast<int32_t>(sent.tv_sec);
        d->sent_usec = static_cast<int32_t>(sent.tv_usec);
        d->ramp_step = 0;
        d->prog_flags |= FS20_PROG_PENDING;
        d->level = k / 16.0;
        d->pending_cmd = 0x3A;
        d->pending_time = time_FS20(d->ontime);
      } else {
        fs20_send(d, d->code, static_cast<uint32_t>(k) | 0x20, time_FS20(d->ontime), d->repeat);
      }
    } else {
      fs20_send(d, d->code, 0x38, time_FS20(d->ontime), d->repeat);
    }
  }
  d->ontime = d->ramptime = 0;
  d->set_ts = static_cast<int32_t>(now);
  d->last_code = k;
}

int set_dimmer(qov_fs20_dimmer* d, const char* name, const char* value) {
  if (d->prelevel == 0) d->prelevel = 1.0;
  // One row for each programmable time: the two names that write it, its field, its flag in
  // prog_flags and the command that programs it.
  struct program {
    const char* device_name;
    const char* prog_name;
    double qov_fs20_dimmer::*field;
    uint8_t flag;
    uint8_t command;
  };
  static const program programs[] = {
      {"DEVICE_TIMER", "PROG_TIMER", &qov_fs20_dimmer::ptime, FS20_PROG_TIMER, 0x36},
      {"DEVICE_DIM_UP", "PROG_DIM_UP", &qov_fs20_dimmer::psoftontime, FS20_PROG_UP, 0x3C},
      {"DEVICE_DIM_DOWN", "PROG_DIM_DOWN", &qov_fs20_dimmer::psoftofftime, FS20_PROG_DOWN, 0x3D},
  };
  for (const program& p : programs) {
    if (is(name, p.device_name)) {
      const double v = number(value);
      if (d->notimer != FS20_TIMER_YES) {
        d->*p.field = v;
      } else if (v != d->*p.field) {
        // Here the time is stored and flagged, with no telegram sent; the PROG_ name below sends
        // at once and leaves the field alone.
        d->*p.field = quantised(v);
        d->prog_flags |= p.flag;
      }
      return 0;
    }
    if (is(name, p.prog_name)) {
      const double v = number(value);
      if (d->notimer == FS20_TIMER_YES) fs20_send(d, d->code, p.command, time_FS20(v), d->repeat);
      else d->*p.field = v;
      return 0;
    }
  }
  if (is(name, "REPEAT")) {
    d->repeat = static_cast<int32_t>(integer(value, 0, 2));
  } else if (is(name, "DEV_TIMER")) {
    const auto v = static_cast<uint8_t>(integer(value, 0, 2));
    if (v != d->notimer) {
      d->notimer = v;
      if (v == FS20_TIMER_YES) {
        // An actor that now keeps its own times needs all three, so each is flagged and rounded to
        // what it can hold.
        d->prog_flags |= FS20_PROG_TIMER | FS20_PROG_UP | FS20_PROG_DOWN;
        for (const program& p : programs) d->*p.field = quantised(d->*p.field);
      }
    }
  } else if (is(name, "ON_TIME")) {
    d->ontime = quantised(number(value)) + 0.001;
    return 1;
  } else if (is(name, "RAMP_TIME")) {
    d->ramptime = quantised(number(value)) + 0.001;
    return 1;
  } else if (is(name, "TOGGLE") || is(name, "INSTALL_TEST")) {
    if (d->ontime > 0) fs20_send(d, d->code, 0x32, time_FS20(d->ontime), d->repeat);
    else fs20_send(d, d->code, 0x12, 0, d->repeat);
    d->ontime = d->ramptime = 0;
    return 1;
  } else if (is(name, "OLD_LEVEL")) {
    // The on-time goes before the ramp time: with both set, 0x3A is sent and the ramp time is
    // dropped unused.
    if (d->ontime > 0) fs20_send(d, d->code, 0x3A, time_FS20(d->ontime), d->repeat);
    else if (d->ramptime > 0) fs20_send(d, d->code, 0x31, time_FS20(d->ramptime), d->repeat);
    else fs20_send(d, d->code, 0x11, 0, d->repeat);
    d->ontime = d->ramptime = 0;
    return 1;
  } else if (is(name, "LEVEL")) {
    set_level(d, value);
    return 1;
  }
  return 0;
}

int set_sender(qov_fs20_sender* s, const char* name, const char* value) {
  const time_t now = fs20_now();
  if (is(name, "LINK_FS20_AKTOR")) {
    std::snprintf(s->linktoaktor, sizeof s->linktoaktor, "%.7s", value);
  } else if (is(name, "ON_TIME")) {
    s->ontime = quantised(number(value)) + 0.001;
    return 1;
  } else if (is(name, "VALUE")) {
    const auto n = static_cast<uint32_t>(integer(value, 0, 255));
    if (s->ontime > 0) fs20_send(s, s->code, n | 0x20, time_FS20(s->ontime), 0);
    else fs20_send(s, s->code, n, 0, 0);
    s->ontime = 0;
    return 1;
  } else if (is(name, "STATE")) {
    // This write sets the record without a telegram. Clearing filter_end lets the next received
    // telegram through at once.
    s->filter_end = 0;
    s->state = on(value);
    if (s->timer_set != 0 && s->state) {
      s->timer_state = 0;
      s->timer_end = static_cast<int32_t>(now + s->timer_set);
    }
    fs20_put(s, "STATE");
    fs20_put(s, "WORKING");
    send_rpc_events(0);
    return 1;
  } else if (is(name, "EVENTCTR")) {
    s->ctr = static_cast<int32_t>(integer(value, 0, 999999999));
  } else if (is(name, "TIMER_RCV_ENABLE") || is(name, "INHIBIT")) {
    const uint8_t bit = is(name, "INHIBIT") ? FS20_INHIBIT : FS20_TIMER_RCV;
    if (on(value)) s->timercmd |= bit;
    else s->timercmd &= static_cast<uint8_t>(~bit);
  } else if (is(name, "TIMER_SET")) {
    const auto v = static_cast<int32_t>(integer(value, 0, 86400));
    if (v != s->timer_set) {
      // A running fall-back is made due now, so the next fs20_sender_timer call ends it instead of
      // the old time running on.
      if (s->timer_end) s->timer_end = static_cast<int32_t>(now);
      s->timer_set = v;
    }
  } else if (is(name, "EVENT_FILTERTIME")) {
    const auto v = static_cast<int32_t>(integer(value, 0, 86400));
    if (v != s->pfilter) {
      s->filter_end = 0;
      s->pfilter = v;
    }
  } else if (is(name, "CMD_EXEC")) {
    s->cmd_exec = std::string(value);
  }
  return 0;
}

// "from to:time", each part optional from the end.
void set_trans(fs20_trans& t, const char* value) {
  // -1 stands for a part that is absent. "3 17:60" gives from 3, to 17 and time 60; "3" alone
  // gives from 3 and leaves the rest at -1.
  long from = -1, to = -1;
  double time = -1;
  char* end = nullptr;
  const long a = std::strtol(value, &end, 10);
  if (end != value) {
    from = a;
    const char* p = end;
    const long b = std::strtol(p, &end, 10);
    if (end != p) {
      to = b;
      if (*end == ':') {
        p = end + 1;
        const double c = std::strtod(p, &end);
        if (end != p && std::isfinite(c)) time = c;
      }
    }
  }
  // Without a usable first number the transition is cleared.
  if (from < 0) {
    t = fs20_trans{};
    return;
  }
  // Numbers keep their low five bits, so 33 becomes 1. FS20_TRANS_DEFINED tells a real 0 from an
  // empty entry.
  t.from = (static_cast<uint32_t>(from) & 31) | FS20_TRANS_DEFINED;
  t.to = to >= 0 ? (static_cast<uint32_t>(to) & 31) | FS20_TRANS_DEFINED : 0;
  // The time's code sits from bit 8 upward, clear of the five number bits.
  if (to >= 0 && time >= 0) t.to |= FS20_TRANS_TIME | static_cast<uint32_t>(time_FS20(time)) << 8;
}

int set_relay(qov_fs20_relay* r, const char* name, const char* value) {
  if (is(name, "HMSERIAL")) {
    // Only a controller address goes into the controller's scripts.
    if (*value && !is_ccu_address(value)) {
      write_syslog(4, "QOV%02d%05d: HMSERIAL '%.40s' is no device address, refused", r->type, r->serial, value);
      return 0;
    }
    parse_CCU_device_info_relais(r, value);
  } else if (is(name, "STATE")) {
    r->enabled = on(value);
  } else if (std::strncmp(name, "TRANS", 5) == 0 && name[5] >= '1' && name[5] <= '5' && !name[6]) {
    set_trans(r->trans[name[5] - '1'], value);
  }
  return 0;
}

}  // namespace

// Codes and port are tried first, then the write goes to the handler for the device's kind. A name
// that no handler knows returns 0.
int _set_qov_fs20_parameter(device* dev, int16_t, const char* name, const char* value) {
  if (!dev || !name || !value || !is_fs20_type(dev->type)) return 0;
  if (set_common(dev, name, value)) return 0;
  if (qov_fs20_switch* s = as_fs20_switch(dev)) return set_switch(s, name, value);
  if (qov_fs20_dimmer* d = as_fs20_dimmer(dev)) return set_dimmer(d, name, value);
  if (qov_fs20_sender* s = as_fs20_sender(dev)) return set_sender(s, name, value);
  if (qov_fs20_relay* r = as_fs20_relay(dev)) return set_relay(r, name, value);
  return 0;
}
