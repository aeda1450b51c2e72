/*
 * Checks a printf format against a list of expected kinds in one pass, so that a text kept outside
 * the code can't make printf read arguments it was not given.
 */
#include "logic/webcam_format.h"

#include <cstring>

bool printf_takes(const char* format, const char* kinds) {
  if (!format || !kinds) return false;
  const char* k = kinds;
  for (const char* p = format; *p; p++) {
    if (*p != '%') continue;
    p++;
    if (*p == '%') continue;
    while (*p && std::strchr("-+ #0'", *p)) p++;
    while (*p >= '0' && *p <= '9') p++;
    if (*p == '.') {
      p++;
      while (*p >= '0' && *p <= '9') p++;
    }
    bool short_int = false;
    if (*p == 'h') {
      short_int = true;
      p++;
      if (*p == 'h') p++;
    }
    if (!*p) return false;
    char kind;
    if (*p == 's' && !short_int)
      kind = 's';
    else if (std::strchr("diuxXoc", *p))
      kind = 'd';
    else
      return false;
    // When the kinds have run out, *k is '\0' and matches no kind, so one conversion too many
    // fails here.
    if (*k != kind) return false;
    k++;
  }
  return *k == '\0';
}
