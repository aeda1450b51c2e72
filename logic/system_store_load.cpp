// Reading the store lines of the system devices back into their records,
// older line forms and their fix-ups included. Any line is either read or
// skipped: fields out of range skip the line, settings are limited to their
// declared ranges, and nothing but the device's own record changes.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "core/config.h"
#include "core/log.h"
#include "core/strutil.h"
#include "logic/system_family.h"
#include "logic/system_subst.h"
#include "registry/paramset_store.h"

namespace {

// Seconds of a command time limit as the settings allow it (1..999 minutes).
constexpr int64_t MIN_TIMEOUT = 60, MAX_TIMEOUT = 999 * 60;

int64_t limit(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
// The store's word reader takes the bytes 0 to 32 as blanks.
bool word_blank(char c) { return static_cast<unsigned char>(c) <= 32; }

// Reads the fields of one store line after its key.
class fields {
 public:
  explicit fields(const char* p) : p_(p) {}

  // The next decimal number (blanks before it skipped, optional sign),
  // saturated; false when none follows (nothing consumed then).
  bool number(int64_t& out) {
    const char* q = p_;
    while (*q && space(*q)) q++;
    bool negative = false;
    if (*q == '+' || *q == '-') negative = *q++ == '-';
    if (*q < '0' || *q > '9') return false;
    int64_t v = 0;
    for (; *q >= '0' && *q <= '9'; q++)
      if (v < INT64_MAX / 100) v = v * 10 + (*q - '0');
    out = negative ? -v : v;
    p_ = q;
    return true;
  }
  // A number or the fallback.
  int64_t number_or(int64_t fallback) {
    int64_t v = fallback;
    number(v);
    return v;
  }
  // The next word: blanks before it skipped; empty when none follows.
  std::string word() {
    while (*p_ && word_blank(*p_)) p_++;
    const char* start = p_;
    while (*p_ && !word_blank(*p_)) p_++;
    return std::string(start, p_);
  }
  // The text after one separating blank up to the line end; none when it
  // is empty.
  std::optional<std::string> text() {
    const char* q = p_;
    if (*q == ' ' || *q == '\t') q++;
    return text_from(q);
  }
  // The text right after the key, whose separating blank is behind already
  // (a blank that follows belongs to the text).
  std::optional<std::string> text_after_key() { return text_from(p_); }

 private:
  static std::optional<std::string> text_from(const char* q) {
    std::string t = q;
    if (!t.empty() && t.back() == '\n') t.pop_back();
    if (!t.empty() && t.back() == '\r') t.pop_back();
    if (t.empty()) return std::nullopt;
    return store_unescape_text(t);
  }

  const char* p_;
};

// A channel number 1..max, or 0 when out of range.
int channel_in(int64_t v, int max) { return v >= 1 && v <= max ? static_cast<int>(v) : 0; }

std::string without_quotes(std::string w) {
  if (w.size() >= 2 && w.front() == '\'' && w.back() == '\'') return w.substr(1, w.size() - 2);
  return w;
}

// ---- Kind 0 ------------------------------------------------------------------

void read_timer(sys_timer_rec* t, const std::string& key, fields& f) {
  int64_t v = 0;
  if (key == "PARA") {
    if (f.number(v)) t->flags = static_cast<uint32_t>(v);
    if (f.number(v)) t->exec_func_bits = static_cast<uint32_t>(v);
    if (f.number(v)) t->state_bits = static_cast<uint16_t>(v);
    if (f.number(v)) t->holdoff_time = static_cast<int16_t>(limit(v, 0, 600));
    if (f.number(v)) t->inhibit_bits = static_cast<uint16_t>(v);
  } else if (key == "TIMERCH") {
    const int ch = channel_in(f.number_or(0), SYS_CH);
    if (!ch) return;
    const int i = ch - 1;
    t->timer_next[i] = static_cast<uint32_t>(f.number_or(0));
    if (!f.number(v)) return;
    t->timer_word[i] = static_cast<int16_t>(v);
    const std::string expr = f.word();
    if (!expr.empty()) t->timer_expr[i] = expr;
    if (f.number(v)) t->timer_set_time[i] = static_cast<uint32_t>(v);
  } else if (key == "SYSCMD") {
    const int ch = channel_in(f.number_or(0), SYS_CH);
    if (!ch) return;
    t->exec_timeout[ch - 1] = static_cast<uint16_t>(limit(f.number_or(MIN_TIMEOUT), MIN_TIMEOUT, MAX_TIMEOUT));
    if (auto text = f.text()) t->exec_cmd[ch - 1] = *text;
  } else if (key == "TIMER") {  // older store: the fire times of channels 1..16
    for (int i = 0; i < SYS_CH && f.number(v); i++) t->timer_next[i] = static_cast<uint32_t>(v);
  } else if (key == "TIMER_NUM") {  // older store: the state words
    for (int i = 0; i < SYS_CH && f.number(v); i++) t->timer_word[i] = static_cast<int16_t>(v);
  } else if (key == "TIMER_SET") {  // older store: the expressions, "|" for "/"
    for (int i = 0; i < SYS_CH; i++) {
      std::string w = f.word();
      if (w.empty()) break;
      w = without_quotes(w);
      for (char& c : w)
        if (c == '|') c = '/';
      t->timer_expr[i] = w;
    }
  }
}

// ---- Kinds 1 and 4 -------------------------------------------------------------

void read_channel_parameters(sys_cmd_rec* c, int i, fields& f) {
  const bool meter = c->serial / 1000 == SYS_KIND_POWER;
  const int64_t count = limit(f.number_or(c->value_count[i]), 0, SYS_MAX_VALUES);
  c->max_val[i] = static_cast<uint16_t>(f.number_or(c->max_val[i]));
  c->level[i] = static_cast<uint16_t>(f.number_or(c->level[i]));
  c->restore_level[i] = static_cast<uint16_t>(f.number_or(c->restore_level[i]));
  c->rand_max[i] = static_cast<uint32_t>(f.number_or(c->rand_max[i]));
  c->rgbw[i] = static_cast<uint32_t>(f.number_or(c->rgbw[i]));
  c->white[i] = static_cast<uint16_t>(f.number_or(c->white[i]));
  c->rt_top_bottom[i] = static_cast<uint8_t>(f.number_or(c->rt_top_bottom[i]));
  c->rt_bottom_top[i] = static_cast<uint8_t>(f.number_or(c->rt_bottom_top[i]));
  c->chan_flags[i] = static_cast<uint8_t>(f.number_or(c->chan_flags[i]) & ~SYS_CF_KEEP);
  c->slats[i] = static_cast<uint16_t>(f.number_or(c->slats[i]));
  c->max_energy = static_cast<uint32_t>(f.number_or(c->max_energy));
  if (c->max_val[i] == 0) c->max_val[i] = 100;
  delete_param_list(c->values_short[i], c->value_count[i]);
  delete_param_list(c->values_long[i], c->value_count[i]);
  c->values_short[i] = create_param_list(static_cast<int>(count));
  c->values_long[i] = create_param_list(static_cast<int>(count));
  c->value_count[i] = static_cast<int8_t>(count);
  if (meter && c->max_energy == 0) c->max_energy = 999999999;
}

void read_command(sys_cmd_rec* c, const std::string& key, fields& f) {
  int64_t v = 0;
  if (key == "PARA") {
    c->flags = 0;
    if (f.number(v)) c->flags = static_cast<uint32_t>(v);
    if (f.number(v)) c->channel_type = static_cast<uint8_t>(v);
    if (f.number(v)) c->inhibit_bits = static_cast<uint16_t>(v);
    if (f.number(v)) c->unreach_code = static_cast<int16_t>(limit(v, -1, 127));
    if (f.number(v)) c->mode = static_cast<uint8_t>(v);
    if (c->mode == 0) c->mode = 15;
    if (c->serial / 1000 == SYS_KIND_POWER) {
      // A power meter is always one switch channel with its meter.
      c->flags &= ~SYS_LAST_INDEX_MASK;
      c->channel_type = SYS_CT_SWITCH;
    }
    return;
  }
  if (key == "PAR") {  // older store: the time limit of channel 1
    if (f.number(v)) c->exec_timeout[0] = static_cast<uint16_t>(limit(v, MIN_TIMEOUT, MAX_TIMEOUT));
    return;
  }
  if (key == "PARAMD") {
    f.number_or(0);
    const int k = channel_in(f.number_or(0), SYS_PARAMS);
    if (!k) return;
    if (auto text = f.text()) c->dev_param[k - 1] = *text;
    return;
  }
  const int ch = channel_in(f.number_or(0), SYS_CH);
  if (!ch) return;
  const int i = ch - 1;
  if (key == "SYSCMDS" || key == "SYSCMDL" || key == "TIMERCMD") {
    std::optional<std::string>& slot = key == "SYSCMDS" ? c->cmd_short[i] : key == "SYSCMDL" ? c->cmd_long[i]
                                                                                              : c->timer_cmd[i];
    if (auto text = f.text()) slot = *text;
  } else if (key == "SYSCMDP") {
    c->exec_timeout[i] = static_cast<uint16_t>(limit(f.number_or(c->exec_timeout[i]), MIN_TIMEOUT, MAX_TIMEOUT));
    read_channel_parameters(c, i, f);
  } else if (key == "TIMER") {
    if (!f.number(v)) return;
    c->timer_next[i] = static_cast<uint32_t>(v);
    // As the writer keeps it: one word without blanks.
    std::string expr = without_quotes(f.word());
    remove_blanks(expr);
    if (!expr.empty()) c->timer_expr[i] = expr;
  } else if (key == "PARAMS" || key == "PARAML") {
    param_list& list = key == "PARAMS" ? c->values_short[i] : c->values_long[i];
    const int k = channel_in(f.number_or(0), c->value_count[i]);
    if (!k || static_cast<size_t>(k) > list.size()) return;
    if (auto text = f.text()) list[static_cast<size_t>(k - 1)] = *text;
  } else if (key == "PARAMC") {
    const int k = channel_in(f.number_or(0), SYS_PARAMS);
    if (!k) return;
    if (auto text = f.text()) c->ch_param[i][k - 1] = *text;
  }
}

// ---- Kind 2 ------------------------------------------------------------------

void read_multi_dimmer(sys_mdim_rec* m, const std::string& key, fields& f) {
  int64_t v = 0;
  if (key == "PAR") {
    if (f.number(v)) m->flags = static_cast<uint32_t>(v);
    for (int i = 0; i < SYS_CH && f.number(v); i++) m->level[i] = static_cast<uint16_t>(v);
  } else if (key == "MAX") {
    for (int i = 0; i < SYS_CH && f.number(v); i++) {
      const uint16_t max = static_cast<uint16_t>(v);
      m->max_val[i] = max ? max : 1;
    }
  } else if (key == "CMD") {
    if (auto text = f.text_after_key()) m->exec_cmd = *text;
  }
}

// ---- Kind 3 ------------------------------------------------------------------

void read_host_watch(sys_ping_rec* p, const std::string& key, fields& f) {
  const int n_max = p->channels > SYS_CH ? SYS_CH : p->channels;
  int64_t v = 0;
  if (key == "PARA") {
    p->flags = 0;
    if (f.number(v)) p->flags = static_cast<uint32_t>(v);
  } else if (key == "CHANNEL") {
    const int64_t ch_read = f.number_or(0);
    int64_t n[5];
    for (int64_t& x : n) x = f.number_or(0);
    const std::string host = without_quotes(f.word());
    const int64_t port = f.number_or(0), threshold_m1 = f.number_or(0);
    const int ch = static_cast<int>(ch_read < 1 ? 1 : (ch_read > n_max ? n_max : ch_read));
    if (par_num(P_LOGLEVEL) >= 1)
      ddprintf("o! ch:%d flags:%lld alive:%lld ctr:%lld fail:%lld retry:%lld host:'%s' port:%lld thr:%lld\n", ch,
               static_cast<long long>(n[0]), static_cast<long long>(n[1]), static_cast<long long>(n[2]),
               static_cast<long long>(n[3]), static_cast<long long>(n[4]), host.c_str(),
               static_cast<long long>(port), static_cast<long long>(threshold_m1));
    const int i = ch - 1;
    p->chan_flags[i] = static_cast<uint16_t>(n[0]);
    p->interval_alive[i] = static_cast<uint16_t>(limit(n[1], 15, 3600));
    p->unreach_ctr[i] = static_cast<int32_t>(limit(n[2], 0, 1000000));
    p->interval_fail[i] = static_cast<uint16_t>(limit(n[3], 15, 3600));
    p->max_retry[i] = static_cast<int8_t>(limit(n[4], 0, 5));
    p->host[i] = host;
    p->port[i] = static_cast<uint16_t>(limit(port, 0, 65535));
    p->threshold_m1[i] = static_cast<uint16_t>(limit(threshold_m1, 0, 254));
  } else if (key == "SYSCMD") {
    const int ch = channel_in(f.number_or(0), n_max);
    const int64_t which = f.number_or(-1);
    if (!ch || (which != 0 && which != 1)) return;
    if (auto text = f.text()) (which ? p->cmd_true : p->cmd_false)[ch - 1] = *text;
  }
}

// ---- Kind 5 ------------------------------------------------------------------

void read_boot(sys_boot_rec* b, const std::string& key, fields& f) {
  if (key != "PARA") return;
  int64_t v = 0;
  if (f.number(v)) b->flags = static_cast<uint32_t>(v);
  if (f.number(v)) b->offset = static_cast<uint16_t>(limit(v, 0, 3600));
  // The start-up signal is given again after every start.
  b->flags &= ~SYS_BOOT_SENT;
}

// One family line (it begins with a blank).
void read_line(device* dev, const std::string& line) {
  if (par_num(P_LOGLEVEL) >= 1) ddprintf("v! %s", line.c_str());
  size_t i = 0;
  while (i < line.size() && word_blank(line[i])) i++;
  size_t end = i;
  while (end < line.size() && !word_blank(line[end])) end++;
  const std::string key = line.substr(i, end - i);
  if (key.empty()) return;
  // The fields begin after the one character behind the key.
  fields f(line.c_str() + (end < line.size() ? end + 1 : end));
  if (sys_timer_rec* t = as_timer_rec(dev)) read_timer(t, key, f);
  else if (sys_cmd_rec* c = as_cmd_rec(dev)) read_command(c, key, f);
  else if (sys_mdim_rec* m = as_mdim_rec(dev)) read_multi_dimmer(m, key, f);
  else if (sys_ping_rec* p = as_ping_rec(dev)) read_host_watch(p, key, f);
  else if (sys_boot_rec* b = as_boot_rec(dev)) read_boot(b, key, f);
}

bool family_line(const std::string& line) { return !line.empty() && word_blank(line[0]); }

}  // namespace

void read_system_paramset(device* dev, FILE* file, std::string& line) {
  if (family_line(line)) read_line(dev, line);
  for (;;) {
    if (!read_paramset_line(file, line)) {
      line.clear();
      return;
    }
    if (!family_line(line)) return;
    read_line(dev, line);
  }
}

int _load_system_paramset(device* dev, FILE* file, std::string* line, const char*) {
  if (!file || !line) return 0;
  read_system_paramset(dev, file, *line);
  return 0;
}
