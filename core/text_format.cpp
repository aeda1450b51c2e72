// Checking a printf format that comes from a file against the values given.
// (Conversions may also name their value by position, "%2$s", as glibc's
// printf allows, when every conversion of the format does.)
#include <cstdlib>
#include <cstring>

#include "core/strutil.h"

namespace {

// The kind of value the conversion at f takes ('d', 's'), 0 for any other;
// f is moved past the conversion letter.
char conversion_kind(const char*& f) {
  while (*f && std::strchr("-+ #0", *f)) f++;
  while (*f >= '0' && *f <= '9') f++;
  if (*f == '.') {
    f++;
    while (*f >= '0' && *f <= '9') f++;
  }
  for (int h = 0; h < 2 && *f == 'h'; h++) f++;
  if (!*f) return 0;
  const char c = *f++;
  if (std::strchr("diuoxXc", c)) return 'd';
  if (c == 's') return 's';
  return 0;
}

}  // namespace

bool printf_kinds_match(const char* format, const char* signature) {
  if (!format || !signature) return false;
  size_t taken = 0;
  const size_t wanted = std::strlen(signature);
  // Positional conversions ("%2$d"): all or none, each value used at least once.
  int positional = -1;
  unsigned used = 0;
  for (const char* f = format; *f;) {
    if (*f++ != '%') continue;
    if (*f == '%') {
      f++;
      continue;
    }
    size_t index = taken;
    const char* digits = f;
    while (*f >= '0' && *f <= '9') f++;
    const bool is_positional = f > digits && *f == '$';
    if (positional >= 0 && positional != static_cast<int>(is_positional)) return false;
    positional = is_positional;
    if (is_positional) {
      index = std::strtoul(digits, nullptr, 10) - 1;
      f++;
    } else {
      f = digits;
    }
    const char kind = conversion_kind(f);
    if (!kind || index >= wanted || index >= 32 || signature[index] != kind) return false;
    used |= 1u << index;
    if (!is_positional) taken++;
  }
  if (positional == 1) return wanted <= 32 && used == (wanted == 32 ? ~0u : (1u << wanted) - 1);
  return taken == wanted;
}
