// Small pieces the qov family's parts share: events, statistics readings,
// strict hex fields and store words.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/config.h"
#include "core/strutil.h"
#include "core/weather_stat.h"
#include "registry/device_upkeep.h"
#include "registry/events.h"
#include "registry/paramset_store.h"
#include "stick/qov_family.h"
#include "stick/stick_line.h"

void qov_event(device* dev, uint16_t channel, const char* name) {
  make_wd(dev, channel);
  execute_event_put(name);
}

bool qov_trace() { return par_num(P_LOGLEVEL) >= 1; }

int qov_stat_kind(int type) {
  if (type == 12) return 2;
  return type == 13 || type == 8 ? 1 : 0;
}

weather_stat* init_weather_stat_qov(weather_stat* block, int8_t type) {
  const int kind = qov_stat_kind(type);
  return kind ? init_weather_stat(block, kind) : block;
}

// Starts from WEATHER_NO_MIN, the mark of an hour without a reading; if no hour lies below it, the
// result is 0.
int qov_stat_min(const int16_t* mins) {
  int v = WEATHER_NO_MIN;
  for (int h = 0; h < 24; h++) v = std::min<int>(v, mins[h]);
  return v == WEATHER_NO_MIN ? 0 : v;
}

// floor is the lowest result possible, except that WEATHER_NO_MAX comes back as 0.
int qov_stat_max(const int16_t* maxs, int floor) {
  int v = floor;
  for (int h = 0; h < 24; h++) v = std::max<int>(v, maxs[h]);
  return v == WEATHER_NO_MAX ? 0 : v;
}

int qov_stat_misses(const weather_stat* st) {
  int n = 0;
  for (int h = 0; h < 24; h++) n += st->DMIS[h];
  return n;
}

void qov_stat_take(int16_t* mins, int16_t* maxs, int hour, int32_t value) {
  // Clamped before narrowing, so 40000 is kept as 32767 instead of wrapping to a negative number.
  const auto v = static_cast<int16_t>(std::clamp<int32_t>(value, SHRT_MIN, SHRT_MAX));
  if (v < mins[hour]) mins[hour] = v;
  if (v > maxs[hour]) maxs[hour] = v;
}

// Builds the number from the left: "1F" gives 1, then 1 * 16 + 15 = 31. out is written just when
// every digit is valid.
bool qov_hex_field(const char* text, int digits, uint32_t* out) {
  uint32_t v = 0;
  for (int i = 0; i < digits; i++) {
    const int n = stick_hex_digit(text[i]);
    if (n < 0) return false;
    v = v << 4 | static_cast<uint32_t>(n);
  }
  *out = v;
  return true;
}

bool qov_hex_bytes(const char* text, int n, uint32_t* out) {
  for (int i = 0; i < n; i++)
    if (!qov_hex_field(text + 2 * i, 2, &out[i])) return false;
  return true;
}

// Blanks, quotes and 0x7F become underscores, so the result reads back as one store word.
std::string qov_store_word(const char* text) {
  std::string out = store_escape_text(text ? text : "");
  for (char& c : out)
    if (is_blank(c) || c == '\'' || c == 0x7F) c = '_';
  return out;
}

// A code of another length does not match, so an empty or partial code cannot match by prefix.
bool qov_code_at(const char* text, const char* code, size_t digits) {
  return std::strlen(code) == digits && std::strncmp(text, code, digits) == 0;
}

bool qov_switch_statistic(device* dev, weather_stat*& stat, int kind, bool on) {
  if (on == (stat != nullptr)) return false;
  if (on) {
    stat = init_weather_stat(nullptr, kind);
  } else {
    // The block is freed and the pointer cleared before the parameter bits below, which are chosen
    // by whether stat is set.
    std::free(stat);
    stat = nullptr;
  }
  if (param_rec* p = get_device_paramset_rec(dev, -1, "RESET"))
    p->bits = (p->bits & ~(0xFFu << 4)) | (uint32_t{stat ? PF_VISIBLE : PF_INTERNAL} << 4);
  _sync_qov_paramsets(dev, 1, 2);
  reset_device_fw(dev);
  return true;
}
