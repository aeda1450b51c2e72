// The receive step of a port on arbitrary bytes: the first byte picks the
// port's type and flags and the stick request bits, the rest arrives on the
// port (a socket pair) and is read, assembled, decoded and routed.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>

#include "core/serial_iface.h"

namespace {

void drain(int fd) {
  char buf[4096];
  while (read(fd, buf, sizeof buf) > 0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 0;
  fcntl(sv[0], F_SETFL, O_NONBLOCK);
  fcntl(sv[1], F_SETFL, O_NONBLOCK);

  static const uint8_t types[] = {IFACE_NONE, IFACE_QOV, IFACE_WDE1, IFACE_SONIC};
  auto* p = new serial_interface;
  std::snprintf(p->tty, sizeof p->tty, "ttyFZ");
  p->type = types[data[0] & 3];
  p->flags = static_cast<uint8_t>(((data[0] >> 2) & 1 ? IFACE_HEX : 0) | ((data[0] >> 3) & 1 ? IFACE_HIDE : 0) |
                                  ((data[0] >> 4) & 1 ? IFACE_RAW : 0));
  // Request bits of a stick, without the start-up bit (its pauses only slow the run).
  p->stick_state = static_cast<uint16_t>(((data[0] >> 5) & 1 ? STICK_VERSION_REQ : 0) |
                                         ((data[0] >> 6) & 1 ? STICK_HOUSECODE_REQ : 0) |
                                         ((data[0] >> 7) & 1 ? STICK_HOUSECODE_BACK : 0));
  if (data[1] & 1) p->stick_state |= STICK_T02_SENT | STICK_T03_SENT;
  if (p->flags & IFACE_RAW) p->rx_buf = std::make_unique<uint8_t[]>(SERIAL_RING_SIZE);
  p->state = PORT_READY;
  p->fd = sv[0];
  p->next = usbroot;
  usbroot = p;

  size_t off = 2;
  while (off < size) {
    size_t chunk = size - off < 300 ? size - off : 300;
    ssize_t n = write(sv[1], data + off, chunk);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
    interface_receive_step(p);
    drain(sv[1]);
  }
  interface_receive_step(p);
  drain(sv[1]);
  close(sv[1]);
  if (p->fd >= 0) interface_receive_step(p);  // the peer went away
  delusb(p, -1);
  return 0;
}
