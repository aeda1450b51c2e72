// TCP connect probes: non-blocking start and test, and a bounded connect.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/config.h"
#include "core/log.h"
#include "core/net_probe.h"

// Offers two ways to make a TCP connection without an open-ended wait for the peer. connect_port
// starts a connect and leaves the socket in the caller's slot, which check_connection then tests
// on later calls until it returns something other than 0. connect_to instead takes an existing
// socket and waits in place, up to a limit in seconds. Neither check_connection nor connect_to
// closes the socket, so that stays with the caller.
bool resolve_host_ipv4(const char* host, struct in_addr* out) {
  if (!host || !*host) return false;
  struct hostent* he = ::gethostbyname(host);
  if (!he || he->h_addrtype != AF_INET || !he->h_addr_list || !he->h_addr_list[0]) return false;
  // gethostbyname returns static storage that a later lookup overwrites, so the address is copied
  // out.
  std::memcpy(out, he->h_addr_list[0], sizeof *out);
  return true;
}

uint32_t connect_port(int* slot, const char* host, uint16_t port, int16_t log_flag) {
  // Returning here or after a failed lookup leaves *slot untouched, so a caller must not take its
  // old value for a new socket.
  if (!slot || !host || !*host || port == 0) return 0;
  struct sockaddr_in sa {};
  if (!resolve_host_ipv4(host, &sa.sin_addr)) {
    if (log_flag) write_syslog(3, "connect_port(%s:%d) gethostbyname() error", host, port);
    return 0;
  }
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  const char* dotted = ::inet_ntoa(sa.sin_addr);
  const uint32_t address = sa.sin_addr.s_addr;

  *slot = ::socket(AF_INET, SOCK_STREAM, 0);
  if (*slot < 0) {
    write_syslog(3, "connect_port(%s:%d) socket() %s", dotted, port, std::strerror(errno));
    return 0;
  }
  int flags = ::fcntl(*slot, F_GETFL);
  if (flags < 0 || ::fcntl(*slot, F_SETFL, flags | O_NONBLOCK) < 0) {
    // A blocking connect would hold up the loop: give the socket up, so that
    // the probe runs out as undecided.
    write_syslog(3, "connect_port(%s:%d) fcntl(O_NONBLOCK) %s", dotted, port, std::strerror(errno));
    ::close(*slot);
    *slot = -1;
    return address;
  }
  // EINPROGRESS is the normal result of a non-blocking connect. After another error the socket
  // still stays in *slot and the address is returned; check_connection reports the failure later.
  if (::connect(*slot, reinterpret_cast<struct sockaddr*>(&sa), sizeof sa) == 0 || errno == EINPROGRESS)
    ddprintf("connect_port(%s[%s]:%d) NONBLOCK\n", host, dotted, port);
  else
    write_syslog(3, "connect_port(%s:%d) connect() %s", dotted, port, std::strerror(errno));
  return address;
}

int check_connection(const int* slot) {
  if (!slot || *slot < 0) return 0;
  const int sock = *slot;
  struct pollfd p = {sock, POLLOUT, 0};
  // A zero timeout makes this a pure test. No event yet, or a failed poll, counts as undecided, so
  // the caller can ask again.
  if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLOUT | POLLERR | POLLHUP))) return 0;
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
    write_syslog(3, "check_connection(%d) getsockopt(SO_ERROR) %s", sock, std::strerror(errno));
    return -1;
  }
  // A refusal that connect() reported at once leaves SO_ERROR clear: only a
  // socket with a peer counts as connected.
  struct sockaddr_in peer;
  socklen_t plen = sizeof peer;
  if (err == 0 && ::getpeername(sock, reinterpret_cast<struct sockaddr*>(&peer), &plen) != 0) err = ENOTCONN;
  if (err == 0) {
    if (par_num(P_LOGLEVEL) >= 2) ddprintf("check_connection(%d) ok!\n", sock);
    return 1;
  }
  if (par_num(P_LOGLEVEL) >= 1) ddprintf("check_connection(%d) %s\n", sock, std::strerror(err));
  return -1;
}

// Monotonic time keeps the deadline in connect_to unaffected when the wall clock is set.
static long now_ms() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

int connect_to(int sock, const struct sockaddr_in* addr, socklen_t len, int seconds) {
  if (!addr) {
    errno = EINVAL;
    return -1;
  }
  char dotted[INET_ADDRSTRLEN] = "";
  ::inet_ntop(AF_INET, &addr->sin_addr, dotted, sizeof dotted);
  const int port = ntohs(addr->sin_port);

  const int flags = ::fcntl(sock, F_GETFL);
  if (flags < 0 || ::fcntl(sock, F_SETFL, flags | O_NONBLOCK) < 0)
    write_syslog(3, "connect_to(%s:%d) fcntl(O_NONBLOCK) %s", dotted, port, std::strerror(errno));

  bool made = false;
  int err = 0;
  if (::connect(sock, reinterpret_cast<const struct sockaddr*>(addr), len) == 0) {
    made = true;
  } else if (errno == EINPROGRESS) {
    // The deadline is fixed once so that signals cannot extend the wait: with a 5 second limit, an
    // interruption after 2000 ms leaves 3000 ms for the next poll. The remainder is held at 0 or
    // more because a negative timeout makes poll wait without limit.
    const long deadline = now_ms() + seconds * 1000L;
    for (;;) {
      long left = deadline - now_ms();
      if (left < 0) left = 0;
      struct pollfd p = {sock, POLLOUT, 0};
      int r = ::poll(&p, 1, static_cast<int>(left));
      if (r > 0) {
        made = true;
        break;
      }
      if (r == 0) {
        err = ETIMEDOUT;
        break;
      }
      if (errno != EINTR) {
        err = errno;
        break;
      }
    }
  } else {
    err = errno;
  }

  if (flags >= 0 && ::fcntl(sock, F_SETFL, flags) < 0)
    write_syslog(3, "connect_to(%s:%d) fcntl(default) %s", dotted, port, std::strerror(errno));
  if (made) return 0;
  // Set last, since restoring the flags and logging may change errno.
  errno = err;
  return -1;
}
