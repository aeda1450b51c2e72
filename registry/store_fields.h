// Reading the fields of a family's store line: numbers, words and the rest
// of the line, one after the other, with every number held to the range of
// the record field it goes into.
//
// A field reader never reads past the line, never overflows and never
// throws; a field that is missing or not a number reports false and leaves
// the reader where it was, so the caller keeps the record's value.
#pragma once
#include <cstdint>
#include <limits>
#include <string>

class store_fields {
 public:
  explicit store_fields(const char* text) : p_(text ? text : "") {}

  // The next decimal integer (blanks before it skipped, optional sign),
  // saturated to 64 bits.
  bool number(int64_t& out);
  // The next floating-point number as "%lf" reads it ("nan" and "inf" are
  // no numbers); a number beyond the double range reads as +-HUGE_VAL.
  bool real(double& out);
  // The next word (blanks before it skipped); empty when none follows.
  std::string word();
  // What is left of the line, without its line end.
  std::string rest() const;
  // True when only blanks are left.
  bool at_end() const;

  // The next number held to the range of T: true when one was read.
  template <class T>
  bool number_into(T& field) {
    int64_t v = 0;
    if (!number(v)) return false;
    field = clamp_to<T>(v);
    return true;
  }
  // The next floating-point number truncated toward zero into T.
  template <class T>
  bool truncated_into(T& field) {
    double v = 0;
    if (!real(v)) return false;
    field = clamp_to<T>(v);
    return true;
  }

  template <class T, class V>
  static T clamp_to(V v) {
    const V lo = static_cast<V>(std::numeric_limits<T>::min());
    const V hi = static_cast<V>(std::numeric_limits<T>::max());
    if (v <= lo) return std::numeric_limits<T>::min();
    if (v >= hi) return std::numeric_limits<T>::max();
    return static_cast<T>(v);
  }

 private:
  const char* p_;
};
