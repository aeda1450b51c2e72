// The ESP3 reader and the classification behind it on arbitrary bytes: the
// input arrives in the port's receive ring in chunks whose sizes the input
// picks, and every packet found is classified and recorded. Whatever comes,
// the ring never holds more than an incomplete packet that can still be
// completed.
#include <cstdint>
#include <cstdio>
#include <memory>

#include "core/serial_iface.h"
#include "enocean/enocean.h"
#include "registry/address_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  serial_interface p;
  std::snprintf(p.tty, sizeof p.tty, "ttyFZ");
  p.type = IFACE_ESP3;
  p.flags = IFACE_RAW;
  p.rx_buf = std::make_unique<uint8_t[]>(SERIAL_RING_SIZE);
  size_t off = 0;
  while (off < size) {
    size_t chunk = 1 + data[off] % 64;
    off++;
    if (chunk > size - off) chunk = size - off;
    write_ser_rawbuffer(&p, data + off, static_cast<int>(chunk));
    off += chunk;
    process_esp3_received(&p, 1);
    // The reader stops only at an incomplete packet, and one too big for
    // what the ring can still take is given up.
    if (SERIAL_RING_SIZE - 1 - ring_used(&p) < 256) __builtin_trap();
  }
  free_address_list();
  return 0;
}
