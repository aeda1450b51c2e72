// The redirect CGI's answer for any HTTP_HOST value (an environment value:
// no zero byte): always one whole response head, a Location only for a
// plain host with an optional port, and never a line break or a byte the
// header cannot carry taken from the request.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "addon/web_redirect.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string host(reinterpret_cast<const char*>(data), size);
  if (host.find('\0') != std::string::npos) return 0;
  const bool unset = size == 1 && data[0] == 0xFF;  // stands for an unset HTTP_HOST
  const std::string answer = redirect_response(unset ? nullptr : host.c_str());

  // One head: its end mark only at the end, every line ended by CRLF.
  check(answer.size() >= 4 && answer.compare(answer.size() - 4, 4, "\r\n\r\n") == 0);
  check(answer.find("\r\n\r\n") == answer.size() - 4);
  for (size_t i = 0; i < answer.size(); i++) {
    const unsigned char c = static_cast<unsigned char>(answer[i]);
    check(c >= 0x20 || (c == '\r' && i + 1 < answer.size() && answer[i + 1] == '\n') ||
          (c == '\n' && i > 0 && answer[i - 1] == '\r'));
    check(c < 0x7F);
  }
  const bool moved = answer.rfind("HTTP/1.1 301 ", 0) == 0;
  check(moved || answer.rfind("HTTP/1.1 400 ", 0) == 0);
  check(moved == (!unset && is_plain_http_host(host.c_str())));
  if (moved) {
    const std::string location = "\r\nLocation: http://" + host + addon_page_path + "\r\n";
    check(answer.find(location) != std::string::npos);
    // The host part is a name, an address or a bracketed address: the
    // Location cannot be made to point at another path or scheme.
    check(host.find_first_of("/?#@\\ ") == std::string::npos);
    check(std::count(host.begin(), host.end(), '[') <= 1);
  }
  return 0;
}
