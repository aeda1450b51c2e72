// Store line fields of the qov family.
#include "stick/qov_store_fields.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/strutil.h"
#include "core/weather_stat.h"
#include "registry/paramset_store.h"

namespace {

// Cuts a store line into words at blanks and turns them into checked values. The readers share the
// cursor p_, which word() moves on, so calls must follow the order in which the fields were
// written. The first bad word sets failed_, and from then on word() returns nothing and targets
// keep their values. qov_array is separate and walks a bare pointer.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

std::string qov_fields::word() {
  if (failed_) return {};
  while (*p_ && blank(*p_)) p_++;
  const char* start = p_;
  while (*p_ && !blank(*p_)) p_++;
  return std::string(start, p_);
}

bool qov_fields::integer(int64_t& v) {
  const std::string w = word();
  if (w.empty()) return failed_ = true, false;
  char* end = nullptr;
  const long long n = std::strtoll(w.c_str(), &end, 10);
  // No digit was read: "x7" fails, while "7x" passes as 7.
  if (end == w.c_str()) return failed_ = true, false;
  v = n;
  count_++;
  return true;
}

bool qov_fields::real(double& v) {
  const std::string w = word();
  if (w.empty()) return failed_ = true, false;
  char* end = nullptr;
  const double n = std::strtod(w.c_str(), &end);
  if (end == w.c_str() || !std::isfinite(n)) return failed_ = true, false;
  v = n;
  count_++;
  return true;
}

qov_fields& qov_fields::text(char* out, size_t n) {
  const std::string w = word();
  if (w.empty()) {
    failed_ = true;
    return *this;
  }
  std::string clean(w.size() + 1, '\0');
  clean_string(clean.data(), w.c_str(), w.size());
  std::snprintf(out, n + 1, "%s", store_unescape_text(clean.c_str()).c_str());
  count_++;
  return *this;
}

template <class T>
void qov_array(const char* p, T* out, int n, int64_t lo, int64_t hi) {
  for (int i = 0; i < n; i++) {
    while (*p == ' ' || *p == '\t') p++;
    if (*p == '\n' || *p == '\r') return;
    const long long v = std::strtoll(p, nullptr, 10);
    // At the end of the text p stays put and strtoll gives 0, which is held to lo..hi as well.
    out[i] = static_cast<T>(v < lo ? lo : v > hi ? hi : v);
    while (*p && !blank(*p)) p++;
  }
}

// The template body is visible only here, so an element type without a line below would fail to
// link.
template void qov_array<uint32_t>(const char*, uint32_t*, int, int64_t, int64_t);
template void qov_array<uint8_t>(const char*, uint8_t*, int, int64_t, int64_t);
template void qov_array<int16_t>(const char*, int16_t*, int, int64_t, int64_t);
