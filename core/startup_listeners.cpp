// The HTTP and RPC listeners.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "core/config.h"
#include "core/daemon.h"
#include "core/log.h"
#include "core/tcp_handlers.h"

// Opens the daemon's two TCP listeners on all local IPv4 addresses, on ports taken from the
// configuration. The HTTP listener is opened in a single call that rides out a briefly busy port
// and reports success or failure. The RPC listener may stay closed at start:
// init_rpc_listen_socket resets the episode state and makes the first attempt, and
// retry_rpc_listen_socket makes later ones when they fall due, until rpcfd is set. Both go through
// try_rpc_listener, which keeps that state.
static sockaddr_in any_address(const char* port_text) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(static_cast<uint16_t>(std::strtol(port_text, nullptr, 10)));
  return addr;
}

bool init_httpd_listen_socket() {
  const char* port = par(P_LISTENPORT);
  ddprintf("init_httpd_listen_socket(%s)\n", port);
  httpfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (httpfd < 0) {
    write_syslog(LOG_ERR, "socket(HTTP) %s", std::strerror(errno));
    close(httpfd);
    httpfd = -1;
    return false;
  }
  int on = 1;
  if (setsockopt(httpfd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0) {
    write_syslog(LOG_ERR, "setsockopt(HTTP,SO_REUSEADDR) %s", std::strerror(errno));
    close(httpfd);
    httpfd = -1;
    return false;
  }
  // On a listening socket the receive limit also bounds a blocking accept to 5 s. Failure to set
  // either limit is logged and the listener still opens.
  timeval tv{5, 0};
  if (setsockopt(httpfd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) < 0)
    write_syslog(LOG_ERR, "setsockopt(HTTP,SO_RCVTIMEO) %s", std::strerror(errno));
  if (setsockopt(httpfd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) < 0)
    write_syslog(LOG_ERR, "setsockopt(HTTP,SO_SNDTIMEO) %s", std::strerror(errno));
  httpserv_addr = any_address(port);
  int rc = -1;
  // Up to six binds with 50 ms between them give a busy port about 250 ms to come free. The pause
  // precedes the bind, so errno below is that of the last bind.
  for (int attempt = 0; attempt < 6; attempt++) {
    if (attempt > 0) usleep(50000);
    rc = bind(httpfd, reinterpret_cast<sockaddr*>(&httpserv_addr), sizeof httpserv_addr);
    if (rc == 0) break;
  }
  if (rc < 0) {
    write_syslog(LOG_ERR, "bind(%s) %s", port, std::strerror(errno));
    close(httpfd);
    httpfd = -1;
    return false;
  }
  if (listen(httpfd, 10) < 0) {
    write_syslog(LOG_ERR, "listen(%s) %s", port, std::strerror(errno));
    close(httpfd);
    httpfd = -1;
    return false;
  }
  watch_fd(httpfd);
  return true;
}

namespace {

// A port that could not be bound is tried again every RPC_BIND_RETRY s; the
// failure is logged once for the whole episode, its end once too.
constexpr time_t RPC_BIND_RETRY = 10;
time_t rpc_bind_next_try = 0;  // 0: no episode
bool rpc_bind_failed_logged = false;

// One attempt to open the RPC listener; the failure's text when it fails.
std::optional<std::string> open_rpc_listener(const char* port) {
  // The descriptor stays local until bind and listen have succeeded, because rpcfd >= 0 is what
  // stops the retries. Each error text is built before close, which may change errno.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::string("socket(RPC) ") + std::strerror(errno);
  int on = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0) {
    std::string why = std::string("setsockopt(RPC,SO_REUSEADDR) ") + std::strerror(errno);
    close(fd);
    return why;
  }
  rpcserv_addr = any_address(port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&rpcserv_addr), sizeof rpcserv_addr) < 0) {
    std::string why = std::string("bind(") + port + ") " + std::strerror(errno);
    close(fd);
    return why;
  }
  if (listen(fd, RPC_LISTEN_BACKLOG) < 0) {
    std::string why = std::string("listen(") + port + ") " + std::strerror(errno);
    close(fd);
    return why;
  }
  rpcfd = fd;
  watch_fd(fd);
  return std::nullopt;
}

void try_rpc_listener(time_t now) {
  const char* port = par(P_RPCPORT);
  std::optional<std::string> failure = open_rpc_listener(port);
  if (!failure) {
    if (rpc_bind_failed_logged) write_syslog(LOG_NOTICE, "RPC port %s bound: serving RPC", port);
    rpc_bind_next_try = 0;
    rpc_bind_failed_logged = false;
    return;
  }
  if (!rpc_bind_failed_logged)
    write_syslog(LOG_ERR, "%s: no RPC until the port is free, tried again every %ds", failure->c_str(),
                 static_cast<int>(RPC_BIND_RETRY));
  rpc_bind_failed_logged = true;
  // A failure at 1000 makes the next attempt due at 1010. The non-zero time also marks the episode
  // as open.
  rpc_bind_next_try = now + RPC_BIND_RETRY;
}

}  // namespace

void init_rpc_listen_socket() {
  ddprintf("init_rpc_listen_socket(%s)\n", par(P_RPCPORT));
  rpc_bind_next_try = 0;
  rpc_bind_failed_logged = false;
  try_rpc_listener(time(nullptr));
}

void retry_rpc_listen_socket(time_t now) {
  // A zero time means that no failed attempt is pending, so a call before init_rpc_listen_socket
  // does nothing.
  if (rpcfd >= 0 || rpc_bind_next_try == 0 || now < rpc_bind_next_try) return;
  try_rpc_listener(now);
}
