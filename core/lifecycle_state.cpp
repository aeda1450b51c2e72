// Globals of the life cycle and the watched descriptor set.
#include "core/daemon.h"
#include "core/loop_wait.h"
#include "core/tcp_handlers.h"

// Holds state shared across the daemon and keeps descriptor sets together with one upper bound for
// them.
std::string CCU_version;
uint8_t working = 0;
uint8_t sw_restart = 0;
volatile sig_atomic_t stop_requested = 0;
uint8_t automount = 0;
uint8_t automount_count = 0;
int pingfd = -1;
uint8_t my_mac[6] = {};
fd_set active_fd_set;
bool foreground = false;
double latitude = 200.0;
double longitude = 0.0;
time_t syslog_mtime = 0;
time_t hmslog_mtime = 0;

static int fd_limit = 0;

int watched_fd_limit() { return fd_limit; }

bool watch_fd_in(fd_set& set, int fd) {
  // FD_SET beyond FD_SETSIZE would write outside the set.
  if (fd < 0 || fd >= FD_SETSIZE) return false;
  FD_SET(fd, &set);
  // One above the highest descriptor watched so far: 7 gives 8. Unwatching does not lower it.
  if (fd >= fd_limit) fd_limit = fd + 1;
  if (&set == &active_fd_set || &set == &active_wfd_set) loop_wait_changed(fd);
  return true;
}

void unwatch_fd_in(fd_set& set, int fd) {
  if (fd < 0 || fd >= FD_SETSIZE) return;
  FD_CLR(fd, &set);
  // Only changes to these two sets are reported.
  if (&set == &active_fd_set || &set == &active_wfd_set) loop_wait_changed(fd);
}

bool watch_fd(int fd) { return watch_fd_in(active_fd_set, fd); }

void unwatch_fd(int fd) { unwatch_fd_in(active_fd_set, fd); }
