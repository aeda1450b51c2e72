// Command text for a module: messages separated by ':', each the endpoint
// and message ID as two hex digits each, optionally '|' and the payload as
// hex pairs (the text of a sent frame). Typed on the terminal page, given
// as TTYINIT and sent as the port's alive text.
#include <cstring>

#include "core/strutil.h"
#include "gateways/gateways.h"
#include "gateways/wmod_link.h"

namespace {

constexpr int MAX_PAYLOAD = 100;

bool skippable(char c) { return c && static_cast<unsigned char>(c) <= '/'; }

void skip_punctuation(const char*& p) {
  while (skippable(*p)) p++;
}

bool two_hex(const char* p) { return p[0] && p[1] && ishex(static_cast<unsigned char>(p[0])) && ishex(static_cast<unsigned char>(p[1])); }

size_t left(const char* p, size_t need) {
  size_t n = 0;
  while (n < need && p[n]) n++;
  return n;
}

// The payload after the ID; p is left where the payload ended.
int read_payload(const char*& p, uint8_t* out) {
  if (*p != '|') {
    while (*p && *p != '|' && *p != ':') p++;
    if (*p != '|') return 0;
  }
  p++;
  int n = 0;
  while (n < MAX_PAYLOAD && left(p, 2) == 2 && *p != '|' && *p != ':') {
    if (two_hex(p)) {
      out[n++] = hex2byte(p);
      p += 2;
    } else {
      p++;
    }
  }
  return n;
}

}  // namespace

// log_flag is the trace (1 normal, 2 terminal), trace_flag whether the frame
// goes to the module (non-zero) or into the port's own receive ring.
int write_wmod_hex(serial_interface* iface, const char* text, uint32_t log_flag, int8_t trace_flag) {
  if (!iface || !text) return 0;
  const auto trace = static_cast<int8_t>(log_flag);
  int total = 0;
  for (const char* p = text;;) {
    skip_punctuation(p);
    if (left(p, 4) < 4 || !two_hex(p)) break;
    const uint8_t endpoint = hex2byte(p);
    p += 2;
    skip_punctuation(p);
    if (left(p, 2) < 2 || !two_hex(p)) break;
    const uint8_t id = hex2byte(p);
    p += 2;
    uint8_t payload[MAX_PAYLOAD];
    const int length = read_payload(p, payload);
    const int sent = send_wmod_packet(iface, endpoint, id, static_cast<uint8_t>(length), payload, trace, trace_flag);
    if (!sent) break;
    if (std::optional<wmod_frame> answer = read_wmod_response(iface)) process_wmod_packet(iface, *answer, 1);
    total += sent;
    p = std::strchr(p, ':');
    if (!p) break;
    p++;
  }
  return total;
}
