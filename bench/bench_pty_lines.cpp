// Lines per second from a pseudo-terminal through the receive step of a
// line port, as the main loop runs it.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "daemon/families.h"
#include "core/serial_iface.h"
#include "core/port_hooks.h"

namespace {
std::atomic<long> routed{0};

// Counts what the receive step hands on through the port hook.
int count_routed(const char*, serial_interface*) {
  routed++;
  return 0;
}
}  // namespace

int main() {
  install_families();
  // Set after install_families(), so the counter stands even if that call fills the same hook.
  port_hooks.line_received = count_routed;
  char tmpl[] = "/tmp/qovd_bench_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string root = tmpl;
  setenv("QOVD_SYSROOT", root.c_str(), 1);
  std::filesystem::create_directories(root + "/dev");

  int master = posix_openpt(O_RDWR | O_NOCTTY);
  // Both calls return 0 on success; the slave side cannot be opened before unlockpt.
  if (master < 0 || grantpt(master) || unlockpt(master)) return 1;
  std::string slave = ptsname(master);
  // Gives the slave the name that p->tty holds, under the sysroot's /dev.
  std::filesystem::create_symlink(slave, root + "/dev/ttyB0");

  auto* p = new serial_interface;
  std::snprintf(p->tty, sizeof p->tty, "ttyB0");
  p->state = PORT_READY;
  p->cflag = 0x1031;
  p->type = IFACE_NONE;
  usbroot = p;
  if (!connect_port(p)) return 1;
  // Takes up to two bytes off the master before the flood starts; the read blocks until something
  // has come through the opened port.
  char crlf[2];
  (void)!read(master, crlf, sizeof crlf);

  const long total = 200000;
  // A thread of its own, because a pseudo-terminal buffers little: the write blocks until the loop
  // below has read, and one thread doing both would stall.
  std::thread writer([&] {
    const std::string line = "K11012345 T:21.5 H:48\r\n";
    std::string block;
    for (int i = 0; i < 100; i++) block += line;
    for (long sent = 0; sent < total; sent += 100) {
      size_t done = 0;
      while (done < block.size()) {
        // A write may take only part of the 2300-byte block; the next goes on from done, so the
        // stream of lines stays whole.
        ssize_t n = write(master, block.data() + done, block.size() - done);
        if (n > 0) done += static_cast<size_t>(n);
      }
    }
  });
  auto t0 = std::chrono::steady_clock::now();
  while (routed < total) {
    pollfd pfd{p->fd, POLLIN, 0};
    // A second without input ends the run early, and the exit status then reports the shortfall.
    if (poll(&pfd, 1, 1000) <= 0) break;
    interface_receive_step(p);
  }
  // Taken before the join, so that only the receiving side is timed.
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  writer.join();
  std::printf("bench_pty_lines: %ld lines in %.3f s, %.0f lines/s\n", routed.load(), s, routed.load() / s);
  delusb(p, -1);
  close(master);
  std::filesystem::remove_all(root);
  return routed.load() == total ? 0 : 1;
}
