// Store lines of the switch-time wrapper (kind 1), the thermostat (kind 2)
// and the key panel (kind 3).
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/config.h"
#include "core/log.h"
#include "logic/wrapper_common.h"
#include "logic/wrapper_store.h"

namespace {

int32_t i32(long long v, long long lo = INT32_MIN, long long hi = INT32_MAX) {
  return static_cast<int32_t>(clamp_ll(v, lo, hi));
}
int16_t i16(long long v, long long lo = INT16_MIN, long long hi = INT16_MAX) {
  return static_cast<int16_t>(clamp_ll(v, lo, hi));
}
float finite(double v, float fallback) {
  return std::isfinite(v) && std::fabs(v) <= 3.0e38 ? static_cast<float>(v) : fallback;
}

void trace_rest(const std::string& line, size_t rest) {
  if (par_num(P_LOGLEVEL) < 1) return;
  std::string r = line.substr(rest);
  while (!r.empty() && (r.back() == '\n' || r.back() == '\r')) r.pop_back();
  ddprintf("i! %s\n", wrapper_printable(r.c_str()).c_str());
}

// The first numbers of a week-table line: its day 0..6, then 24 values.
template <typename T>
void day_line(T* table, const char* rest, long long lo, long long hi) {
  const std::vector<long long> v = line_numbers(rest, 25);
  if (v.empty() || v[0] < 0 || v[0] > 6) return;
  for (size_t i = 1; i < v.size(); i++) table[v[0] * 24 + static_cast<long long>(i) - 1] = static_cast<T>(clamp_ll(v[i], lo, hi));
}

void hours_line(int16_t* table, const char* rest, long long lo, long long hi) {
  const std::vector<long long> v = line_numbers(rest, 24);
  for (size_t i = 0; i < v.size(); i++) table[i] = static_cast<int16_t>(clamp_ll(v[i], lo, hi));
}

}  // namespace

// ---- Kind 1 ----

void save_switch_lines(switch_wrapper* d, FILE* f) {
  std::fprintf(f, "%s %s %d %d %ld %ld %ld %ld %u %u\n", quoted(d->src_address).c_str(),
               quoted(d->src_datapoint).c_str(), d->timer_set, d->state, static_cast<long>(d->t_trigger),
               static_cast<long>(d->t_on), static_cast<long>(d->t_off), static_cast<long>(d->t_last), d->time_on_sum,
               d->switch_sum);
  std::fprintf(f, " PARAM %u %d %d %d %d %.3f %d %d %d %d\n", d->flags, d->slot_on_secs, d->slot_switches,
               d->week_hour, d->slot, static_cast<double>(d->trigger_set), d->on_event_set, d->off_event_set,
               d->define_hours, d->trigger_cmp);
  write_syscmd(f, 0, d->cmd_false);
  write_syscmd(f, 1, d->cmd_true);
  std::fprintf(f, " HON");
  for (int8_t v : d->hour_on) std::fprintf(f, " %d", v);
  std::fprintf(f, "\n HSW");
  for (int16_t v : d->hour_switches) std::fprintf(f, " %hd", v);
  std::fprintf(f, "\n");
  for (int pass = 0; pass < 2; pass++)
    for (int day = 0; day < 7; day++) {
      std::fprintf(f, pass ? " DSW %d" : " DON %d", day);
      const int16_t* table = pass ? d->week_switches : d->week_on;
      for (int h = 0; h < 24; h++) std::fprintf(f, " %hd", table[day * 24 + h]);
      std::fprintf(f, "\n");
    }
}

void load_switch_first(switch_wrapper* d, const std::string& line) {
  size_t rest = 0;
  const std::vector<std::string> w = read_quoted_words(line, {51, 51}, rest);
  d->src_address = stored_address(d, w[0], false);
  d->src_datapoint = stored_datapoint(d, w[1]);
  trace_rest(line, rest);
  const std::vector<long long> v = line_numbers(line.c_str() + rest, 8);
  if (v.size() > 0) d->timer_set = i32(v[0], 0);
  if (v.size() > 1) d->state = v[1] ? 1 : 0;
  if (v.size() > 2) d->t_trigger = i32(v[2], 0);
  if (v.size() > 3) d->t_on = i32(v[3], 0);
  if (v.size() > 4) d->t_off = i32(v[4], 0);
  if (v.size() > 5) d->t_last = i32(v[5], 0);
  if (v.size() > 6) d->time_on_sum = static_cast<uint32_t>(clamp_ll(v[6], 0, UINT32_MAX));
  if (v.size() > 7) d->switch_sum = static_cast<uint32_t>(clamp_ll(v[7], 0, UINT32_MAX));
}

void load_switch_line(switch_wrapper* d, const std::string& key, const std::string& line, size_t rest) {
  const char* p = line.c_str() + rest;
  if (key == "PARAM") {
    unsigned long long flags = 0;
    long long secs = 0, switches = 0, week = 0, slot = 0, on_set = 0, off_set = 0, hours = 0, cmp = 0;
    double trigger = 0;
    const int n = std::sscanf(p, "%llu %lld %lld %lld %lld %lf %lld %lld %lld %lld", &flags, &secs, &switches, &week,
                              &slot, &trigger, &on_set, &off_set, &hours, &cmp);
    if (n >= 1) d->flags = static_cast<uint32_t>(flags & 0xFFFFFFFFu);
    if (n >= 2) d->slot_on_secs = i16(secs, 0);
    if (n >= 3) d->slot_switches = i16(switches, 0);
    if (n >= 4) d->week_hour = i16(week >= 0 && week <= SW_WEEK_HOURS ? week : 0);
    d->slot = static_cast<int8_t>(n >= 5 && slot >= 0 && slot <= SW_SLOTS ? slot : 0);
    if (n >= 6) d->trigger_set = finite(trigger, 0);
    if (n >= 7) d->on_event_set = i32(on_set, 0);
    if (n >= 8) d->off_event_set = i32(off_set, 0);
    d->define_hours = static_cast<uint8_t>(n >= 9 && hours >= 0 && hours <= SW_WEEK_HOURS ? hours : 0);
    d->trigger_cmp = static_cast<int8_t>(n >= 10 && cmp >= 0 && cmp <= 4 ? cmp : 0);
  } else if (key == "SYSCMD") {
    int number = 0;
    std::string text;
    if (!syscmd_line(line, rest, number, text)) return;
    if (number == 0) d->cmd_false = text;
    if (number == 1) d->cmd_true = text;
  } else if (key == "HON") {
    const std::vector<long long> v = line_numbers(p, SW_SLOTS);
    for (size_t i = 0; i < v.size(); i++) d->hour_on[i] = static_cast<int8_t>(clamp_ll(v[i], -1, 120));
  } else if (key == "HSW") {
    const std::vector<long long> v = line_numbers(p, SW_SLOTS);
    for (size_t i = 0; i < v.size(); i++) d->hour_switches[i] = i16(v[i], 0);
  } else if (key == "DON") {
    day_line(d->week_on, p, -1, 3600);
  } else if (key == "DSW") {
    day_line(d->week_switches, p, 0, INT16_MAX);
  }
}

// ---- Kind 2 ----

void save_thermo_lines(thermo_wrapper* d, FILE* f) {
  std::fprintf(f, "%s %s\n", quoted(d->src_address).c_str(), quoted(d->src2_address).c_str());
  std::fprintf(f, " PARAM %u %d %ld %d %d %d %hd %hd %d %hd %hd %hd\n", d->flags, d->mode, static_cast<long>(d->t_rx),
               d->temperature, d->humidity, d->setpoint, d->min, d->max, d->hysteresis, d->offset, d->temp_offset,
               d->hum_offset);
  std::fprintf(f, " PARPI %hu %.3f %ld %f %hu %f %hu %f %hu %hu\n", d->tn, static_cast<double>(d->xp),
               static_cast<long>(d->last_ctrl), static_cast<double>(d->i_val), d->tz, static_cast<double>(d->max_val),
               d->tv, static_cast<double>(d->op_val), d->min_y, d->max_y);
  std::fprintf(f, " PARPW %hu %hu %ld %hu\n", d->pwm_cycle, d->pwm_min, static_cast<long>(d->t_cycle), d->pwm_on);
  if (d->flags & TH_STATISTIC) {
    std::fprintf(f, " SIDX %d\n", d->stat_hour);
    const int16_t* tables[] = {d->tmin, d->tmax, d->hmin, d->hmax};
    const char* names[] = {" TMIN", "\n TMAX", "\n HMIN", "\n HMAX"};
    for (int k = 0; k < 4; k++) {
      std::fprintf(f, "%s", names[k]);
      for (int h = 0; h < 24; h++) std::fprintf(f, " %hd", tables[k][h]);
    }
    std::fprintf(f, "\n");
  }
  write_syscmd(f, 0, d->cmd_exec);
  write_syscmd(f, 1, d->cmd_true);
  write_syscmd(f, 2, d->cmd_false);
}

void load_thermo_first(thermo_wrapper* d, const std::string& line) {
  size_t rest = 0;
  const std::vector<std::string> w = read_quoted_words(line, {51, 51}, rest);
  d->src_address = stored_address(d, w[0], false);
  d->src2_address = stored_address(d, w[1], false);
  if (par_num(P_LOGLEVEL) >= 1) ddprintf("o! ccudevice:'%s'\n", text_of(d->src_address));
}

void load_thermo_line(thermo_wrapper* d, const std::string& key, const std::string& line, size_t rest,
                      store_reader_state& st) {
  const char* p = line.c_str() + rest;
  if (key == "PARAM") {
    unsigned long long flags = 0;
    long long v[11] = {};
    const int n = std::sscanf(p, "%llu %lld %lld %lld %lld %lld %lld %lld %lld %lld %lld %lld", &flags, &v[0], &v[1],
                              &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10]);
    if (n >= 1) d->flags = static_cast<uint32_t>(flags & 0xFFFFFFFFu);
    st.statistic = (d->flags & TH_STATISTIC) != 0;
    if (n >= 2) d->mode = static_cast<int8_t>(v[0] >= 0 && v[0] <= 3 ? v[0] : 0);
    if (n >= 3) d->t_rx = i32(v[1], 0);
    if (n >= 4) d->temperature = i32(v[2], -1000000000, 1000000000);
    if (n >= 5) d->humidity = i32(v[3], 0, 1000000000);
    if (n >= 6) d->setpoint = i32(v[4], -1000000000, 1000000000);
    if (n >= 7) d->min = i16(v[5]);
    if (n >= 8) d->max = i16(v[6]);
    if (n >= 9) d->hysteresis = i32(v[7], 0, 100000);
    if (n >= 10) d->offset = i16(v[8]);
    if (n >= 11) d->temp_offset = i16(v[9]);
    if (n >= 12) d->hum_offset = i16(v[10]);
  } else if (key == "PARPI") {
    long long tn = 0, last = 0, tz = 0, tv = 0, min_y = 0, max_y = 0;
    double xp = 0, i = 0, max_val = 0, op = 0;
    const int n = std::sscanf(p, "%lld %lf %lld %lf %lld %lf %lld %lf %lld %lld", &tn, &xp, &last, &i, &tz, &max_val,
                              &tv, &op, &min_y, &max_y);
    if (n >= 1) d->tn = static_cast<uint16_t>(clamp_ll(tn, 0, 0xFFFF));
    if (n >= 2) d->xp = finite(xp, d->xp);
    if (n >= 3) d->last_ctrl = i32(last, 0);
    if (n >= 4) d->i_val = finite(i, 0);
    if (n >= 5) d->tz = static_cast<uint16_t>(clamp_ll(tz, 0, 0xFFFF));
    if (n >= 6) d->max_val = static_cast<float>(clamp_ll(std::llround(finite(max_val, 1)), 1, 100000));
    if (n >= 7) d->tv = static_cast<uint16_t>(clamp_ll(tv, 0, 0xFFFF));
    if (n >= 8) d->op_val = finite(op, 0);
    if (n >= 9) d->min_y = static_cast<uint16_t>(clamp_ll(min_y, 0, 10000));
    if (n >= 10) d->max_y = static_cast<uint16_t>(clamp_ll(max_y, 0, 10000));
    if (par_num(P_LOGLEVEL) >= 1)
      ddprintf("o! tn:%hu xp:%f last_ctrl:%ld i:%f tz:%hu pimax:%f tv:%hu op:%f\n", d->tn, static_cast<double>(d->xp),
               static_cast<long>(d->last_ctrl), static_cast<double>(d->i_val), d->tz, static_cast<double>(d->max_val),
               d->tv, static_cast<double>(d->op_val));
  } else if (key == "PARPW") {
    const std::vector<long long> v = line_numbers(p, 4);
    if (v.size() > 0) {
      long long c = clamp_ll(v[0], 0, 0xFFFF);
      if (c > 0 && c < 10) c = 10;
      d->pwm_cycle = static_cast<uint16_t>(c);
    }
    if (v.size() > 1) d->pwm_min = static_cast<uint16_t>(clamp_ll(v[1], 0, 0xFFFF));
    if (v.size() > 2) d->t_cycle = i32(v[2], 0);
    if (v.size() > 3) d->pwm_on = static_cast<uint16_t>(clamp_ll(v[3], 0, 0xFFFF));
    if (d->pwm_on > d->pwm_cycle) d->pwm_on = d->pwm_cycle;
  } else if (key == "SIDX" && st.statistic) {
    const std::vector<long long> v = line_numbers(p, 1);
    if (!v.empty() && v[0] >= 0 && v[0] < 24) d->stat_hour = static_cast<int8_t>(v[0]);
  } else if (key == "TMIN" && st.statistic) {
    hours_line(d->tmin, p, -32322, TH_EMPTY_MIN);
  } else if (key == "TMAX" && st.statistic) {
    hours_line(d->tmax, p, TH_EMPTY_TMAX, 32322);
  } else if (key == "HMIN" && st.statistic) {
    hours_line(d->hmin, p, -32322, TH_EMPTY_MIN);
  } else if (key == "HMAX" && st.statistic) {
    hours_line(d->hmax, p, -32322, 32322);
  } else if (key == "SYSCMD") {
    int number = 0;
    std::string text;
    if (!syscmd_line(line, rest, number, text)) return;
    if (number == 0) d->cmd_exec = text;
    if (number == 1) d->cmd_true = text;
    if (number == 2) d->cmd_false = text;
  }
}

// ---- Kind 3 ----

void save_keys_lines(keys_wrapper* d, FILE* f) {
  std::fprintf(f, "%s %u %lu\n", quoted(d->src_address).c_str(), d->flags, static_cast<unsigned long>(d->leds));
}

void load_keys_first(keys_wrapper* d, const std::string& line) {
  size_t rest = 0;
  const std::vector<std::string> w = read_quoted_words(line, {51}, rest);
  d->src_address = stored_address(d, w[0], true);
  trace_rest(line, rest);
  const std::vector<long long> v = line_numbers(line.c_str() + rest, 2);
  if (v.size() > 0) d->flags = static_cast<uint32_t>(clamp_ll(v[0], 0, UINT32_MAX));
  if (v.size() > 1) d->leds = static_cast<uint32_t>(clamp_ll(v[1], 0, UINT32_MAX));
  if (par_num(P_LOGLEVEL) >= 1) ddprintf("o! ccudevice:'%s'\n", text_of(d->src_address));
}
