// BIN-RPC round trips per second on one loopback connection: the running
// daemon answering system.listMethods, ping and a fault, against a minimal server that
// sends a prepared answer without decoding anything (the limit of this
// machine for the same client). Prints both and their ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_daemon.h"

namespace {

using namespace bench;

// The machine may be busy with other work: the daemon and the limit are
// measured in turns, and the best turn of each counts.
constexpr double TURN_SECONDS = 0.4;
constexpr int TURNS = 8;

std::string request(const std::string& method, const std::string& params, uint32_t count) {
  return frame(0, word(uint32_t(method.size())) + method + word(count) + params);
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

}  // namespace

int main() {
  daemon_run daemon;
  if (!daemon.prepare()) return 1;
  daemon.start();
  if (!daemon.wait_port(daemon.rpc_port)) {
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
