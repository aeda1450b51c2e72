// FS20 devices: lines per second through the receive routing with 500 FS20
// switches on the list, and what one relay command costs the main loop:
// the parameter write on one of the daemon's own dimmers (with its 100 ms
// wait) and the script to a controller channel (posted to a loopback
// stand-in of the script engine that answers at once, or to one that never
// answers), one command and a burst of twenty dim-up telegrams as a held
// button sends them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "core/loop_later.h"
#include "core/tcp_handlers.h"
#include "core/serial_iface.h"
#include "daemon/families.h"
#include "registry/address_list.h"
#include "registry/device.h"
#include "registry/events.h"
#include "registry/receive_routing.h"
#include "bench/bench_rate.h"
#include "stick/fs20_records.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t0) { return std::chrono::duration<double>(clock_type::now() - t0).count(); }

// A listening socket on a free loopback port.
int loopback_listener(uint16_t* port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(fd, 64);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

// A script engine that answers every request at once with an empty output.
class quick_engine {
 public:
  quick_engine() {
    fd_ = loopback_listener(&port_);
    thread_ = std::thread([this] { serve(); });
  }
  ~quick_engine() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  uint16_t port() const { return port_; }

 private:
  void serve() {
    while (!stop_) {
      const int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string in;
      char buf[4096];
      for (;;) {
        const size_t head = in.find("\r\n\r\n");
        if (head != std::string::npos) {
          const char* cl = strcasestr(in.c_str(), "Content-Length:");
          const size_t body = cl ? std::strtoul(cl + 15, nullptr, 10) : 0;
          if (in.size() >= head + 4 + body) break;
        }
        const ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        in.append(buf, static_cast<size_t>(n));
      }
      static const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 13\r\n\r\n<xml></xml>\r\n";
      (void)!write(c, reply, sizeof reply - 1);
      close(c);
    }
  }
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void routing(serial_interface& stick) {
  std::vector<std::string> lines;
  for (int n = 1; n <= 500; n++) {
    device* d = internal_add_device(FS20_SWITCH, n, nullptr, 0, nullptr, nullptr);
    d->_sync_paramsets(d, 99, 0);
    char code[8];
    std::snprintf(code, sizeof code, "%06X", 0x100000 + n);
    d->_set_parameter(d, 1, "CODE", code);
    lines.push_back(std::string("F") + code + (n % 2 ? "11" : "00"));
  }
  long routed = 0, taken = 0;
  const double rate = bench::calls_per_second(
      1.0, 64, [&](long n) { taken += process_usb_received(lines[static_cast<size_t>(n) % lines.size()].c_str(), &stick); },
      &routed);
  if (taken != routed) std::fprintf(stderr, "bench_fs20: %ld of %ld lines taken\n", taken, routed);
  std::printf("bench_fs20: 500 FS20 switches, %.0f lines/s through the routing\n", rate);
  while (device_list) internal_delete_device(device_list->type, device_list->serial);
  free_address_list();
}

device* relay(int32_t number, const char* ccud, const char* hss_type, std::vector<int32_t> target) {
  device* d = internal_add_device(FS20_RELAY, number, nullptr, 0, nullptr, nullptr);
  d->_sync_paramsets(d, 99, 0);
  auto* r = as_fs20_relay(d);
  std::snprintf(r->code, sizeof r->code, "112233");
  std::snprintf(r->ccud, sizeof r->ccud, "%s", ccud);
  std::snprintf(r->hss_type, sizeof r->hss_type, "%s", hss_type);
  std::copy(target.begin(), target.end(), r->target);
  return d;
}

// The longest and the whole time of the lines, in milliseconds.
void stall(const char* what, serial_interface& stick, const char* line, int count) {
  double worst = 0;
  const auto t0 = clock_type::now();
  for (int i = 0; i < count; i++) {
    const auto t = clock_type::now();
    process_usb_received(line, &stick);
    worst = std::max(worst, seconds_since(t));
  }
  std::printf("bench_fs20: %s: %d line(s), longest %.1f ms, all %.1f ms\n", what, count, worst * 1000,
              seconds_since(t0) * 1000);
}

}  // namespace

int main() {
  install_families();
  set_param(P_HM_HOST, "127.0.0.1", 0);
  serial_interface stick;
  std::snprintf(stick.tty, sizeof stick.tty, "ttyACM0");
  stick.type = IFACE_QOV;
  routing(stick);

  quick_engine engine;
  hm_scriptport = engine.port();
  device* own = internal_add_device(FS20_DIMMER, 1, nullptr, 0, nullptr, nullptr);
  own->_sync_paramsets(own, 99, 0);
  relay(1, "QOV0400001:1", "DIMMER-QOV", {4, 1, 1, 0, 0});
  // As under the daemon's loop: the write to the own device is a later step.
  defer_tcp_io(true);
  stall("relay to the daemon's own dimmer", stick, "F11223311", 1);
  stall("relay to the daemon's own dimmer, burst of dim-up", stick, "F11223313", 20);
  for (long left; (left = ms_until_next_step(steady_ms())) >= 0;) {
    usleep(static_cast<useconds_t>(left) * 1000);
    run_due_steps(steady_ms());
  }
  defer_tcp_io(false);
  internal_delete_device(FS20_RELAY, 1);
  relay(2, "ABC0123456:1", "DIMMER", {2000, 2001, 2002, 2003, 2004});
  stall("relay to a controller dimmer", stick, "F11223311", 1);
  stall("relay to a controller dimmer, burst of dim-up", stick, "F11223313", 20);
  internal_delete_device(FS20_RELAY, 2);
  relay(3, "ABC0123456:2", "BLIND", {3000, 3001, 0, 3002, 3003});
  stall("relay to a controller blind, toggle", stick, "F11223312", 1);
  stall("relay to a controller blind, burst of dim-up", stick, "F11223313", 20);
  internal_delete_device(FS20_RELAY, 3);
  // A controller that takes the script and never answers: the script call's own time-out.
  const int silent = loopback_listener(&hm_scriptport);
  relay(4, "ABC0123456:1", "DIMMER", {2000, 2001, 2002, 2003, 2004});
  stall("relay to a controller dimmer, controller silent", stick, "F11223311", 1);
  close(silent);
  while (device_list) internal_delete_device(device_list->type, device_list->serial);
  return 0;
}
