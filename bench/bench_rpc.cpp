// BIN-RPC round trips per second on one loopback connection: the running
// daemon answering system.listMethods, ping, system.methodHelp and the fault
// of a getValue for an unknown device, against a minimal server that answers
// every read() with one write() of a prepared answer (the limit of this
// machine for the same client), all three pinned to one CPU. Prints both and
// their ratio (goal for methodHelp and the fault: 0.9). For scale it also
// prints what a minimal one-loop server reaches in the same turns: epoll,
// non-blocking reads until the socket is empty, one send per read.
#include <fcntl.h>
#include <sched.h>
#include <sys/epoll.h>

#include <algorithm>
#include <cerrno>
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
// measured in interleaved turns, and the best turn of each counts.
constexpr double TURN_SECONDS = 1.0;
constexpr int TURNS = 3;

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

// The limit: a blocking loop of one read() and one write() of the prepared
// answer per request (the client sends each request whole and waits for its
// answer). It runs as a process of its own, as the daemon does, so that both
// pay the same switches between client and server.
void serve_blocking(int listen_fd, const std::string& answer) {
  const int fd = accept(listen_fd, nullptr, nullptr);
  char buf[65536];
  while (fd >= 0 && read(fd, buf, sizeof buf) > 0)
    if (write(fd, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) break;
}

// The least an event loop does for the same: wait, read until the socket is
// empty, answer each read.
void serve_event_loop(int listen_fd, const std::string& answer) {
  const int fd = accept(listen_fd, nullptr, nullptr);
  if (fd < 0) return;
  fcntl(fd, F_SETFL, O_NONBLOCK);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const int ep = epoll_create1(0);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = fd;
  epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
  char buf[65536];
  for (;;) {
    epoll_event ready[8];
    if (epoll_wait(ep, ready, 8, -1) < 0) continue;
    for (;;) {
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
      if (n < 0) break;
      if (send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(answer.size())) return;
    }
  }
}

struct echo_server {
  int listen_fd = -1;
  uint16_t port = 0;
  pid_t pid = -1;

  echo_server(const std::string& answer, void (*serve)(int, const std::string&)) {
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
      serve(listen_fd, answer);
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
  // Client, daemon and limit server share one CPU (they inherit it): each
  // round trip then costs both servers the same switches, whatever else
  // the machine runs on its other CPUs.
  cpu_set_t one_cpu;
  CPU_ZERO(&one_cpu);
  CPU_SET(std::max(0, sched_getcpu()), &one_cpu);
  sched_setaffinity(0, sizeof one_cpu, &one_cpu);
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
      // Help for a method name it does not know.
      {"methodHelp", request("system.methodHelp", word(3) + word(6) + "nosuch", 1)},
      // The fault answer of a getValue for a device that does not exist.
      {"fault answer", request("getValue", str_value("QOV9999999:1") + str_value("STATE"), 2)},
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
    double got = 0, limit = 0, loop = 0;
    {
      echo_server limit_server(answer, serve_blocking);
      echo_server loop_server(answer, serve_event_loop);
      const int to_daemon = connect_to(daemon.rpc_port);
      const int to_limit = connect_to(limit_server.port);
      const int to_loop = connect_to(loop_server.port);
      for (int turn = 0; turn < TURNS && to_daemon >= 0 && to_limit >= 0 && to_loop >= 0; turn++) {
        got = std::max(got, round_trips(to_daemon, m.req, TURN_SECONDS));
        limit = std::max(limit, round_trips(to_limit, m.req, TURN_SECONDS));
        loop = std::max(loop, round_trips(to_loop, m.req, TURN_SECONDS));
      }
      for (int fd : {to_daemon, to_limit, to_loop})
        if (fd >= 0) close(fd);
    }
    const auto ratio = [limit](double x) { return limit > 0 ? x / limit : 0.0; };
    std::printf("  %-20s daemon %9.0f/s   limit %9.0f/s   ratio %.2f   (epoll loop %9.0f/s, ratio %.2f)\n", m.name,
                got, limit, ratio(got), loop, ratio(loop));
  }
  return 0;
}
