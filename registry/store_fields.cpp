// The field reader of the families' store lines.
#include "registry/store_fields.h"

#include <cmath>
#include <cstdlib>

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
// Words end at the bytes 0 to 32, as the store's word reader takes them.
bool word_blank(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

bool store_fields::number(int64_t& out) {
  const char* q = p_;
  while (*q && space(*q)) q++;
  bool negative = false;
  if (*q == '+' || *q == '-') negative = *q++ == '-';
  if (*q < '0' || *q > '9') return false;
  int64_t v = 0;
  for (; *q >= '0' && *q <= '9'; q++) {
    if (v > (INT64_MAX - 9) / 10)
      v = INT64_MAX;
    else
      v = v * 10 + (*q - '0');
  }
  out = negative ? -v : v;
  p_ = q;
  return true;
}

bool store_fields::real(double& out) {
  const char* q = p_;
  while (*q && space(*q)) q++;
  // A number begins with a digit or a point and a digit: no "nan" or "inf".
  const char* r = q;
  if (*r == '+' || *r == '-') r++;
  if (!((*r >= '0' && *r <= '9') || (*r == '.' && r[1] >= '0' && r[1] <= '9'))) return false;
  char* end = nullptr;
  const double v = std::strtod(q, &end);  // out of range: +-HUGE_VAL, for the caller's range check
  if (end == q || std::isnan(v)) return false;
  out = v;
  p_ = end;
  return true;
}

std::string store_fields::word() {
  while (*p_ && word_blank(*p_)) p_++;
  const char* start = p_;
  while (*p_ && !word_blank(*p_)) p_++;
  return std::string(start, p_);
}

std::string store_fields::rest() const {
  std::string t = p_;
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  return t;
}

bool store_fields::at_end() const {
  for (const char* q = p_; *q; q++)
    if (!word_blank(*q)) return false;
  return true;
}
