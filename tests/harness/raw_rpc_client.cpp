/*
 * Exchanges BIN-RPC messages over TCP with time limits: connect() opens the socket, send() writes
 * a request, read_message() collects the header and then the body it declares, and call() chains
 * sending, reading and decoding. Failures come back as false or an empty optional with the reason
 * in error_, while received_ keeps the bytes of the last read. The free helpers work on bare
 * descriptors, and reads run against one absolute deadline, so a peer that trickles bytes cannot
 * stretch the wait.
 */
#include "tests/harness/raw_rpc_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace qovtest {

// Larger bodies are treated as garbage rather than allocated.
constexpr size_t max_body = 16u << 20;

long long now_ms() {
  using namespace std::chrono;
  // The steady clock is used so that a change of the system time cannot move a deadline.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

static int wait_fd(int fd, short events, long long deadline_ms) {
  for (;;) {
    long long left = deadline_ms - now_ms();
    // A negative time-out would make poll wait without end. With 0, a deadline already passed
    // still lets data that is ready be read.
    if (left < 0) left = 0;
    pollfd p{fd, events, 0};
    int r = poll(&p, 1, static_cast<int>(left));
    // After a signal the remaining time is worked out again, so interruptions do not lengthen the
    // wait.
    if (r < 0 && errno == EINTR) continue;
    return r;  // 1 ready, 0 time-out, -1 error
  }
}

bool read_exact(int fd, Bytes& buf, size_t want, long long deadline_ms) {
  char chunk[4096];
  // want is the total size of buf, counting what it already holds, not the number of bytes to add.
  while (buf.size() < want) {
    if (wait_fd(fd, POLLIN, deadline_ms) <= 0) return false;
    // Asking for no more than is missing leaves the start of a following message in the socket.
    size_t n = want - buf.size();
    ssize_t got = ::read(fd, chunk, n < sizeof chunk ? n : sizeof chunk);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return false;
    buf.append(chunk, static_cast<size_t>(got));
  }
  return true;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // The 2 s limit starts anew at each full send buffer, so it bounds a stall and not the whole
      // write.
      if (wait_fd(fd, POLLOUT, now_ms() + 2000) <= 0) return false;
      continue;
    }
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

int listen_loopback(uint16_t& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 || listen(fd, 16) < 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) < 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(a.sin_port);
  return fd;
}

bool RawRpcClient::connect(uint16_t port, int timeout_ms, const std::string& host) {
  // Dropping an earlier connection first lets one client be connected again without leaking its
  // descriptor.
  close();
  error_.clear();
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) {
    error_ = "bad host " + host;
    return false;
  }
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) {
    error_ = std::string("socket: ") + strerror(errno);
    return false;
  }
  int r = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  if (r < 0 && errno == EINPROGRESS) {
    // ETIMEDOUT stands unless the socket becomes writable in time. A refused connection also makes
    // it writable, so SO_ERROR decides: 0 means connected, ECONNREFUSED makes r -1.
    int err = ETIMEDOUT;
    if (wait_fd(fd_, POLLOUT, now_ms() + timeout_ms) == 1) {
      socklen_t len = sizeof err;
      getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
    }
    r = err ? -1 : 0;
    // The message below is built from errno, which poll and getsockopt do not set to the
    // connection's own error.
    errno = err;
  }
  if (r < 0) {
    error_ = "connect to port " + std::to_string(port) + ": " + strerror(errno);
    close();
    return false;
  }
  // Blocking from here on; every read waits with poll and a deadline.
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  return true;
}

bool RawRpcClient::send(std::string_view bytes) {
  if (fd_ < 0 || !write_all(fd_, bytes)) {
    error_ = fd_ < 0 ? "not connected" : std::string("send: ") + strerror(errno);
    return false;
  }
  return true;
}

std::optional<Bytes> RawRpcClient::read_message(int timeout_ms) {
  received_.clear();
  if (fd_ < 0) {
    error_ = "not connected";
    return std::nullopt;
  }
  // Header and body share this deadline, so a late header leaves less time for the body.
  long long deadline = now_ms() + timeout_ms;
  if (!read_exact(fd_, received_, 8, deadline)) {
    error_ = "no complete header (" + std::to_string(received_.size()) + " bytes)";
    return std::nullopt;
  }
  auto size = frame_size(received_);
  if (!size) {
    error_ = "not a BIN-RPC header: " + to_hex(received_);
    return std::nullopt;
  }
  // The frame size includes the 8 header bytes. A body of exactly 16777216 bytes passes and one
  // more is refused, before any of the body is read.
  if (*size - 8 > max_body) {
    error_ = "body length " + std::to_string(*size - 8) + " too large";
    return std::nullopt;
  }
  // received_ already holds the header, so the whole frame size is the right target here.
  if (!read_exact(fd_, received_, *size, deadline)) {
    error_ = "body incomplete: " + std::to_string(received_.size() - 8) + " of " + std::to_string(*size - 8);
    return std::nullopt;
  }
  return received_;
}

Bytes RawRpcClient::read_until_close(int timeout_ms) {
  received_.clear();
  // SIZE_MAX is out of reach, so the read ends at close, error or deadline. The result does not
  // tell which.
  if (fd_ >= 0) read_exact(fd_, received_, SIZE_MAX, now_ms() + timeout_ms);
  return received_;
}

std::optional<Message> RawRpcClient::call(std::string_view request, int timeout_ms) {
  if (!send(request)) return std::nullopt;
  auto bytes = read_message(timeout_ms);
  if (!bytes) return std::nullopt;
  auto m = decode_message(*bytes, &error_);
  return m;
}

void RawRpcClient::shutdown_send() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

void RawRpcClient::close() {
  if (fd_ >= 0) ::close(fd_);
  // Resetting to -1 makes a repeated close harmless, including the one in the destructor.
  fd_ = -1;
}

std::optional<Message> rpc_exchange(uint16_t port, std::string_view request, int timeout_ms, std::string* error) {
  RawRpcClient c;
  std::optional<Message> m;
  if (c.connect(port, timeout_ms)) m = c.call(request, timeout_ms);
  if (!m && error) *error = c.error();
  return m;
}

}  // namespace qovtest
