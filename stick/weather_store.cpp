// Weather sensors: the store lines. A first line of eighteen fields, then,
// while the statistics block exists, one line per statistics list:
// " SIDX", " DMIS", " TMIN", " TMAX", " HMIN", " HMAX", " WMAX", " RSUM".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/log.h"
#include "core/strutil.h"
#include "registry/paramset_store.h"
#include "registry/store_fields.h"
#include "stick/weather_records.h"

namespace {

// The blank before the key is what continuation() looks for on loading. The cast lets one format
// serve the lists of all integer widths.
template <class T>
void write_list(FILE* file, const char* key, const T (&v)[24]) {
  std::fprintf(file, " %s", key);
  for (T x : v) std::fprintf(file, " %lld", static_cast<long long>(x));
  std::fprintf(file, "\n");
}

// The values of a list line into the hours, from hour 0 on.
template <class T>
void read_list(store_fields& f, T (&v)[24]) {
  // A short line ends the loop, and the hours behind its last number are not visited.
  for (auto& x : v)
    if (!f.number_into(x)) break;
}

// The fields of the first line into the record, as far as they go; the
// number of fields read.
int read_first_fields(qov_weather* w, store_fields& f) {
  // Each early return gives the number of fields read before the one that failed, so a short line
  // still fills the front of the record.
  if (!f.truncated_into(w->temp)) return 0;
  if (!f.truncated_into(w->hum)) return 1;
  const std::string word = f.word();
  if (word.empty()) return 2;
  char code[50];
  clean_string(code, word.c_str(), 49);
  w->code = store_fields::clamp_to<int8_t>(std::strtol(code, nullptr, 10));
  int32_t rain = 0;
  if (!f.truncated_into(rain)) return 3;
  // Held to 0..4095, the range take_rain accepts for the old count when the next report comes.
  w->rain_counter = rain < 0 ? 0 : (rain > 4095 ? 4095 : rain);
  if (!f.truncated_into(w->wind)) return 4;
  if (!f.number_into(w->pressure)) return 5;
  int64_t raining = 0;  // read and dropped: RAINING starts at 0
  if (!f.number(raining)) return 6;
  double factor = 0;
  if (!f.real(factor)) return 7;
  // The comparison is false for a NaN too, so such a factor leaves the present one in place.
  if (factor > -1e9 && factor < 1e9) w->rainfactor = factor;
  if (!f.number_into(w->control)) return 8;
  if (!f.number_into(w->lastts)) return 9;
  if (!f.number_into(w->flags)) return 10;
  int8_t stype = 0;
  if (!f.number_into(stype)) return 11;
  // Zero keeps the constructor's kind, and so does a kind the family does not know.
  if (stype == WEATHER_KIND_TH || stype == WEATHER_KIND_THP || stype == WEATHER_KIND_STATION ||
      stype == WEATHER_KIND_T)
    w->stype = stype;
  if (!f.number_into(w->temp_offset)) return 12;
  if (!f.number_into(w->hum_offset)) return 13;
  // spare2 stands before spare1 because the save function writes them in this order; a change must
  // be made in both places.
  if (!f.number_into(w->spare2)) return 14;
  if (!f.number_into(w->spare1)) return 15;
  if (!f.number_into(w->spare3)) return 16;
  if (!f.number_into(w->spare4)) return 17;
  return 18;
}

void read_first_line(qov_weather* w, const std::string& line) {
  store_fields f(line.c_str());
  const int n = read_first_fields(w, f);
  w->raining = 0;
  // Other bits in the stored number are dropped, also when the line was short.
  w->flags &= WEATHER_CHECK | WEATHER_UNREACH;
  // A short line is only logged; the record stays in use with the fields it got.
  if (n < 18) write_syslog(4, "QOV%02d%05d: store line with %d of 18 fields", w->type, w->serial, n);
  if (par_num(P_LOGLEVEL) >= 1)
    ddprintf("o! temp:%d hum:%d code:%d rain:%d wind:%d pressure:%d factor:%f control:%u lastts:%d flags:%u "
             "stype:%d offsets:%d %d\n",
             w->temp, w->hum, w->code, w->rain_counter, w->wind, w->pressure, w->rainfactor, w->control, w->lastts,
             w->flags, w->stype, w->temp_offset, w->hum_offset);
}

void read_statistics_line(qov_weather* w, const std::string& line) {
  weather_stat* s = w->stat;
  // The block exists by now if the first line had a control other than 0; without one the list
  // lines are passed over.
  if (!s) return;
  store_fields f(line.c_str());
  const std::string key = f.word();
  if (key == "SIDX") {
    int64_t v = -1;
    // SIDX indexes lists of 24 hours, so a number outside 0..23 is logged and the block keeps the
    // index it has.
    if (!f.number(v) || v < 0 || v > 23) {
      // The + 1 steps over the leading blank that continuation() has found.
      store_fields whole(line.c_str() + 1);
      write_syslog(4, "QOV%02d%05d: store line '%.40s' skipped", w->type, w->serial, whole.rest().c_str());
      return;
    }
    s->SIDX = static_cast<uint8_t>(v);
  } else if (key == "DMIS") {
    read_list(f, s->DMIS);
  } else if (key == "TMIN") {
    read_list(f, s->TMIN);
  } else if (key == "TMAX") {
    read_list(f, s->TMAX);
  } else if (w->type != 32 && key == "HMIN") {
    read_list(f, s->HMIN);
  } else if (w->type != 32 && key == "HMAX") {
    read_list(f, s->HMAX);
  } else if (w->type == 31 && key == "WMAX") {
    read_list(f, s->WMAX);
  } else if (w->type == 31 && key == "RSUM") {
    read_list(f, s->RSUM);
  }
}

bool continuation(const std::string& line) { return !line.empty() && line[0] == ' '; }

}  // namespace

// Writes the eighteen fields in the order read_first_fields takes them. raining is written to keep
// its place, though loading drops it.
void _save_qov_weather_paramset(device* dev, FILE* file) {
  const qov_weather* w = as_weather(dev);
  if (!w || !file) return;
  std::fprintf(file, "%d %d %d %d %d %ld %d %f %u %ld %u %d %hd %hd %d %d %d %hd\n", w->temp, w->hum, w->code,
               w->rain_counter, w->wind, static_cast<long>(w->pressure), w->raining, w->rainfactor, w->control,
               static_cast<long>(w->lastts), w->flags, w->stype, w->temp_offset, w->hum_offset, w->spare2, w->spare1,
               w->spare3, w->spare4);
  const weather_stat* s = w->stat;
  if (!s) return;
  std::fprintf(file, " SIDX %d\n", s->SIDX);
  write_list(file, "DMIS", s->DMIS);
  write_list(file, "TMIN", s->TMIN);
  write_list(file, "TMAX", s->TMAX);
  // The type conditions match those in read_statistics_line, which ignores lists the type does not
  // have.
  if (w->type != 32) {
    write_list(file, "HMIN", s->HMIN);
    write_list(file, "HMAX", s->HMAX);
  }
  if (w->type == 31) {
    write_list(file, "WMAX", s->WMAX);
    write_list(file, "RSUM", s->RSUM);
  }
}

// Reads one line too far to find the end of the record. A return of 1 means *line already holds
// the line after it, which the caller must use before reading on; 0 means there is none.
int _load_qov_weather_paramset(device* dev, FILE* file, std::string* line, const char*) {
  qov_weather* w = as_weather(dev);
  if (!w || !file || !line) return 0;
  const bool trace = par_num(P_LOGLEVEL) >= 1;
  if (!read_paramset_line(file, *line)) return 0;
  if (trace) ddprintf("i! %s", line->c_str());
  read_first_line(w, *line);
  // Has to stand between the first line, which brings control, and the list lines, which need the
  // block to go into.
  if (w->control) w->stat = init_weather_stat_qov_weather(w->stat, w->type);
  for (;;) {
    if (!read_paramset_line(file, *line)) {
      // Cleared so that the last list line is not left behind as if it were the next record.
      line->clear();
      return 0;
    }
    if (!continuation(*line)) return 1;
    if (trace) ddprintf("v! %s", line->c_str());
    read_statistics_line(w, *line);
  }
}
