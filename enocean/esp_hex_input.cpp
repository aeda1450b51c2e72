// Hex input of telegram texts, "TT|DATA|OPTIONAL" as the trace shows them:
// the terminal page, the port's TTYINIT text and the core's command writer
// send telegrams this way.
#include <cstdint>
#include <vector>

#include "core/serial_iface.h"
#include "core/strutil.h"
#include "enocean/enocean.h"
#include "enocean/esp_send.h"

namespace {

constexpr size_t MAX_HEX_BYTES = 40;

// Hex pairs from p up to a '|' or the end, at most 40 bytes; a character
// that does not start a pair is skipped. p is left on the character that
// ended the field (the '|', the end, or the one after the 40th byte).
std::vector<uint8_t> hex_field(const char*& p) {
  std::vector<uint8_t> out;
  while (*p && *p != '|' && out.size() < MAX_HEX_BYTES) {
    if (ishex(static_cast<unsigned char>(p[0])) && ishex(static_cast<unsigned char>(p[1]))) {
      out.push_back(hex2byte(p));
      p += 2;
    } else {
      p++;
    }
  }
  return out;
}

}  // namespace

int write_esp_hex(serial_interface* iface, const char* text, uint32_t log_flag, int8_t trace_flag) {
  if (!iface || !text) return 0;
  const char* p = text;
  while (*p && static_cast<unsigned char>(*p) < '0') p++;
  if (!p[0] || !p[1] || !p[2]) return 0;
  if (!ishex(static_cast<unsigned char>(p[0])) || !ishex(static_cast<unsigned char>(p[1]))) return 0;
  const uint8_t type = hex2byte(p);
  const char* bar = p + 2;
  while (*bar && *bar != '|') bar++;
  if (!*bar) return 0;
  p = bar + 1;
  std::vector<uint8_t> data = hex_field(p);
  std::vector<uint8_t> optional;
  if (*p == '|') {
    p++;
    optional = hex_field(p);
  }
  if (data.empty()) return 0;
  return send_esp_packet(iface, type, static_cast<int>(data.size()), data.data(), static_cast<int>(optional.size()),
                         optional.empty() ? nullptr : optional.data(), static_cast<int>(log_flag), trace_flag);
}
