// Store lines of the statistics wrapper (kind 0): sources and names, the
// PARAM line, base points, ring indexes and the ring itself.
#include <syslog.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/config.h"
#include "core/log.h"
#include "core/strutil.h"
#include "logic/wrapper_common.h"
#include "logic/wrapper_history.h"
#include "logic/wrapper_store.h"

namespace {

// Writes a statistics wrapper to its stored text lines and rebuilds it from them. Saving emits the
// name line, then PARAM, the SAM groups, HIDX, and the HIST and HISTS lines. Loading takes the
// name line in load_stat_first, each keyed line in load_stat_line and finishes in load_stat_done.
// The order matters: PARAM sizes the points that SAM fills, and HIDX creates the ring that HIST
// and HISTS fill through the cursors in st. Integers are read wide and clamped before they are
// narrowed, so a damaged line cannot wrap into a wrong value.
float finite_or_zero(double v) {
  return std::isfinite(v) && std::fabs(v) <= 3.0e38 ? static_cast<float>(v) : 0.0f;
}

// A negative time becomes 0 and one past INT32_MAX stays at that limit.
int32_t time_field(long long v) { return static_cast<int32_t>(clamp_ll(v, 0, INT32_MAX)); }

// The ring of `size` entries, zeroed; none for a size of 1 or less.
void new_ring(stat_wrapper* d, long long size) {
  // Swapping with an empty vector gives the old storage back, which clear() would not do.
  std::vector<history_entry>().swap(d->history);
  // The clamp comes before the cast to 8 bits: a stored 300 becomes 255, not 44.
  d->history_size = static_cast<uint8_t>(clamp_ll(size, 1, 255));
  if (d->history_size < 2) return;
  try {
    d->history.assign(d->history_size, history_entry{0, 0});
  } catch (const std::bad_alloc&) {
    write_syslog(LOG_ERR, "QOV%02d%05d: load_wrapper_paramset() - realloc(%d) failed!", d->type, d->serial,
                 static_cast<int>(d->history_size * sizeof(history_entry)));
    // Back to "no ring", so that load_stat_line skips the HIST lines instead of filling entries
    // that do not exist.
    d->history_size = 1;
  }
}

// Reads numbers until the ring is full or the text stops parsing. The index is the caller's, so
// the next line of the same key goes on where this one ended: a ring of 25 filled by lines of ten
// leaves it at 10, 20 and 25.
void values_line(const char* p, std::vector<history_entry>& ring, int& index, bool weights) {
  while (index < static_cast<int>(ring.size())) {
    char* end = nullptr;
    if (weights) {
      const long long w = std::strtoll(p, &end, 10);
      // With nothing converted, end stays at p; this is what ends the loop at the end of a line.
      if (end == p) break;
      ring[static_cast<size_t>(index)].weight = static_cast<uint32_t>(clamp_ll(w, 0, UINT32_MAX));
    } else {
      const double v = std::strtod(p, &end);
      if (end == p) break;
      ring[static_cast<size_t>(index)].value = finite_or_zero(v);
    }
    index++;
    p = end;
  }
}

}  // namespace

void save_stat_lines(stat_wrapper* d, FILE* f) {
  // An empty target name is written as STATE, the same default the loader falls back to.
  std::fprintf(f, "%s %s %s %s\n", quoted(d->src_address).c_str(), quoted(d->src_datapoint).c_str(),
               quoted(std::string(*d->target_dp ? d->target_dp : "STATE")).c_str(),
               quoted(std::string(d->unit_raw)).c_str());
  std::fprintf(f, " PARAM %u %u %hu %d %.3f %.3f %ld %ld\n", d->flags, static_cast<unsigned>(d->hide_dps), d->samples,
               d->hysteresis, static_cast<double>(d->value), static_cast<double>(d->hyst_ref),
               static_cast<long>(d->t_value), static_cast<long>(d->t_change));
  // Fewer points than samples means the table is not usable; no SAM line is written and the loop
  // never reads past its end.
  if (d->samples > 0 && d->points.size() >= d->samples) {
    // Each line starts with the index of its first point, so it can be read on its own. 12 samples
    // give SAM 0, SAM 5 and SAM 10, the last with two pairs.
    for (uint16_t i = 0; i < d->samples; i += 5) {
      std::fprintf(f, " SAM %hu", i);
      for (uint16_t j = i; j < d->samples && j < i + 5; j++) std::fprintf(f, " %d %d", d->points[j].x, d->points[j].y);
      std::fprintf(f, "\n");
    }
  }
  std::fprintf(f, " HIDX %hhu %hhu %hhu %hhu %hu %hu\n", d->history_size, d->history_count, d->history_pos,
               d->history_last, d->history_len, d->history_update);
  if (d->history_count && d->history.size() >= d->history_count) {
    // Values and weights go out in two passes over the same entries, so the loader's two cursors
    // pair them again by position.
    for (int pass = 0; pass < 2; pass++) {
      for (int i = 0; i < d->history_count; i++) {
        if (i % 10 == 0) std::fprintf(f, "%s", pass ? " HISTS" : " HIST");
        if (pass)
          std::fprintf(f, " %u", d->history[static_cast<size_t>(i)].weight);
        else
          std::fprintf(f, " %.3f", static_cast<double>(d->history[static_cast<size_t>(i)].value));
        // A line ends after ten numbers or after the last one: 23 entries make lines of 10, 10 and
        // 3.
        if (i % 10 == 9 || i + 1 == d->history_count) std::fprintf(f, "\n");
      }
    }
  }
}

void load_stat_first(stat_wrapper* d, const std::string& line) {
  size_t rest = 0;
  const std::vector<std::string> w = read_quoted_words(line, {51, 51, 30, 20}, rest);
  d->src_address = stored_address(d, w[0], false);
  d->src_datapoint = stored_datapoint(d, w[1]);
  const bool name = !w[2].empty() && wrapper_name_ok(w[2].c_str());
  std::snprintf(d->target_dp, sizeof d->target_dp, "%s", name ? w[2].c_str() : "STATE");
  std::snprintf(d->unit_raw, sizeof d->unit_raw, "%s", wrapper_quote_safe(w[3].c_str()).c_str());
  // unit_raw keeps the codes for the next save; only the copy in unit has them replaced.
  std::snprintf(d->unit, sizeof d->unit, "%s", d->unit_raw);
  substitute_hexcodes('~', d->unit);
  if (par_num(P_LOGLEVEL) >= 1)
    ddprintf("o! ccudevice:'%s' ccudp:'%s' ccutargetdp:'%s' ccutargetunit:'%s'\n", text_of(d->src_address),
             text_of(d->src_datapoint), d->target_dp, d->unit_raw);
}

void load_stat_line(stat_wrapper* d, const std::string& key, const char* rest, store_reader_state& st) {
  if (key == "PARAM") {
    unsigned long long flags = 0;
    long long hide = 0, samples = 2, hyst = 0, tv = 0, tc = 0;
    double value = 0, ref = 0;
    // The count of converted fields decides what is taken over. A short line leaves the later
    // fields of the wrapper as they are, except hide_dps and samples, which fall back to 0 and 2.
    const int n = std::sscanf(rest, "%llu %lld %lld %lld %lf %lf %lld %lld", &flags, &hide, &samples, &hyst, &value,
                              &ref, &tv, &tc);
    if (n >= 1) d->flags = static_cast<uint32_t>(flags & 0xFFFFFFFFu);
    d->hide_dps = n >= 2 && hide ? 1 : 0;
    if (n < 3) samples = 2;
    if (n >= 4) d->hysteresis = static_cast<int32_t>(clamp_ll(hyst, 0, 10000000));
    if (n >= 5) d->value = finite_or_zero(value);
    if (n >= 6) d->hyst_ref = finite_or_zero(ref);
    if (n >= 7) d->t_value = time_field(tv);
    if (n >= 8) d->t_change = time_field(tc);
    std::vector<sample_point>().swap(d->points);
    if (!stat_resize_points(d, samples))
      write_syslog(LOG_ERR, "QOV%02d%05d: load_wrapper_paramset() - realloc(%d) failed!", d->type, d->serial,
                   static_cast<int>(clamp_ll(samples, 0, 99) * sizeof(sample_point)));
    if (par_num(P_LOGLEVEL) >= 1) ddprintf("o! flags:%08X hidedps:%d samples:%hu\n", d->flags, d->hide_dps, d->samples);
  } else if (key == "SAM") {
    const std::vector<long long> v = line_numbers(rest, 1 + 2 * 5);
    if (v.empty()) return;
    long long index = v[0] < 0 ? 0 : v[0];
    // A last number without its partner is dropped, and pairs beyond the sample count are ignored:
    // with 6 samples, "5 1 2 3 4" sets point 5 only.
    for (size_t i = 1; i + 1 < v.size() && index < d->samples; i += 2, index++) {
      d->points[static_cast<size_t>(index)].x = static_cast<int32_t>(clamp_ll(v[i], -WRAP_UNSET, WRAP_UNSET));
      d->points[static_cast<size_t>(index)].y = static_cast<int32_t>(clamp_ll(v[i + 1], -WRAP_UNSET, WRAP_UNSET));
    }
  } else if (key == "HIDX") {
    const std::vector<long long> v = line_numbers(rest, 6);
    if (v.empty()) return;
    new_ring(d, v[0] <= 0 ? 1 : v[0]);
    const long long size = d->history_size;
    // A missing, negative or too large ring index is read as 0, so it always lies within the ring
    // size.
    const auto index = [&](size_t i) { return static_cast<uint8_t>(v.size() > i && v[i] >= 0 && v[i] < size ? v[i] : 0); };
    // The count never exceeds the ring, and without a ring it is 0.
    d->history_count = static_cast<uint8_t>(v.size() > 1 ? clamp_ll(v[1], 0, size > 1 ? size : 0) : 0);
    d->history_pos = index(2);
    d->history_last = index(3);
    if (v.size() > 4) d->history_len = static_cast<uint16_t>(clamp_ll(v[4], 0, 0xFFFF));
    if (v.size() > 5) d->history_update = static_cast<uint16_t>(clamp_ll(v[5], 0, 0xFFFF));
    // A new ring is filled from entry 0 again, for values and for weights.
    st.hist = st.hists = 0;
  } else if (key == "HIST" && d->history_size > 1) {
    values_line(rest, d->history, st.hist, false);
  } else if (key == "HISTS" && d->history_size > 1) {
    values_line(rest, d->history, st.hists, true);
  }
}

void load_stat_done(stat_wrapper* d) {
  if (par_num(P_LOGLEVEL) >= 1) ddprintf("s! sort %hu samples pts(%p) start\n", d->samples, static_cast<void*>(d->points.data()));
  // Sorting a table shorter than the sample count would run past its end, so this case is only
  // logged.
  if (d->samples && d->points.size() < d->samples)
    write_syslog(LOG_ERR, "load_wrapper_paramset(QOV%02d%05d) sort(%hu)", d->type, d->serial, d->samples);
  else
    stat_sort_points(d);
  if (par_num(P_LOGLEVEL) >= 1) ddprintf("s! sort %hu samples done\n", d->samples);
  if (d->history.empty()) d->history_count = d->history_pos = d->history_last = 0;
  // The fill is not stored but derived, so it has to wait until the ring lines are read and the
  // count is settled.
  d->history_fill = static_cast<uint8_t>(GetHistoryFill(d->history.empty() ? nullptr : d->history.data(),
                                                        d->history_count));
}
