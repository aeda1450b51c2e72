// Case-insensitive comparison, URL scheme test and millisecond clock.
#include <cstring>

#include "core/strutil.h"

namespace {
// Folds ASCII letters to upper case as unsigned bytes, so comparisons depend neither on the locale
// nor on the sign of char. isURL builds on strncmpi; the clock function stands apart.
unsigned upper(char c) {
  auto u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') ? u - 'a' + 'A' : u;
}
}  // namespace

int strncmpi(const char* a, const char* b, size_t n) {
  int diff = 0;
  for (size_t i = 0; i < n; i++) {
    diff = static_cast<int>(upper(a[i])) - static_cast<int>(upper(b[i]));
    // Stopping at a common terminator keeps the loop from reading past the end of equal texts.
    if (diff != 0 || a[i] == 0) break;
  }
  return diff;
}

int isURL(const char* text) {
  if (!text || std::strlen(text) < 8) return 0;
  static const char* const schemes[] = {"http://", "https://", "ftp://", "ftps://"};
  for (const char* s : schemes)
    if (strncmpi(text, s, std::strlen(s)) == 0) return 1;
  return 0;
}

// The result wraps after about 49.7 days, so intervals must be taken by unsigned 32-bit
// subtraction.
uint32_t milliseconds(long seconds, long microseconds) {
  return static_cast<uint32_t>(static_cast<unsigned long>(seconds) * 1000UL +
                               static_cast<unsigned long>(microseconds / 1000));
}
