// Settings and commands of the wM-Bus devices, and the resets that a new
// identification number or a new learning starts.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/strutil.h"
#include "gateways/wmbus_family.h"
#include "registry/events.h"

namespace {

long number(const char* v) { return v ? std::strtol(v, nullptr, 10) : 0; }
double decimal(const char* v) {
  const double d = v ? std::strtod(v, nullptr) : 0;
  return std::isfinite(d) ? d : 0;
}
bool on(const char* v) { return number(v) != 0; }
// An identification number: eight hex digits, 0 when unreadable.
uint32_t id_number(const char* v) {
  unsigned n = 0;
  return v && std::sscanf(v, "%8X", &n) == 1 ? n : 0;
}
// value x 1000 cut toward zero, kept in 16 bits.
int16_t thousandths(const char* v) {
  double x = std::trunc(decimal(v) * 1000);
  if (x > 2147483647.0) x = 2147483647.0;
  if (x < -2147483648.0) x = -2147483648.0;
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int32_t>(x)));
}

void set_interface_name(device* d, const char* v) {
  std::snprintf(d->iface_name, sizeof d->iface_name, "%s", v ? v : "");
  fix_param(d->iface_name);
}

// CYCLIC_INFO_MSG: the CHECK flag; UNREACH is reported when it changed.
int set_check(device* d, uint32_t& flags, const char* v) {
  const uint32_t old = flags;
  if (on(v))
    flags |= WM_CHECK;
  else
    flags &= ~WM_CHECK;
  if (old != flags) wmbus_report(d, 0, {"UNREACH"});
  return 1;
}

// What a meter's value and a power device's energy counter share: the hour
// slots and the sum start.
double counter_of(const wmod_meter* d) { return d->meter; }
uint32_t counter_of(const wmod_power* d) { return d->energy; }
void start_sum(wmod_meter* d) { d->smeter = d->meter; }
void start_sum(wmod_power* d) { d->senergy = d->energy; }

// A new identification number starts over; the power device polls it one
// interval from now.
void new_code(wmod_meter* d, uint32_t) { reset_wmod_meter(d); }
void new_code(wmod_power* d, uint32_t now) {
  d->ts_next_req = now + 60u * d->update_interval;
  reset_wmod_power(d);
}

// DEVICE, CODE, RESET, SUM_RESET and CYCLIC_INFO_MSG, alike for both kinds.
template <class D>
int set_shared(D* d, int16_t channel, const char* name, const char* v, uint32_t now) {
  int result = 0;
  if (same_text(name, "DEVICE")) set_interface_name(d, v);
  if (same_text(name, "CODE")) {
    const uint32_t code = id_number(v);
    if (code != d->code) {
      d->code = code;
      new_code(d, now);
    }
    result = 1;
  }
  if (same_text(name, "RESET") && on(v)) {
    for (auto& s : d->dmeter) s = counter_of(d);
    d->ldsum = 0;
    wmbus_report(d, 1, {"SUM_24H", "SUM_LAST_DAY"});
    result = 1;
  }
  if (same_text(name, "SUM_RESET") && (on(v) || channel == 1)) {
    start_sum(d);
    d->ts_smeter = now;
    wmbus_report(d, 1, {"SUM", "SUM_DATE", "SUM_DATE_ISO"});
    result = 1;
  }
  if (same_text(name, "CYCLIC_INFO_MSG")) result = set_check(d, d->flags, v);
  return result;
}

int set_meter(wmod_meter* d, int16_t channel, const char* name, const char* v) {
  const uint32_t now = wmbus_now();
  int result = set_shared(d, channel, name, v, now);
  // A number given by hand is not overwritten by the next telegram heard.
  if (same_text(name, "CODE") && d->code) d->flags &= ~WM_LRN;
  if (same_text(name, "LEARN")) {
    if (on(v)) {
      d->flags |= WM_LRN;
      d->code = 0;
      result = reset_wmod_meter(d);
    } else {
      d->flags &= ~WM_LRN;
    }
  }
  if (same_text(name, "SETMETER")) {
    d->diff_meter = v && *v ? decimal(v) - d->meter : 0;
    wmbus_report(d, 1, {"METER"});
    result = 1;
  }
  if (same_text(name, "MAXMETER")) d->max_meter = decimal(v);
  return result;
}

// A setting that the next set command sends: the cycle starts over a
// second from now.
void setting_due(wmod_power* d, uint16_t pending, uint32_t now) {
  d->wflags |= pending;
  d->req_state = REQ_DONE;
  d->ts_next_req = now + 1;
}

int set_power(wmod_power* d, int16_t channel, const char* name, const char* v) {
  const uint32_t now = wmbus_now();
  int result = set_shared(d, channel, name, v, now);
  if (same_text(name, "MASTER")) {
    const uint32_t master = id_number(v);
    if (master != d->master) {
      d->master = master;
      reset_wmod_power(d);
    }
    result = 1;
  }
  if (same_text(name, "POLL_INTERVAL")) {
    const long n = number(v);
    if (n != 0 && static_cast<uint16_t>(n) != d->update_interval) {
      d->update_interval = static_cast<uint16_t>(n);
      d->ts_next_req = now + 60u * d->update_interval;
    }
  }
  if (same_text(name, "POLL_TIMEOUT"))
    d->flags = (d->flags & ~(7u << WM_TIMEOUT_SHIFT)) | ((static_cast<uint32_t>(number(v) - 1) & 7) << WM_TIMEOUT_SHIFT);
  if (same_text(name, "ACTIVE")) {
    if (on(v))
      d->flags |= WM_ACTIVE;
    else
      d->flags &= ~WM_ACTIVE;
  }
  if (same_text(name, "COS_PHI")) {
    d->cos_phi_set = thousandths(v);
    setting_due(d, WF_COSPHI_SET, now);
  }
  if (same_text(name, "MAX_POWER")) {
    d->max_power_set = static_cast<uint16_t>(number(v));
    setting_due(d, WF_MAXPOWER_SET, now);
  }
  return result;
}

}  // namespace

int reset_wmod_meter(wmod_meter* d) {
  d->flags &= ~(WM_UNREACH | WM_LOWBAT);
  d->lasttr = 0;
  d->meter = d->smeter = -1;
  d->ts_smeter = 0;
  for (double& s : d->dmeter) s = -1;
  d->hidx = WMBUS_NO_SLOT;
  d->ldsum = 0;
  d->mtype = 0;
  wmbus_queue(d, 1, {"INFO", "COUNTER", "METER", "SUM_24H", "SUM_LAST_DAY", "SUM"});
  wmbus_report(d, 0, {"UNREACH", "LOWBAT"});
  return 1;
}

int reset_wmod_power(wmod_power* d) {
  d->flags &= ~WM_UNREACH;
  d->lasttr = 0;
  d->senergy = WMBUS_EMPTY;
  for (uint32_t& s : d->dmeter) s = WMBUS_EMPTY;
  d->hidx = WMBUS_NO_SLOT;
  d->ts_smeter = 0;
  d->ldsum = 0;
  wmbus_queue(d, 1, {"SUM_24H", "SUM_LAST_DAY", "SUM"});
  wmbus_report(d, 0, {"UNREACH"});
  return 1;
}

int _set_wmod_parameter(device* dev, int16_t channel, const char* name, const char* value) {
  if (!dev || !name) return 0;
  switch (wmbus_subtype_of(dev)) {
    case WMBUS_METER: return set_meter(static_cast<wmod_meter*>(dev), channel, name, value);
    case WMBUS_POWER: return set_power(static_cast<wmod_power*>(dev), channel, name, value);
    default: return 0;
  }
}
