// BIN-RPC round trips per second on one loopback connection: the running
// daemon answering system.listMethods, ping and a fault, against a minimal server that
// sends a prepared answer without decoding anything (the limit of this
// machine for the same client). Prints both and their ratio.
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
// The machine may be busy with other work: the daemon and the limit are
// measured in turns, and the best turn of each counts.
constexpr double TURN_SECONDS = 0.4;
constexpr int TURNS = 8;

std::string frame(uint8_t type, const std::string& body) {
  std::string out = "Bin";
  out += static_cast<char>(type);
  const uint32_t n = static_cast<uint32_t>(body.size());
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>(n >> s);
  return out + body;
}
std::string word(uint32_t v) {
  std::string out;
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>(v >> s);
  return out;
}
std::string request(const std::string& method, const std::string& params, uint32_t count) {
  return frame(0, word(uint32_t(method.size())) + method + word(count) + params);
}

bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}
bool read_exact(int fd, char* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t got = recv(fd, buf + done, n - done, 0);
    if (got <= 0) return false;
    done += size_t(got);
  }
  return true;
}
// One whole message: 8 header bytes and the body they announce.
bool read_message(int fd, std::string& out) {
  char head[8];
  if (!read_exact(fd, head, 8)) return false;
  const uint32_t n = (uint32_t(uint8_t(head[4])) << 24) | (uint32_t(uint8_t(head[5])) << 16) |
                     (uint32_t(uint8_t(head[6])) << 8) | uint32_t(uint8_t(head[7]));
  out.assign(head, 8);
  out.resize(8 + size_t(n));
  return read_exact(fd, out.data() + 8, n);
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

// Round trips per second of the request on a connection, for a while.
double round_trips(int fd, const std::string& req, double seconds) {
  std::string answer;
  long n = 0;
  const auto start = clock_type::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  for (auto now = start; now < end;) {
    if (!write_all(fd, req) || !read_message(fd, answer)) return 0;
    if ((++n & 31) == 0) now = clock_type::now();
  }
  return n / std::chrono::duration<double>(clock_type::now() - start).count();
}

// The limit: a server that reads each message whole and writes a prepared
// answer. It runs as a process of its own, as the daemon does, so that both
// pay the same switches between client and server.
struct echo_server {
  int listen_fd = -1;
  uint16_t port = 0;
  pid_t pid = -1;

  explicit echo_server(const std::string& answer) {
    listen_fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(listen_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listen_fd, 4);
    getsockname(listen_fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    pid = fork();
    if (pid == 0) {
      int fd = accept(listen_fd, nullptr, nullptr);
      std::string msg;
      while (fd >= 0 && read_message(fd, msg))
        if (!write_all(fd, answer)) break;
      _exit(0);
    }
  }
  ~echo_server() {
    close(listen_fd);
    if (pid > 0) {
      int status;
      waitpid(pid, &status, 0);
    }
  }
};

struct daemon_run {
  std::filesystem::path base;
  pid_t pid = -1;
  uint16_t rpc_port = 0;

  bool start() {
    char tmpl[] = "/tmp/qovd-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    base = tmpl;
    std::filesystem::create_directories(base / "root");
    std::filesystem::create_directories(base / "sysroot/var/run");
    rpc_port = free_port();
    uint16_t http_port;
    do http_port = free_port();
    while (http_port == rpc_port);
    std::ofstream(base / "root/qovd.ini") << ";INI-file for QovD\nLISTENPORT=" << http_port
                                          << "\nRPCPORT=" << rpc_port << "\n";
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
      int fd = connect_to(rpc_port);
      if (fd >= 0) {
        close(fd);
        return true;
      }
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
    std::fprintf(stderr, "bench_rpc: the daemon did not come up\n");
    return 1;
  }
  struct method {
    const char* name;
    std::string req;
  };
  const std::string caller = "bench";
  const method methods[] = {
      {"system.listMethods", request("system.listMethods", "", 0)},
      {"ping", request("ping", word(3) + word(uint32_t(caller.size())) + caller, 1)},
      // A fault answer (an unknown method name asked for help; nothing logged).
      {"fault answer", request("system.methodHelp", word(3) + word(6) + "nosuch", 1)},
  };
  std::printf("BIN-RPC round trips per second, one loopback connection\n");
  for (const auto& m : methods) {
    // The prepared answer of the limit server is the daemon's own answer.
    std::string answer;
    int fd = connect_to(daemon.rpc_port);
    if (fd < 0 || !write_all(fd, m.req) || !read_message(fd, answer)) {
      std::fprintf(stderr, "bench_rpc: no answer to %s\n", m.name);
      return 1;
    }
    close(fd);
    double got = 0, limit = 0;
    {
      echo_server limit_server(answer);
      const int to_daemon = connect_to(daemon.rpc_port);
      const int to_limit = connect_to(limit_server.port);
      for (int turn = 0; turn < TURNS && to_daemon >= 0 && to_limit >= 0; turn++) {
        got = std::max(got, round_trips(to_daemon, m.req, TURN_SECONDS));
        limit = std::max(limit, round_trips(to_limit, m.req, TURN_SECONDS));
      }
      if (to_daemon >= 0) close(to_daemon);
      if (to_limit >= 0) close(to_limit);
    }
    std::printf("  %-20s daemon %9.0f/s   limit %9.0f/s   ratio %.2f\n", m.name, got, limit,
                limit > 0 ? got / limit : 0.0);
  }
  return 0;
}
