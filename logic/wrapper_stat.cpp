// Kind 0, the statistics wrapper: each value passes the base-point
// interpolation and the hysteresis and feeds a history ring of plain or
// time-weighted samples (MEAN, MEDIAN, MIN, MAX, HISTORY_FILL, HISTORY_SEC).
#include <syslog.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/config.h"
#include "core/log.h"
#include "core/numeric.h"
#include "core/strutil.h"
#include "logic/wrapper_common.h"
#include "logic/wrapper_history.h"
#include "registry/device_upkeep.h"
#include "registry/script_queries.h"
#include "registry/events.h"

namespace {

// Turns incoming values into a current value and a history. Values arrive from the source device
// through check_stat_device or from SET_STATE; both go through setstate_wrapper_transform, whose
// result bits tell publish_stat which events to send. The timer credits time to a value that
// stands unchanged in a weighted history. The statistics are not stored as they change but
// calculated from the ring when get_stat_parameter is asked. t_value, the time of the last value,
// ties these paths together: seconds are credited up to it once, and 0 means no value yet.
constexpr int CH1 = 1;
const char* const history_events[] = {"MEDIAN", "MEAN", "MIN", "MAX", "HISTORY_FILL", "HISTORY_SEC"};

bool weighted(const stat_wrapper* d) { return (d->flags & STAT_WEIGHTED) != 0; }
// The hysteresis is stored in hundredths: 50 is a step of 0.5.
float hyst_step(const stat_wrapper* d) { return static_cast<float>(d->hysteresis) / 100.0f; }

// At least 1, because weight 0 marks an entry without data; two values within the same second
// would otherwise lose one.
uint32_t weight_of(long long dt) {
  return dt <= 0 ? 1u : static_cast<uint32_t>(std::min<long long>(dt, 0x7FFFFFFF));
}

void add_weight(history_entry& e, long long dt) {
  // The entry already has a weight, so 0 seconds may add nothing here. The sum stops at the 32-bit
  // maximum instead of wrapping round to a small number.
  const uint64_t w = static_cast<uint64_t>(e.weight) + static_cast<uint64_t>(dt < 0 ? 0 : dt);
  e.weight = static_cast<uint32_t>(std::min<uint64_t>(w, 0xFFFFFFFFu));
}

// A new entry at history_pos, counted as step 4.3 of the transform says.
void write_entry(stat_wrapper* d, float v, uint32_t weight) {
  if (d->history.size() < d->history_size || d->history_size < 2) return;
  // In a ring of 3, a write at position 2 gives history_last 2, history_count 3 and history_pos 0.
  // The next one overwrites the oldest entry at 0, and the count stays 3.
  d->history[d->history_pos] = {v, weight};
  d->history_last = d->history_pos;
  const int next = d->history_pos + 1;
  d->history_count = static_cast<uint8_t>(std::max<int>(d->history_count, next));
  d->history_pos = static_cast<uint8_t>(next % d->history_size);
}

// The entries stay in memory but count 0 hides them. history_last equal to history_pos means there
// is no entry to extend; after a write into a ring of two or more the two always differ.
void reset_ring(stat_wrapper* d) { d->history_pos = d->history_count = d->history_fill = d->history_last = 0; }

// A new source: the ring and the value start afresh; the value and history
// events follow.
void restart_source(stat_wrapper* d) {
  reset_ring(d);
  // With t_value 0 the next value is treated as the first one, so no time is credited to the value
  // of the former source.
  d->t_value = d->t_change = 0;
  d->value = 0;
  publish_stat(d, 1 | (d->history_size > 1 ? 0x40 : 0));
}

// The ring of HISTORY_BUFFER entries; false when it cannot be allocated (the
// device then keeps no history).
bool make_ring(stat_wrapper* d, long long size) {
  // Swapping with an empty vector releases the memory, which clear() need not do. The old history
  // is lost even if the new size cannot be allocated.
  std::vector<history_entry>().swap(d->history);
  reset_ring(d);
  d->history_size = static_cast<uint8_t>(clamp_ll(size, 1, 255));
  if (d->history_size < 2) return true;
  try {
    d->history.assign(d->history_size, history_entry{0, 0});
  } catch (const std::bad_alloc&) {
    write_syslog(LOG_ERR, "QOV%02d%05d: history malloc(%d) failed!", d->type, d->serial,
                 static_cast<int>(d->history_size * sizeof(history_entry)));
    // Size 1 is the state without history, so the tests for history_size > 1 elsewhere keep away
    // from the empty vector.
    d->history_size = 1;
    return false;
  }
  return true;
}

uint64_t history_seconds(const stat_wrapper* d) {
  if (d->history.empty()) return 0;
  uint64_t sum = 0;
  for (int i = 0; i < d->history_count; i++) sum += d->history[i].weight;
  // In an unweighted ring a weight is the time since the value before, so the oldest one reaches
  // back beyond the history and is left out. Weights 1, 60, 60 span 120 seconds.
  if (!weighted(d) && d->history_count) {
    // For size 5, position 2 and count 5 this gives -3, wrapped to 2: in a full ring the oldest
    // entry is the one to be overwritten next.
    int oldest = d->history_pos - d->history_count;
    if (oldest < 0) oldest += d->history_size;
    sum -= d->history[oldest].weight;
  }
  return sum;
}

const history_entry* ring(const stat_wrapper* d) { return d->history.empty() ? nullptr : d->history.data(); }

// BASEPTnn: nn in 1..samples, else 0.
int point_index(const stat_wrapper* d, const char* name) {
  if (std::strncmp(name, "BASEPT", 6) != 0) return 0;
  char* end = nullptr;
  const long nn = std::strtol(name + 6, &end, 10);
  // The bound by samples is what allows callers to index points with nn - 1 unchecked.
  if (end == name + 6 || *end || nn < 1 || nn > d->samples) return 0;
  return static_cast<int>(nn);
}

int32_t thousandths(double v) {
  const double t = std::round(v * 1000.0);
  // Checked before the cast, since converting an out-of-range double to an integer is undefined.
  // 21.5 becomes 21500; what does not fit counts as unset.
  if (!std::isfinite(t) || std::fabs(t) >= static_cast<double>(WRAP_UNSET)) return WRAP_UNSET;
  return static_cast<int32_t>(t);
}

void set_point(stat_wrapper* d, int nn, const char* value) {
  sample_point& p = d->points[static_cast<size_t>(nn - 1)];
  char* end = nullptr;
  // The text is "x y": "10.5 20" is stored as 10500 and 20000, "10.5" leaves y unset, and a text
  // without a leading number unsets both.
  const double x = std::strtod(value, &end);
  if (end == value || !std::isfinite(x)) {
    p = {WRAP_UNSET, WRAP_UNSET};
  } else {
    p.x = thousandths(x);
    const char* rest = end;
    const double y = std::strtod(rest, &end);
    p.y = end == rest || !std::isfinite(y) ? WRAP_UNSET : thousandths(y);
    if (p.x == WRAP_UNSET) p.y = WRAP_UNSET;
  }
  // Sorting waits for the last point. Sorting earlier would move points to other numbers while the
  // rest are still being written one by one.
  if (nn == d->samples) stat_sort_points(d);
}

void copy_field(char* dst, size_t size, const char* src) {
  std::snprintf(dst, size, "%s", src);
}

}  // namespace

bool stat_resize_points(stat_wrapper* d, long long n) {
  n = clamp_ll(n, 0, 99);
  try {
    d->points.resize(static_cast<size_t>(n), sample_point{WRAP_UNSET, WRAP_UNSET});
  } catch (const std::bad_alloc&) {
    // samples must match the size of points, so after a failed allocation both go to zero and
    // interpolation has no table.
    std::vector<sample_point>().swap(d->points);
    d->samples = 0;
    return false;
  }
  d->samples = static_cast<uint16_t>(n);
  return true;
}

void stat_sort_points(stat_wrapper* d) {
  if (!d->points.empty()) std::qsort(d->points.data(), d->points.size(), sizeof(sample_point), sort_int_up);
}

int setstate_wrapper_transform(stat_wrapper* d, const char* text) {
  const std::optional<double> parsed = wrapper_value(text);
  // A refused text leaves value, times and history untouched, and the result 0 makes publish_stat
  // send nothing.
  if (!parsed) {
    wrapper_refuse_value(d, CH1, d->target_dp, text);
    return 0;
  }
  const int32_t now = now32();
  // The points are passed on as a bare int32_t pointer starting at the first x, so the layout of
  // sample_point is part of what interpolate relies on.
  const int32_t* table = d->points.empty() ? nullptr : &d->points[0].x;
  float v = interpolate(d->samples, table, 0, static_cast<float>(*parsed));
  // Kept from before the hysteresis; the update of hyst_ref at the end compares against it.
  const float raw = v;
  int result = 0;
  if (d->hysteresis != 0)
    v = hyst_calc(d->hyst_ref, d->value, v, hyst_step(d));
  else
    result |= 1;
  long long dt;
  float old;
  // The first value has no predecessor: no time has passed and old is the value itself.
  if (d->t_value == 0) {
    d->t_change = now;
    d->value = v;
    dt = 0;
    old = v;
  } else {
    if (d->value != v) d->t_change = now;
    dt = elapsed(now, d->t_value, 0);
    // old is the value that held during the dt seconds just ended; a weighted history credits them
    // to it and not to the new value.
    old = d->value;
  }
  d->t_value = now;
  if (d->history_size > 1 && !d->history.empty()) {
    // A number after a colon replaces the measured time and belongs to the new value itself:
    // ":300" credits it with 300 seconds. Setting t_change to 0 keeps the timer from its
    // history_len case for this value.
    const char* colon = std::strchr(text, ':');
    if (colon) {
      dt = clamp_ll(std::strtoll(colon + 1, nullptr, 10), 0, 0x7FFFFFFF);
      d->value = v;
      d->t_change = 0;
      d->flags |= STAT_CREDITED;
      old = v;
    }
    if (!weighted(d)) {
      write_entry(d, v, weight_of(dt));
    } else {
      // Time goes to the last entry while that still holds old, else to a new one. If 20 arrives
      // at seconds 1000 and 1060 and 25 at 1100, the ring holds 20 with weight 1 + 60 + 40 = 101;
      // 25 enters with the next value or the timer.
      if (d->history_count == 0 || d->history_last == d->history_pos || d->history[d->history_last].value != old) {
        write_entry(d, old, weight_of(dt));
        d->flags &= ~STAT_CREDITED;
      } else {
        add_weight(d->history[d->history_last], dt);
      }
      // history_len is in minutes. After a change the newest entry is finished and may be cut
      // itself; while the value stands, it is kept whole and only older ones are shortened.
      const uint32_t limit = static_cast<uint32_t>(d->history_len) * 60u;
      if (d->history_len && old != v)
        TruncateHistorySec(d->history.data(), d->history_count, d->history_size, d->history_last, limit, true);
      else if (d->history_len && GetHistoryFill(ring(d), d->history_count) > 1)
        TruncateHistorySec(d->history.data(), d->history_count, d->history_size, d->history_last, limit, false);
    }
    // Counted again after the cut, because entries shortened to weight 0 no longer count.
    d->history_fill = static_cast<uint8_t>(d->history_count ? GetHistoryFill(ring(d), d->history_count) : 0);
    result |= 0x40;
  }
  // hyst_ref holds the value before the last change. If the value stays but raw lies further on in
  // the same direction, the reference moves up to it: reference 20, value 21 and raw 21.4 make it
  // 21.
  if (v != d->value) {
    d->hyst_ref = d->value;
    d->value = v;
  } else if ((d->hyst_ref < v && v < raw) || (raw < v && v < d->hyst_ref)) {
    d->hyst_ref = v;
  }
  return result;
}

// Bit 1 stands for the value and bit 0x40 for the six history datapoints. Their events are put
// between make_wd and send_rpc_events, the order used throughout these wrappers.
void publish_stat(stat_wrapper* d, int bits) {
  if (!bits) return;
  make_wd(d, CH1);
  if (bits & 1) execute_event_put(d->target_dp);
  if ((bits & 0x40) && d->history_size > 1)
    for (const char* name : history_events) execute_event_put(name);
  send_rpc_events(0);
}

void check_stat_device(stat_wrapper* d, const char* address, const char* datapoint, const char* value) {
  // Source events are ignored while USE_HMDATAPT is 0; values then come in through SET_STATE.
  if (!d->src_address || !d->src_datapoint || (d->flags & STAT_NO_HMDATAPT)) return;
  if (*d->src_address != address || *d->src_datapoint != datapoint) return;
  publish_stat(d, setstate_wrapper_transform(d, value ? value : ""));
}

void stat_wrapper_timer(stat_wrapper* d) {
  if (!weighted(d) || d->t_value == 0 || d->history_fill == 0 || d->history.empty()) return;
  const int32_t now = now32();
  bool due = false;
  // If the ring's one filled entry already holds the current value, more weight changes neither
  // mean nor median, so the regular update is skipped.
  const bool single_current =
      d->history_fill == 1 && d->history_count && d->history[d->history_last].value == d->value;
  // history_update is in minutes: with t_value 1000 and 5 minutes it is due from 1300. The sum is
  // made in 64 bits so that it cannot overflow.
  if (d->history_update && now >= static_cast<long long>(d->t_value) + d->history_update * 60LL && !single_current) {
    due = true;
  } else if (!(d->flags & STAT_CREDITED) && d->history_len && d->t_change &&
             now > static_cast<long long>(d->t_change) + d->history_len * 60LL) {
    // This case fires when the value has stood longer than history_len; the flag stops it from
    // firing again on the following calls.
    due = true;
    d->flags |= STAT_CREDITED;
  }
  if (!due) return;
  const long long dt = elapsed(now, d->t_value, 1);
  // Moved on to now so that the next value or timer call does not credit the same seconds twice.
  d->t_value = now;
  if (d->history_last == d->history_pos || d->history[d->history_last].value != d->value)
    write_entry(d, d->value, weight_of(dt));
  else
    add_weight(d->history[d->history_last], dt);
  make_wd(d, CH1);
  // With a single filled entry the other statistics stay as they are, and only HISTORY_SEC is
  // sent.
  if (d->history_count && GetHistoryFill(ring(d), d->history_count) > 1) {
    if (d->history_len)
      TruncateHistorySec(d->history.data(), d->history_count, d->history_size, d->history_last,
                         static_cast<uint32_t>(d->history_len) * 60u, false);
    d->history_fill = static_cast<uint8_t>(GetHistoryFill(ring(d), d->history_count));
    for (const char* name : {"MEAN", "MEDIAN", "MIN", "MAX", "HISTORY_FILL"}) execute_event_put(name);
  }
  execute_event_put("HISTORY_SEC");
  send_rpc_events(0);
}

int set_stat_parameter(stat_wrapper* d, int16_t channel, const char* name, const char* value) {
  const auto is = [name](const char* n) { return std::strcmp(name, n) == 0; };
  if (is("SET_STATE")) {
    // Values can be set by hand only while the source is disabled, so the two inputs never mix.
    if (!(d->flags & STAT_NO_HMDATAPT)) {
      write_syslog(LOG_WARNING, "QOV%02d%05d:%d.%s=%s not set! disable %s", d->type, d->serial, CH1, "SET_STATE",
                   wrapper_printable(value).c_str(), "USE_HMDATAPT");
      return 1;
    }
    publish_stat(d, setstate_wrapper_transform(d, value));
    return 1;
  }
  if (is("RESET")) {
    if (d->history_size > 1) {
      reset_ring(d);
      // The current value survives the reset, but its time starts now; seconds from before must
      // not enter the emptied ring.
      if (d->t_value) d->t_value = d->t_change = now32();
      publish_stat(d, 0x40);
    }
    return 1;
  }
  if (is("USE_HMDATAPT")) {
    const uint32_t old = d->flags;
    if (wrap_num(value) == 0)
      d->flags |= STAT_NO_HMDATAPT;
    else
      d->flags &= ~STAT_NO_HMDATAPT;
    // Writing the same setting again must not wipe the history, so an unchanged flag ends here.
    if (old == d->flags) return 1;
    wrapper_redeclare(d, WRAP_DEVICE_CHANNEL, 1);
    restart_source(d);
    return 1;
  }
  if (is("HMSERIAL")) {
    const int r = wrapper_set_address(d, channel, value, d->src_address, false);
    if (r <= 0) return 1;
    wrapper_query_source(d, 1, d->src_address);
    // Clearing the address keeps value and history; only a new source starts them afresh.
    if (*value) restart_source(d);
    return 1;
  }
  if (is("HMDATAPT")) {
    if (!wrapper_name_ok(value)) {
      wrapper_refuse_value(d, channel, name, value);
      return 1;
    }
    if (wrapper_set_datapoint(d, value) && *value) restart_source(d);
    return 1;
  }
  if (is("HIDE_DPS")) {
    const uint8_t v = wrap_num(value) ? 1 : 0;
    if (v != d->hide_dps) {
      d->hide_dps = v;
      wrapper_redeclare(d, CH1, 2);
    }
    return 0;
  }
  if (is("DATAPT")) {
    if (!wrapper_name_ok(value)) {
      wrapper_refuse_value(d, channel, name, value);
      return 1;
    }
    char text[30];
    // An empty name falls back to STATE. The text is cut to the field size before the comparison,
    // so repeating an overlong name is not taken for a change.
    copy_field(text, sizeof text, *value ? value : "STATE");
    if (std::strcmp(text, d->target_dp) != 0) {
      copy_field(d->target_dp, sizeof d->target_dp, text);
      wrapper_redeclare(d, CH1, 2);
    }
    return 0;
  }
  if (is("UNIT")) {
    const std::string safe = wrapper_quote_safe(value);
    char text[20];
    copy_field(text, sizeof text, safe.c_str());
    if (std::strcmp(text, d->unit_raw) != 0) {
      // unit_raw is what UNIT reads back, while unit, with its hex codes replaced, goes into the
      // declared parameters.
      copy_field(d->unit_raw, sizeof d->unit_raw, text);
      copy_field(d->unit, sizeof d->unit, text);
      substitute_hexcodes('~', d->unit);
      reset_device_fw(d);
    }
    return 0;
  }
  if (is("HISTORY_BUFFER")) {
    const long long size = clamp_ll(wrap_num(value), 1, 255);
    // An unchanged size must stop here, since make_ring would discard the history.
    if (size == d->history_size) return 1;
    const bool had = d->history_size > 1;
    make_ring(d, size);
    // The history datapoints depend only on whether the size is above 1, so going from 10 to 20
    // needs no new declaration.
    if (had != (d->history_size > 1)) wrapper_redeclare(d, CH1, 2);
    if (d->history_size > 1) {
      make_wd(d, CH1);
      execute_event_put("HISTORY_FILL");
      execute_event_put("HISTORY_SEC");
      send_rpc_events(0);
    }
    return 1;
  }
  if (is("HYSTERESIS")) {
    d->hysteresis = static_cast<int32_t>(clamp_ll(round_float2int(static_cast<float>(wrap_float(value)), 100, 1), 0,
                                                  10000000));
    return 0;
  }
  if (is("SAMPLES")) {
    const long long n = clamp_ll(wrap_num(value), 0, 99);
    if (n != d->samples) {
      if (!stat_resize_points(d, n))
        write_syslog(LOG_ERR, "QOV%02d%05d: set_parameter(%s=%s) - malloc(%d) failed!", d->type, d->serial, name,
                     wrapper_printable(value).c_str(), static_cast<int>(n * sizeof(sample_point)));
      // Also done after a failed allocation: samples is then 0 and the BASEPT parameters have to
      // go.
      wrapper_redeclare(d, CH1, 1);
    }
    return 0;
  }
  if (const int nn = point_index(d, name)) {
    set_point(d, nn, value);
    return 0;
  }
  if (is("HISTORY_WEIGHTED")) {
    const uint32_t old = d->flags;
    if (wrap_num(value))
      d->flags |= STAT_WEIGHTED;
    else
      d->flags &= ~STAT_WEIGHTED;
    if (old == d->flags) return 0;
    wrapper_redeclare(d, CH1, 1);
    if (d->history_size > 1) {
      // The two modes give a weight different meanings, time since the previous value or time the
      // value held, so old entries cannot be carried over.
      reset_ring(d);
      make_wd(d, CH1);
      for (const char* n : {"MEAN", "MEDIAN", "HISTORY_FILL", "HISTORY_SEC"}) execute_event_put(n);
      send_rpc_events(0);
      return 1;
    }
    return 0;
  }
  if (is("HISTORY_LEN")) {
    d->history_len = static_cast<uint16_t>(clamp_ll(wrap_num(value), 0, 0xFFFF));
    return 0;
  }
  if (is("HISTORY_UPDATE")) {
    d->history_update = static_cast<uint16_t>(clamp_ll(wrap_num(value), 0, 0xFFFF));
    return 0;
  }
  return 0;
}

char* get_stat_parameter(stat_wrapper* d, int16_t, const char* name, char* buffer, int size) {
  const auto is = [name](const char* n) { return std::strcmp(name, n) == 0; };
  const bool w = weighted(d);
  const int n = d->history.empty() ? 0 : d->history_count;
  const float step = hyst_step(d);
  if (wrapper_get_source(d, name, buffer, size)) return buffer;
  if (is("USE_HMDATAPT")) return wrap_put(buffer, size, "%d", (d->flags & STAT_NO_HMDATAPT) ? 0 : 1);
  if (is("HIDE_DPS")) return wrap_put(buffer, size, "%d", d->hide_dps);
  if (is("HISTORY_WEIGHTED")) return wrap_put(buffer, size, "%d", w ? 1 : 0);
  if (is("ERROR")) {
    checkdeviceparams(buffer, size, d->src_type, d->src_datapoint ? d->src_datapoint->c_str() : nullptr,
                      d->src_dplist, d->src_iface);
    return buffer;
  }
  if (is("DATAPT")) return wrap_put(buffer, size, "%s", d->target_dp);
  if (is("UNIT")) return wrap_put(buffer, size, "%s", d->unit_raw);
  if (is("HISTORY_BUFFER")) return wrap_put(buffer, size, "%d", d->history_size);
  if (is("HISTORY_FILL")) return wrap_put(buffer, size, "%hhu", d->history_fill);
  if (is("HISTORY_SEC"))
    return wrap_put(buffer, size, "%u", static_cast<unsigned>(std::min<uint64_t>(history_seconds(d), 0xFFFFFFFFu)));
  if (is("MEDIAN")) {
    // Without usable entries the current value stands in for the median.
    float m = calc_median_sorted(ring(d), n, w, d->value);
    if (d->hysteresis) m = hyst_calc(m, m, m, step);
    d->pub_median = m;
    return wrap_put(buffer, size, "%.3f", static_cast<double>(m));
  }
  if (is("MEAN")) {
    float m = CalcMean(ring(d), n, d->value, w);
    if (d->hysteresis) m = hyst_calc(m, m, m, step);
    d->pub_mean = m;
    return wrap_put(buffer, size, "%.3f", static_cast<double>(m));
  }
  if (is("MIN")) {
    // The current value is the starting point and so always takes part, even before it has an
    // entry in the ring; MAX works the same way.
    d->pub_min = CalcMin(ring(d), n, d->value);
    return wrap_put(buffer, size, "%.3f", static_cast<double>(d->pub_min));
  }
  if (is("MAX")) {
    d->pub_max = CalcMax(ring(d), n, d->value);
    return wrap_put(buffer, size, "%.3f", static_cast<double>(d->pub_max));
  }
  if (is("HYSTERESIS")) return wrap_put(buffer, size, "%.2f", d->hysteresis / 100.0);
  if (is("SAMPLES")) return wrap_put(buffer, size, "%hu", d->samples);
  if (is("HISTORY_LEN")) return wrap_put(buffer, size, "%hu", d->history_len);
  if (is("HISTORY_UPDATE")) return wrap_put(buffer, size, "%hu", d->history_update);
  if (const int nn = point_index(d, name)) {
    const sample_point& p = d->points[static_cast<size_t>(nn - 1)];
    // An unset x reads as empty text and an unset y leaves out the second number: 10500 alone
    // gives "10.50".
    if (p.x == WRAP_UNSET) return wrap_put(buffer, size, "%s", "");
    if (p.y == WRAP_UNSET) return wrap_put(buffer, size, "%.2f", p.x / 1000.0);
    return wrap_put(buffer, size, "%.2f %.2f", p.x / 1000.0, p.y / 1000.0);
  }
  // Compared last because the name is configurable: if DATAPT is set to a name handled above, such
  // as MEAN, that parameter answers instead.
  if (is(d->target_dp)) return wrap_put(buffer, size, "%.3f", static_cast<double>(d->value));
  return buffer;
}
