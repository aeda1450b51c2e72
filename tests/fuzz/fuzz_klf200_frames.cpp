// Any byte stream from a KLF 200 gateway, in pieces as the reads deliver it:
// stray escapes and delimiters, frames of every length and command, bad
// checksums. Frames are taken out of the receive ring and handled whole;
// nothing is read outside the ring or a frame.
#include <cstdint>
#include <cstring>

#include "gateways/gateways.h"
#include "tests/fuzz/klf200_fuzz_devices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  serial_interface& p = klffuzz::ready_port();
  // The first byte picks the request in flight; then pieces led by their size.
  const uint16_t pending[] = {0, 0x3000, 0x0202, 0x040C, 0x0305, 0x0507, 0x2000};
  size_t at = 0;
  if (size > 0) {
    p.cmd_awaited = pending[data[0] % (sizeof pending / sizeof pending[0])];
    p.cmd_time = p.cmd_awaited ? static_cast<uint32_t>(klffuzz::now) : 0;
    at = 1;
  }
  while (at < size) {
    const size_t n = std::min<size_t>(data[at] + 1u, size - at - 1);
    at++;
    write_ser_rawbuffer(&p, data + at, static_cast<int>(n));
    process_klf200_received(&p, 1);
    at += n;
    if (p.fd < 0) klffuzz::ready_port();  // a reboot answer closed it
  }
  p.rx_rd = p.rx_wr = 0;
  return 0;
}
