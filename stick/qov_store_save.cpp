// The qov family's lines in the paramset store, after the registry's header
// line of each device: one first line with the main fields, and for the
// kinds with history the continuation lines (a blank, a keyword, values).
#include <cstdio>
#include <cstring>
#include <string>

#include "core/weather_stat.h"
#include "stick/qov_family.h"

namespace {

// The code as stored: a code of another length is written as the default.
std::string stored_code(const device* dev, const char* code) {
  const size_t digits = static_cast<size_t>(qov_code_digits(dev->type));
  // Where four digits are expected, "123" is stored as "0000". Type 27 is exempt and keeps a code
  // of any length.
  if (dev->type != 27 && std::strlen(code) != digits) return std::string(digits, '0');
  return qov_store_word(code);
}

template <class T>
void put_values(FILE* f, const char* key, const T* values, int n) {
  // The line end comes first and closes the line before, so the caller must write the last one.
  // The blank after it matters: the loader takes a line without a leading blank as the next
  // device.
  std::fprintf(f, "\n %s", key);
  // Unsigned values of 2^31 and above come out negative: 4294967295 is written as -1, and the
  // loader's cast turns it back.
  for (int i = 0; i < n; i++) std::fprintf(f, " %d", static_cast<int>(values[i]));
}

// The statistics of an FHT80b or HMS100 block: SIDX, then the arrays of the
// kind, one sequence ending with a line end.
void put_stat(FILE* f, const weather_stat* st, bool humidity) {
  // st must not be null; both callers test the block first.
  std::fprintf(f, " SIDX %d\n", st->SIDX);
  put_values(f, "DMIS", st->DMIS, 24);
  put_values(f, "TMIN", st->TMIN, 24);
  put_values(f, "TMAX", st->TMAX, 24);
  // The loader takes HMIN and HMAX for type 12 only.
  if (humidity) {
    put_values(f, "HMIN", st->HMIN, 24);
    put_values(f, "HMAX", st->HMAX, 24);
  }
  std::fputc('\n', f);
}

void save_em(const qov_em* d, FILE* f) {
  // The order and number of fields must match read_first, which reads by position and stops at the
  // first field that does not fit.
  std::fprintf(f, "%d %d %d %u %u '%s' '%s' %u\n", static_cast<int>(d->sum), static_cast<int>(d->last),
               static_cast<int>(d->max), d->ctr, d->rds, stored_code(d, d->code).c_str(),
               qov_store_word(d->iface_name).c_str(), d->flags);
  // The loader depends on this line: if an EM1000 has no SIDX line, its sum, last and max are set
  // to 0.
  std::fprintf(f, " SIDX %d %d %ld %d %d %d %d %f %ld\n", d->midx, d->hidx, static_cast<long>(d->lastts), d->hour_sum,
               d->hour_max, d->hour_mis, d->meter_type, d->meter, static_cast<long>(d->lastuse));
  // The counts, 12 for the hour arrays and 24 for the day arrays, are the ones the loader fills.
  put_values(f, "HSUM", d->hsum, 12);
  put_values(f, "HMAX", d->hmax, 12);
  put_values(f, "DSUM", d->dsum, 24);
  put_values(f, "DMAX", d->dmax, 24);
  put_values(f, "DMIS", d->dmis, 24);
  // Ends the DMIS line, so that the next device's header starts on a line of its own.
  std::fputc('\n', f);
}

void save_fht80b(const qov_fht80b* d, FILE* f) {
  std::fprintf(f, "%d %d '%s' '%s' %ld %d %u %d %ld %u\n", d->temperature, d->setpoint, stored_code(d, d->code).c_str(),
               qov_store_word(d->iface_name).c_str(), static_cast<long>(d->clocksync), d->state, d->control,
               d->clksynflg, static_cast<long>(d->last_temperature), d->flags);
  // The loader creates the block from the stored control before it reaches these lines, and
  // ignores them if there is none.
  if (d->stat) put_stat(f, d->stat, false);
}

void save_hms(const qov_hms* d, FILE* f) {
  std::fprintf(f, "%d %d %d %d '%s' '%s' %d %d %d %ld %hd %hd\n", d->temperature, d->humidity, d->state, d->batstate,
               stored_code(d, d->code).c_str(), qov_store_word(d->iface_name).c_str(), d->control, d->ctr,
               static_cast<int>(d->mode), static_cast<long>(d->lastts), d->temp_offset, d->hum_offset);
  // Types 12 and 13 keep statistics in the store, and only 12 adds the humidity arrays.
  if (d->stat && (d->type == 12 || d->type == 13)) put_stat(f, d->stat, d->type == 12);
}

void save_esa(const qov_esa* d, FILE* f) {
  // The interface name comes before the code here, the reverse of the other kinds, and read_first
  // expects it so.
  std::fprintf(f, "'%s' '%s' %u %u %d %u %u %lf %ld %u %u %d %ld\n", qov_store_word(d->iface_name).c_str(),
               stored_code(d, d->code).c_str(), d->rds, d->ctr, static_cast<int>(d->sum), d->last, d->ticks, d->meter,
               static_cast<long>(d->lastts), d->uptxor, d->flags, d->mode, static_cast<long>(d->lastuse));
  std::fprintf(f, " SIDX %d %ld %d %d\n", d->hidx, static_cast<long>(d->timerhh), static_cast<int>(d->osum),
               static_cast<int>(d->hhsum));
  // Unlike put_values, no line end goes in front, as the SIDX line has already closed itself.
  std::fputs(" DSUM", f);
  for (uint32_t v : d->dsum) std::fprintf(f, " %d", static_cast<int>(v));
  std::fputc('\n', f);
}

}  // namespace

// Writes nothing without a file or for a device outside the family.
void _save_qov_paramset(device* dev, FILE* f) {
  if (!f || !is_qov_device(dev)) return;
  const std::string iface = qov_store_word(dev->iface_name);
  if (qov_em* em = as_em(dev)) {
    save_em(em, f);
  } else if (qov_fht8v* v = as_fht8v(dev)) {
    std::fprintf(f, "%d '%s' %d '%s'\n", v->valvestate, stored_code(v, v->code).c_str(), v->valveoffset, iface.c_str());
  } else if (qov_fht80b* t = as_fht80b(dev)) {
    save_fht80b(t, f);
  } else if (qov_fht8v_drv* drv = as_fht8v_drv(dev)) {
    // These lines carry no channel number: the loader assigns them by position, so all eight are
    // written before the code line.
    for (int i = 0; i < 8; i++) std::fprintf(f, "%f %f\n", drv->level[i], drv->old_level[i]);
    std::fprintf(f, "'%s' '%s'\n", stored_code(drv, drv->code).c_str(), iface.c_str());
  } else if (qov_fht_contact* c = as_contact(dev)) {
    std::fprintf(f, "%d %d '%s' '%s'\n", c->state[0], c->state[1], stored_code(c, c->code).c_str(), iface.c_str());
  } else if (qov_hms* h = as_hms(dev)) {
    save_hms(h, f);
  } else if (qov_esa* e = as_esa(dev)) {
    save_esa(e, f);
  }
}
