// The once-a-second work of the wM-Bus devices: hour slots and day sums,
// silence, and the power device's request cycle (retries, requests due,
// the module's configuration back after the last request).
#include <cstdint>

#include "core/serial_iface.h"
#include "gateways/wmbus_family.h"
#include "gateways/wmod_link.h"
#include "registry/events.h"

namespace {

// Does one device's periodic work: the entry point reads the clock once and branches on the
// subtype, so every comparison in a pass uses the same second. Both branches store the counter
// reading per time slot and take the day's consumption as newest minus oldest. For an active power
// device the order matters: a retry first sets the request state back to due, the same pass may
// then send it, and silence is judged only when no request is due.
constexpr uint32_t METER_SILENCE = 5400;  // seconds
constexpr uint32_t RESTORE_DELAY = 2;     // seconds after the last request
constexpr int MAX_ATTEMPTS = 3;

// Seconds from a stamp to now; negative when the stamp lies ahead.
int64_t since(uint32_t now, uint32_t stamp) { return static_cast<int64_t>(now) - stamp; }

void meter_timer(wmod_meter* d, uint32_t now) {
  const uint8_t slot = wmbus_slot_of(now);
  // An hidx of WMBUS_SLOTS or more turns the slot work off; otherwise a slot is stored once, on
  // the first tick inside it.
  if (d->hidx < WMBUS_SLOTS && slot != d->hidx) {
    d->dmeter[slot] = d->meter;
    d->hidx = slot;
    wmbus_queue(d, 1, {"SUM_24H"});
    if (wmbus_day_end(now)) {
      const double oldest = d->dmeter[meter_oldest_slot(d, slot)];
      // A counter that went backwards gives 0 instead of a negative sum; 1250.5 against 1238.0
      // gives 12.5.
      d->ldsum = d->dmeter[slot] > oldest ? d->dmeter[slot] - oldest : 0;
      wmbus_queue(d, 1, {"SUM_LAST_DAY"});
    }
    send_rpc_events(0);
  }
  // Setting WM_UNREACH keeps this from firing again every second; a lasttr of 0 is never reported.
  if (d->lasttr && since(now, d->lasttr) > METER_SILENCE && (d->flags & WM_CHECK) && !(d->flags & WM_UNREACH)) {
    wmbus_trace(1, "QOV%02d%05d:0.UNREACH after %ds\n", d->type, d->serial, static_cast<int>(since(now, d->lasttr)));
    d->flags |= WM_UNREACH;
    wmbus_report(d, 0, {"UNREACH"});
  }
}

void power_slots(wmod_power* d, uint32_t now) {
  const uint8_t slot = wmbus_slot_of(now);
  if (d->hidx >= WMBUS_SLOTS || slot == d->hidx) return;
  d->dmeter[slot] = d->energy;
  d->hidx = slot;
  d->wflags |= WF_SUM24_DUE;
  if (wmbus_day_end(now)) {
    const uint32_t oldest = d->dmeter[power_oldest_slot(d, slot)];
    d->ldsum = oldest < d->energy ? d->energy - oldest : 0;
    d->wflags |= WF_SUM24_DUE | WF_LASTDAY_DUE;
  }
}

void power_retry(wmod_power* d, uint32_t now) {
  const unsigned counter = power_retries(d);
  // Counts back from the next due time, so it holds only if that was set one interval after the
  // request: 1300 with 5 minutes gives 1000, and the retry starts at 1002.
  const int64_t last_request = static_cast<int64_t>(d->ts_next_req) - 60 * static_cast<int64_t>(d->update_interval);
  if (!counter || static_cast<int64_t>(now) <= last_request + 1) return;
  const unsigned attempts = counter + 1;
  set_power_retries(d, 0);
  switch (d->req_state) {
    case REQ_SET_SENT:
    case REQ_ENERGY_SENT:
      if (attempts <= MAX_ATTEMPTS) {
        set_power_retries(d, attempts);
        // Relies on the state numbering: one below a sent state is the state that sends it again.
        // Counters 1 and 2 come here as attempts 2 and 3; counter 3 makes 4 and ends the retries.
        d->req_state = static_cast<uint16_t>(d->req_state - 1);
        d->ts_next_req = now;
      } else if (d->req_state == REQ_SET_SENT) {
        d->req_state = REQ_ENERGY_DUE;  // the set command is given up
      }
      break;
    case REQ_POWER_SENT:
      if (attempts <= MAX_ATTEMPTS) {
        set_power_retries(d, attempts);
        d->req_state = REQ_POWER_DUE;
        d->ts_next_req = now;
      } else {
        d->req_state = REQ_DONE;
      }
      break;
    default: break;
  }
}

bool due_at_once(uint16_t state) {
  return state == REQ_SET_DUE || state == REQ_ENERGY_DUE || state == REQ_POWER_DUE;
}

void power_silence(wmod_power* d, uint32_t now) {
  // A timeout of 3 with a 5-minute interval allows 3 * 5 * 60 + 10 = 910 seconds.
  const uint32_t limit = static_cast<uint32_t>(power_poll_timeout(d)) * d->update_interval * 60u + 10;
  if (!d->lasttr || (d->flags & WM_UNREACH) || since(now, d->lasttr) <= limit) return;
  d->flags &= ~WM_STATE;
  d->flags |= WM_UNREACH;
  d->power = 0;
  d->freq = 0;
  d->voltage = 0;
  wmbus_queue(d, 1, {"POWER"});
  wmbus_queue(d, 2, {"VOLTAGE", "FREQUENCY"});
  wmbus_queue(d, 3, {"STATE"});
  if (d->flags & WM_CHECK) {
    wmbus_trace(1, "QOV%02d%05d:0.UNREACH after %ds\n", d->type, d->serial, static_cast<int>(since(now, d->lasttr)));
    wmbus_queue(d, 0, {"UNREACH"});
  }
  send_rpc_events(0);
}

void power_restore(wmod_power* d, uint32_t now) {
  serial_interface* port = wmbus_request_port(d);
  if (!port || !wmod_cfg_time(port)) {
    d->wflags &= static_cast<uint16_t>(~WF_RESTORE);
    return;
  }
  // WF_RESTORE stays set while the delay runs, so the next tick tries again.
  if (since(now, wmod_cfg_time(port)) <= RESTORE_DELAY) return;
  restore_wmod_config(port);
  d->wflags &= static_cast<uint16_t>(~WF_RESTORE);
}

void power_timer(wmod_power* d, uint32_t now) {
  power_slots(d, now);
  if (d->flags & WM_ACTIVE) {
    power_retry(d, now);
    if (d->req_state == REQ_ENERGY_OUTSIDE && since(now, d->lasttr) > 6) d->req_state = REQ_POWER_DUE;
    if (d->ts_next_req && d->code && (now >= d->ts_next_req || due_at_once(d->req_state))) {
      serial_interface* port = wmbus_request_port(d);
      if (d->req_state == REQ_DONE && (d->wflags & WF_POWER_KNOWN) && (d->wflags & WF_SET_PENDING))
        d->req_state = REQ_SET_DUE;
      // The request time belongs to the port, so devices sharing it are spaced too: after a
      // request at 1000 the next goes out at 1002 or later. A device turned away keeps its due
      // state and tries again next tick.
      if (port && port->req_time + 1 < now) send_wmod_request(d, port, now);
    } else {
      power_silence(d, now);
    }
  }
  if (d->wflags & (WF_SUM24_DUE | WF_LASTDAY_DUE)) {
    if (d->wflags & WF_SUM24_DUE) wmbus_queue(d, 1, {"SUM_24H"});
    if (d->wflags & WF_LASTDAY_DUE) wmbus_queue(d, 1, {"SUM_LAST_DAY"});
    send_rpc_events(0);
    d->wflags &= static_cast<uint16_t>(~(WF_SUM24_DUE | WF_LASTDAY_DUE));
  }
  if (d->wflags & WF_RESTORE) power_restore(d, now);
}

}  // namespace

serial_interface* wmbus_request_port(const device* dev) { return get_wmod_interface(dev->iface_name, 1); }

void _check_wmod_timer(device* dev, uint32_t) {
  if (!dev) return;
  const uint32_t now = wmbus_now();
  switch (wmbus_subtype_of(dev)) {
    case WMBUS_METER: meter_timer(static_cast<wmod_meter*>(dev), now); break;
    case WMBUS_POWER: power_timer(static_cast<wmod_power*>(dev), now); break;
    default: break;
  }
}
