// Writing one ESP3 packet: to the port, or into the port's own receive ring
// so that the receive path takes it as if the module had sent it.
#include <syslog.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "core/serial_iface.h"
#include "enocean/esp_internal.h"
#include "enocean/esp_link.h"
#include "enocean/esp_trace.h"

namespace {

// Fills the packet in dependency order: the first CRC covers only the four header bytes p[1] to
// p[4], so they must be set before it, and the last CRC covers data and optional bytes together,
// so both copies come before it. With n = 1 and m = 0 the packet has 8 bytes and the last CRC
// lands in p[7]. A null pointer with a nonzero length leaves zeros in place, which the CRC
// includes.
std::vector<uint8_t> build_esp3_packet(uint8_t type, uint16_t n, const uint8_t* data, uint16_t m,
                                       const uint8_t* optional) {
  std::vector<uint8_t> p(size_t{n} + m + 7, 0);
  p[0] = ESP3_SYNC;
  p[1] = static_cast<uint8_t>(n >> 8);
  p[2] = static_cast<uint8_t>(n);
  p[3] = static_cast<uint8_t>(m);
  p[4] = type;
  p[5] = calc_u8CRC(&p[1], 4, 0);
  if (data && n > 0) std::memcpy(&p[6], data, n);
  if (optional && m > 0) std::memcpy(&p[6 + n], optional, m);
  p[6 + n + m] = calc_u8CRC(&p[6], n + m, 0);
  return p;
}

}  // namespace

int esp_port_write(serial_interface* iface, const uint8_t* bytes, int length, const char* link) {
  const int written = write_serial_data(iface, bytes, length);
  if (written == length) return length;
  // errno is saved before the logging call, which may itself change it.
  const int err = errno;
  write_syslog(LOG_ERR, "USB(%s/%s) write %s (%d:%d) %s", iface->usb_path, iface->tty, link, length, written,
               std::strerror(err));
  disconnectserial(iface->tty, 0);
  return 0;
}

int esp3_write_frame(serial_interface* iface, const uint8_t* bytes, int length) {
  if (esp_tracing())
    ddprintf("USB(%s/%s) fd(%d) write esp3 len(%d)\n", iface->usb_path, iface->tty, iface->fd, length);
  if (esp_dumping()) dump_data(bytes, length);
  return esp_port_write(iface, bytes, length, "esp3");
}

int send_esp3_packet(serial_interface* iface, uint8_t type, uint16_t n, const uint8_t* data, uint16_t m,
                     const uint8_t* optional, int direct) {
  // The optional length has a single byte in the header, so 256 would be stored as 0 and no longer
  // match the packet; it is refused here, before the builder narrows it.
  if (!iface || m > 255 || n + m == 0) return 0;
  std::vector<uint8_t> p = build_esp3_packet(type, n, data, m, optional);
  const int length = static_cast<int>(p.size());
  if (direct) return esp3_write_frame(iface, p.data(), length);
  if (esp_tracing())
    ddprintf("USB(%s/%s) fd(%d) write esp3 len(%d)\n", iface->usb_path, iface->tty, iface->fd, length);
  return write_ser_rawbuffer(iface, p.data(), length);
}
