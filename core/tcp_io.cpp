// The write set of the main loop and the switch that hands TCP writes and
// closes to it.
#include <unistd.h>

#include <chrono>

#include "core/tcp_handlers.h"

fd_set active_wfd_set;

namespace {
// The process whose loop serves the deferred I/O; 0 while none does.
pid_t io_owner = 0;
}  // namespace

bool watch_fd_write(int fd) {
  if (fd < 0 || fd >= FD_SETSIZE) return false;
  FD_SET(fd, &active_wfd_set);
  return true;
}

void unwatch_fd_write(int fd) {
  if (fd < 0 || fd >= FD_SETSIZE) return;
  FD_CLR(fd, &active_wfd_set);
}

void defer_tcp_io() { io_owner = getpid(); }

// A forked child has its own pid, so it writes at once, as it must: no loop
// of its own serves it.
bool tcp_io_deferred() { return io_owner != 0 && getpid() == io_owner; }

long long steady_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
