// Answers queued on the accepted RPC connections: written as the socket
// takes them, so that a peer that does not read holds its own connection
// only, never the loop.
#include <malloc.h>
#include <sys/socket.h>
#include <syslog.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "core/daemon.h"
#include "core/log.h"
#include "core/tcp_handlers.h"

namespace {

// Buffers this large are given back to the system once written.
constexpr size_t LARGE_ANSWER = 1 << 20;

void release(rpc_connection& conn) {
  const bool large = conn.out.capacity() >= LARGE_ANSWER;
  std::vector<unsigned char>().swap(conn.out);
  conn.out_sent = 0;
  if (large) malloc_trim(0);
}

// Back to reading once everything is written (a parked call's connection
// is read again only after its answer).
void answers_done(rpc_connection& conn) {
  release(conn);
  unwatch_fd_write(conn.fd);
  if (!conn.held) watch_fd(conn.fd);
}

}  // namespace

rpc_connection* find_rpc_connection(int fd) {
  if (fd < 0) return nullptr;
  for (auto& c : rpc_fds)
    if (c.fd == fd) return &c;
  return nullptr;
}

bool flush_rpc_answers(rpc_connection& conn) {
  while (conn.out_sent < conn.out.size()) {
    const ssize_t n =
        send(conn.fd, conn.out.data() + conn.out_sent, conn.out.size() - conn.out_sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      conn.out_sent += static_cast<size_t>(n);
      conn.out_progress_ms = steady_ms();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
  answers_done(conn);
  return true;
}

bool queue_rpc_answer(int fd, std::vector<unsigned char>&& bytes) {
  if (!tcp_io_deferred()) return false;
  rpc_connection* conn = find_rpc_connection(fd);
  if (!conn) return false;
  if (bytes.empty()) return true;
  const bool idle = conn->out_sent >= conn->out.size();
  try {
    if (idle) {
      conn->out = std::move(bytes);
      conn->out_sent = 0;
    } else {
      conn->out.insert(conn->out.end(), bytes.begin(), bytes.end());
    }
  } catch (const std::bad_alloc&) {
    write_syslog(LOG_ERR, "RPC fd(%d) answer of %zu bytes dropped, no memory", fd, bytes.size());
    return true;
  }
  if (idle) {
    conn->out_progress_ms = steady_ms();
    // No further request is read until the answers are out.
    unwatch_fd(fd);
    watch_fd_write(fd);
  }
  if (!flush_rpc_answers(*conn)) {
    // The peer is gone: what is left cannot be written. The read side sees
    // the end of the stream and closes the connection.
    release(*conn);
    unwatch_fd_write(fd);
    if (!conn->held) watch_fd(fd);
  }
  return true;
}

bool queue_rpc_answer(int fd, const unsigned char* bytes, size_t length) {
  if (!tcp_io_deferred() || !find_rpc_connection(fd)) return false;
  std::vector<unsigned char> copy;
  try {
    copy.assign(bytes, bytes + length);
  } catch (const std::bad_alloc&) {
    write_syslog(LOG_ERR, "RPC fd(%d) answer of %zu bytes dropped, no memory", fd, length);
    return true;
  }
  return queue_rpc_answer(fd, std::move(copy));
}

void expire_rpc_writes(long long now_ms) {
  for (auto& c : rpc_fds) {
    if (c.fd < 0 || c.out_sent >= c.out.size() || now_ms - c.out_progress_ms < RPC_WRITE_TIMEOUT_MS) continue;
    write_syslog(LOG_WARNING, "RPC fd(%d) (%s:%d) answer not taken within %ds (%zu of %zu bytes), closed", c.fd,
                 dotted_address(c.peer).c_str(), ntohs(c.peer.sin_port), RPC_WRITE_TIMEOUT_MS / 1000, c.out_sent,
                 c.out.size());
    c.linger = false;  // its unread input is dropped with it
    drop_rpc_connection(c);
  }
}
