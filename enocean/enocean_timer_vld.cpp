// The once-a-second work of the VLD switch with power metering (37.0): one
// due request per run in its request slot (measurement settings, local
// settings, status, polls, power, energy and voltage queries), UNREACH
// when it stays silent or leaves a request unanswered, the on-time's end
// and the hour sums of its energy counter.
#include "core/config.h"
#include "core/log.h"
#include "enocean/enocean_set.h"
#include "enocean/enocean_timer.h"
#include "enocean/esp_send.h"
#include "registry/events.h"

namespace {

using M = eno_vld_switch_device;

// Each run first offers the request slot to one request, then checks reachability, the on-time's
// end and the full hour. Requests come due through bits in pending or through the age of the last
// one, and statusts is the gate that spaces them out over several runs. request_slot has to come
// before eno_vld_unreach, because a status query it sends can restart reqts, the wait for an
// answer.
constexpr uint32_t CYCLIC = 2, INHIBIT = 1u << 6, KWH = 1u << 15;

// The first request that is due, when the slot is free.
void request_slot(M& d, const eno_tick& t) {
  // The comparison is strict: a statusts of 100 keeps the slot shut at 100 and opens it at 101.
  // Zero keeps it shut altogether.
  if (!d.statusts || d.statusts >= t.now) return;
  serial_interface* iface = eno_esp3_gateway(&d);
  if (!iface) {
    d.statusts = t.now + 5;  // no gateway: again in 5 s
    return;
  }
  const uint8_t io = d.id & 0x1F;
  if (d.pending & 0x0C) {
    // Read before the bits are cleared. With no devtype the bits are dropped unsent and statusts
    // is left alone, so the next run can serve another request.
    const bool reset = d.pending & 8;
    d.pending &= ~0x0C;
    if (d.devtype) {
      d.statusts = t.now + 1;
      send_esp3_vld_set_measurement(iface, d.code, io, 1, reset, (d.flags & KWH) ? 1 : 0, d.devtype == 2 ? 120 : 5);
    }
    return;
  }
  if (d.pending & 0x10) {
    const uint8_t msg[] = {0xD2, 0x82, static_cast<uint8_t>(io | (d.flags & INHIBIT ? 0 : 0x20)), 0x00,
                           static_cast<uint8_t>(d.flags & 0xB0)};
    d.pending &= ~0x10;
    d.statusts = t.now;
    eno_send_vld(iface, d.code, msg, sizeof msg);
    return;
  }
  if (d.pending & 0x21) {
    // Only the 1 bit starts the wait for an answer that eno_vld_unreach limits to 10 s; 0x20 alone
    // asks without one.
    if (d.pending & 1) d.reqts = t.now;
    d.pending &= ~0x23;
    d.status_ts = d.statusts = t.now;
    send_esp3_vld_status_query(iface, d.code, io);
    return;
  }
  if ((d.flags & CYCLIC) && eno_age(t, d.lastts) > 600 && eno_age(t, d.status_ts) > 600) {
    // A device silent for ten minutes is asked.
    d.pending &= ~0x21;
    d.status_ts = d.statusts = t.now;
    send_esp3_vld_status_query(iface, d.code, io);
    return;
  }
  if (!d.devtype) return;
  // The first match wins, so at most one query goes out per run. A power query marked in pending
  // keeps its bit until the last one is 6 s old; otherwise power is asked at 150 s while the 1 bit
  // of state is set, and energy at 360 s.
  enum { NONE, POWER, ENERGY, VOLTAGE } query = NONE;
  if ((d.pending & 2) && eno_age(t, d.power_ts) > 5) {
    d.pending &= ~2;
    query = POWER;
  } else if ((d.state & 1) && eno_age(t, d.power_ts) > 149) {
    query = POWER;
  } else if (eno_age(t, d.energy_ts) > 359) {
    query = ENERGY;
  } else if (d.devtype == 3 && eno_age(t, d.msc_ts) > 299 && (d.voltage || (d.state & 1))) {
    query = VOLTAGE;
  }
  if (query == POWER) {
    d.power_ts = d.statusts = t.now;
    send_esp3_vld_query_measurement(iface, d.code, io, 1);
  } else if (query == ENERGY) {
    d.energy_ts = d.statusts = t.now;
    send_esp3_vld_query_measurement(iface, d.code, io, 0);
  } else if (query == VOLTAGE) {
    const uint8_t msg[] = {0xD1, 0x03, 0x31, 0x09};
    d.msccmd = 9;
    d.msc_ts = d.statusts = t.now;
    eno_send_vld(iface, d.code, msg, sizeof msg);
  }
}

}  // namespace

bool eno_vld_unreach(device* d, uint32_t& flags, int32_t lastts, int32_t& reqts, const eno_tick& t) {
  // The mask wants the 2 bit set and the 4 bit, which marks the device unreachable, still clear:
  // flags of 2 pass, 6 do not.
  const bool silent = lastts && eno_age(t, lastts) > 1800 && (flags & 6) == 2;
  const bool unanswered = reqts && eno_age(t, reqts) > 10 && !(flags & 4);
  if (!silent && !unanswered) return false;
  write_syslog(4, "QOV%02d%05d:0.UNREACH last(%llds) request(%llds)", d->type, d->serial,
               lastts ? static_cast<long long>(eno_age(t, lastts)) : 0LL,
               reqts ? static_cast<long long>(eno_age(t, reqts)) : 0LL);
  flags |= 4 | (1u << 20);
  // Ends the wait for the answer. The two events are only queued here, so the caller has to follow
  // a true result with eno_send.
  reqts = 0;
  eno_event(d, 0, "UNREACH");
  eno_event(d, 0, "STICKY_UNREACH");
  return true;
}

void eno_timer_vld_switch(enocean_device* e, const eno_tick& t) {
  M& d = *static_cast<M*>(e);
  if (!d.code) return;
  request_slot(d, t);
  if (eno_vld_unreach(&d, d.flags, d.lastts, d.reqts, t)) {
    if (d.timer) {
      d.timer = 0;
      eno_event(&d, 1, "WORKING");
    }
    eno_send();
  }
  if (eno_due(t, d.timer)) {
    d.timer = 0;
    const int32_t ontime = d.ontime;
    // ontime is zero while eno_set_through runs and is put back afterwards, so the switching that
    // ends an on-time does not see one itself.
    d.ontime = 0;
    eno_set_through(&d, 1, "STATE", d.timerstate ? "1" : "0");
    d.ontime = ontime;
  }
  if (eno_due(t, d.timerhh)) {
    const int h = eno_file_hour(t, {d.hhsum, d.dsum, d.hidx, d.osum, d.timerhh}, d.sum);
    if (par_num(P_LOGLEVEL) > 0)
      ddprintf("QOV%02d%05d: TIMER(%ld) hidx(%d) hhsum(%d)\n", d.type, d.serial, static_cast<long>(t.now), h,
               static_cast<int>(d.hhsum));
    eno_event(&d, 2, "SUM_1H");
    eno_event(&d, 2, "SUM_24H");
    eno_send();
  }
}
