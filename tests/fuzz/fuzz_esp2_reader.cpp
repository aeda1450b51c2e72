// The ESP2 reader and the classification behind it on arbitrary bytes, fed
// into the receive ring in chunks whose sizes the input picks. Only an
// incomplete frame may stay behind.
#include <cstdint>
#include <cstdio>
#include <memory>

#include "core/serial_iface.h"
#include "enocean/enocean.h"
#include "registry/address_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  serial_interface p;
  std::snprintf(p.tty, sizeof p.tty, "ttyFZ");
  p.type = IFACE_ESP2;
  p.flags = IFACE_RAW;
  p.rx_buf = std::make_unique<uint8_t[]>(SERIAL_RING_SIZE);
  size_t off = 0;
  while (off < size) {
    size_t chunk = 1 + data[off] % 32;
    off++;
    if (chunk > size - off) chunk = size - off;
    write_ser_rawbuffer(&p, data + off, static_cast<int>(chunk));
    off += chunk;
    process_esp2_received(&p, 1);
    if (ring_used(&p) >= 14) __builtin_trap();
  }
  free_address_list();
  return 0;
}
