/*
 * Builds the redirect CGI's response head from the client's Host value. The value enters the
 * Location header only after every character has passed the check, so a CR or LF in it cannot
 * begin another header line; an unset or refused value is answered with status 400.
 */
#include "addon/web_redirect.h"

#include <cstring>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Length of the host part at the start of s: host name or IPv4 address
// (letters, digits, '-', '.') or "[" IPv6 "]"; 0 when there is none.
size_t host_part_length(const char* s) {
  size_t n = 0;
  if (s[0] == '[') {
    n = 1;
    while (is_hex(s[n]) || s[n] == ':' || s[n] == '.') ++n;
    // An empty "[]" stops at n = 1 and is refused; "[::1]" stops at n = 4 and gives length 5.
    return (n > 1 && s[n] == ']') ? n + 1 : 0;
  }
  while (is_alnum(s[n]) || s[n] == '-' || s[n] == '.') ++n;
  return n;
}

}  // namespace

bool is_plain_http_host(const char* host) {
  if (!*host) return true;
  size_t n = host_part_length(host);
  if (n == 0) return false;
  const char* rest = host + n;
  if (!*rest) return true;
  if (*rest++ != ':') return false;
  size_t digits = std::strspn(rest, "0123456789");
  return digits >= 1 && digits <= 5 && rest[digits] == '\0';
}

std::string redirect_response(const char* http_host) {
  std::string out;
  if (http_host && is_plain_http_host(http_host)) {
    out = "HTTP/1.1 301 Moved Permanently\r\n";
    out += "Location: http://";
    out += http_host;
    out += addon_page_path;
    out += "\r\n";
  } else {
    out = "HTTP/1.1 400 Bad Request\r\n";
  }
  out += "Connection: Close\r\n\r\n";
  return out;
}
