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

// The interface name as the store writes it: between single quotes.
std::string store_iface(const device* dev);

// ---- The family's reader, per kind ----
// Lines of one kind: the first line (types 33, 34 and 35.0) or one
// continuation line by its keyword.
struct eno_store_kind {
  void (*first)(enocean_device* d, store_line& l);
  void (*line)(enocean_device* d, const std::string& key, store_line& l, const char* version);
  void (*end)(enocean_device* d);
};
const eno_store_kind* eno_store_of(enocean_kind kind);

// Store readers of the kinds.
void read_rps_first(enocean_device* d, store_line& l);
void read_rps_line(enocean_device* d, const std::string& key, store_line& l, const char* version);
void read_actuator_line(enocean_device* d, const std::string& key, store_line& l, const char* version);

int _load_enocean_paramset(device* dev, FILE* file, std::string* line, const char* version);
