// The radio stick's "b" lines: input beginning with 'b' as a line of text,
// any other as a telegram (after the first byte) whose line is built with
// correct block CRCs and then maybe one character changed, so that the
// decoding behind the checks is reached too.
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/serial_iface.h"
#include "gateways/gateways.h"
#include "gateways/wmbus_family.h"
#include "gateways/wmod_link.h"
#include "registry/address_list.h"
#include "registry/device.h"

namespace {

std::string crc_hex(const uint8_t* b, size_t n) {
  const uint16_t c = crc16_(b, static_cast<uint16_t>(n), WMBUS_BLOCK_POLY, WMBUS_BLOCK_START);
  char t[5];
  std::snprintf(t, sizeof t, "%04X", c);
  return t;
}

// "b", the L field and the format-A blocks of a telegram of at most 255 bytes.
std::string line_of(const uint8_t* t, size_t n) {
  if (n > 255) n = 255;
  uint8_t first[10] = {static_cast<uint8_t>(n)};
  for (size_t i = 0; i < 9 && i < n; i++) first[1 + i] = t[i];
  std::string line = "b" + hex_text(first, 10) + crc_hex(first, 10);
  for (size_t at = 9; at < n; at += 16) {
    const size_t len = n - at < 16 ? n - at : 16;
    line += hex_text(t + at, len) + crc_hex(t + at, len);
  }
  return line;
}

struct setup {
  serial_interface stick;
  wmod_meter* learning = nullptr;
  setup() {
    std::snprintf(stick.tty, sizeof stick.tty, "ttyFZ");
    stick.type = IFACE_QOV;
    learning = static_cast<wmod_meter*>(internal_add_device(WMBUS_TYPE, 1, nullptr, 0, nullptr, nullptr));
    auto* power = static_cast<wmod_power*>(internal_add_device(WMBUS_TYPE, 1001, nullptr, 0, nullptr, nullptr));
    if (learning) learning->_sync_paramsets(learning, 99, 0);
    if (power) {
      power->_sync_paramsets(power, 99, 0);
      power->code = 0x00A1B2C3;
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static setup s;
  if (s.learning) s.learning->flags |= WM_LRN;
  std::string line;
  if (size && data[0] != 'b') {
    line = line_of(data + 1, size - 1);
    // The first byte picks a character to change (0: none).
    const size_t at = data[0];
    if (at && at < line.size()) line[at] = line[at] == '0' ? '1' : '0';
  } else {
    line.assign(reinterpret_cast<const char*>(data), size);
    line = line.c_str();  // a line ends at its first NUL
  }
  process_wmbus_hex_received(&s.stick, line.c_str());
  free_address_list();
  return 0;
}
