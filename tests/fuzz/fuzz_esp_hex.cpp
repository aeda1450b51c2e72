// Hex telegram texts of any content: the text is looped back into the
// port's own ring (as the terminal injects a telegram) and read again; a
// packet that was built comes out whole, with at most 40 data and 40
// optional bytes.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "core/serial_iface.h"
#include "enocean/enocean.h"
#include "enocean/esp_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  serial_interface p;
  std::snprintf(p.tty, sizeof p.tty, "ttyFZ");
  p.type = data[0] & 1 ? IFACE_ESP2 : IFACE_ESP3;
  p.flags = IFACE_RAW;
  p.rx_buf = std::make_unique<uint8_t[]>(SERIAL_RING_SIZE);
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const int n = write_esp_hex(&p, text.c_str(), 1, 0);
  if (n == 0) {
    if (ring_used(&p) != 0) __builtin_trap();
    return 0;
  }
  if (static_cast<int>(ring_used(&p)) != n) __builtin_trap();
  // An ESP2 header whose length bits are not 11 never reads back as a frame.
  if (p.type == IFACE_ESP2 && (p.rx_buf[2] & 0x1F) != 0x0B) return 0;
  const esp_packet packet = p.type == IFACE_ESP2 ? read_esp2_packet(&p) : read_esp3_packet(&p);
  if (static_cast<int>(packet.size()) != n) __builtin_trap();
  if (p.type == IFACE_ESP3 && (packet[1] != 0 || packet[2] > 40 || packet[3] > 40)) __builtin_trap();
  return 0;
}
