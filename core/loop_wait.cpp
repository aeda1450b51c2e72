// The loop's epoll set. Each watched descriptor is registered with the
// events its set bits ask for; a change is passed on at once, while the
// descriptor is still open, so a descriptor closed right after it was
// unwatched leaves nothing behind. The sets may also be changed directly
// (cleared at start-up or stop): each wait compares them with what is
// registered and passes on the difference.
#include "core/loop_wait.h"

#include <pthread.h>
#include <sys/epoll.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "core/daemon.h"
#include "core/log.h"
#include "core/tcp_handlers.h"

namespace {

int epfd = -1;
// What each descriptor is registered for (EPOLLIN, EPOLLOUT), and the
// generation of its registration: an event that names an older generation
// comes from a descriptor closed while still registered.
uint32_t registered[FD_SETSIZE];
uint32_t generation[FD_SETSIZE];
uint32_t next_generation = 1;
// The two sets as registered.
fd_set synced_read, synced_write;
// Descriptors epoll cannot watch (regular files): always ready, as select()
// takes them.
fd_set always_ready;
bool any_always_ready = false;
// Reported once.
bool stale_logged = false;

uint32_t wanted(int fd) {
  uint32_t ev = 0;
  if (FD_ISSET(fd, &active_fd_set)) ev |= EPOLLIN;
  if (FD_ISSET(fd, &active_wfd_set)) ev |= EPOLLOUT;
  return ev;
}

void mark_synced(int fd, uint32_t ev) {
  registered[fd] = ev;
  if (ev & EPOLLIN) FD_SET(fd, &synced_read); else FD_CLR(fd, &synced_read);
  if (ev & EPOLLOUT) FD_SET(fd, &synced_write); else FD_CLR(fd, &synced_write);
}

void add(int fd, uint32_t ev) {
  epoll_event e{};
  e.events = ev;
  generation[fd] = next_generation++;
  e.data.u64 = (uint64_t{generation[fd]} << 32) | static_cast<uint32_t>(fd);
  if (epoll_ctl(epfd, EPOLL_CTL_ADD, fd, &e) == 0) return;
  if (errno == EEXIST && epoll_ctl(epfd, EPOLL_CTL_MOD, fd, &e) == 0) return;
  if (errno == EPERM) {
    FD_SET(fd, &always_ready);
    any_always_ready = true;
  }
}

void sync_fd(int fd) {
  const uint32_t ev = wanted(fd);
  const uint32_t was = registered[fd];
  if (ev == was) return;
  mark_synced(fd, ev);
  if (FD_ISSET(fd, &always_ready)) {
    if (ev == 0) FD_CLR(fd, &always_ready);
    return;
  }
  if (ev == 0) {
    // Already gone when it was closed first.
    epoll_ctl(epfd, EPOLL_CTL_DEL, fd, nullptr);
  } else if (was == 0) {
    add(fd, ev);
  } else {
    epoll_event e{};
    e.events = ev;
    e.data.u64 = (uint64_t{generation[fd]} << 32) | static_cast<uint32_t>(fd);
    if (epoll_ctl(epfd, EPOLL_CTL_MOD, fd, &e) != 0 && errno == ENOENT) add(fd, ev);
  }
}

// Registers what the sets hold and the registrations do not.
void sync_changed_sets() {
  if (std::memcmp(&synced_read, &active_fd_set, sizeof synced_read) == 0 &&
      std::memcmp(&synced_write, &active_wfd_set, sizeof synced_write) == 0)
    return;
  const int limit = watched_fd_limit();
  for (int fd = 0; fd < limit && fd < FD_SETSIZE; fd++) sync_fd(fd);
}

void in_child() {
  // The set is shared with the parent: a child must not change it.
  if (epfd >= 0) close(epfd);
  epfd = -1;
}

bool open_set() {
  static bool fork_hook = false;
  if (!fork_hook) fork_hook = pthread_atfork(nullptr, nullptr, in_child) == 0;
  if (!fork_hook) return false;
  epfd = epoll_create1(EPOLL_CLOEXEC);
  if (epfd < 0) return false;
  std::memset(registered, 0, sizeof registered);
  FD_ZERO(&synced_read);
  FD_ZERO(&synced_write);
  FD_ZERO(&always_ready);
  any_always_ready = false;
  return true;
}

}  // namespace

void loop_wait_changed(int fd) {
  if (epfd >= 0 && fd >= 0 && fd < FD_SETSIZE) sync_fd(fd);
}

void loop_wait_reset() {
  if (epfd >= 0) close(epfd);
  epfd = -1;
}

int loop_wait(fd_set& ready, fd_set& writable, long wait_ms) {
  if (epfd < 0 && !open_set()) {
    // No epoll set to be had: select() on the two sets.
    ready = active_fd_set;
    writable = active_wfd_set;
    timeval tv{wait_ms / 1000, static_cast<suseconds_t>((wait_ms % 1000) * 1000)};
    return select(watched_fd_limit(), &ready, &writable, nullptr, &tv);
  }
  sync_changed_sets();
  constexpr int MAX_EVENTS = 64;
  epoll_event events[MAX_EVENTS];
  const int n = epoll_wait(epfd, events, MAX_EVENTS, any_always_ready ? 0 : static_cast<int>(wait_ms));
  if (n < 0) return -1;
  FD_ZERO(&ready);
  FD_ZERO(&writable);
  int count = 0;
  bool stale = false;
  for (int i = 0; i < n; i++) {
    const int fd = static_cast<int>(events[i].data.u64 & 0xffffffffu);
    const uint32_t gen = static_cast<uint32_t>(events[i].data.u64 >> 32);
    if (fd < 0 || fd >= FD_SETSIZE || registered[fd] == 0 || gen != generation[fd]) {
      stale = true;
      continue;
    }
    const uint32_t ev = events[i].events;
    // An error or hang-up makes a descriptor ready both ways, as select()
    // reports it: the read or write that follows finds out.
    const bool trouble = ev & (EPOLLERR | EPOLLHUP);
    if ((registered[fd] & EPOLLIN) && (trouble || (ev & EPOLLIN))) {
      FD_SET(fd, &ready);
      count++;
    }
    if ((registered[fd] & EPOLLOUT) && (trouble || (ev & EPOLLOUT))) {
      FD_SET(fd, &writable);
      count++;
    }
  }
  if (any_always_ready) {
    for (int fd = 0; fd < watched_fd_limit() && fd < FD_SETSIZE; fd++) {
      if (!FD_ISSET(fd, &always_ready)) continue;
      if (registered[fd] & EPOLLIN) {
        FD_SET(fd, &ready);
        count++;
      }
      if (registered[fd] & EPOLLOUT) {
        FD_SET(fd, &writable);
        count++;
      }
    }
  }
  if (stale) {
    // A descriptor was closed while registered and another process still
    // holds it open: its registration cannot be removed by number, so the
    // set is built anew from the two sets on the next wait.
    if (!stale_logged) write_syslog(LOG_WARNING, "loop: a closed descriptor was still watched, watch set rebuilt");
    stale_logged = true;
    loop_wait_reset();
  }
  return count;
}

void loop_wait_check() {
  if (epfd < 0) return;
  const int limit = watched_fd_limit();
  for (int fd = 0; fd < limit && fd < FD_SETSIZE; fd++) {
    if (registered[fd] == 0 || FD_ISSET(fd, &always_ready)) continue;
    epoll_event e{};
    e.events = registered[fd];
    e.data.u64 = (uint64_t{generation[fd]} << 32) | static_cast<uint32_t>(fd);
    if (epoll_ctl(epfd, EPOLL_CTL_MOD, fd, &e) == 0) continue;
    if (errno == ENOENT) {
      // Closed while watched and its number given out again: the new
      // descriptor is the one watched now.
      add(fd, registered[fd]);
    } else if (errno == EBADF) {
      // Closed while watched and not opened again: nobody serves it.
      if (!stale_logged) write_syslog(LOG_WARNING, "loop: fd(%d) was closed while watched, no longer watched", fd);
      stale_logged = true;
      FD_CLR(fd, &active_fd_set);
      FD_CLR(fd, &active_wfd_set);
      mark_synced(fd, 0);
    }
  }
}
