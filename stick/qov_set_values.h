// Value texts of parameter writes as numbers, with the limits the records
// need.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>

// The number of a value (strtol, base 10), held to the 32-bit range.
inline int32_t qov_number(const char* value) {
  const long long v = std::strtoll(value, nullptr, 10);
  return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}
// The real of a value (strtod); none for a value that is not finite.
inline std::optional<double> qov_real(const char* value) {
  const double v = std::strtod(value, nullptr);
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}
// trunc(v), held to a range.
inline int64_t qov_trunc(double v, int64_t lo, int64_t hi) {
  if (!(v >= static_cast<double>(lo))) return lo;
  if (v >= static_cast<double>(hi)) return hi;
  return static_cast<int64_t>(v);
}
