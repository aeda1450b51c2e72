// The polled power device's telegrams: the short acknowledgement of a set
// command, the energy telegram (energy counter and power) and the power
// telegram (grid values, temperatures, settings and switch state). Each
// moves the request cycle on.
#include <cstring>

#include "core/serial_iface.h"
#include "gateways/wmbus_rx.h"
#include "gateways/wmod_link.h"
#include "registry/events.h"

namespace {

// Telegrams of the power device are filtered, sorted into acknowledgement, energy or power data,
// and copied into the device. take_power_telegram is the entry: length 10 goes to take_ack, and
// otherwise the first record decides between take_energy and take_power_data. Both of these go
// through walk_records with a visitor that stops once it has its values. They share req_state and
// wflags with the sending side, and each step leaves the state from which the next request is
// chosen.
constexpr uint8_t C_ACK = 0x00;
constexpr uint8_t C_NACK = 0x01;
constexpr uint8_t C_RSP_UD = 0x08;
constexpr uint8_t MEDIUM_ELECTRICITY = 0x02;
constexpr uint16_t VIF_ENERGY_WH = 0x03;
constexpr uint16_t VIF_POWER_W = 0x2B;
constexpr uint16_t VIF_SWITCH = 0xFD66;
constexpr int ENERGY_MIN_LENGTH = 32;
constexpr int POWER_MIN_LENGTH = 92;
constexpr uint16_t MAX_REPORTED_POWER = 9999;

bool from_this_device(const wmod_power* d, serial_interface* port, const wmbus_telegram& t) {
  return t.at(TG_M) == 0xB4 && t.at(TG_M + 1) == 0xB0 && t.at(TG_VERSION) == 0x01 &&
         checkValidDevice(port, d->iface_name) && t.id() == d->code;
}

void take_ack(wmod_power* d, const wmbus_telegram& t) {
  const uint8_t c = t.at(TG_C);
  // An acknowledgement counts only while a set command is sent and pending; a late or stray one
  // changes nothing.
  if ((c != C_ACK && c != C_NACK) || t.at(TG_MEDIUM) != MEDIUM_ELECTRICITY || !(d->wflags & WF_SET_PENDING) ||
      t.at(TG_CI) != CI_POWER_ACK || d->req_state != REQ_SET_SENT)
    return;
  // Acceptance and refusal both lead on to the energy request.
  d->req_state = REQ_ENERGY_DUE;
  if (c == C_ACK) {
    make_wd(d, 2);
    if (d->wflags & WF_MAXPOWER_SET) {
      // The wanted value becomes the current one on acceptance; after a refusal the old value
      // stays.
      d->max_power = d->max_power_set;
      execute_event_put("MAX_POWER");
    }
    if (d->wflags & WF_COSPHI_SET) {
      d->cos_phi = d->cos_phi_set;
      execute_event_put("COS_PHI");
    }
    send_rpc_events(0);
  }
  d->wflags &= static_cast<uint16_t>(~WF_SET_PENDING);
}

// Records from the start of the record area while their offset from it plus
// 15 stays below L; the visitor returns false when it has all it wants.
template <class Visit>
void walk_records(const wmbus_telegram& t, Visit visit) {
  wmbus_record r;
  // Each record read is at least three bytes long, so the walk moves forward and ends. With L =
  // 32, records starting at offsets 0 to 16 are tried.
  for (int at = t.records; at - t.records + 15 < t.length; at = r.next)
    if (!read_wmbus_record(t, at, r) || !visit(r)) return;
}

void take_energy(wmod_power* d, const wmbus_telegram& t, uint32_t now) {
  bool energy = false, power = false;
  walk_records(t, [&](const wmbus_record& r) {
    if (r.vif == VIF_ENERGY_WH) {
      d->energy = r.value;
      energy = true;
      // The first counter reading seeds the hour slot and the start of the sum. Setting hidx keeps
      // later telegrams from doing it again.
      if (d->hidx == WMBUS_NO_SLOT) {
        const uint8_t slot = wmbus_slot_of(now);
        d->dmeter[slot] = d->energy;
        d->hidx = slot;
        d->senergy = d->energy;
        d->ts_smeter = now;
      }
    } else if (r.vif == VIF_POWER_W) {
      d->power = static_cast<uint16_t>(r.value);
      power = true;
    }
    return !(energy && power);
  });
  // A reading such as 12000 is stored as 0 and raises no POWER event.
  if (d->power > MAX_REPORTED_POWER)
    d->power = 0;
  else
    execute_event_put("POWER");
  execute_event_put("ENERGY_COUNTER");
  execute_event_put("SUM");
  // The comparisons rely on the order of the request states. An expected answer makes the power
  // request due, while one arriving in a later state is marked as outside the cycle.
  if (d->req_state == REQ_ENERGY_SENT)
    d->req_state = REQ_POWER_DUE;
  else if (d->req_state > REQ_ENERGY_SENT)
    d->req_state = REQ_ENERGY_OUTSIDE;
}

void take_power_data(wmod_power* d, serial_interface* port, const wmbus_telegram& t) {
  // One bit for each value awaited; the seven bits add up to ALL, 127, which ends the walk early.
  enum : unsigned { MAXP = 1, SWITCH = 2, COSPHI = 4, FREQ = 8, DCT = 16, ACT = 32, VOLT = 64, ALL = 127 };
  unsigned came = 0;
  walk_records(t, [&](const wmbus_record& r) {
    if (r.vif == VIF_POWER_W) {
      d->max_power = static_cast<uint16_t>(r.value);
      came |= MAXP;
    } else if (r.vif == VIF_SWITCH) {
      if (r.value)
        d->flags |= WM_STATE;
      else
        d->flags &= ~WM_STATE;
      came |= SWITCH;
    } else if (r.vif == VIF_PLAIN_TEXT) {
      // read_wmbus_record has already put the reversed text in reading order, so plain names can
      // be compared.
      if (!std::strcmp(r.name, "cos_phi")) {
        d->cos_phi = static_cast<int16_t>(r.value);
        came |= COSPHI;
      } else if (!std::strcmp(r.name, "freq")) {
        d->freq = static_cast<int16_t>(r.value);
        came |= FREQ;
      } else if (!std::strcmp(r.name, "dcdc_tmp")) {
        d->dc_t = static_cast<int8_t>(r.value);
        came |= DCT;
      } else if (!std::strcmp(r.name, "dcac_tmp")) {
        d->ac_t = static_cast<int8_t>(r.value);
        came |= ACT;
      } else if (!std::strcmp(r.name, "sec_dc_volt")) {
        d->voltage = static_cast<uint16_t>(r.value);
        came |= VOLT;
      }
    }
    return came != ALL;
  });
  // Both settings must have come, since a set command sends both and needs a known value for the
  // one not changed.
  if ((came & (COSPHI | MAXP)) == (COSPHI | MAXP)) {
    if (d->wflags & WF_POWER_KNOWN) {
      // A wanted value is dropped once the device reports the same number; until then
      // build_request keeps sending it.
      if (d->max_power == d->max_power_set) d->wflags &= static_cast<uint16_t>(~WF_MAXPOWER_SET);
      if (d->cos_phi == d->cos_phi_set) d->wflags &= static_cast<uint16_t>(~WF_COSPHI_SET);
    } else if (d->wflags & WF_SET_PENDING) {
      d->req_state = REQ_SET_DUE;  // the set command goes out now that the values are known
    }
    d->wflags |= WF_POWER_KNOWN;
  }
  // With the switch off these readings are set to zero before the events below are queued. Without
  // a switch record the earlier state still counts.
  if (!(d->flags & WM_STATE)) {
    d->power = 0;
    d->freq = 0;
    d->voltage = 0;
    execute_event_put("POWER");
  }
  wmbus_queue(d, 2, {"VOLTAGE", "FREQUENCY", "COS_PHI", "MAX_POWER", "DC_TEMPERATURE", "AC_TEMPERATURE"});
  wmbus_queue(d, 3, {"STATE"});
  if (d->req_state >= REQ_POWER_DUE) {
    d->req_state = REQ_DONE;
    // The module goes back to its former configuration when the cycle is done, and only if a
    // polling switch was recorded.
    if (port && wmod_cfg_time(port)) {
      restore_wmod_config(port);
      d->wflags &= static_cast<uint16_t>(~WF_RESTORE);
    }
  }
}

}  // namespace

int take_power_telegram(wmod_power* d, serial_interface* port, const wmbus_telegram& t) {
  if (!from_this_device(d, port, t)) return 0;
  if (t.length == 10) {
    take_ack(d, t);
    return 0;
  }
  // Below 20 bytes the header reader sets no record area, and an encrypted one cannot be walked.
  if (t.length < 20 || t.at(TG_C) != C_RSP_UD || t.at(TG_MEDIUM) != MEDIUM_ELECTRICITY ||
      t.at(TG_CI) != CI_SHORT_HEADER || t.encrypted)
    return 0;
  const uint32_t now = wmbus_now();
  // Taken before the flag is set, or the first telegram would not be recognised.
  const bool first = !(d->wflags & WF_SEEN);
  d->wflags |= WF_SEEN;
  d->lasttr = now;
  wmbus_record r;
  // Energy telegrams also carry a power record, so the kind is judged by the first record alone.
  const bool has_first = read_wmbus_record(t, t.records, r);
  const bool energy = has_first && r.vif == VIF_ENERGY_WH && t.length >= ENERGY_MIN_LENGTH;
  const bool power = has_first && r.vif == VIF_POWER_W && t.length >= POWER_MIN_LENGTH;
  // A telegram of neither kind still updates lasttr and is reported as taken, but leaves the retry
  // count as it is.
  if (energy || power) {
    make_wd(d, 1);
    set_power_retries(d, 0);
    if (energy)
      take_energy(d, t, now);
    else
      take_power_data(d, port, t);
  }
  report_taken(d, d->flags, first, t);
  return 1;
}
