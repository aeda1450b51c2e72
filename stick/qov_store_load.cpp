// Reading the qov family's store lines back into a record created by the
// factory just before. Fields are range-checked on their way into the
// record; lines that do not fit are skipped; the first line that is not the
// device's goes back to the registry in the line buffer.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/log.h"
#include "core/strutil.h"
#include "core/weather_stat.h"
#include "registry/paramset_store.h"
#include "stick/qov_family.h"
#include "stick/qov_index.h"
#include "stick/qov_store_fields.h"

namespace {

// Unsigned fields written with "%d" come back from their signed form.
constexpr int64_t I32_MIN = INT32_MIN, I32_MAX = INT32_MAX, U32_MAX = UINT32_MAX;

// Setpoints of a loaded thermostat, in tenths: 6.0 to 30.0 degrees.
constexpr int32_t SETPOINT_MIN = 60, SETPOINT_MAX = 300;

bool next_line(FILE* f, std::string& line) {
  const bool got = read_paramset_line(f, line);
  if (got && qov_trace()) ddprintf("LOAD qov: %s", line.c_str());
  return got;
}

// The registry's next header (two numbers and a type) or its end mark: a
// line no first family line of these kinds can be.
bool registry_line(const std::string& line) {
  if (line.rfind("EOF", 0) == 0) return true;
  if (line.empty() || line[0] < '0' || line[0] > '9') return false;
  int type = 0, serial = 0, used = 0;
  char word[64] = "";
  if (std::sscanf(line.c_str(), "%d %d %63s %n", &type, &serial, word, &used) != 3) return false;
  return word[0] != '\'' && static_cast<size_t>(used) == line.size();
}

void read_first(device* dev, const char* line) {
  qov_fields f(line);
  if (qov_em* d = as_em(dev)) {
    f.trunc(d->sum, 0, 65535).trunc(d->last, I32_MIN, U32_MAX).trunc(d->max, I32_MIN, U32_MAX).num(d->ctr, 0, 255);
    f.num(d->rds, 0, U32_MAX).text(d->code, 4).text(d->iface_name, 15).num(d->flags, 0, U32_MAX);
    if (d->rds == 0) d->rds = 1;
  } else if (qov_fht8v* v = as_fht8v(dev)) {
    f.num(v->valvestate, I32_MIN, I32_MAX).text(v->code, 6).num(v->valveoffset, I32_MIN, I32_MAX);
    f.text(v->iface_name, 15);
  } else if (qov_fht80b* t = as_fht80b(dev)) {
    f.trunc(t->temperature, I32_MIN, I32_MAX).trunc(t->setpoint, I32_MIN, I32_MAX).text(t->code, 4);
    f.text(t->iface_name, 15).num(t->clocksync, I32_MIN, I32_MAX).num(t->state, 0, 255).num(t->control, 0, U32_MAX);
    f.num(t->clksynflg, 0, 255).num(t->last_temperature, I32_MIN, I32_MAX).num(t->flags, 0, U32_MAX);
    // 0 is a setpoint not reported yet; the others are held to the range.
    if (t->setpoint) t->setpoint = std::clamp(t->setpoint, SETPOINT_MIN, SETPOINT_MAX);
    // Armed, with a full report asked, so that every value comes again.
    t->send_flags |= 1;
    t->cmd[0] = FHT_RESYNC_CMD;
    if (t->control) t->stat = init_weather_stat(t->stat, 1);
  } else if (qov_fht_contact* c = as_contact(dev)) {
    f.num(c->state[0], I32_MIN, I32_MAX).num(c->state[1], I32_MIN, I32_MAX).text(c->code, 6);
    f.text(c->iface_name, 15);
  } else if (qov_hms* h = as_hms(dev)) {
    f.trunc(h->temperature, I32_MIN, I32_MAX).trunc(h->humidity, I32_MIN, I32_MAX).num(h->state, I32_MIN, I32_MAX);
    f.num(h->batstate, I32_MIN, I32_MAX).text(h->code, 4).text(h->iface_name, 15).num(h->control, I32_MIN, I32_MAX);
    f.num(h->ctr, I32_MIN, I32_MAX).num(h->mode, I32_MIN, U32_MAX).num(h->lastts, I32_MIN, I32_MAX);
    f.num(h->temp_offset, SHRT_MIN, SHRT_MAX).num(h->hum_offset, SHRT_MIN, SHRT_MAX);
    if (h->control) h->stat = init_weather_stat_qov(h->stat, static_cast<int8_t>(h->type));
  } else if (qov_esa* e = as_esa(dev)) {
    f.text(e->iface_name, 15).text(e->code, 8).num(e->rds, 0, U32_MAX).num(e->ctr, 0, 127);
    f.num(e->sum, I32_MIN, U32_MAX).num(e->last, 0, U32_MAX).num(e->ticks, 0, U32_MAX).dbl(e->meter);
    f.num(e->lastts, I32_MIN, I32_MAX).num(e->uptxor, 0, U32_MAX).num(e->flags, 0, U32_MAX).num(e->mode, 0, 255);
    f.num(e->lastuse, I32_MIN, I32_MAX);
  }
}

// The FHT80b's and HMS100's statistics lines.
void read_stat(weather_stat* st, int type, const std::string& key, const char* values) {
  const int miss_max = type == 8 ? 4 : 255;
  if (key == "SIDX") {
    qov_fields(values).num(st->SIDX, 0, 23);
  } else if (key == "DMIS") {
    qov_array(values, st->DMIS, 24, 0, miss_max);
  } else if (key == "TMIN") {
    qov_array(values, st->TMIN, 24, SHRT_MIN, SHRT_MAX);
  } else if (key == "TMAX") {
    qov_array(values, st->TMAX, 24, SHRT_MIN, SHRT_MAX);
  } else if (type == 12 && key == "HMIN") {
    qov_array(values, st->HMIN, 24, SHRT_MIN, SHRT_MAX);
  } else if (type == 12 && key == "HMAX") {
    qov_array(values, st->HMAX, 24, SHRT_MIN, SHRT_MAX);
  }
}

// One continuation line; true when it was a SIDX line.
bool read_continuation(device* dev, const std::string& key, const char* values) {
  if (qov_em* d = as_em(dev)) {
    if (key == "SIDX") {
      qov_fields f(values);
      f.num(d->midx, 0, 255).num(d->hidx, 0, 255).num(d->lastts, 0, I32_MAX).num(d->hour_sum, I32_MIN, I32_MAX);
      f.num(d->hour_max, I32_MIN, I32_MAX).num(d->hour_mis, I32_MIN, I32_MAX).num(d->meter_type, I32_MIN, I32_MAX);
      f.dbl(d->meter).num(d->lastuse, I32_MIN, I32_MAX);
      if (d->midx > 11) d->midx = 0;
      if (d->hidx > 23) d->hidx = 0;
      return true;
    }
    if (key == "HSUM") qov_array(values, d->hsum, 12, I32_MIN, U32_MAX);
    if (key == "HMAX") qov_array(values, d->hmax, 12, I32_MIN, U32_MAX);
    if (key == "DSUM") qov_array(values, d->dsum, 24, I32_MIN, U32_MAX);
    if (key == "DMAX") qov_array(values, d->dmax, 24, I32_MIN, U32_MAX);
    if (key == "DMIS") qov_array(values, d->dmis, 24, 0, 255);
  } else if (qov_esa* e = as_esa(dev)) {
    if (key == "SIDX") {
      qov_fields f(values);
      f.num(e->hidx, 0, 255).num(e->timerhh, I32_MIN, I32_MAX).num(e->osum, I32_MIN, U32_MAX);
      f.num(e->hhsum, I32_MIN, U32_MAX);
      if (e->hidx > 23) e->hidx = 0;
    }
    if (key == "DSUM") qov_array(values, e->dsum, 24, I32_MIN, U32_MAX);
  } else if (qov_fht80b* t = as_fht80b(dev)) {
    if (t->stat) read_stat(t->stat, 8, key, values);
  } else if (qov_hms* h = as_hms(dev)) {
    if (h->stat) read_stat(h->stat, h->type, key, values);
  }
  return false;
}

void read_driver(qov_fht8v_drv* d, FILE* file, std::string& line) {
  for (int i = 0; i < 8; i++) {
    if (!next_line(file, line)) return line.clear();
    double level = d->level[i], old = d->old_level[i];
    qov_fields f(line.c_str());
    f.dbl(level).dbl(old);
    if (f.failed()) continue;  // this channel stays as it was
    d->level[i] = level;
    d->old_level[i] = old;
  }
  if (next_line(file, line)) qov_fields(line.c_str()).text(d->code, 4).text(d->iface_name, 15);
  line.clear();
}

void read_qov_paramset(device* dev, FILE* file, std::string& line) {
  if (qov_fht8v_drv* drv = as_fht8v_drv(dev)) return read_driver(drv, file, line);
  if (!next_line(file, line)) return line.clear();
  // A missing first line: the registry's next line is handed back.
  if (registry_line(line)) return;
  read_first(dev, line.c_str());
  const int type = dev->type;
  line.clear();
  if (type == 7 || type == 10) return;
  bool sidx = false;
  for (;;) {
    if (!next_line(file, line)) {
      line.clear();
      break;
    }
    if (!is_blank(line[0])) break;  // the next device
    const char* p = line.c_str() + 1;
    const char* end = p;
    while (*end && !is_blank(*end)) end++;
    const std::string key(p, end);
    if (read_continuation(dev, key, *end ? end + 1 : end)) sidx = true;
  }
  if (qov_em* em = as_em(dev); em && !sidx) em->sum = em->last = em->max = 0;
}

}  // namespace

int _load_qov_paramset(device* dev, FILE* file, std::string* line, const char*) {
  if (!file || !line || !is_qov_device(dev)) return 0;
  read_qov_paramset(dev, file, *line);
  qov_index_stale();  // the code and the mode come from the store
  return 1;
}
