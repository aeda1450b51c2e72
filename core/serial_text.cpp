// Small helpers shared by the port code: message heads, device node paths,
// ring arithmetic, text escapes and pauses.
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/config.h"
#include "core/serial_iface.h"
#include "core/sysroot.h"

// Helpers without state of their own, used by the ring, writer and start-up code; read_port_line
// builds on strip_line_end.
const char* port_kind(const serial_interface* iface) { return iface && iface->usb_path[0] ? "USB" : "TTY"; }

std::optional<std::string> dev_node_path(const char* name) {
  if (!name || !*name) return std::nullopt;
  size_t n = std::strlen(name);
  if (n > 8 || std::strchr(name, '/') || std::strstr(name, "..")) return std::nullopt;
  return sys_path(std::string("/dev/") + name);
}

uint32_t ring_used(const serial_interface* iface) {
  // Adding the size first keeps the difference from going below zero: write index 5 and read index
  // 2040 give 13. Equal indexes mean empty.
  return (iface->rx_wr + SERIAL_RING_SIZE - iface->rx_rd) % SERIAL_RING_SIZE;
}

std::string hex_text(const uint8_t* bytes, size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(2 * n);
  for (size_t i = 0; i < n; i++) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

long port_trace_level() { return par_num(P_LOGLEVEL); }

void port_sleep_ms(unsigned ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // The remaining time is written back to ts, so a signal neither shortens nor restarts the pause.
  while (nanosleep(&ts, &ts) < 0 && errno == EINTR) {
  }
}

int strip_line_end(char* line, int n, bool cr_lf_only) {
  while (n > 0) {
    unsigned char c = static_cast<unsigned char>(line[n - 1]);
    if (cr_lf_only ? (c != '\r' && c != '\n') : c >= 0x20) break;
    n--;
  }
  // Needs room for one byte behind the n given.
  line[n] = 0;
  return n;
}

int read_port_line(int fd, char* buf, int& length) {
  length = 0;
  buf[0] = 0;
  // The buffer needs 256 bytes. "V 1\r\n" returns 5 with length 3, so an empty line still differs
  // from no data.
  ssize_t n = read(fd, buf, 255);
  if (n <= 0) return static_cast<int>(n);
  length = strip_line_end(buf, static_cast<int>(n), false);
  return static_cast<int>(n);
}
