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

// What the socket takes of an answer at once; false when the peer is gone.
bool send_what_fits(int fd, const unsigned char* bytes, size_t length, size_t& sent) {
  while (sent < length) {
    const ssize_t n = send(fd, bytes + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return true;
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
  const size_t before = conn.out_sent;
  const bool open = send_what_fits(conn.fd, conn.out.data(), conn.out.size(), conn.out_sent);
  if (conn.out_sent != before) conn.out_progress_ms = steady_ms();
  if (!open) return false;
  if (conn.out_sent >= conn.out.size()) answers_done(conn);
  return true;
}

namespace {

// An answer on a connection with nothing queued: written straight away, as
// the socket mostly takes it whole; only what it does not take is queued
// (`owned`, when given, is the answer's own buffer and is taken over).
void answer_idle(rpc_connection& conn, const unsigned char* bytes, size_t length,
                 std::vector<unsigned char>* owned) {
  size_t sent = 0;
  const bool open = send_what_fits(conn.fd, bytes, length, sent);
  if (open && sent < length) {
    try {
      if (owned)
        conn.out = std::move(*owned);
      else
        conn.out.assign(bytes, bytes + length);
    } catch (const std::bad_alloc&) {
      // The peer has the answer's beginning and could not tell where the
      // next one starts: the connection ends (its read side sees the end).
      write_syslog(LOG_ERR, "RPC fd(%d) answer of %zu bytes dropped, no memory", conn.fd, length);
      shutdown(conn.fd, SHUT_RDWR);
      return;
    }
    conn.out_sent = sent;
    conn.out_progress_ms = steady_ms();
    // No further request is read until the answers are out.
    unwatch_fd(conn.fd);
    watch_fd_write(conn.fd);
    return;
  }
  // All written, or the peer is gone (what is left cannot be written; the
  // read side sees the end of the stream and closes the connection).
  if (owned && owned->capacity() >= LARGE_ANSWER) {
    std::vector<unsigned char>().swap(*owned);
    malloc_trim(0);
  }
  unwatch_fd_write(conn.fd);
  if (!conn.held) watch_fd(conn.fd);
}

// An answer behind others still queued: appended, and written in their turn.
void answer_behind(rpc_connection& conn, const unsigned char* bytes, size_t length) {
  try {
    conn.out.insert(conn.out.end(), bytes, bytes + length);
  } catch (const std::bad_alloc&) {
    write_syslog(LOG_ERR, "RPC fd(%d) answer of %zu bytes dropped, no memory", conn.fd, length);
    return;
  }
  if (!flush_rpc_answers(conn)) {
    release(conn);
    unwatch_fd_write(conn.fd);
    if (!conn.held) watch_fd(conn.fd);
  }
}

bool queue_answer(int fd, const unsigned char* bytes, size_t length, std::vector<unsigned char>* owned) {
  if (!tcp_io_deferred()) return false;
  rpc_connection* conn = find_rpc_connection(fd);
  if (!conn) return false;
  if (length == 0) return true;
  if (conn->out_sent >= conn->out.size())
    answer_idle(*conn, bytes, length, owned);
  else
    answer_behind(*conn, bytes, length);
  return true;
}

}  // namespace

bool queue_rpc_answer(int fd, std::vector<unsigned char>&& bytes) {
  return queue_answer(fd, bytes.data(), bytes.size(), &bytes);
}

bool queue_rpc_answer(int fd, const unsigned char* bytes, size_t length) {
  return queue_answer(fd, bytes, length, nullptr);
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
