// The write set of the main loop and the switch that hands TCP writes and
// closes to it.
#include <pthread.h>
#include <unistd.h>

#include <chrono>

#include "core/daemon.h"
#include "core/tcp_handlers.h"

fd_set active_wfd_set;

namespace {
// True in the process whose loop serves the deferred I/O.
bool deferred = false;
// A forked child has no loop of its own to serve it: it writes at once.
void in_child() { deferred = false; }
}  // namespace

bool watch_fd_write(int fd) { return watch_fd_in(active_wfd_set, fd); }

void unwatch_fd_write(int fd) { unwatch_fd_in(active_wfd_set, fd); }

void defer_tcp_io(bool on) {
  static bool registered = false;
  if (on && !registered) registered = pthread_atfork(nullptr, nullptr, in_child) == 0;
  // Without the fork hook a child could not tell: then nothing is deferred.
  deferred = on && registered;
}

bool tcp_io_deferred() { return deferred; }

long long steady_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
