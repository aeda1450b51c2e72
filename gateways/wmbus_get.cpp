// The values of the wM-Bus devices' parameters, and the sums over their
// hour slots.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/strutil.h"
#include "gateways/wmbus_family.h"

namespace {

// Indexed by the meter's mtype. The INFO branch checks for values below 8, so that bound has to
// follow the length of this table.
const char* const media[] = {" ", "Oil", "Electricity", "Gas", "Heat", "Steam", "Hot Water", "Water"};



// SUM_DATE and SUM_DATE_ISO in local time; "not set!" for 0.
void put_date(char* out, int size, uint32_t stamp, const char* format) {
  // Zero means no sum reset has been recorded; without this test it would be shown as a date in
  // 1970.
  if (!stamp) return put_text(out, size, "not set!");
  const time_t t = stamp;
  struct tm local {};
  localtime_r(&t, &local);
  std::strftime(out, static_cast<size_t>(size), format, &local);
}

// Both bits are needed: with WM_CHECK off, a WM_UNREACH that is still set reads as 0.
int unreach(uint32_t flags) { return (flags & (WM_CHECK | WM_UNREACH)) == (WM_CHECK | WM_UNREACH); }

// Names both records share. An unknown name leaves `out` untouched, so the getters can call this
// first and then run their own chain, whose names do not overlap with these.
void put_common(uint32_t flags, uint32_t code, const device* dev, const char* name, char* out, int size) {
  if (same_text(name, "DEVICE")) put_text(out, size, "%s", dev->iface_name);
  else if (same_text(name, "CODE")) put_text(out, size, "%08X", code);
  else if (same_text(name, "RESET") || same_text(name, "SUM_RESET")) put_text(out, size, "0");
  else if (same_text(name, "CYCLIC_INFO_MSG")) put_text(out, size, "%d", (flags & WM_CHECK) ? 1 : 0);
  else if (same_text(name, "UNREACH")) put_text(out, size, "%d", unreach(flags));
}

void get_meter(wmod_meter* d, const char* name, char* out, int size) {
  put_common(d->flags, d->code, d, name, out, size);
  if (same_text(name, "LEARN")) put_text(out, size, "%d", (d->flags & WM_LRN) ? 1 : 0);
  else if (same_text(name, "LOWBAT")) put_text(out, size, "%d", (d->flags & WM_LOWBAT) ? 1 : 0);
  else if (same_text(name, "COUNTER")) put_text(out, size, "%d", d->ctr);
  else if (same_text(name, "METER") || same_text(name, "SETMETER")) {
    // The raw reading stays as received; the offset and the roll-over are applied only on reading.
    // With meter 990, offset 20 and roll-over 1000, v is 1010 and "10.000" is shown. A negative
    // result, such as the -1 of a meter without a value and offset, is shown as "0.000".
    double v = d->meter + d->diff_meter;
    if (d->max_meter != 0 && v > d->max_meter) v -= d->max_meter;
    put_text(out, size, "%.3lf", v < 0 ? 0.0 : v);
  } else if (same_text(name, "MAXMETER")) {
    // Without a roll-over the buffer stays empty, which tells "not set" from a number.
    if (d->max_meter != 0) put_text(out, size, "%.3lf", d->max_meter < 0 ? 0.0 : d->max_meter);
  } else if (same_text(name, "SUM_24H")) put_text(out, size, "%.3f", meter_sum24(d));
  else if (same_text(name, "SUM_LAST_DAY")) put_text(out, size, "%.3f", d->ldsum);
  else if (same_text(name, "SUM"))
    put_text(out, size, "%.3lf", d->meter >= 0 && d->smeter >= 0 ? d->meter - d->smeter : 0.0);
  else if (same_text(name, "SUM_DATE")) put_date(out, size, d->ts_smeter, "%d.%m.%Y %H:%M");
  else if (same_text(name, "SUM_DATE_ISO")) put_date(out, size, d->ts_smeter, "%FT%T");
  else if (same_text(name, "INFO")) put_text(out, size, "%s", d->mtype < 8 ? media[d->mtype] : " ");
}

// SUM_24H and SUM_LAST_DAY are whole Wh, while SUM and ENERGY_COUNTER are divided by 1000 into
// kWh. SUM converts to double before subtracting, so an energy below senergy gives a negative
// number and no unsigned wrap. The scaled integers get their point here: a freq of 4998 reads
// "49.980".
void get_power(wmod_power* d, const char* name, char* out, int size) {
  put_common(d->flags, d->code, d, name, out, size);
  if (same_text(name, "MASTER")) put_text(out, size, "%08X", d->master);
  else if (same_text(name, "POLL_INTERVAL")) put_text(out, size, "%d", d->update_interval);
  else if (same_text(name, "POLL_TIMEOUT")) put_text(out, size, "%d", power_poll_timeout(d));
  else if (same_text(name, "ACTIVE")) put_text(out, size, "%d", (d->flags & WM_ACTIVE) ? 1 : 0);
  else if (same_text(name, "STATE")) put_text(out, size, "%d", (d->flags & WM_STATE) ? 1 : 0);
  else if (same_text(name, "SUM_24H")) put_text(out, size, "%u", power_sum24(d));
  else if (same_text(name, "SUM_LAST_DAY")) put_text(out, size, "%u", d->ldsum);
  else if (same_text(name, "SUM"))
    put_text(out, size, "%.3f", d->senergy != WMBUS_EMPTY ? (static_cast<double>(d->energy) - d->senergy) / 1000 : 0.0);
  else if (same_text(name, "ENERGY_COUNTER")) put_text(out, size, "%.3f", d->energy / 1000.0);
  else if (same_text(name, "POWER")) put_text(out, size, "%hu", d->power);
  else if (same_text(name, "VOLTAGE")) put_text(out, size, "%hu", d->voltage);
  else if (same_text(name, "FREQUENCY")) put_text(out, size, "%.3f", d->freq / 100.0);
  else if (same_text(name, "COS_PHI")) put_text(out, size, "%.3f", d->cos_phi / 1000.0);
  else if (same_text(name, "MAX_POWER")) put_text(out, size, "%hu", d->max_power);
  else if (same_text(name, "DC_TEMPERATURE")) put_text(out, size, "%hhd", d->dc_t);
  else if (same_text(name, "AC_TEMPERATURE")) put_text(out, size, "%hhd", d->ac_t);
  else if (same_text(name, "SUM_DATE")) put_date(out, size, d->ts_smeter, "%d.%m.%Y %H:%M");
  else if (same_text(name, "SUM_DATE_ISO")) put_date(out, size, d->ts_smeter, "%FT%T");
}

}  // namespace

// The slots form a ring, so the one after the current slot is the oldest. From slot 3 the search
// runs 4 to 24, then 0 to 2. `slot` must be below WMBUS_SLOTS: the index never reaches 25, so the
// loop would have no end on an empty ring.
int meter_oldest_slot(const wmod_meter* d, int slot) {
  for (int i = (slot + 1) % WMBUS_SLOTS; i != slot; i = (i + 1) % WMBUS_SLOTS)
    if (d->dmeter[i] >= 0) return i;
  return slot;
}

int power_oldest_slot(const wmod_power* d, int slot) {
  // Same walk as for the meter, but empty is WMBUS_EMPTY here, since the unsigned slots have no
  // negative value. The same limit on `slot` holds.
  for (int i = (slot + 1) % WMBUS_SLOTS; i != slot; i = (i + 1) % WMBUS_SLOTS)
    if (d->dmeter[i] != WMBUS_EMPTY) return i;
  return slot;
}

double meter_sum24(const wmod_meter* d) {
  // WMBUS_NO_SLOT equals WMBUS_SLOTS, so this catches the state before the first sample and also
  // keeps the index inside dmeter.
  if (d->hidx >= WMBUS_SLOTS) return 0;
  const int old = meter_oldest_slot(d, d->hidx);
  const double now = d->dmeter[d->hidx], oldest = d->dmeter[old];
  // With a single used slot the search returns hidx itself and the sum is 0. A value that went
  // down, say from 500 to 20, also gives 0.
  const double sum = now > oldest ? now - oldest : 0;
  wmbus_trace(2, "WMBUS: sum24=%.3f (%hd,%hd) %.3f %.3f\n", sum, static_cast<short>(d->hidx), static_cast<short>(old),
              now, oldest);
  return sum;
}

uint32_t power_sum24(const wmod_power* d) {
  if (d->hidx >= WMBUS_SLOTS) return 0;
  const int old = power_oldest_slot(d, d->hidx);
  const uint32_t now = d->dmeter[d->hidx], oldest = d->dmeter[old];
  // Compared before subtracting because the values are unsigned: 1200 - 1500 would wrap to about
  // 4.29 billion.
  const uint32_t sum = oldest < now ? now - oldest : 0;
  wmbus_trace(2, "WMBUS: sum24=%u (%hd,%hd) %u %u\n", sum, static_cast<short>(d->hidx), static_cast<short>(old), now,
              oldest);
  return sum;
}

// The channel is ignored, so a name gives the same value on each channel. Unknown names and
// sub-types return an empty string.
char* _get_wmod_parameter(device* dev, int16_t, const char* name, char* out, int size) {
  if (!out || size <= 0) return out;
  out[0] = 0;
  if (!dev || !name) return out;
  // The casts rely on the serial matching the class that was created; add_wmod_device picks the
  // class by the same number / 1000.
  switch (wmbus_subtype_of(dev)) {
    case WMBUS_METER: get_meter(static_cast<wmod_meter*>(dev), name, out, size); break;
    case WMBUS_POWER: get_power(static_cast<wmod_power*>(dev), name, out, size); break;
    default: break;
  }
  return out;
}
