// URL encoding and decoding, query parameters of URLs and form fields.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/strutil.h"

// Encodes and decodes URL text and picks named values from it. get_par reads the query of a whole
// URL and decodes through url_decode; get_param reads a bare field list through find_param_value
// and decodes by its own, stricter rule. get_param_delim returns the raw value.
std::string url_encode(const char* text, bool lower_hex) {
  std::string out;
  if (!text) return out;
  // In the worst case each byte becomes three characters.
  out.reserve(std::strlen(text) * 3);
  for (const char* p = text; *p; p++) {
    // As unsigned, bytes above 127 shift correctly into two digits: the UTF-8 bytes of "ä" become
    // "%C3%A4".
    auto c = static_cast<unsigned char>(*p);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      const char high = nibble2hex(c >> 4), low = nibble2hex(c);
      out += lower_hex ? static_cast<char>(std::tolower(static_cast<unsigned char>(high))) : high;
      out += lower_hex ? static_cast<char>(std::tolower(static_cast<unsigned char>(low))) : low;
    }
  }
  return out;
}

std::string url_decode(const char* text, size_t n) {
  std::string out;
  if (!text) return out;
  size_t len = strnlen(text, n);
  for (size_t i = 0; i < len;) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
      i++;
    } else if (c == '%') {
      // Both characters after the '%' must lie before len, as n may end the text early.
      if (i + 2 < len) {
        int v = from_hex(static_cast<unsigned char>(text[i + 1])) * 16 +
                from_hex(static_cast<unsigned char>(text[i + 2]));
        out += static_cast<char>(static_cast<unsigned char>(v));
        i += 3;
      } else {
        i++;  // a '%' without two more bytes is dropped
      }
    } else {
      out += c;
      i++;
    }
  }
  return out;
}

std::optional<std::string> get_par(const char* name, const char* url) {
  if (!name || !url) return std::nullopt;
  const char* q = std::strchr(url, '?');
  if (!q) return std::nullopt;
  const char* value = nullptr;
  size_t value_len = 0;
  size_t name_len = std::strlen(name);
  const char* p = q + 1;
  for (;;) {
    const char* amp = std::strchr(p, '&');
    const char* pair_end = amp ? amp : p + std::strlen(p);
    const char* eq = static_cast<const char*>(std::memchr(p, '=', pair_end - p));
    // A pair without '=' ("&&", "&zz") names nothing; the pairs after it count.
    if (!eq) {
      if (!amp) break;
      p = amp + 1;
      continue;
    }
    // Comparing the length as well keeps "id" from matching "idx=5".
    bool match = static_cast<size_t>(eq - p) == name_len && std::strncmp(p, name, name_len) == 0;
    if (match) {
      // The search goes on after a match, so the last pair of that name decides: "?a=1&a=2" gives
      // "2", and "?a=1&a=" gives nothing.
      value = eq + 1;
      if (amp) {
        value_len = amp - value;
      } else {
        // A fragment can follow only the last pair, so '#' is looked for only there.
        const char* hash = std::strchr(value, '#');
        value_len = hash ? static_cast<size_t>(hash - value) : std::strlen(value);
        break;
      }
    } else if (!amp) {
      break;
    }
    p = amp + 1;
  }
  if (!value || value_len == 0) return std::nullopt;
  return url_decode(value, value_len);
}

std::optional<long> number_in_range(const std::string& text, long lowest, long highest) {
  const char* start = text.c_str();
  char* end = nullptr;
  // strtol reports overflow through errno but never clears it, so an old ERANGE would reject a
  // good number.
  errno = 0;
  const long v = std::strtol(start, &end, 10);
  // No digits at all is a failure, but text after the number is accepted: "12abc" gives 12.
  if (end == start || errno == ERANGE || v < lowest || v > highest) return std::nullopt;
  return v;
}

std::optional<std::string> find_param_value(const char* name, const char* text, char delimiter) {
  if (!name || !text || !*name) return std::nullopt;
  size_t name_len = std::strlen(name);
  for (const char* s = std::strstr(text, name); s; s = std::strstr(s + name_len, name)) {
    // The name counts only at the start or right after a delimiter: looking for "id" in
    // "xid=5&id=7" skips the first hit and returns "7".
    bool starts = s == text || s[-1] == delimiter;
    if (!starts || s[name_len] != '=') continue;
    const char* v = s + name_len + 1;
    // As signed values, bytes from 0x80 up are negative, so they end a value just as control
    // characters do. An empty first match returns nothing without trying later ones.
    if (*v == delimiter || static_cast<signed char>(*v) < 32) return std::nullopt;
    const char* e = v;
    while (*e && *e != delimiter && static_cast<signed char>(*e) >= 32) e++;
    return std::string(v, e);
  }
  return std::nullopt;
}

std::optional<std::string> get_param(const char* name, const char* text) {
  auto raw = find_param_value(name, text, '&');
  if (!raw) return raw;
  std::string out;
  const std::string& s = *raw;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '+') {
      out += ' ';
      i++;
    } else if (s[i] == '%' && i + 2 < s.size() && ishex(static_cast<unsigned char>(s[i + 1])) &&
               ishex(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(hex2byte(s.c_str() + i + 1));
      i += 3;
    } else {
      // Unlike in url_decode, a '%' without two hex digits stays in the text.
      out += s[i++];
    }
  }
  return out;
}

std::optional<std::string> get_param_delim(const char* name, const char* text, char delimiter) {
  return find_param_value(name, text, delimiter);
}
