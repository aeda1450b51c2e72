/*
 * Accepts loopback connections in a blocking loop that another thread ends through a pipe. open
 * must succeed before serve is called; the handler runs inside the loop, one connection at a time,
 * and has to close the descriptor it gets.
 */
#include "tests/harness/loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qovtest {

bool loopback_listener::open() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // The port stays zero, so the kernel picks a free one and getsockname reads it back.
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 64) != 0 ||
      pipe(stop_pipe_) != 0) {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    return false;
  }
  socklen_t len = sizeof a;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  return true;
}

loopback_listener::~loopback_listener() {
  for (int fd : {fd_, stop_pipe_[0], stop_pipe_[1]})
    if (fd >= 0) close(fd);
}

void loopback_listener::serve(const std::function<void(int)>& handle) {
  for (;;) {
    pollfd p[2] = {{fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) continue;
    // The byte is never read, so a stop made before serve starts also ends it.
    if (p[1].revents) return;
    if (p[0].revents & POLLIN) {
      const int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) handle(fd);
    }
  }
}

void loopback_listener::stop() { (void)!write(stop_pipe_[1], "x", 1); }

}  // namespace qovtest
