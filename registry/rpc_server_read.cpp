// Reading messages from the accepted RPC connections.
//
// A connection's message is read a piece at a time, whenever the main loop
// finds the connection readable, into a buffer of the connection; nothing
// here waits for data. A message must be whole within 2 s of its first byte:
// the main loop ends late ones through expire_rpc_reads, which treats them
// as a read that timed out. So a peer that sends part of a message holds its
// own connection only, never the loop.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <syslog.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>

#include "core/config.h"
#include "core/log.h"
#include "core/tcp_handlers.h"
#include "registry/binrpc_internal.h"
#include "registry/rpc_server.h"
#include "registry/rpc_server_internal.h"

namespace {

constexpr int IN_PROGRESS = -2;
constexpr size_t READ_CHUNK = 65536;
constexpr size_t POST_CHUNK = 4096;
constexpr const char* NOT_BINRPC = "only accepting BINRPC requests!";

using stage = rpc_read_state::stage;

// Reading states of descriptors that have no connection record (callers
// outside the main loop); a record keeps its own.
std::unordered_map<int, std::shared_ptr<rpc_read_state>> unlisted;

std::shared_ptr<rpc_read_state>& state_of(int fd) {
  for (auto& c : rpc_fds)
    if (c.fd == fd) return c.reading;
  return unlisted[fd];
}

// Buffers above this size are given back after their message.
constexpr size_t KEPT_BUFFER = 65536;

void forget_state(int fd) {
  for (auto& c : rpc_fds)
    if (c.fd == fd) c.reading.reset();
  unlisted.erase(fd);
}

void send_all(int fd, const char* bytes, size_t length) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = send(fd, bytes + done, length - done, MSG_NOSIGNAL);
    if (n > 0)
      done += size_t(n);
    else if (!(n < 0 && errno == EINTR))
      break;
  }
}

bool is_post(const rpc_read_state& st) {
  return st.at == stage::post_request_line || st.at == stage::post_headers || st.at == stage::post_body;
}

// Takes the 8 header bytes apart: BIN-RPC goes on with its body, a POST
// with its request line; anything else is refused (-1).
int take_header(int fd, const char* host, rpc_read_state& st) {
  const unsigned char* h = st.msg.data();
  if (std::memcmp(h, "Bin", 3) == 0) {
    st.declared = rpc_load_u32(h + 4);
    st.want = std::min(st.declared, RPC_BODY_CAP);
    st.at = stage::bin_body;
    try {
      st.msg.reserve(RPC_HEADER_LEN + std::min<size_t>(st.want, READ_CHUNK));
    } catch (const std::bad_alloc&) {
    }
    return IN_PROGRESS;
  }
  if (std::memcmp(h, "POST ", 5) == 0) {
    st.at = stage::post_request_line;
    return IN_PROGRESS;
  }
  dump_buffer(h, RPC_HEADER_LEN, 0);
  write_syslog(LOG_ERR, "process_rpc_request(%s) - not a BINRPC request!", host);
  send_all(fd, NOT_BINRPC, std::strlen(NOT_BINRPC));
  st.refused = true;
  return -1;
}

// The end of a BIN-RPC message, whole or not: a short one is reported and
// ends the connection, but is processed all the same with what arrived.
int finish_bin(int fd, const char* host, rpc_read_state& st) {
  const uint32_t received = static_cast<uint32_t>(st.msg.size() - RPC_HEADER_LEN);
  const uint8_t type = st.msg[3];
  int rc = static_cast<int>(received);
  if (received != st.declared) {
    write_syslog(LOG_ERR, "process_rpc_request(%s) (%u,%u) bytes", host, received, st.declared);
    dump_buffer(st.msg.data(), static_cast<int>(st.msg.size()), type);
    rc = -1;
  }
  process_bin_request(type, st.msg.data(), received, host, fd);
  return rc;
}

void trace_header_failure(const char* host) {
  if (par_num(P_LOGLEVEL) >= 4) ddprintf("process_rpc_request(%s) - read() error!\n", host);
}

// An XML-RPC POST: what has arrived is taken apart as it comes, beginning
// with what was read ahead.
int read_post(int fd, const char* host, rpc_read_state& st) {
  if (st.input_waiting()) {
    st.pending.append(reinterpret_cast<const char*>(st.ahead.data() + st.ahead_at), st.ahead.size() - st.ahead_at);
    st.ahead.clear();
    st.ahead_at = 0;
    if (read_xmlrpc_post(fd, host, st, false) < 0) {
      st.refused = true;
      return -1;
    }
  }
  for (;;) {
    char chunk[POST_CHUNK];
    ssize_t n = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
      st.pending.append(chunk, size_t(n));
      if (read_xmlrpc_post(fd, host, st, false) < 0) {
        st.refused = true;
        return -1;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return IN_PROGRESS;
    return read_xmlrpc_post(fd, host, st, true) < 0 ? -1 : IN_PROGRESS;
  }
}

// Moves up to `want` bytes read ahead into the message.
size_t take_ahead(rpc_read_state& st, size_t want) {
  const size_t n = std::min(want, st.ahead.size() - st.ahead_at);
  st.msg.insert(st.msg.end(), st.ahead.begin() + static_cast<std::ptrdiff_t>(st.ahead_at),
                st.ahead.begin() + static_cast<std::ptrdiff_t>(st.ahead_at + n));
  st.ahead_at += n;
  if (st.ahead_at == st.ahead.size()) {
    st.ahead.clear();
    st.ahead_at = 0;
  }
  return n;
}

// Reads what is there of the current message; the message's result once it
// ended, else IN_PROGRESS. Small reads take what the socket holds (a whole
// small message with one read, the next ones kept ahead); a large body is
// read straight into the message.
int read_message(int fd, const char* host, rpc_read_state& st) {
  if (st.msg.empty() && st.at == stage::header && par_num(P_LOGLEVEL) >= 4)
    ddprintf("process_rpc_request(%s)\n", host);
  for (;;) {
    if (is_post(st)) return read_post(fd, host, st);
    const size_t total = st.at == stage::header ? RPC_HEADER_LEN : RPC_HEADER_LEN + size_t(st.want);
    const size_t have = st.msg.size();
    if (have == total) return finish_bin(fd, host, st);  // only a body is ever complete here

    const size_t need = total - have;
    ssize_t n = 0;
    int err = 0;
    try {
      if (st.input_waiting()) {
        n = static_cast<ssize_t>(take_ahead(st, need));
      } else if (need < READ_CHUNK) {
        // Read into one scratch buffer (not cleared per read), keep what came.
        static unsigned char scratch[READ_CHUNK];
        n = recv(fd, scratch, READ_CHUNK, MSG_DONTWAIT);
        err = errno;
        if (n > 0) {
          st.ahead.assign(scratch, scratch + n);
          st.ahead_at = 0;
          n = static_cast<ssize_t>(take_ahead(st, need));
        }
      } else {
        st.msg.resize(have + need);
        n = recv(fd, st.msg.data() + have, need, MSG_DONTWAIT);
        err = errno;
        st.msg.resize(have + (n > 0 ? size_t(n) : 0));
      }
    } catch (const std::bad_alloc&) {
      write_syslog(LOG_ERR, "process_rpc_request() - realloc(%d) failed!", static_cast<int>(total));
      return -1;
    }
    if (n > 0) {
      if (st.at == stage::header && st.msg.size() == RPC_HEADER_LEN) {
        const int rc = take_header(fd, host, st);
        if (rc != IN_PROGRESS) return rc;
      }
      continue;
    }
    if (n < 0 && err == EINTR) continue;
    if (n < 0 && (err == EAGAIN || err == EWOULDBLOCK)) return IN_PROGRESS;
    // The end of the stream or a read error ends the message here.
    if (st.at == stage::header) {
      trace_header_failure(host);
      return -1;
    }
    if (n < 0) write_syslog(LOG_ERR, "process_rpc_request(%s) - tcp read() %s", host, std::strerror(err));
    return finish_bin(fd, host, st);
  }
}

// A message whose time ran out, ended as a read that timed out.
int expire_message(int fd, const char* host, rpc_read_state& st) {
  switch (st.at) {
    case stage::header:
      trace_header_failure(host);
      return -1;
    case stage::bin_body:
      write_syslog(LOG_ERR, "process_rpc_request(%s) - select(%d) %s", host, 0, std::strerror(ETIMEDOUT));
      finish_bin(fd, host, st);
      return -1;
    default:
      return -1;
  }
}

}  // namespace

bool rpc_read_state::in_message() const { return !msg.empty() || at != stage::header; }

void rpc_read_state::next_message() {
  at = stage::header;
  deadline_ms = 0;
  msg.clear();
  if (msg.capacity() > KEPT_BUFFER) msg.shrink_to_fit();
  if (!input_waiting()) {
    ahead.clear();
    ahead_at = 0;
  }
  declared = want = 0;
  pending.clear();
  request_line_read = 0;
  line.clear();
  content_length = 0;
}

long long rpc_clock_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int process_rpc_request(int fd, const sockaddr_in& peer) {
  std::shared_ptr<rpc_read_state> st = state_of(fd);
  if (!st) {
    try {
      st = std::make_shared<rpc_read_state>();
      st->host = dotted_address(peer);
    } catch (const std::bad_alloc&) {
      write_syslog(LOG_ERR, "process_rpc_request() - realloc(%d) failed!", RPC_HEADER_LEN);
      return -1;
    }
    // Answers go out at once: a multicall is answered call by call, and
    // Nagle would hold each small answer back until the previous is acked.
    // (Fails harmlessly on a descriptor that is no TCP socket.)
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    state_of(fd) = st;
  }
  // The local reference keeps the state alive while the message is
  // processed, whatever the handlers do to the connection list.
  const int rc = read_message(fd, st->host.c_str(), *st);
  // A message that is not whole after this read must be within 2 s of its
  // first byte (read just now, or earlier with the message before); one that
  // was whole at once needs no clock.
  if (rc == IN_PROGRESS && st->deadline_ms == 0 && st->in_message())
    st->deadline_ms = rpc_clock_ms() + RPC_MESSAGE_TIMEOUT_MS;
  // What the connection table needs to know of the message: whether one is
  // under way (such a connection never gives way to a new one), how many
  // were read, and whether a refused one is to be closed politely.
  if (rpc_connection* conn = find_rpc_connection(fd)) {
    conn->mid_message = rc == IN_PROGRESS && st->in_message();
    conn->input_waiting = rc >= 0 && st->input_waiting();
    if (rc >= 0) conn->messages++;
    if (rc < 0 && st->refused) conn->linger = true;
  }
  if (rc == IN_PROGRESS) return 0;
  if (rc < 0)
    forget_state(fd);
  else
    st->next_message();
  return rc;
}

void expire_rpc_reads_at(long long now_ms) {
  for (auto& c : rpc_fds) {
    if (c.fd < 0 || !c.reading || c.reading->deadline_ms == 0 || now_ms < c.reading->deadline_ms) continue;
    std::shared_ptr<rpc_read_state> st = c.reading;
    const int fd = c.fd;
    expire_message(fd, st->host.c_str(), *st);
    // Looked up again: processing the message may have changed the list.
    for (auto& d : rpc_fds) {
      if (d.fd == fd) {
        drop_rpc_connection(d);
        break;
      }
    }
  }
}

