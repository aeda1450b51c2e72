// Lingering closes: the peer gets every byte written to it, because the
// socket is closed only after what the peer still sends has been read off
// (a close with unread input would reset the connection and could destroy
// the answer on its way).
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <list>

#include "core/daemon.h"
#include "core/tcp_handlers.h"

namespace {

struct lingering {
  int fd;
  long long until_ms;
};
std::list<lingering> sockets;

void finish(std::list<lingering>::iterator it) {
  unwatch_fd(it->fd);
  close(it->fd);
  sockets.erase(it);
}

}  // namespace

void linger_close(int fd, int ms) {
  if (fd < 0) return;
  shutdown(fd, SHUT_WR);
  unwatch_fd_write(fd);
  if (!tcp_io_deferred() || fd >= FD_SETSIZE) {
    unwatch_fd(fd);
    close(fd);
    return;
  }
  try {
    sockets.push_back({fd, steady_ms() + ms});
  } catch (...) {
    unwatch_fd(fd);
    close(fd);
    return;
  }
  watch_fd(fd);
}

bool serve_lingering(int fd) {
  for (auto it = sockets.begin(); it != sockets.end(); ++it) {
    if (it->fd != fd) continue;
    char buf[4096];
    for (int i = 0; i < 16; i++) {
      const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
      finish(it);  // the peer's end, or an error: done
      return true;
    }
    return true;
  }
  return false;
}

void expire_lingering(long long now_ms) {
  for (auto it = sockets.begin(); it != sockets.end();) {
    auto next = std::next(it);
    if (now_ms >= it->until_ms) finish(it);
    it = next;
  }
}

size_t lingering_count() { return sockets.size(); }
