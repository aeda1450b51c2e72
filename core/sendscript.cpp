// Script calls to the controller's script engine: POST "/tclrega.exe".
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <cstring>
#include <ctime>

#include "core/http_client.h"
#include "core/log.h"
#include "core/net_probe.h"

// A failure is only logged; the call goes on without the option.
static void set_option(int sock, int name, const void* value, socklen_t len, const char* label) {
  if (::setsockopt(sock, SOL_SOCKET, name, value, len) != 0)
    write_syslog(3, "sendscript() setsockopt(%s) %s", label, std::strerror(errno));
}

// The body length is the byte count up to the terminating zero. "Connection: close" matters
// because script_call takes the engine's close as the end of the reply.
std::string script_request_text(const char* host, uint16_t port, const char* script) {
  if (!host) host = "127.0.0.1";
  if (!script) script = "";
  return "POST /tclrega.exe HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Connection: close\r\nHost: " +
         std::string(host) + ":" + std::to_string(port) + "\r\nContent-Length: " + std::to_string(std::strlen(script)) +
         "\r\n\r\n" + script;
}

namespace {

using steady = std::chrono::steady_clock;

// Milliseconds left until the deadline, at least 1 while any is left; 0 when
// it has passed; the io time-out when there is no deadline.
int wait_left(int io_timeout_ms, const std::optional<steady::time_point>& deadline) {
  if (!deadline) return io_timeout_ms;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - steady::now()).count();
  if (left <= 0) return 0;
  return left < io_timeout_ms ? static_cast<int>(left) : io_timeout_ms;
}

// A zero time-out would mean waiting without limit, so callers must stop at 0 before coming here.
// 2500 ms becomes 2 s and 500000 us.
void set_receive_wait(int sock, int ms) {
  struct timeval tv;
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  set_option(sock, SO_RCVTIMEO, &tv, sizeof tv, "SO_RCVTIMEO");
}

// Returns nothing when no connection came about. Once connected it returns a string, which may be
// empty or partial after an error or time-out.
std::optional<std::string> script_call(const char* host, uint16_t port, const char* script, int io_timeout_ms,
                                       int max_timeouts, std::optional<steady::time_point> deadline) {
  if (port == 0) return std::nullopt;
  if (!host) host = "127.0.0.1";
  if (!script) script = "";

  struct sockaddr_in sa {};
  // A failed name lookup is tried once more before giving up.
  if (!resolve_host_ipv4(host, &sa.sin_addr) && !resolve_host_ipv4(host, &sa.sin_addr)) {
    write_syslog(3, "sendscript(%s:%hu) error resolving hostname!", host, port);
    return std::nullopt;
  }
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);

  int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  if (sock < 0) {
    write_syslog(3, "sendscript() socket() %s", std::strerror(errno));
    return std::nullopt;
  }
  const int one = 1;
  // Taken after the name lookup, so the time spent there counts against the deadline. A result of
  // 0 must end the call, since the socket options would read it as no limit.
  const int first_wait = wait_left(io_timeout_ms, deadline);
  if (first_wait == 0) {
    ::close(sock);
    return std::nullopt;
  }
  struct timeval tv;
  tv.tv_sec = first_wait / 1000;
  tv.tv_usec = (first_wait % 1000) * 1000;
  set_option(sock, SO_REUSEADDR, &one, sizeof one, "SO_REUSEADDR");
  set_option(sock, SO_RCVTIMEO, &tv, sizeof tv, "SO_RCVTIMEO");
  // On Linux the send time-out also bounds connect().
  set_option(sock, SO_SNDTIMEO, &tv, sizeof tv, "SO_SNDTIMEO");

  const time_t started = std::time(nullptr);
  if (::connect(sock, reinterpret_cast<struct sockaddr*>(&sa), sizeof sa) != 0) {
    // Saved first, because the calls made for the log line may change errno.
    int err = errno;
    write_syslog(3, "sendscript(%s:%hu) connect(%ds) %s", host, port, static_cast<int>(std::time(nullptr) - started),
                 std::strerror(err));
    ::close(sock);
    return std::nullopt;
  }

  std::string request = script_request_text(host, port, script);
  ddprintf("%s\n", request.c_str());
  // write() may take only part of the request, so the loop goes on from done. An error ends the
  // sending only; the reply is still read.
  for (size_t done = 0; done < request.size();) {
    ssize_t w = ::write(sock, request.data() + done, request.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      write_syslog(3, "sendscript() - write() %s", std::strerror(errno));
      break;
    }
    done += static_cast<size_t>(w);
  }

  // The reply ends when the engine closes; a silent engine ends it after
  // max_timeouts timed-out reads in a row, with what came so far.
  std::string reply;
  bool cut = false;
  char piece[100];
  int timeouts = 0;
  for (;;) {
    if (deadline) {
      const int left = wait_left(io_timeout_ms, deadline);
      if (left == 0) {
        write_syslog(3, "sendscript() - read() %s", std::strerror(ETIMEDOUT));
        break;
      }
      // The wait shrinks with the time left: with 300 ms to the deadline a read waits 300 ms, even
      // if io_timeout_ms is larger.
      set_receive_wait(sock, left);
    }
    ssize_t n = ::read(sock, piece, sizeof piece);
    if (n > 0) {
      // reply never exceeds the limit, so the subtraction cannot wrap. Once it is full, keep is 0
      // and reading goes on without storing.
      const size_t keep = std::min(static_cast<size_t>(n), SENDSCRIPT_REPLY_LIMIT - reply.size());
      if (keep < static_cast<size_t>(n) && !cut)
        write_syslog(3, "sendscript() - reply longer than %zu bytes, the rest dropped", SENDSCRIPT_REPLY_LIMIT);
      // Remembered so that the dropped rest is logged once and not for each further piece.
      cut = cut || keep < static_cast<size_t>(n);
      reply.append(piece, keep);
      // Data resets the count, so only silent reads in a row add up.
      timeouts = 0;
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    // This is how a read reports an expired SO_RCVTIMEO. With max_timeouts = 3 two are tolerated
    // and the third ends the reply, logged as ETIMEDOUT.
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (++timeouts < max_timeouts) continue;
      errno = ETIMEDOUT;
    }
    write_syslog(3, "sendscript() - read() %s", std::strerror(errno));
    break;
  }
  ::close(sock);
  return reply;
}

}  // namespace

// There is no overall deadline: a silent engine is given up after about io_timeout_ms *
// max_timeouts, so 5000 and 3 make 15 seconds.
std::optional<std::string> sendscript_timed(const char* host, uint16_t port, const char* script, int io_timeout_ms,
                                            int max_timeouts) {
  return script_call(host, port, script, io_timeout_ms, max_timeouts, std::nullopt);
}

// The deadline is fixed before the lookup starts and runs on the steady clock, so setting the
// system time does not move it. A negative total counts as 0.
std::optional<std::string> sendscript_within(const char* host, uint16_t port, const char* script, int total_ms) {
  return script_call(host, port, script, SENDSCRIPT_IO_TIMEOUT_MS, SENDSCRIPT_MAX_TIMEOUTS,
                     steady::now() + std::chrono::milliseconds(total_ms < 0 ? 0 : total_ms));
}

std::optional<std::string> sendscript(const char* host, uint16_t port, const char* script) {
  return sendscript_timed(host, port, script, SENDSCRIPT_IO_TIMEOUT_MS, SENDSCRIPT_MAX_TIMEOUTS);
}
