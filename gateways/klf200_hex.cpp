// Hex command text for the gateway (terminal page, command channel, TTYINIT):
// frames separated by ':', each a run of hex pairs, command first; blanks,
// punctuation below '0', bytes of 0x80 and above and '|' may stand between
// the pairs. L and the checksum are added here.
#include "core/strutil.h"
#include "gateways/gateways.h"
#include "gateways/klf200_link.h"

namespace {

bool skipped_between_pairs(char c) { return static_cast<signed char>(c) <= 0x2F || c == '|'; }

}  // namespace

int write_klf200_hexstr(serial_interface* iface, const char* text, int trace_mark, int send_flag) {
  if (!text) return 0;
  int total = 0;
  const char* p = text;
  for (;;) {
    uint8_t packet[255] = {};
    int n = 0;
    for (;;) {
      while (*p && *p != ':' && skipped_between_pairs(*p)) p++;
      if (!ishex(static_cast<unsigned char>(p[0])) || !ishex(static_cast<unsigned char>(p[1]))) break;
      packet[1 + n++] = hex2byte(p);
      p += 2;
      if (n == 254) break;
    }
    packet[0] = static_cast<uint8_t>(n == 254 ? 255 : n + 1);
    // A frame of more than 252 bytes is neither sent nor queued.
    if (iface && packet[0] > 2 && packet[0] <= 253) total += write_klf200(iface, packet, trace_mark, send_flag);
    while (*p && *p != ':') p++;
    if (!*p) break;
    p++;
  }
  return total;
}

int write_klf200_hex(serial_interface* iface, const char* text, uint32_t log_flag, int queue_flag) {
  if (!iface || !text) return 0;
  return write_klf200_hexstr(iface, text, static_cast<int>(log_flag), queue_flag);
}
