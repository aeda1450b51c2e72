// Value reads as data: per kind a table of rows {name, channels, reader},
// walked in order by one engine. Every row whose name and channels match
// writes its text, so a later row overwrites an earlier one; a reader that
// gives nothing leaves the text as it is.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "enocean/enocean_device.h"

using eno_text = std::optional<std::string>;
using eno_on_fn = bool (*)(const enocean_device* d, int channel);

template <class T>
struct eno_read_row {
  const char* name;
  eno_on_fn on;  // none: any channel
  eno_text (*read)(T& d, int channel);
};

template <class T, size_t N>
void eno_walk(const eno_read_row<T> (&rows)[N], T& d, int channel, const char* name, std::string& out) {
  for (const eno_read_row<T>& r : rows) {
    if (std::strcmp(r.name, name) != 0 || (r.on && !r.on(&d, channel))) continue;
    if (eno_text t = r.read(d, channel)) out = std::move(*t);
  }
}

// ---- Texts ----
inline eno_text eno_num(long long v) { return std::to_string(v); }
inline eno_text eno_bit(uint32_t v, int bit) { return eno_num((v >> bit) & 1); }
inline eno_text eno_bits2(uint32_t v, int bit) { return eno_num((v >> bit) & 3); }
inline eno_text eno_fixed(double v, int decimals) {
  char b[64];
  std::snprintf(b, sizeof b, "%.*f", decimals, v);
  return std::string(b);
}
// An ID as eight hexadecimal digits of its numeric value.
inline eno_text eno_hexid(uint32_t field) {
  char b[12];
  std::snprintf(b, sizeof b, "%08X", esp_id_number(field));
  return std::string(b);
}
inline eno_text eno_copy(const std::string& text) { return text; }
// UNREACH of the kinds that report it only while CYCLIC_INFO_MSG is on.
inline eno_text eno_unreach(uint32_t flags) { return eno_num((flags & 6) == 6 ? 1 : 0); }
// A handle message (NO_MSG, CLOSED, OPEN, TILTED) as the index of
// "CLOSED,TILTED,OPEN"; NO_MSG is one past the list.
inline int eno_handle_state(int message) {
  switch (message) {
    case 1: return 0;
    case 2: return 2;
    case 3: return 1;
    default: return 3;
  }
}

// ---- Channel tests ----
template <int C>
bool eno_ch(const enocean_device*, int ch) {
  return ch == C;
}
template <int A, int B>
bool eno_ch_in(const enocean_device*, int ch) {
  return ch >= A && ch <= B;
}
// 1..channels of the device.
inline bool eno_ch_own(const enocean_device* d, int ch) { return ch >= 1 && ch <= d->channels; }
template <int C>
bool eno_ch_not(const enocean_device*, int ch) {
  return ch != C;
}

// The reads every type 35 device shares, before its kind's table.
template <class T>
void eno_common35(T& d, const char* name, std::string& out) {
  if (std::strcmp(name, "CODE") == 0) out = *eno_hexid(d.code);
  if (std::strcmp(name, "LEARN") == 0) out = *eno_bit(d.flags, 0);
  if (std::strcmp(name, "CYCLIC_INFO_MSG") == 0) out = *eno_bit(d.flags, 1);
  if (std::strcmp(name, "UNREACH") == 0) out = *eno_unreach(d.flags);
}

template <class T, size_t N>
void eno_walk35(const eno_read_row<T> (&rows)[N], enocean_device* d, int channel, const char* name, std::string& out) {
  T& t = *static_cast<T*>(d);
  eno_common35(t, name, out);
  eno_walk(rows, t, channel, name, out);
}

// ---- The kinds' reads (text unchanged for a name the kind does not read) ----
void eno_read_keys(enocean_device* d, int channel, const char* name, std::string& out);      // 33, 34
void eno_read_sensors(enocean_device* d, int channel, const char* name, std::string& out);   // 35.0-35.5
void eno_read_panels(enocean_device* d, int channel, const char* name, std::string& out);    // 35.6-35.10
void eno_read_actuators(enocean_device* d, int channel, const char* name, std::string& out); // 36
void eno_read_vld(enocean_device* d, int channel, const char* name, std::string& out);       // 37

// The statistics reads of a block: TEMP_MIN_24H and the others, divided by
// the divisor; none without a block or for another name.
eno_text eno_stat_read(const weather_stat* s, const char* name, double divisor, int decimals);
