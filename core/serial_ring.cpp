// The receive ring of a RAW port: 2048 bytes, at most 2047 in use; reading
// the port into it, putting bytes back, hex rendering and the hand-over to
// the protocol layer of the port's type.
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/log.h"
#include "core/serial_iface.h"
#include "core/serial_ring.h"
#include "core/port_hooks.h"

namespace {

// Raw reads per call; what is left stays with the driver for the next pass.
constexpr int MAX_RAW_READS = 64;

uint32_t ring_free(const serial_interface& p) { return SERIAL_RING_SIZE - 1 - ring_used(&p); }

void ring_put(serial_interface& p, const uint8_t* bytes, uint32_t n) {
  for (uint32_t i = 0; i < n; i++) {
    p.rx_buf[p.rx_wr] = bytes[i];
    p.rx_wr = (p.rx_wr + 1) % SERIAL_RING_SIZE;
  }
}

}  // namespace

int read_ser_rawbuffer(serial_interface* iface) {
  if (!iface || iface->fd < 0) return 0;
  serial_interface& p = *iface;
  uint8_t block[256];
  int total = 0;
  ssize_t n = 0;
  for (int r = 0; r < MAX_RAW_READS; r++) {
    // Only what the ring has room for: the rest stays with the driver until
    // the reader has taken its frames out.
    const uint32_t space = p.rx_buf ? ring_free(p) : sizeof block;
    if (space == 0) break;
    n = read(p.fd, block, std::min<size_t>(sizeof block, space));
    if (n <= 0) break;
    ddprintf("%s(%s/%s) fd(%d) rawdata(%d) rawbuffer(%u)\n", port_kind(&p), p.usb_path, p.tty, p.fd,
             static_cast<int>(n), p.rx_buf ? space : 0);
    if (port_trace_level() > 1) dump_data(block, static_cast<int>(n));
    total += static_cast<int>(n);
    if (p.rx_buf) ring_put(p, block, static_cast<uint32_t>(n));
  }
  // A full ring ends the reads with n still 0: that is no end of the port.
  const bool would_block = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
  p.rx_gone = (n == 0 && total == 0 && !ring_full(&p)) || (n < 0 && !would_block);
  if (n < 0 && !would_block) {
    int err = errno;
    write_syslog(LOG_ERR, "%s(%s/%s) read() err(%d) %s", port_kind(&p), p.usb_path, p.tty, err, std::strerror(err));
  }
  if (total) p.last_data = time(nullptr);
  return total;
}

bool ring_full(const serial_interface* iface) { return iface && iface->rx_buf && ring_free(*iface) == 0; }

uint32_t ring_find(const serial_interface* iface, uint32_t from, uint8_t value) {
  if (!iface) return 0;
  const uint32_t used = ring_used(iface);
  if (!iface->rx_buf || from >= used) return used;
  // The bytes in use lie in at most two runs: up to the end of the buffer,
  // then from its start.
  const uint8_t* buf = iface->rx_buf.get();
  const uint32_t start = (iface->rx_rd + from) % SERIAL_RING_SIZE;
  const uint32_t left = used - from;
  const uint32_t first = std::min<uint32_t>(left, SERIAL_RING_SIZE - start);
  if (const void* hit = std::memchr(buf + start, value, first))
    return from + static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - (buf + start));
  if (const void* hit = std::memchr(buf, value, left - first))
    return from + first + static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - buf);
  return used;
}

int write_ser_rawbuffer(serial_interface* iface, const void* bytes, int n) {
  if (!iface || n <= 0 || !bytes) return n;
  serial_interface& p = *iface;
  if (p.rx_buf && static_cast<uint32_t>(n) <= ring_free(p))
    ring_put(p, static_cast<const uint8_t*>(bytes), static_cast<uint32_t>(n));
  else
    write_syslog(LOG_ERR, "%s(%s/%s) raw buffer full, data not written!", port_kind(&p), p.usb_path, p.tty);
  return n;
}

int read_hex_rawbuffer(serial_interface* iface, char* out) {
  if (!out) return 0;
  out[0] = 0;
  if (!iface || !iface->rx_buf) return 0;
  serial_interface& p = *iface;
  uint8_t bytes[255];
  uint32_t n = 0;
  while (n < sizeof bytes && p.rx_rd != p.rx_wr) {
    bytes[n++] = p.rx_buf[p.rx_rd];
    p.rx_rd = (p.rx_rd + 1) % SERIAL_RING_SIZE;
  }
  std::string text = hex_text(bytes, n);
  std::memcpy(out, text.c_str(), text.size() + 1);
  return static_cast<int>(text.size());
}

int process_usbraw_received(serial_interface* iface, int flag) {
  if (!iface) return 1;
  long level = port_trace_level();
  if (level > 1) ddprintf("process_usbraw_received:1 (%d)\n", iface->type);
  switch (iface->type) {
    case IFACE_ESP2:
    case IFACE_ESP3:
    case IFACE_WMOD:
    case IFACE_KLF200:
      if (const port_protocol* proto = protocol_of(iface->type); proto->read_raw) proto->read_raw(iface, flag);
      break;
    default: return 1;
  }
  if (level > 1) ddprintf("process_usbraw_received:2 (%d)\n", iface->type);
  return 0;
}
