// The values of the wM-Bus devices' parameters, and the sums over their
// hour slots.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "gateways/wmbus_family.h"

namespace {

const char* const media[] = {" ", "Oil", "Electricity", "Gas", "Heat", "Steam", "Hot Water", "Water"};

bool is(const char* name, const char* what) { return std::strcmp(name, what) == 0; }

void put(char* out, int size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void put(char* out, int size, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(out, static_cast<size_t>(size), fmt, ap);
  va_end(ap);
}

// SUM_DATE and SUM_DATE_ISO in local time; "not set!" for 0.
void put_date(char* out, int size, uint32_t stamp, const char* format) {
  if (!stamp) return put(out, size, "not set!");
  const time_t t = stamp;
  struct tm local {};
  localtime_r(&t, &local);
  std::strftime(out, static_cast<size_t>(size), format, &local);
}

int unreach(uint32_t flags) { return (flags & (WM_CHECK | WM_UNREACH)) == (WM_CHECK | WM_UNREACH); }

void put_common(uint32_t flags, uint32_t code, const device* dev, const char* name, char* out, int size) {
  if (is(name, "DEVICE")) put(out, size, "%s", dev->iface_name);
  else if (is(name, "CODE")) put(out, size, "%08X", code);
  else if (is(name, "RESET") || is(name, "SUM_RESET")) put(out, size, "0");
  else if (is(name, "CYCLIC_INFO_MSG")) put(out, size, "%d", (flags & WM_CHECK) ? 1 : 0);
  else if (is(name, "UNREACH")) put(out, size, "%d", unreach(flags));
}

void get_meter(wmod_meter* d, const char* name, char* out, int size) {
  put_common(d->flags, d->code, d, name, out, size);
  if (is(name, "LEARN")) put(out, size, "%d", (d->flags & WM_LRN) ? 1 : 0);
  else if (is(name, "LOWBAT")) put(out, size, "%d", (d->flags & WM_LOWBAT) ? 1 : 0);
  else if (is(name, "COUNTER")) put(out, size, "%d", d->ctr);
  else if (is(name, "METER") || is(name, "SETMETER")) {
    double v = d->meter + d->diff_meter;
    if (d->max_meter != 0 && v > d->max_meter) v -= d->max_meter;
    put(out, size, "%.3lf", v < 0 ? 0.0 : v);
  } else if (is(name, "MAXMETER")) {
    if (d->max_meter != 0) put(out, size, "%.3lf", d->max_meter < 0 ? 0.0 : d->max_meter);
  } else if (is(name, "SUM_24H")) put(out, size, "%.3f", meter_sum24(d));
  else if (is(name, "SUM_LAST_DAY")) put(out, size, "%.3f", d->ldsum);
  else if (is(name, "SUM"))
    put(out, size, "%.3lf", d->meter >= 0 && d->smeter >= 0 ? d->meter - d->smeter : 0.0);
  else if (is(name, "SUM_DATE")) put_date(out, size, d->ts_smeter, "%d.%m.%Y %H:%M");
  else if (is(name, "SUM_DATE_ISO")) put_date(out, size, d->ts_smeter, "%FT%T");
  else if (is(name, "INFO")) put(out, size, "%s", d->mtype < 8 ? media[d->mtype] : " ");
}

void get_power(wmod_power* d, const char* name, char* out, int size) {
  put_common(d->flags, d->code, d, name, out, size);
  if (is(name, "MASTER")) put(out, size, "%08X", d->master);
  else if (is(name, "POLL_INTERVAL")) put(out, size, "%d", d->update_interval);
  else if (is(name, "POLL_TIMEOUT")) put(out, size, "%d", power_poll_timeout(d));
  else if (is(name, "ACTIVE")) put(out, size, "%d", (d->flags & WM_ACTIVE) ? 1 : 0);
  else if (is(name, "STATE")) put(out, size, "%d", (d->flags & WM_STATE) ? 1 : 0);
  else if (is(name, "SUM_24H")) put(out, size, "%u", power_sum24(d));
  else if (is(name, "SUM_LAST_DAY")) put(out, size, "%u", d->ldsum);
  else if (is(name, "SUM"))
    put(out, size, "%.3f", d->senergy != WMBUS_EMPTY ? (static_cast<double>(d->energy) - d->senergy) / 1000 : 0.0);
  else if (is(name, "ENERGY_COUNTER")) put(out, size, "%.3f", d->energy / 1000.0);
  else if (is(name, "POWER")) put(out, size, "%hu", d->power);
  else if (is(name, "VOLTAGE")) put(out, size, "%hu", d->voltage);
  else if (is(name, "FREQUENCY")) put(out, size, "%.3f", d->freq / 100.0);
  else if (is(name, "COS_PHI")) put(out, size, "%.3f", d->cos_phi / 1000.0);
  else if (is(name, "MAX_POWER")) put(out, size, "%hu", d->max_power);
  else if (is(name, "DC_TEMPERATURE")) put(out, size, "%hhd", d->dc_t);
  else if (is(name, "AC_TEMPERATURE")) put(out, size, "%hhd", d->ac_t);
  else if (is(name, "SUM_DATE")) put_date(out, size, d->ts_smeter, "%d.%m.%Y %H:%M");
  else if (is(name, "SUM_DATE_ISO")) put_date(out, size, d->ts_smeter, "%FT%T");
}

}  // namespace

int meter_oldest_slot(const wmod_meter* d, int slot) {
  for (int i = (slot + 1) % WMBUS_SLOTS; i != slot; i = (i + 1) % WMBUS_SLOTS)
    if (d->dmeter[i] >= 0) return i;
  return slot;
}

int power_oldest_slot(const wmod_power* d, int slot) {
  for (int i = (slot + 1) % WMBUS_SLOTS; i != slot; i = (i + 1) % WMBUS_SLOTS)
    if (d->dmeter[i] != WMBUS_EMPTY) return i;
  return slot;
}

double meter_sum24(const wmod_meter* d) {
  if (d->hidx >= WMBUS_SLOTS) return 0;
  const int old = meter_oldest_slot(d, d->hidx);
  const double now = d->dmeter[d->hidx], oldest = d->dmeter[old];
  const double sum = now > oldest ? now - oldest : 0;
  wmbus_trace(2, "WMBUS: sum24=%.3f (%hd,%hd) %.3f %.3f\n", sum, static_cast<short>(d->hidx), static_cast<short>(old),
              now, oldest);
  return sum;
}

uint32_t power_sum24(const wmod_power* d) {
  if (d->hidx >= WMBUS_SLOTS) return 0;
  const int old = power_oldest_slot(d, d->hidx);
  const uint32_t now = d->dmeter[d->hidx], oldest = d->dmeter[old];
  const uint32_t sum = oldest < now ? now - oldest : 0;
  wmbus_trace(2, "WMBUS: sum24=%u (%hd,%hd) %u %u\n", sum, static_cast<short>(d->hidx), static_cast<short>(old), now,
              oldest);
  return sum;
}

char* _get_wmod_parameter(device* dev, int16_t, const char* name, char* out, int size) {
  if (!out || size <= 0) return out;
  out[0] = 0;
  if (!dev || !name) return out;
  switch (wmbus_subtype_of(dev)) {
    case WMBUS_METER: get_meter(static_cast<wmod_meter*>(dev), name, out, size); break;
    case WMBUS_POWER: get_power(static_cast<wmod_power*>(dev), name, out, size); break;
    default: break;
  }
  return out;
}
