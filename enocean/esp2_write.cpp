// Writing one ESP2 frame: to the port, or into the port's own receive ring.
#include <cstring>

#include "core/log.h"
#include "core/serial_iface.h"
#include "enocean/esp_internal.h"
#include "enocean/esp_link.h"
#include "enocean/esp_trace.h"

int send_esp2_packet(serial_interface* iface, uint8_t header, int n, const uint8_t* bytes, int direct) {
  if (!iface || n < 1 || n > 10) return 0;
  uint8_t f[ESP2_FRAME_SIZE] = {ESP2_SYNC1, ESP2_SYNC2, header};
  if (bytes) std::memcpy(&f[3], bytes, static_cast<size_t>(n));
  if (!direct && n == 7 && (f[3] == 0x05 || f[3] == 0x06)) {
    // The RPS and 1BS short form (ORG, data, ID, STATUS) spread to the frame.
    std::memmove(&f[8], &f[5], 5);
    std::memset(&f[5], 0, 3);
  }
  f[13] = calc_CSUM(&f[2], 11);
  if (!direct) return write_ser_rawbuffer(iface, f, ESP2_FRAME_SIZE);
  if (esp_dumping()) dump_data(f, ESP2_FRAME_SIZE);
  return esp_port_write(iface, f, ESP2_FRAME_SIZE, "esp2");
}
