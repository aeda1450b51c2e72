// The daemon's own pages over loopback: pages per second for the device
// creation form and for a settings post, and the BIN-RPC round-trip time
// (median, 99th percentile and slowest) while 100 slow page clients hold
// connections that trickle their requests a byte at a time.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_daemon.h"

namespace {

using namespace bench;

constexpr double TURN_SECONDS = 1.0;
// Each one holds an open connection to the HTTP port while the pings are timed.
constexpr int SLOW_CLIENTS = 100;

// One page: the request on a fresh connection, the answer read to its end.
size_t page(uint16_t port, const std::string& request) {
  int fd = connect_to(port);
  if (fd < 0 || !write_all(fd, request)) return 0;
  size_t got = 0;
  char buf[16384];
  // Reads until the peer closes or an error comes. The length header is not parsed, so this relies
  // on the daemon closing after its answer; the count takes in the headers as well as the body.
  for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) got += size_t(n);
  close(fd);
  return got;
}

// One page that fails or comes back empty makes the whole turn 0.
double pages_per_second(uint16_t port, const std::string& request) {
  long n = 0;
  const auto start = clock_type::now();
  while (seconds_since(start) < TURN_SECONDS) {
    if (!page(port, request)) return 0;
    n++;
  }
  // The clock is checked between pages, so a turn overruns by part of its last page; dividing by
  // the time really passed keeps the rate right.
  return n / seconds_since(start);
}

}  // namespace

int main() {
  daemon_run daemon;
  if (!daemon.prepare()) return 1;
  std::filesystem::copy_file(std::string(QOVD_SOURCE_DIR) + "/data/qovd.inc", daemon.root() / "qovd.inc");
  std::ofstream(daemon.root() / "devicelist.inc") << "HM-RC-19 rc19.png Fernbedienung 19 Tasten\n"
                                                  << "HM-LC-Sw1-Pl sw1.png Schaltaktor\n"
                                                  << "HM-OU-LED16 led16.png Statusanzeige\n";
  daemon.start();
  if (!daemon.wait_port(daemon.rpc_port) || !daemon.wait_port(daemon.http_port)) {
    std::fprintf(stderr, "bench_pages: the daemon did not come up\n");
    return 1;
  }
  const std::string form = "GET /?m=228&dtype2=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  // Form-encoded: %3D is "=" and %0A a line end, so this decodes to LOGLEVEL=1, RPCPORT,
  // LISTENPORT and AUTOSAVE=0 on a line each. The ports are the ones the daemon already runs on,
  // as the later measurements still use them.
  const std::string settings_body = "qovdconfig=LOGLEVEL%3D1%0ARPCPORT%3D" + std::to_string(daemon.rpc_port) +
                                    "%0ALISTENPORT%3D" + std::to_string(daemon.http_port) + "%0AAUTOSAVE%3D0";
  const std::string settings = "POST /?m=2 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                               std::to_string(settings_body.size()) + "\r\n\r\n" + settings_body;
  std::printf("Pages over loopback, one client (best of 3 turns of %.0f s)\n", TURN_SECONDS);
  // Starting from 0 lets a failed turn drop out of the maximum.
  double best_form = 0, best_settings = 0;
  for (int turn = 0; turn < 3; turn++) {
    best_form = std::max(best_form, pages_per_second(daemon.http_port, form));
    best_settings = std::max(best_settings, pages_per_second(daemon.http_port, settings));
  }
  std::printf("  creation form (m=228)   %8.0f pages/s  (%zu bytes)\n", best_form, page(daemon.http_port, form));
  std::printf("  settings post (m=2)     %8.0f posts/s  (qovd.ini replaced and flushed each time)\n", best_settings);

  // 100 page clients that send their request a byte at a time, slowly.
  std::vector<int> slow;
  const std::string trickle = "GET /?m=228 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  for (int i = 0; i < SLOW_CLIENTS; i++) {
    // A client that cannot connect is left out; the closing line prints how many there really
    // were.
    int fd = connect_to(daemon.http_port);
    if (fd >= 0) slow.push_back(fd);
  }
  const int rpc = connect_to(daemon.rpc_port);
  const std::string ping = request("ping", {str_value("bench")});
  std::vector<double> times;
  std::string answer;
  const auto start = clock_type::now();
  for (size_t step = 0; seconds_since(start) < 4.0; step++) {
    // The 20 characters used are exactly "GET /?m=228 HTTP/1.1". The line end after them is not
    // sent: step 20 starts again at "G", so no request completes and the connections stay half-fed
    // throughout.
    for (int fd : slow) write_all(fd, std::string(1, trickle[step % 20]));
    // All pings share one connection and follow each other without a pause, 20 after each byte
    // given to the slow clients.
    for (int i = 0; i < 20; i++) {
      const auto t0 = clock_type::now();
      if (!exchange(rpc, ping, answer)) {
        std::fprintf(stderr, "bench_pages: no ping answer\n");
        return 1;
      }
      times.push_back(seconds_since(t0) * 1e3);
    }
  }
  for (int fd : slow) close(fd);
  close(rpc);
  // Sorted for the figures below, which pick by index: of 1000 times the median is entry 500 and
  // the 99% figure entry 990. At least one round of 20 has run, so the list is not empty.
  std::sort(times.begin(), times.end());
  std::printf("BIN-RPC ping with %zu slow page clients connected: %zu round trips, median %.3f ms, 99%% %.3f ms, "
              "slowest %.3f ms\n",
              slow.size(), times.size(), times[times.size() / 2], times[times.size() * 99 / 100], times.back());
  return 0;
}
