// The request to the daemon's page server: the head with the caller's
// query rebuilt from its pairs, the page and the caller's address last (for
// restricted callers the page asked instead), the body of a full-rights
// POST, then the answer relayed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/net_probe.h"
#include "core/strutil.h"
#include "webfront/web_forward.h"
#include "webfront/web_output.h"
#include "webfront/web_state.h"

namespace {

// Waits for the descriptor to be ready for the events; false on time-out.
bool wait_ready(int fd, short events) {
  for (;;) {
    pollfd p{fd, events, 0};
    int r = poll(&p, 1, forward_timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

bool send_all(int sock, const char* data, size_t n) {
  while (n > 0) {
    if (!wait_ready(sock, POLLOUT)) return false;
    ssize_t w = send(sock, data, n, MSG_NOSIGNAL);
    if (w < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// A connect that gives up after the time-out; the socket stays blocking with
// both time-outs set.
bool connect_within(int sock, const sockaddr_in& sa) {
  const int flags = fcntl(sock, F_GETFL);
  fcntl(sock, F_SETFL, flags | O_NONBLOCK);
  int r = connect(sock, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
  if (r != 0 && errno != EINPROGRESS) return false;
  if (r != 0) {
    int err = 0;
    socklen_t len = sizeof err;
    if (!wait_ready(sock, POLLOUT) || getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
      return false;
  }
  fcntl(sock, F_SETFL, flags);
  timeval tv{forward_timeout_ms / 1000, (forward_timeout_ms % 1000) * 1000};
  setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  return true;
}

// Standard input (the body of a full-rights POST) to the socket, all of it:
// the content length does not bound the copy.
void copy_body(int sock) {
  char buf[RELAY_BUFFER_DATA];
  for (;;) {
    if (!wait_ready(0, POLLIN)) return;
    ssize_t n = read(0, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || !send_all(sock, buf, static_cast<size_t>(n))) return;
  }
}

void daemon_down() {
  web.daemon.pid = 0;
  web.daemon.down_reason = DOWN_REFUSED;
}

}  // namespace

std::string forward_target() {
  const web_request& r = web.req;
  const std::string& uri = r.uri.value_or("");
  const size_t q = uri.find('?');
  std::string target = uri.substr(0, q) + "?";
  if (q != std::string::npos) {
    const std::string query = uri.substr(q + 1);
    for (size_t at = 0; at <= query.size();) {
      size_t end = query.find('&', at);
      if (end == std::string::npos) end = query.size();
      const std::string pair = query.substr(at, end - at);
      at = end + 1;
      const size_t eq = pair.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = url_decode(pair.c_str(), eq);
      if (key == "m" || key == "r") continue;
      target += pair + "&";
    }
  }
  if (r.page_override)
    target += "m=" + std::to_string(r.page_override) + "&";
  else if (r.asked_page)
    target += "m=" + std::to_string(*r.asked_page) + "&";
  return target + "r=" + r.remote.value_or("");
}

std::optional<std::string> forward_head() {
  const web_request& r = web.req;
  const std::string target = forward_target();
  const std::string host = r.host.value_or("");
  std::string head;
  if (r.kind == request_kind::post)
    head = "POST " + target + " HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: " +
           std::to_string(r.content_length) + "\r\n";
  else
    head = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
  if (r.authorization) head += "Authorization: " + *r.authorization + "\r\n";
  head += "\r\n";
  if (head.size() > RELAY_BUFFER_DATA) return std::nullopt;
  return head;
}

forward_result forward_request() {
  if (web.daemon.pid == 0) return forward_result::down;
  const std::string& host = setting(P_RPCHOST);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  const std::string& port = setting(P_LISTENPORT);
  sa.sin_port = htons(port.empty() ? 8700 : static_cast<uint16_t>(setting_num(P_LISTENPORT)));
  if (!resolve_host_ipv4(host.empty() ? "127.0.0.1" : host.c_str(), &sa.sin_addr)) {
    daemon_down();
    return forward_result::down;
  }
  std::optional<std::string> head = forward_head();
  if (!head) {
    write_header_set(HS_400);
    return forward_result::done;
  }
  int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return forward_result::no_answer;
  if (!connect_within(sock, sa)) {
    close(sock);
    daemon_down();
    return forward_result::down;
  }
  if (send_all(sock, head->data(), head->size()) && web.req.kind == request_kind::post) copy_body(sock);
  relay_descriptor(sock, web.req.sid);
  close(sock);
  return forward_result::done;
}
