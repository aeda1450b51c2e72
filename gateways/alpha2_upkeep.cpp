// Upkeep of Alpha2 devices: the timer that starts the controller's query and
// marks silent devices unreachable, the hook on other devices' events that
// feeds virtual room units, the set-up, and a query result's heat area
// turned into values and events.
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/children.h"
#include "core/config.h"
#include "core/log.h"
#include "core/numeric.h"
#include "gateways/alpha2_device.h"
#include "registry/events.h"
#include "registry/script_queries.h"

namespace {

bool trace() { return par_num(P_LOGLEVEL) >= 2; }
bool is(const char* a, const char* b) { return a && std::strcmp(a, b) == 0; }

void start_query(alpha2_device* d, alpha2_controller* c, time_t now) {
  c->next_query = now + 60;
  const std::string address = *d->address;
  const pid_t pid = fork();
  if (pid < 0) {
    write_syslog(3, "fork() %s", std::strerror(errno));
    return;
  }
  if (pid == 0) {
    alpha2_child_setup();
    if (trace()) ddprintf("alpha2_xmlquery: fork() child\n");
    alpha2_get_xmlvalues(address.c_str(), d->port);
    if (trace()) ddprintf("alpha2_xmlquery: fork() finished\n");
    _exit(0);
  }
  add_child_process(pid, exec_handler_alpha2_all, d->type, static_cast<uint32_t>(d->serial), 0, nullptr,
                    "Alpha2(%s) xmlquery", address.c_str());
  if (trace()) ddprintf("alpha2_xmlquery: fork(%d) parent\n", pid);
}

// A flag bit set or cleared; true when it changed.
bool set_flag(uint32_t& flags, uint32_t bit, bool on) {
  const uint32_t old = flags;
  flags = on ? flags | bit : flags & ~bit;
  return flags != old;
}

// An event of the current device on that channel.
void event_on(uint16_t channel, const char* name) {
  wd.channel = channel;
  execute_event_put(name);
}

}  // namespace

void alpha2_child_setup() {
  signal(SIGCHLD, SIG_DFL);
  setpgid(0, 0);
  close_all_fds(-1);
}

void alpha2_read_source(alpha2_device* d, int channel) {
  const alpha2_source& s = d->source[channel - 1];
  read_CCU_device_info_then(par(P_HM_HOST), hm_scriptport, d, channel, s.serial ? s.serial->c_str() : "",
                            [channel](device* dev) {
                              alpha2_device* a = alpha2_of(dev);
                              if (!a) return CCU_info_slots{};
                              alpha2_source& slot = a->source[channel - 1];
                              return CCU_info_slots{&slot.iface, &slot.type, &slot.datapoints};
                            });
}

void _check_alpha2_timer(device* dev, uint32_t) {
  alpha2_device* d = alpha2_of(dev);
  if (!d || !d->address || d->address->empty()) return;
  const time_t now = alpha2_clock();
  if (now <= d->last_check + 29) return;
  alpha2_controller* c = alpha2_adr_hash(d->address->c_str(), d->port, 0);
  d->last_check = now;
  if (trace())
    ddprintf("QOV%02d%05d check XML request(%s) chk(%lds) snd(%lds)\n", d->type, d->serial, d->address->c_str(),
             static_cast<long>(now - c->next_query), static_cast<long>(now - c->last_send));
  if (c->next_query <= now) {
    start_query(d, c, now);
    return;
  }
  d->last_check = now - 20;
  if (d->last_data && now - d->last_data > 180 && !(d->flags & A2_UNREACH)) {
    if (trace()) ddprintf("QOV%02d%05d:0.UNREACH after %ds\n", d->type, d->serial, static_cast<int>(now - d->last_data));
    d->flags |= A2_UNREACH;
    make_wd(d, 0);
    execute_event_put("UNREACH");
    send_rpc_events(0);
    return;
  }
  if (alpha2_submodel(d) == 1 && c->id && now > c->last_send + 499) {
    alpha2_push_temperature(d, c, d->temperature);
    if (trace())
      ddprintf("QOV%02d%05d set T_ACTUAL = %.1f after %lds\n", d->type, d->serial, d->temperature / 100.0,
               static_cast<long>(now - c->last_send));
  }
}

void _check_alpha2_device(device* dev, const char* address, const char* datapoint, const char* value) {
  alpha2_device* d = alpha2_of(dev);
  if (!d || alpha2_submodel(d) != 1 || !address || !value) return;
  alpha2_controller* c = alpha2_controller_of(d);
  if (!c || !c->id) return;
  const double v = std::strtod(value, nullptr);
  if (!std::isfinite(v) || std::fabs(v) > 1000) return;
  if (d->source[0].serial && *d->source[0].serial == address &&
      (is(datapoint, "TEMPERATURE") || is(datapoint, "ACTUAL_TEMPERATURE")))
    alpha2_push_temperature(d, c, std::lround(v * 100) + d->temperature_offset);
  if (d->source[1].serial && *d->source[1].serial == address && !(d->flags & A2_NO_HMDATAPT) &&
      (is(datapoint, "SETPOINT") || is(datapoint, "SET_TEMPERATURE") || is(datapoint, "SET_POINT_TEMPERATURE"))) {
    const int t = round_float2int(static_cast<float>(v), 100, 20);
    if (t != d->setpoint) {
      char text[32];
      std::snprintf(text, sizeof text, "%.1f", t / 100.0);
      alpha2_queue(d, "T_TARGET", text);
    }
  }
}

void _setup_alpha2_device(device* dev) {
  alpha2_device* d = alpha2_of(dev);
  if (!d || alpha2_submodel(d) != 1) return;
  if (par_num(P_LOGLEVEL) >= 1) ddprintf("setup_alpha2_device(QOV%02d%05d)\n", d->type, d->serial);
  alpha2_read_source(d, 1);
  alpha2_read_source(d, 2);
}

void alpha2_apply_heat_area(alpha2_device* d, const alpha2_area_slot& s, uint16_t mask, bool vacation_changed) {
  const bool force = d->flags & A2_FORCE;
  const int16_t* v = s.v;
  make_wd(d, 1);
  d->temperature = v[H_T_ACTUAL];
  event_on(1, "TEMPERATURE");
  d->flags = (d->flags & ~A2_TYPE) | ((static_cast<uint32_t>(v[H_SENSOR_EXT]) & 3) << A2_TYPE_SHIFT);
  d->external_temperature = static_cast<int16_t>(v[H_T_ACTUAL_EXT] + d->external_offset);
  if (force || static_cast<uint16_t>(v[H_T_TARGET]) != d->setpoint) {
    d->setpoint = static_cast<uint16_t>(v[H_T_TARGET]);
    event_on(2, "SETPOINT");
  }
  d->setpoint_min = v[H_T_TARGET_MIN];
  d->setpoint_max = v[H_T_TARGET_MAX];
  d->comfort = v[H_T_DAY];
  d->lowering = v[H_T_NIGHT];
  const bool sub0 = alpha2_submodel(d) == 0;
  if (set_flag(d->flags, A2_INHIBIT, v[H_ISLOCKED] != 0) || force)
    if (sub0) event_on(2, "INHIBIT");
  if (set_flag(d->flags, A2_PRESENCE, v[H_PRESENCE] != 0) || force) event_on(2, "PRESENCE");
  if (force || v[H_PARTY] != d->party) {
    d->party = v[H_PARTY];
    event_on(2, "PARTY");
  }
  if (force || v[H_ACTOR_PERCENT] != d->valve) {
    d->valve = v[H_ACTOR_PERCENT];
    event_on(3, "VALVE_STATE");
  }
  if (force || static_cast<uint16_t>(v[H_HEATCTRL_STATE]) != d->heat) {
    d->heat = static_cast<uint16_t>(v[H_HEATCTRL_STATE]);
    event_on(3, "HEAT");
  }
  static const char* const status_names[] = {"ECO_INPUT_STATE", "CHANGEOVER", "TPS", "LIMITER", "PUMP", "RELAIS"};
  for (int i = 0; i < 6; i++)
    if (force || (mask & (1u << i))) event_on(3, status_names[i]);
  if (force || vacation_changed) {
    event_on(3, "VACATION");
    event_on(3, "INFO");
  }
  const uint32_t mode = (static_cast<uint32_t>(v[H_MODE]) & 3) << A2_MODE_SHIFT;
  if (force || (d->flags & A2_MODE) != mode) {
    d->flags = (d->flags & ~A2_MODE) | mode;
    event_on(3, "MODE");
  }
  if (force || v[H_PARTY_REMAINING] != d->party_remaining) {
    d->party_remaining = v[H_PARTY_REMAINING];
    event_on(3, "PARTY_REMAIN");
  }
  if (sub0) {
    if (d->flags & A2_CH4_ACTIVE) event_on(4, "TEMPERATURE");
    const bool comerror = v[H_COMERROR] != 0;
    const bool was_error = d->flags & A2_COMERROR;
    set_flag(d->flags, A2_COMERROR, comerror);
    if (comerror || was_error || force) event_on(2, "IODEVICE_COMERROR");
    const bool low = v[H_BATTERY] <= 1;
    const bool was_low = d->flags & A2_LOWBAT;
    set_flag(d->flags, A2_LOWBAT, low);
    if (low || was_low || force) event_on(0, "LOWBAT");
  }
  if ((d->flags & A2_UNREACH) || force) {
    d->flags &= ~A2_UNREACH;
    event_on(0, "UNREACH");
  }
  d->flags &= ~A2_FORCE;
  d->last_data = alpha2_clock();
}
