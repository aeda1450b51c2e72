// The daemon's own pages over loopback: pages per second for the device
// creation form and for a settings post, and the BIN-RPC round-trip time
// (median and slowest) while 100 slow page clients hold connections that
// trickle their requests.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;
constexpr double TURN_SECONDS = 1.0;
constexpr int SLOW_CLIENTS = 100;

double seconds_since(clock_type::time_point t) { return std::chrono::duration<double>(clock_type::now() - t).count(); }

bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

int connect_to(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

uint16_t free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// One page: the request on a fresh connection, the answer read to its end.
size_t page(uint16_t port, const std::string& request) {
  int fd = connect_to(port);
  if (fd < 0 || !write_all(fd, request)) return 0;
  size_t got = 0;
  char buf[16384];
  for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) got += size_t(n);
  close(fd);
  return got;
}

double pages_per_second(uint16_t port, const std::string& request) {
  long n = 0;
  const auto start = clock_type::now();
  while (seconds_since(start) < TURN_SECONDS) {
    if (!page(port, request)) return 0;
    n++;
  }
  return n / seconds_since(start);
}

std::string frame_ping() {
  const std::string method = "ping", arg = "bench";
  auto word = [](uint32_t v) {
    std::string out;
    for (int s = 24; s >= 0; s -= 8) out += static_cast<char>(v >> s);
    return out;
  };
  const std::string body = word(uint32_t(method.size())) + method + word(1) + word(3) + word(uint32_t(arg.size())) + arg;
  return "Bin" + std::string(1, '\0') + word(uint32_t(body.size())) + body;
}

bool read_message(int fd) {
  char head[8];
  size_t done = 0;
  while (done < 8) {
    ssize_t n = recv(fd, head + done, 8 - done, 0);
    if (n <= 0) return false;
    done += size_t(n);
  }
  size_t len = (size_t(uint8_t(head[4])) << 24) | (size_t(uint8_t(head[5])) << 16) | (size_t(uint8_t(head[6])) << 8) |
               size_t(uint8_t(head[7]));
  std::vector<char> body(len);
  done = 0;
  while (done < len) {
    ssize_t n = recv(fd, body.data() + done, len - done, 0);
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

struct daemon_run {
  std::filesystem::path base;
  pid_t pid = -1;
  uint16_t rpc_port = 0, http_port = 0;

  bool start() {
    char tmpl[] = "/tmp/qovd-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    base = tmpl;
    std::filesystem::create_directories(base / "root");
    std::filesystem::create_directories(base / "sysroot/var/run");
    std::filesystem::create_directories(base / "sysroot/var/cache");
    rpc_port = free_port();
    do http_port = free_port();
    while (http_port == rpc_port);
    std::ofstream(base / "root/qovd.ini") << ";INI-file for QovD\nLISTENPORT=" << http_port << "\nRPCPORT=" << rpc_port
                                          << "\n";
    std::filesystem::copy_file(std::string(QOVD_SOURCE_DIR) + "/data/qovd.inc", base / "root/qovd.inc");
    std::ofstream(base / "root/devicelist.inc") << "HM-RC-19 rc19.png Fernbedienung 19 Tasten\n"
                                                << "HM-LC-Sw1-Pl sw1.png Schaltaktor\n"
                                                << "HM-OU-LED16 led16.png Statusanzeige\n";
    const std::string bin = std::string(QOVD_BIN_DIR) + "/qovd";
    const std::string root = (base / "root").string() + "/";
    const std::string sysroot = (base / "sysroot").string();
    pid = fork();
    if (pid == 0) {
      setenv("QOVD_SYSROOT", sysroot.c_str(), 1);
      freopen("/dev/null", "w", stdout);
      execl(bin.c_str(), "qovd", "-d", "-r", root.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 200; i++) {
      int a = connect_to(rpc_port), b = connect_to(http_port);
      if (a >= 0) close(a);
      if (b >= 0) close(b);
      if (a >= 0 && b >= 0) return true;
      usleep(50000);
    }
    return false;
  }
  ~daemon_run() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      int status;
      for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; i++) usleep(50000);
      if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
      }
    }
    std::error_code ec;
    if (!base.empty()) std::filesystem::remove_all(base, ec);
  }
};

}  // namespace

int main() {
  daemon_run daemon;
  if (!daemon.start()) {
    std::fprintf(stderr, "bench_pages: the daemon did not come up\n");
    return 1;
  }
  const std::string form = "GET /?m=228&dtype2=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const std::string settings_body = "qovdconfig=LOGLEVEL%3D1%0ARPCPORT%3D" + std::to_string(daemon.rpc_port) +
                                    "%0ALISTENPORT%3D" + std::to_string(daemon.http_port) + "%0AAUTOSAVE%3D0";
  const std::string settings = "POST /?m=2 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                               std::to_string(settings_body.size()) + "\r\n\r\n" + settings_body;
  std::printf("Pages over loopback, one client (best of 3 turns of %.0f s)\n", TURN_SECONDS);
  double best_form = 0, best_settings = 0;
  for (int turn = 0; turn < 3; turn++) {
    best_form = std::max(best_form, pages_per_second(daemon.http_port, form));
    best_settings = std::max(best_settings, pages_per_second(daemon.http_port, settings));
  }
  std::printf("  creation form (m=228)   %8.0f pages/s  (%zu bytes)\n", best_form, page(daemon.http_port, form));
  std::printf("  settings post (m=2)     %8.0f posts/s\n", best_settings);

  // 100 page clients that send their request a byte at a time, slowly.
  std::vector<int> slow;
  const std::string trickle = "GET /?m=228 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  for (int i = 0; i < SLOW_CLIENTS; i++) {
    int fd = connect_to(daemon.http_port);
    if (fd >= 0) slow.push_back(fd);
  }
  const int rpc = connect_to(daemon.rpc_port);
  const std::string ping = frame_ping();
  std::vector<double> times;
  const auto start = clock_type::now();
  size_t step = 0;
  while (seconds_since(start) < 4.0) {
    for (int fd : slow) write_all(fd, std::string(1, trickle[step % 20]));
    step++;
    for (int i = 0; i < 20; i++) {
      const auto t0 = clock_type::now();
      if (!write_all(rpc, ping) || !read_message(rpc)) {
        std::fprintf(stderr, "bench_pages: no ping answer\n");
        return 1;
      }
      times.push_back(seconds_since(t0) * 1e3);
    }
  }
  for (int fd : slow) close(fd);
  close(rpc);
  std::sort(times.begin(), times.end());
  std::printf("BIN-RPC ping with %zu slow page clients connected: %zu round trips, median %.3f ms, 99%% %.3f ms, "
              "slowest %.3f ms\n",
              slow.size(), times.size(), times[times.size() / 2], times[times.size() * 99 / 100], times.back());
  return 0;
}
