// What the benchmarks that run the built daemon share: a loopback client
// (whole writes and reads, BIN-RPC messages), free ports, and the daemon
// started on a fresh root and system root below /tmp, stopped and removed
// again at the end.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

using clock_type = std::chrono::steady_clock;

inline double seconds_since(clock_type::time_point t) {
  return std::chrono::duration<double>(clock_type::now() - t).count();
}

// ---- BIN-RPC messages ----
inline std::string word(uint32_t v) {
  std::string out;
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>(v >> s);
  return out;
}
inline std::string frame(uint8_t type, const std::string& body) {
  std::string out = "Bin";
  out += static_cast<char>(type);
  return out + word(static_cast<uint32_t>(body.size())) + body;
}
inline std::string str_value(const std::string& s) { return word(3) + word(static_cast<uint32_t>(s.size())) + s; }
inline std::string int_value(int32_t v) { return word(1) + word(static_cast<uint32_t>(v)); }
// A request of the method with these encoded values.
inline std::string request(const std::string& method, const std::vector<std::string>& values) {
  std::string body = word(static_cast<uint32_t>(method.size())) + method + word(static_cast<uint32_t>(values.size()));
  for (const std::string& v : values) body += v;
  return frame(0, body);
}

// ---- Loopback client ----
inline bool write_all(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}
inline bool read_exact(int fd, char* buf, size_t n) {
  for (size_t done = 0; done < n;) {
    const ssize_t got = recv(fd, buf + done, n - done, 0);
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}
// One whole message: 8 header bytes and the body they announce.
inline bool read_message(int fd, std::string& out) {
  char head[8];
  if (!read_exact(fd, head, 8)) return false;
  const uint32_t n = (uint32_t(uint8_t(head[4])) << 24) | (uint32_t(uint8_t(head[5])) << 16) |
                     (uint32_t(uint8_t(head[6])) << 8) | uint32_t(uint8_t(head[7]));
  out.assign(head, 8);
  out.resize(8 + size_t(n));
  return read_exact(fd, out.data() + 8, n);
}
// One request and its answer on the connection; false when none came.
inline bool exchange(int fd, const std::string& req, std::string& answer) {
  return write_all(fd, req) && read_message(fd, answer) && answer.compare(0, 3, "Bin") == 0;
}
inline int connect_to(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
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
inline uint16_t free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// ---- The daemon ----
struct daemon_run {
  std::filesystem::path base;
  pid_t pid = -1;
  uint16_t rpc_port = 0;
  uint16_t http_port = 0;

  // A fresh root with qovd.ini (the two ports) and the system root's folders.
  bool prepare() {
    char tmpl[] = "/tmp/qovd-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    base = tmpl;
    for (const char* d : {"root", "sysroot/var/run", "sysroot/var/cache", "sysroot/tmp"})
      std::filesystem::create_directories(base / d);
    rpc_port = free_port();
    do http_port = free_port();
    while (http_port == rpc_port);
    std::ofstream(base / "root/qovd.ini") << ";INI-file for QovD\nLISTENPORT=" << http_port << "\nRPCPORT=" << rpc_port
                                          << "\n";
    return true;
  }
  std::filesystem::path root() const { return base / "root"; }
  // Forks and runs the built daemon on the root, in the foreground.
  void start() {
    const std::string bin = std::string(QOVD_BIN_DIR) + "/qovd";
    const std::string root_dir = root().string() + "/";
    const std::string sysroot = (base / "sysroot").string();
    std::fflush(stdout);  // the child must not write our buffered lines again
    pid = fork();
    if (pid == 0) {
      setenv("QOVD_SYSROOT", sysroot.c_str(), 1);
      if (!freopen("/dev/null", "w", stdout)) _exit(126);
      execl(bin.c_str(), "qovd", "-d", "-r", root_dir.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  // Waits until the port takes connections (10 s at most).
  bool wait_port(uint16_t port) const {
    for (int i = 0; i < 200; i++) {
      const int fd = connect_to(port);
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

}  // namespace bench
