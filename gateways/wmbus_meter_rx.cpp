// A meter's telegram: learning its number, the first data record (meter
// value and unit), access number, low battery, medium and the hour slots'
// start.
#include <syslog.h>

#include "core/log.h"
#include "core/serial_iface.h"
#include "gateways/wmbus_rx.h"
#include "registry/events.h"
#include "registry/device_upkeep.h"
#include "registry/paramset_store.h"

namespace {

// What the first record of a telegram gives.
enum class first_reading { decoded, status_only, unknown, none };

// The first record of a short-header telegram that is not encrypted: a
// four-byte record is `decoded` when it is an energy or volume reading, and
// `status_only` (the telegram's status fields, no value) when it is anything
// else (a date, another quantity); another coding or a record that cannot
// be read is `unknown`. Only `decoded` ever gives a meter value.
first_reading first_record(const wmbus_telegram& t, wmbus_record& r) {
  if (t.at(TG_CI) != CI_SHORT_HEADER || t.encrypted) return first_reading::none;
  if (!read_wmbus_record(t, t.records, r) || (r.dif & 0x0F) != 0x04) return first_reading::unknown;
  return wmbus_meter_value(r.vif, r.value).unit ? first_reading::decoded : first_reading::status_only;
}

// Once per meter: its telegrams carry no reading this decoder knows.
void log_no_reading(wmod_meter* d, const wmbus_telegram& t) {
  if (d->wflags & WF_NO_READING_LOGGED) return;
  d->wflags |= WF_NO_READING_LOGGED;
  const int at = t.records;
  write_syslog(LOG_WARNING, "QOV%02d%05d - first record (%02X %02X %02X) is no meter reading, no METER value",
               d->type, d->serial, t.at(at), t.at(at + 1), t.at(at + 2));
}

// The meter value of a reading, with the hour slots' start and a change
// of unit; true when the unit changed.
bool take_value(wmod_meter* d, const wmbus_record& r, uint32_t now) {
  const meter_value v = wmbus_meter_value(r.vif, r.value);
  if ((r.dif & DIF_FUNCTION_ERROR) == DIF_FUNCTION_ERROR) {
    write_syslog(LOG_WARNING, "QOV%02d%05d - scan error, using old value (%.3f)!", d->type, d->serial, d->meter);
  } else {
    d->meter = v.value;
    wmbus_trace(1, "WMBUS: %.4lf = %u * %d / %d\n", v.value, r.value, v.multiplier, v.divisor);
  }
  if (d->hidx == WMBUS_NO_SLOT) {
    const uint8_t slot = wmbus_slot_of(now);
    d->dmeter[slot] = d->meter;
    d->hidx = slot;
    d->smeter = d->meter;
    d->ts_smeter = now;
  }
  if (v.unit == d->unit) return false;
  d->unit = v.unit;
  d->smeter = d->meter;
  d->ts_smeter = now;
  for (double& s : d->dmeter) s = d->meter;
  _sync_wmod_paramsets(d, 1, 2);  // the unit texts change
  reset_device_fw(d);
  return true;
}

// A decoded telegram: its status fields (low battery, access number,
// medium) and, from a reading, the meter value.
void decode(wmod_meter* d, const wmbus_telegram& t, const wmbus_record* reading, uint32_t now) {
  const bool was_lowbat = d->flags & WM_LOWBAT;
  if (t.at(TG_STATUS) & STATUS_LOWBAT)
    d->flags |= WM_LOWBAT;
  else
    d->flags &= ~WM_LOWBAT;
  d->ctr = t.at(TG_ACCESS);
  const bool unit_changed = reading && take_value(d, *reading, now);
  const bool medium_changed = t.at(TG_MEDIUM) != d->mtype;
  if (medium_changed) d->mtype = t.at(TG_MEDIUM);

  if (medium_changed) wmbus_queue(d, 1, {"INFO"});
  wmbus_queue(d, 1, {"COUNTER"});
  if (reading) wmbus_queue(d, 1, {"METER", "SUM"});
  if (unit_changed) wmbus_queue(d, 1, {"SUM_DATE", "SUM_DATE_ISO"});
  if (was_lowbat) wmbus_queue(d, 0, {"LOWBAT"});
}

}  // namespace

int take_meter_telegram(wmod_meter* d, serial_interface* port, const wmbus_telegram& t, bool* learned) {
  if (!checkValidDevice(port, d->iface_name)) return 0;
  const uint32_t now = wmbus_now();
  if ((d->flags & WM_LRN) && !(t.at(TG_CONFIG + 1) & CONFIG_NO_LEARN)) {
    d->code = t.id();
    d->flags &= ~WM_LRN;
    write_syslog(LOG_INFO, "QOV%02d%05d LRN wMbus FFD code(%08X)", d->type, d->serial, d->code);
    trigger_saveparamset(d->type, static_cast<uint32_t>(d->serial), 1, now, SAVE_SOURCE_LEARN);
    *learned = true;
  } else if (t.id() != d->code) {
    return 0;
  }
  d->lasttr = now;
  make_wd(d, 1);
  const bool first = !(d->wflags & WF_SEEN);
  d->wflags |= WF_SEEN;
  wmbus_record r;
  switch (first_record(t, r)) {
    case first_reading::decoded: decode(d, t, &r, now); break;
    case first_reading::status_only:
      log_no_reading(d, t);
      decode(d, t, nullptr, now);
      break;
    case first_reading::unknown: log_no_reading(d, t); break;
    case first_reading::none: break;
  }
  report_taken(d, d->flags, first, t);
  return 1;
}
