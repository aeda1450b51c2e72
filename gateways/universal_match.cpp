// Pattern tests of universal devices.
#include "gateways/universal_match.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gateways/universal_device.h"

// Tests a received line against a plain prefix or a compiled expression. The prefix "AB?" accepts
// "ABx1" with 3 characters matched, while "ABC" on "ABX" fails with 2. universal_compile must
// return 0 before its regex_t is given to universal_regex_match.
bool universal_prefix_match(const char* pattern, const char* line, int* matched) {
  int agreed = 0;
  bool ok = pattern && *pattern && line;
  if (ok) {
    for (const char* p = pattern; *p; p++, agreed++) {
      const char c = line[agreed];
      if (!c || (*p != '?' && *p != c)) {
        ok = false;
        break;
      }
    }
  }
  if (matched) *matched = agreed;
  return ok;
}

namespace {

// True when every counted repetition "\{m,n\}" names numbers of at most 255.
bool small_repetitions(const char* pattern) {
  for (const char* p = pattern; *p; p++) {
    if (p[0] != '\\' || !p[1]) continue;
    if (p[1] != '{') {
      // Skips the escaped character, so the second backslash of an escaped pair does not open a
      // count.
      p++;
      continue;
    }
    for (const char* q = p + 2; *q && !(q[0] == '\\' && q[1] == '}'); q++) {
      if (!std::isdigit(static_cast<unsigned char>(*q))) continue;
      char* end = nullptr;
      // An overflowing number yields LONG_MAX and is refused as well.
      if (std::strtol(q, &end, 10) > 255) return false;
      q = end - 1;
    }
  }
  return true;
}

}  // namespace

int universal_compile(regex_t* re, const char* pattern) {
  if (!re || !pattern) return REG_BADPAT;
  // Returns before regcomp touches re, so there is nothing to free.
  if (std::strlen(pattern) > UNIV_PATTERN_MAX || !small_repetitions(pattern)) return REG_ESIZE;
  return regcomp(re, pattern, 0);
}

bool universal_regex_match(const regex_t* re, const char* line) {
  if (!re || !line) return false;
  const size_t n = strnlen(line, UNIV_LINE_MAX + 1);
  if (n <= UNIV_LINE_MAX) return regexec(re, line, 0, nullptr, 0) == 0;
  // regexec needs a terminated string; in a cut line '$' matches at the cut.
  const std::string cut(line, UNIV_LINE_MAX);
  return regexec(re, cut.c_str(), 0, nullptr, 0) == 0;
}
