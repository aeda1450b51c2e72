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
#include "registry/address_list.h"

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
      // A packet too big for what the ring can still take is given up.
      if (SERIAL_RING_SIZE - 1 - ring_used(&p) < 256) __builtin_trap();
    }
  }
  free_address_list();
  return 0;
}
