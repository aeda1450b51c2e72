// The ESP3 and ESP2 readers and the classification behind them on arbitrary
// bytes: the first byte picks the link, the rest arrives in the port's
// receive ring in chunks whose sizes the input picks, and every packet found
// is classified and recorded. Whatever comes, the ring never keeps more
// than an incomplete packet that can still be completed (ESP3) or an
// incomplete frame (ESP2).
#include <cstdint>
#include <cstdio>
#include <memory>

#include "core/serial_iface.h"
#include "enocean/enocean.h"
#include "enocean/esp_link.h"
#include "registry/address_list.h"

namespace {

// What the ESP3 reader may leave in the ring: nothing, the start of a header,
// or one packet whose header checks and that is still short of the length it
// declares, a length the ring can hold (the port reads into the ring as long
// as it has room, so such a packet completes; its wait is bounded in time).
bool esp3_rest_can_complete(const serial_interface& p) {
  const uint32_t used = ring_used(&p);
  auto at = [&](uint32_t i) { return p.rx_buf[(p.rx_rd + i) % SERIAL_RING_SIZE]; };
  if (used == 0) return true;
  if (at(0) != ESP3_SYNC) return false;
  if (used < 6) return true;
  const uint8_t header[4] = {at(1), at(2), at(3), at(4)};
  if (calc_u8CRC(header, 4, 0) != at(5)) return false;
  const uint32_t total = static_cast<uint32_t>((header[0] << 8 | header[1]) + header[2] + 7);
  return total > used && total <= static_cast<uint32_t>(ESP3_MAX_PACKET) && total <= SERIAL_RING_SIZE - 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  serial_interface p;
  std::snprintf(p.tty, sizeof p.tty, "ttyFZ");
  const bool esp2 = data[0] & 1;
  p.type = esp2 ? IFACE_ESP2 : IFACE_ESP3;
  p.flags = IFACE_RAW;
  p.rx_buf = std::make_unique<uint8_t[]>(SERIAL_RING_SIZE);
  size_t off = 1;
  while (off < size) {
    size_t chunk = 1 + data[off] % 64;
    off++;
    if (chunk > size - off) chunk = size - off;
    write_ser_rawbuffer(&p, data + off, static_cast<int>(chunk));
    off += chunk;
    if (esp2) {
      process_esp2_received(&p, 1);
      if (ring_used(&p) >= 14) __builtin_trap();
    } else {
      process_esp3_received(&p, 1);
      if (!esp3_rest_can_complete(p)) __builtin_trap();
    }
  }
  free_address_list();
  return 0;
}
