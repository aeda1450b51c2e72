// The HTTP and RPC listeners.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/config.h"
#include "core/daemon.h"
#include "core/log.h"
#include "core/tcp_handlers.h"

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
  timeval tv{5, 0};
  if (setsockopt(httpfd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) < 0)
    write_syslog(LOG_ERR, "setsockopt(HTTP,SO_RCVTIMEO) %s", std::strerror(errno));
  if (setsockopt(httpfd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) < 0)
    write_syslog(LOG_ERR, "setsockopt(HTTP,SO_SNDTIMEO) %s", std::strerror(errno));
  httpserv_addr = any_address(port);
  int rc = -1;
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

void init_rpc_listen_socket() {
  const char* port = par(P_RPCPORT);
  ddprintf("init_rpc_listen_socket(%s)\n", port);
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    write_syslog(LOG_ERR, "socket(RPC) %s", std::strerror(errno));
    return;
  }
  int on = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0) {
    write_syslog(LOG_ERR, "setsockopt(RPC,SO_REUSEADDR) %s", std::strerror(errno));
    close(fd);
    return;
  }
  rpcserv_addr = any_address(port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&rpcserv_addr), sizeof rpcserv_addr) < 0) {
    write_syslog(LOG_ERR, "bind(%s) %s", port, std::strerror(errno));
    close(fd);
    return;
  }
  if (listen(fd, RPC_LISTEN_BACKLOG) < 0) {
    write_syslog(LOG_ERR, "listen(%s) %s", port, std::strerror(errno));
    close(fd);
    return;
  }
  rpcfd = fd;
  watch_fd(fd);
}
