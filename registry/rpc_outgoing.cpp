// Outgoing connections served by the main loop.
#include "registry/rpc_outgoing.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <new>

#include "core/config.h"
#include "core/daemon.h"
#include "core/log.h"
#include "core/net_probe.h"
#include "core/tcp_handlers.h"
#include "registry/binrpc.h"
#include "registry/ccu_calls.h"

namespace {

enum class stage { connecting, writing, answering };

struct outgoing {
  uint64_t id = 0;
  int fd = -1;
  stage at = stage::connecting;
  outgoing_request r;
  size_t sent = 0;
  long long started_ms = 0;
  long long deadline_ms = 0;
  bool answer_begun = false;
  long long answer_end_ms = 0;        // mode stream: the end of the whole answer's time
  std::vector<unsigned char> answer;  // what is kept of it
  size_t received = 0;                // bytes of the answer read
};

std::list<outgoing> connections;
uint64_t last_id = 0;

std::list<outgoing>::iterator find_by_fd(int fd) {
  return std::find_if(connections.begin(), connections.end(), [&](const outgoing& o) { return o.fd == fd; });
}
std::list<outgoing>::iterator find_by_id(uint64_t id) {
  return std::find_if(connections.begin(), connections.end(), [&](const outgoing& o) { return o.id == id; });
}

void unwatch(int fd) {
  unwatch_fd(fd);
  unwatch_fd_write(fd);
}

// Takes the connection out of the list and closes it; the record is handed
// back for the owner's call, which may start new connections.
outgoing take(std::list<outgoing>::iterator it) {
  outgoing o = std::move(*it);
  connections.erase(it);
  if (o.fd >= 0) {
    unwatch(o.fd);
    close(o.fd);
    o.fd = -1;
  }
  return o;
}

int seconds_since(long long start_ms) { return static_cast<int>((steady_ms() - start_ms) / 1000); }

int limit_or(int limit_ms, int fallback_ms) { return limit_ms > 0 ? limit_ms : fallback_ms; }

void failed(std::list<outgoing>::iterator it, const std::string& failure) {
  if (it->r.log_failure) write_syslog(LOG_ERR, "sendbinrpc(%s:%d) %s", it->r.host.c_str(), it->r.port, failure.c_str());
  outgoing o = take(it);
  if (o.r.on_written) {
    outgoing_end end{false, failure, std::move(o.r.message)};
    o.r.on_written(end);
  }
}

void answered(std::list<outgoing>::iterator it, bool whole) {
  outgoing o = take(it);
  if (o.r.on_answer) o.r.on_answer(o.answer, whole);
}

void begin_writing(outgoing& o) {
  o.at = stage::writing;
  o.deadline_ms = steady_ms() + limit_or(o.r.write_ms, OUTGOING_WRITE_MS);
  watch_fd_write(o.fd);
}

// Writes what the socket takes; on the end of the message the owner hears
// of it and the answer, if any, is waited for.
void write_some(std::list<outgoing>::iterator it) {
  outgoing& o = *it;
  while (o.sent < o.r.message.size()) {
    const ssize_t n = send(o.fd, o.r.message.data() + o.sent, o.r.message.size() - o.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      o.sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    failed(it, std::string("- write() ") + std::strerror(n < 0 ? errno : EIO));
    return;
  }
  std::vector<unsigned char>().swap(o.r.message);
  unwatch_fd_write(o.fd);
  const auto on_written = std::move(o.r.on_written);
  o.r.on_written = nullptr;
  if (o.r.answer == outgoing_answer_mode::none) {
    take(it);
  } else if (o.r.answer == outgoing_answer_mode::stream) {
    o.at = stage::answering;
    const long long now = steady_ms();
    o.answer_end_ms = now + limit_or(o.r.answer_ms, OUTGOING_STREAM_MS);
    o.deadline_ms = std::min(o.answer_end_ms, now + limit_or(o.r.silence_ms, OUTGOING_STREAM_SILENCE_MS));
    watch_fd(o.fd);
  } else {
    o.at = stage::answering;
    o.deadline_ms =
        steady_ms() + (o.r.answer == outgoing_answer_mode::keep ? TCPHANDLER_TIMEOUT * 1000 : OUTGOING_DRAIN_MS);
    watch_fd(o.fd);
  }
  // Last: the owner may start the next connection from here.
  if (on_written) {
    outgoing_end end{true, {}, {}};
    on_written(end);
  }
}

void connect_done(std::list<outgoing>::iterator it) {
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(it->fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  if (err != 0) {
    failed(it, "connect(" + std::to_string(seconds_since(it->started_ms)) + "s) " + std::strerror(err));
    return;
  }
  begin_writing(*it);
  write_some(it);
}

uint32_t load_u32(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Bytes of the answer that belong to it: the header, then the body it
// declares (capped); 8 while the header is not complete.
size_t answer_size(const std::vector<unsigned char>& a) {
  if (a.size() < RPC_HEADER_LEN) return RPC_HEADER_LEN;
  return RPC_HEADER_LEN + std::min<size_t>(load_u32(a.data() + 4), RPC_ANSWER_LIMIT);
}

// Mode stream: everything up to the peer's end (whole) or an error (not
// whole); bytes beyond the limit end it as it is. Each byte that comes
// gives the peer its silence again, within the whole answer's time.
void read_stream(std::list<outgoing>::iterator it) {
  outgoing& o = *it;
  const size_t limit = o.r.answer_limit ? o.r.answer_limit : OUTGOING_STREAM_LIMIT;
  for (int round = 0; round < 64; round++) {
    unsigned char buf[16384];
    const ssize_t n = recv(o.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      answered(it, n == 0);
      return;
    }
    const size_t keep = std::min(size_t(n), limit - o.answer.size());
    try {
      o.answer.insert(o.answer.end(), buf, buf + keep);
    } catch (const std::bad_alloc&) {
      answered(it, false);
      return;
    }
    if (o.answer.size() >= limit) {
      answered(it, true);
      return;
    }
  }
  o.deadline_ms = std::min(o.answer_end_ms, steady_ms() + limit_or(o.r.silence_ms, OUTGOING_STREAM_SILENCE_MS));
}

// Reads what has come of the answer: kept whole for a call, for an event
// delivery only its header (the rest is read off); the connection ends with
// the whole frame, with a header that is no BIN-RPC answer, or with the
// peer's end.
void read_answer(std::list<outgoing>::iterator it) {
  outgoing& o = *it;
  if (o.r.answer == outgoing_answer_mode::stream) {
    read_stream(it);
    return;
  }
  const bool keep = o.r.answer == outgoing_answer_mode::keep;
  for (int round = 0; round < 64; round++) {
    unsigned char buf[4096];
    const size_t want = std::min(sizeof buf, answer_size(o.answer) - o.received);
    const ssize_t n = recv(o.fd, buf, want, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      answered(it, false);  // the end of the stream or an error
      return;
    }
    if (!o.answer_begun) {
      o.answer_begun = true;
      o.deadline_ms = steady_ms() + RPC_ANSWER_TIMEOUT * 1000;
    }
    const size_t take_bytes = keep ? size_t(n) : std::min(size_t(n), RPC_HEADER_LEN - std::min(o.answer.size(), size_t(RPC_HEADER_LEN)));
    try {
      o.answer.insert(o.answer.end(), buf, buf + take_bytes);
    } catch (const std::bad_alloc&) {
      answered(it, false);
      return;
    }
    o.received += size_t(n);
    const bool bad_header = o.received >= RPC_HEADER_LEN &&
                            (std::memcmp(o.answer.data(), "Bin", 3) != 0 || load_u32(o.answer.data() + 4) >= RPC_ANSWER_LIMIT);
    if (bad_header || o.received >= answer_size(o.answer)) {
      answered(it, !bad_header);
      return;
    }
  }
}

}  // namespace

uint64_t start_outgoing(outgoing_request&& request) {
  const char* host = request.host.c_str();
  in_addr ip{};
  if (!resolve_host_ipv4(host, &ip) && !resolve_host_ipv4(host, &ip)) {
    write_syslog(LOG_ERR, "sendbinrpc(%s:%d) error resolving hostname!", host, request.port);
    return 0;
  }
  const int sock = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (sock < 0) {
    write_syslog(LOG_ERR, "sendbinrpc(%s:%d) socket() %s", host, request.port, std::strerror(errno));
    return 0;
  }
  if (sock >= FD_SETSIZE) {
    write_syslog(LOG_ERR, "sendbinrpc(%s:%d) fd(%d) beyond select() limit", host, request.port, sock);
    close(sock);
    return 0;
  }
  const int one = 1;
  if (setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
    write_syslog(LOG_ERR, "sendbinrpc(%s:%d) setsockopt(SO_REUSEADDR) %s", host, request.port, std::strerror(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(request.port));
  addr.sin_addr = ip;

  try {
    connections.emplace_back();
  } catch (const std::bad_alloc&) {
    close(sock);
    return 0;
  }
  auto it = std::prev(connections.end());
  outgoing& o = *it;
  o.id = ++last_id;
  o.fd = sock;
  o.r = std::move(request);
  o.started_ms = steady_ms();
  o.deadline_ms = o.started_ms + limit_or(o.r.connect_ms, OUTGOING_CONNECT_MS);
  const uint64_t id = o.id;
  if (connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    connect_done(it);
  } else if (errno == EINPROGRESS || errno == EINTR) {
    watch_fd_write(sock);
  } else {
    failed(it, std::string("connect(0s) ") + std::strerror(errno));
  }
  return id;
}

void cancel_outgoing(uint64_t id) {
  auto it = find_by_id(id);
  if (it != connections.end()) take(it);
}

bool serve_outgoing(int fd, bool readable, bool writable) {
  auto it = find_by_fd(fd);
  if (it == connections.end()) return false;
  switch (it->at) {
    case stage::connecting:
      if (writable) connect_done(it);
      break;
    case stage::writing:
      if (writable) write_some(it);
      break;
    case stage::answering:
      if (readable) read_answer(it);
      break;
  }
  return true;
}

void expire_outgoing(long long now_ms) {
  for (auto it = connections.begin(); it != connections.end();) {
    if (now_ms < it->deadline_ms) {
      ++it;
      continue;
    }
    // The owner may start or end other connections: the walk starts again.
    const int seconds = seconds_since(it->started_ms);
    switch (it->at) {
      case stage::connecting:
        failed(it, "connect(" + std::to_string(seconds) + "s) " + std::strerror(ETIMEDOUT));
        break;
      case stage::writing:
        failed(it, std::string("- write() ") + std::strerror(ETIMEDOUT));
        break;
      default:
        answered(it, false);
        break;
    }
    it = connections.begin();
  }
}

void flush_outgoing(int timeout_ms, const std::function<bool()>& more) {
  const long long until = steady_ms() + timeout_ms;
  for (;;) {
    // Done once no message waits to be written; answers are read on the way
    // because an owner's next message may wait for the one before.
    bool unwritten = more && more();
    std::vector<pollfd> wait;
    for (const outgoing& o : connections) {
      unwritten = unwritten || o.at != stage::answering;
      if (o.at == stage::connecting || o.at == stage::writing) wait.push_back({o.fd, POLLOUT, 0});
      if (o.at == stage::answering) wait.push_back({o.fd, POLLIN, 0});
    }
    const long long left = until - steady_ms();
    if (!unwritten || left <= 0) return;
    if (poll(wait.data(), wait.size(), static_cast<int>(std::min<long long>(left, 100))) < 0 && errno != EINTR) return;
    for (const pollfd& p : wait)
      if (p.revents) serve_outgoing(p.fd, (p.revents & ~POLLOUT) != 0, (p.revents & POLLOUT) != 0);
    expire_outgoing(steady_ms());
  }
}

void close_outgoing() {
  while (!connections.empty()) take(connections.begin());
}

size_t outgoing_count() { return connections.size(); }

int outgoing_fd(uint64_t id) {
  auto it = find_by_id(id);
  return it == connections.end() ? -1 : it->fd;
}
