// AskSin level sensors: the store lines " PARAM", " UNIT" and " SAM" (the
// base points, five a line).
#include <cstdio>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/log.h"
#include "core/strutil.h"
#include "registry/paramset_store.h"
#include "registry/store_fields.h"
#include "stick/asksin_records.h"

namespace {

// Writes and reads back a sensor's settings as lines that begin with a blank. PARAM must come
// before SAM on loading, since it sizes the point list and empties it; points read earlier would
// be lost. The points are sorted once, after the last line.
void read_param(qov_asksin* d, store_fields& f) {
  const std::string device = f.word(), code = f.word();
  char text[16];
  if (!device.empty()) {
    clean_string(text, device.c_str(), 15);
    std::snprintf(d->iface_name, sizeof d->iface_name, "%s", text);
  }
  if (!code.empty()) clean_string(d->code, code.c_str(), sizeof d->code - 1);
  f.number_into(d->flags);
  f.number_into(d->lastts);
  // A missing count leaves 10 points; a stored 500 is held to 99 by the resize.
  int64_t count = ASKSIN_MIN_POINTS;
  f.number(count);
  int bytes = 0;
  if (!asksin_resize_points(d, count, true, &bytes))
    write_syslog(3, "QOV%02d%05d: load_qov_asksin_paramset() - realloc(%d) failed!", d->type, d->serial, bytes);
  if (par_num(P_LOGLEVEL) >= 1)
    ddprintf("o! dev:%s code:%s flags:%u lastts:%d samples:%hu\n", d->iface_name, d->code, d->flags, d->lastts,
             d->samples);
}

void read_points(qov_asksin* d, store_fields& f) {
  int64_t index = 0;
  if (!f.number(index)) return;
  if (index < 0) index = 0;
  // " SAM 5 ..." fills elements 10 and up. A pair without its y is dropped and ends the line.
  // Testing `samples` first keeps the doubled index from overflowing.
  for (; index < d->samples && static_cast<size_t>(index) * 2 + 1 < d->sample_pairs.size(); index++) {
    int32_t x = 0, y = 0;
    if (!f.number_into(x) || !f.number_into(y)) return;
    d->sample_pairs[static_cast<size_t>(index) * 2] = x;
    d->sample_pairs[static_cast<size_t>(index) * 2 + 1] = y;
  }
}

}  // namespace

void _save_qov_asksin_paramset(device* dev, FILE* file) {
  const qov_asksin* d = as_asksin(dev);
  if (!d || !file) return;
  // The flags are stored whole, so a pending LEARN and a reported UNREACH survive a restart.
  std::fprintf(file, " PARAM '%s' '%s' %u %ld %hu\n", d->iface_name, d->code, d->flags, static_cast<long>(d->lastts),
               d->samples);
  std::fprintf(file, " UNIT %s\n", store_escape_text(d->unit).c_str());
  const size_t points = std::min<size_t>(d->samples, d->sample_pairs.size() / 2);
  // Twelve points give lines starting at 0, 5 and 10, the last with two pairs. Empty values are
  // written as their ASKSIN_EMPTY number.
  for (size_t i = 0; i < points; i += 5) {
    std::fprintf(file, " SAM %hu", static_cast<uint16_t>(i));
    for (size_t j = i; j < points && j < i + 5; j++)
      std::fprintf(file, " %d %d", d->sample_pairs[j * 2], d->sample_pairs[j * 2 + 1]);
    std::fprintf(file, "\n");
  }
}

int _load_qov_asksin_paramset(device* dev, FILE* file, std::string* line, const char*) {
  qov_asksin* d = as_asksin(dev);
  if (!d || !file || !line) return 0;
  const bool trace = par_num(P_LOGLEVEL) >= 1;
  int result = 0;
  while (read_paramset_line(file, *line)) {
    // A line without a leading blank belongs to the caller: it stays in *line and the result is 1.
    // At the end of the file the line is cleared and the result is 0.
    if ((*line)[0] != ' ') {
      result = 1;
      break;
    }
    if (trace) ddprintf("v! %s", line->c_str());
    store_fields f(line->c_str());
    const std::string key = f.word();
    if (key == "PARAM") {
      read_param(d, f);
    } else if (key == "UNIT") {
      // Skips the six characters of " UNIT " instead of using word(), so blanks inside the unit
      // survive; min keeps substr from throwing on a short line.
      std::string text = line->substr(std::min<size_t>(line->size(), 6));
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      text = store_unescape_text(text);
      std::snprintf(d->unit, sizeof d->unit, "%.19s", text.c_str());
      if (trace) ddprintf("o! unit:%s\n", d->unit);
    } else if (key == "SAM") {
      read_points(d, f);
    }
  }
  if (!result) line->clear();
  // Stored order is not relied on.
  asksin_sort_points(d);
  return result;
}
