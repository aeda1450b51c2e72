// ESP3 radio telegrams from a pseudo-terminal through the core's receive
// step, the ESP3 reader, the classification, the line routing and the
// sender record to the EnOcean receiver: telegrams per second under a
// steady stream, how many of a burst written without a pause are decoded
// (goal: all), and the time from one telegram written on the pty to its
// hand-over to the receiver.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/serial_iface.h"
#include "daemon/families.h"
#include "enocean/esp_link.h"
#include "enocean/esp_receive.h"
#include "registry/address_list.h"

namespace {

using clock_type = std::chrono::steady_clock;

std::atomic<long> received{0};
clock_type::time_point last_receipt;

int count_telegram(serial_interface*, uint8_t, uint8_t, uint32_t, int, const uint8_t*, int, const uint8_t*, int) {
  received++;
  last_receipt = clock_type::now();
  return 0;
}

std::string packet(uint32_t sender) {
  uint8_t d[14] = {0xF6, 0x50, static_cast<uint8_t>(sender >> 24), static_cast<uint8_t>(sender >> 16),
                   static_cast<uint8_t>(sender >> 8), static_cast<uint8_t>(sender), 0x30,
                   0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x2D, 0x00};
  uint8_t h[4] = {0x00, 0x07, 0x07, 0x01};
  std::string p = "\x55";
  p.append(reinterpret_cast<char*>(h), 4);
  p += static_cast<char>(calc_u8CRC(h, 4, 0));
  p.append(reinterpret_cast<char*>(d), 14);
  p += static_cast<char>(calc_u8CRC(d, 14, 0));
  return p;
}

void write_all(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n > 0) done += static_cast<size_t>(n);
  }
}

void serve(serial_interface* p, long until, int timeout_ms) {
  while (received < until) {
    pollfd pfd{p->fd, POLLIN, 0};
    if (poll(&pfd, 1, timeout_ms) <= 0) break;
    interface_receive_step(p);
  }
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/qovd_bench_XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string root = tmpl;
  setenv("QOVD_SYSROOT", root.c_str(), 1);
  std::filesystem::create_directories(root + "/dev");
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) || unlockpt(master)) return 1;
  std::filesystem::create_symlink(ptsname(master), root + "/dev/ttyB0");

  install_families();
  esp_telegram_receivers.enocean = count_telegram;
  auto* p = new serial_interface;
  std::snprintf(p->tty, sizeof p->tty, "ttyB0");
  p->state = PORT_READY;
  p->cflag = 0x1031;
  p->type = IFACE_NONE;  // opened without the module start-up, then served as ESP3
  p->flags = IFACE_RAW;
  usbroot = p;
  if (!connect_port(p)) return 1;
  p->type = IFACE_ESP3;

  // Throughput: 100 senders in turn, in blocks of 25 telegrams, with at
  // most two blocks under way (the ring holds 2047 bytes; the core drops a
  // read that does not fit, as a module at its baud rate never fills it).
  const long total = 100000;
  std::thread writer([&] {
    std::string block;
    for (int i = 0; i < 25; i++) block += packet(0x01000000u + static_cast<uint32_t>(i % 100));
    for (long sent = 0; sent < total; sent += 25) {
      while (sent - received > 25) std::this_thread::yield();
      write_all(master, block);
    }
  });
  const auto t0 = clock_type::now();
  serve(p, total, 2000);
  const double s = std::chrono::duration<double>(clock_type::now() - t0).count();
  writer.join();
  std::printf("bench_esp: %ld telegrams in %.3f s, %.0f telegrams/s\n", received.load(), s, received.load() / s);
  const bool all = received == total;

  // A burst: 1,000 telegrams in one write, the receive step run as the main
  // loop runs it, until the port has been quiet for a second.
  constexpr long BURST = 1000;
  const long before_burst = received;
  std::string burst;
  for (long i = 0; i < BURST; i++) burst += packet(0x03000000u + static_cast<uint32_t>(i % 100));
  std::thread burst_writer([&] { write_all(master, burst); });
  serve(p, before_burst + BURST, 1000);
  burst_writer.join();
  serve(p, before_burst + BURST, 200);
  const long decoded = received - before_burst;
  std::printf("bench_esp: burst of %ld telegrams in one write: %ld decoded (goal: all)\n", BURST, decoded);

  // Latency: one telegram at a time, from the write to the hand-over.
  std::vector<double> us;
  for (int i = 0; i < 500; i++) {
    const long before = received;
    const std::string one = packet(0x02000000u + static_cast<uint32_t>(i));
    const auto sent = clock_type::now();
    write_all(master, one);
    serve(p, before + 1, 1000);
    if (received == before) break;
    us.push_back(std::chrono::duration<double, std::micro>(last_receipt - sent).count());
  }
  std::sort(us.begin(), us.end());
  if (!us.empty())
    std::printf("bench_esp: pty to receiver: median %.0f us, 99th %.0f us, max %.0f us (%zu telegrams)\n",
                us[us.size() / 2], us[us.size() * 99 / 100], us.back(), us.size());
  free_address_list();
  delusb(p, -1);
  close(master);
  std::filesystem::remove_all(root);
  return all && decoded == BURST && us.size() == 500 ? 0 : 1;
}
