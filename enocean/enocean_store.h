// The EnOcean family's lines in the paramset store: reading helpers that
// take one word at a time into a temporary and range-check it into its
// field, and the readers and writers of the kinds.
#pragma once
#include <cstdint>
#include <cstdio>
#include <limits>
#include <type_traits>
#include <string>
#include <vector>

#include "enocean/enocean_device.h"

// One store line cut into words at blanks; `rest_after(n)` gives the text
// behind the first n words (for command texts).
struct store_line {
  explicit store_line(const std::string& text);
  std::vector<std::string> words;
  std::vector<size_t> ends;  // offset behind each word
  std::string text;
  size_t next = 0;           // next word to read
  bool bad = false;          // a word that is no number stood where one was read

  bool more() const { return next < words.size(); }
  // The next word as a number (a decimal integer, or for a floating field
  // any number), clamped to the field's range; false at the end of the line
  // or at a word that is not a number, and the parse stops there.
  bool take(int64_t& v);
  bool take_double(double& v);
  // The line from the first blank behind word n (0-based count of words
  // consumed before the text), without its line end; "" when nothing follows.
  std::string rest_after(size_t n) const;
};

template <class T>
bool store_take(store_line& l, T& field) {
  if constexpr (std::is_floating_point_v<T>) {
    double v = 0;
    if (!l.take_double(v)) return false;
    const double hi = static_cast<double>(std::numeric_limits<T>::max());
    field = static_cast<T>(v < -hi ? -hi : v > hi ? hi : v);
    return true;
  } else {
    int64_t v = 0;
    if (!l.take(v)) return false;
    const int64_t lo = static_cast<int64_t>(std::numeric_limits<T>::min());
    const int64_t hi = static_cast<int64_t>(std::numeric_limits<T>::max());
    field = static_cast<T>(v < lo ? lo : v > hi ? hi : v);
    return true;
  }
}

// A decimal ID into a field of radio byte order.
bool store_take_id(store_line& l, uint32_t& field);
// The quoted interface word into the head's iface_name (at most 15 characters).
bool store_take_iface(store_line& l, device* dev);
// The keyword of a continuation line ("" for none), consumed.
std::string store_keyword(store_line& l);

// Number lists: up to n numbers into the array, each checked into the
// element's range; the count read.
template <class T>
size_t store_take_list(store_line& l, T* out, size_t n) {
  size_t i = 0;
  while (i < n && store_take(l, out[i])) i++;
  return i;
}
// An hour index from the store, held to 0..23.
uint8_t store_hour(int64_t v);
// The command text behind the first n words of a SYSCMD line (line end
// dropped, store escapes undone); false when there is none.
bool store_take_text(const store_line& l, size_t n, std::string& text);
// SIDX, TMIN, TMAX (and HMIN, HMAX for kind 2) of a statistics block;
// false for another keyword. Nothing is kept without a block.
bool store_stat_line(weather_stat* s, int kind, const std::string& key, store_line& l);
// A statistics flag read from a PARAM line: the block made (or kept).
void store_stat_flag(stat_block& stat, int kind, int64_t flag);

// ---- Writing ----
// The interface name between single quotes; a name that a reader would
// not get back whole (blanks, quotes) is written empty, logged.
std::string store_iface(const device* dev);
// The numeric ID of an ID field, as the store writes it.
inline unsigned store_id(uint32_t field) { return esp_id_number(field); }
// The statistics lines of a block of kind 1 or 2.
void store_write_stat(FILE* f, const weather_stat* s, int kind);
// A command line with its prefix (" SYSCMD 1 0 "), only for a text.
void store_write_cmd(FILE* f, const char* prefix, const std::string& text);

// ---- The family's reader and writer, per kind ----
// Lines of one kind: the first line (types 33, 34 and 35.0) or one
// continuation line by its keyword; the block's end; the writer.
// What the reader keeps across the lines of one block.
struct eno_store_state {
  const char* version = "";  // of the store file
  size_t hist = 0;           // 35.4: next history slot to fill
};
struct eno_store_kind {
  void (*first)(enocean_device* d, store_line& l);
  void (*line)(enocean_device* d, const std::string& key, store_line& l, eno_store_state& st);
  void (*end)(enocean_device* d);
  void (*save)(enocean_device* d, FILE* f);
};
const eno_store_kind* eno_store_of(enocean_kind kind);

// The kinds' readers and writers (enocean_store_*.cpp).
extern const eno_store_kind eno_store_33, eno_store_34, eno_store_35_0;
extern const eno_store_kind eno_store_35_1, eno_store_35_2, eno_store_35_3, eno_store_35_4, eno_store_35_5;
extern const eno_store_kind eno_store_35_6, eno_store_35_7, eno_store_35_8, eno_store_35_9, eno_store_35_10;
extern const eno_store_kind eno_store_36_act, eno_store_36_3, eno_store_36_4, eno_store_36_5;
extern const eno_store_kind eno_store_37_0, eno_store_37_1, eno_store_37_act, eno_store_37_4, eno_store_37_5,
    eno_store_37_6, eno_store_37_7;

// At the end of a device's block: every stored value held to the range
// its parameter declares, one log line naming what changed.
void eno_store_hold(enocean_device* d);

int _load_enocean_paramset(device* dev, FILE* file, std::string* line, const char* version);
void _save_enocean_paramset(device* dev, FILE* file);
