// The time limit of frames waiting in a port's receive ring, shared by every
// frame reader, and its check on the main loop's tick.
#include <cstdlib>
#include <string>

#include "core/serial_cflag.h"
#include "core/serial_iface.h"
#include "core/tcp_handlers.h"

namespace {

constexpr int BITS_PER_BYTE = 10;  // start, 8 data, stop
constexpr int FALLBACK_BAUD = 9600;

}  // namespace

bool frame_waiting(serial_interface* iface, int limit_ms) {
  if (!iface) return false;
  const long long now = steady_ms();
  if (iface->wait_since_ms == 0 || iface->wait_at != iface->rx_rd) {
    iface->wait_at = iface->rx_rd;
    iface->wait_since_ms = now;
    iface->wait_limit_ms = limit_ms;
    return true;
  }
  iface->wait_limit_ms = limit_ms;
  if (now - iface->wait_since_ms <= limit_ms) return true;
  frame_taken(iface);
  return false;
}

void frame_taken(serial_interface* iface) {
  if (iface) iface->wait_since_ms = 0;
}

void expire_waiting_frames(long long now_ms) {
  for (serial_interface* p = usbroot; p; p = p->next) {
    if (p->wait_since_ms == 0 || !(p->flags & IFACE_RAW) || now_ms - p->wait_since_ms <= p->wait_limit_ms) continue;
    // The ring moved on or was emptied meanwhile: nothing waits any more.
    if (!p->rx_buf || p->rx_rd == p->rx_wr || p->wait_at != p->rx_rd) {
      frame_taken(p);
      continue;
    }
    process_usbraw_received(p, 1);
  }
}

int frame_line_ms(const serial_interface* iface, uint32_t bytes, int margin_ms) {
  int baud = iface ? std::atoi(unpackSERcflag(iface->cflag, 0).c_str()) : 0;
  if (baud <= 0) baud = FALLBACK_BAUD;
  return static_cast<int>(static_cast<long long>(bytes) * BITS_PER_BYTE * 1000 / baud) + margin_ms;
}
