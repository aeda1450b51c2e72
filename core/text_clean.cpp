// In-place cleaning of texts: trimming, blank removal, safe names, case.
#include <cstring>

#include "core/strutil.h"

// Cleans texts, mostly in the caller's own buffer: those functions never lengthen the text, so
// they need no buffer size, and they leave a null pointer alone. trim_copy returns a new string,
// clean_string fills a separate destination, and is_port_name only checks.
char* trim(char* text) {
  if (!text) return text;
  size_t len = std::strlen(text);
  size_t start = 0;
  while (start < len && is_blank(text[start])) start++;
  size_t end = len;
  while (end > start && is_blank(text[end - 1])) end--;
  // The two ranges can overlap, which memcpy would not allow.
  if (start > 0) std::memmove(text, text + start, end - start);
  text[end - start] = 0;
  return text;
}

std::string trim_copy(const std::string& text) {
  size_t start = 0, end = text.size();
  while (start < end && is_blank(text[start])) start++;
  while (end > start && is_blank(text[end - 1])) end--;
  return text.substr(start, end - start);
}

char* trim_blanks(char* text) {
  if (!text) return text;
  trim(text);
  char* w = text;
  bool in_blank = false;
  for (const char* r = text; *r; r++) {
    if (is_blank(*r)) {
      in_blank = true;
      continue;
    }
    // A run of blanks is written as one space only when another character follows, so "a \t b"
    // becomes "a b".
    if (in_blank) *w++ = ' ';
    in_blank = false;
    *w++ = *r;
  }
  *w = 0;
  return text;
}

char* remove_whitespaces(char* text) {
  if (!text) return text;
  char* w = text;
  for (const char* r = text; *r; r++)
    if (!is_blank(*r)) *w++ = *r;
  *w = 0;
  return text;
}

char* fix_param(char* text) {
  if (!text) return text;
  for (char* p = text; *p; p++) {
    char c = *p;
    // Bytes outside ASCII fail these ranges too, so a two-byte UTF-8 letter turns into two
    // underscores.
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '.';
    if (!keep) *p = '_';
  }
  return text;
}

bool is_port_name(const char* text, size_t max) {
  if (!text) return false;
  size_t n = 0;
  for (const char* p = text; *p; p++, n++)
    if (is_blank(*p) || *p == '\'' || *p == '"') return false;
  return n <= max;
}

char* upcase(char* text) {
  if (!text) return text;
  for (char* p = text; *p; p++)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  return text;
}

void trim_float(char* text, int16_t keep) {
  if (!text || !*text) return;
  char* point = std::strchr(text, '.');
  if (!point) return;
  size_t len = std::strlen(text);
  long decimals = static_cast<long>(len - (point - text) - 1);
  // Only zeros are cut, so nothing is rounded: with keep 0, "21.500" becomes "21.5" and "21.000"
  // becomes "21".
  while (decimals > keep && text[len - 1] == '0') {
    text[--len] = 0;
    decimals--;
  }
  if (decimals == 0) *point = 0;
}

// dst needs n + 1 bytes and must not overlap src. The enclosing quotes go before the cut to n, so
// they don't use up room.
char* clean_string(char* dst, const char* src, size_t n) {
  if (!dst) return dst;
  if (!src) {
    dst[0] = 0;
    return dst;
  }
  while (*src && is_blank(*src)) src++;
  size_t len = std::strlen(src);
  const char* from = src;
  if (len >= 2 && src[0] == '\'' && src[len - 1] == '\'') {
    from = src + 1;
    len -= 2;
  }
  if (len > n) len = n;
  std::memcpy(dst, from, len);
  dst[len] = 0;
  return dst;
}
