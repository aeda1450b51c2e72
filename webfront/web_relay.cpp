// Copying the daemon's answer (or a page file) to the response with the
// session id put in; a marker cut by the end of a read is carried over.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/textblocks.h"
#include "webfront/web_forward.h"
#include "webfront/web_output.h"
#include "webfront/web_state.h"

int forward_timeout_ms = FORWARD_TIMEOUT_MS;

namespace {
const size_t marker_len = std::strlen(SID_MARKER);

// Length of the longest end of the bytes that begins a marker (< marker_len).
size_t partial_marker(const char* p, size_t n) {
  for (size_t k = marker_len - 1; k > 0; k--)
    if (k <= n && std::memcmp(p + n - k, SID_MARKER, k) == 0) return k;
  return 0;
}
// The daemon's redirects name the scheme http; behind HTTPS the browser is
// sent on with https. Only a Location line in the head of the first bytes
// read is changed; buf has room for the one byte more.
size_t keep_request_scheme(char* buf, size_t n) {
  static const char from[] = "\r\nLocation: http://";
  const size_t from_len = sizeof from - 1;
  const void* end = memmem(buf, n, "\r\n\r\n", 4);
  const size_t head = end ? static_cast<size_t>(static_cast<const char*>(end) - buf) + 2 : n;
  const void* hit = memmem(buf, head, from, from_len);
  if (!hit) return n;
  char* p = static_cast<char*>(const_cast<void*>(hit)) + from_len - 3;  // at "://"
  std::memmove(p + 1, p, n - static_cast<size_t>(p - buf));
  *p = 's';
  return n + 1;
}

}  // namespace

size_t relay_with_sid(const std::optional<std::string>& sid, char* buf, size_t n) {
  size_t at = 0;
  for (;;) {
    const void* hit = memmem(buf + at, n - at, SID_MARKER, marker_len);
    if (!hit) break;
    const size_t pos = static_cast<const char*>(hit) - buf;
    out_write(buf + at, pos - at);
    if (sid) out_text(*sid);
    at = pos + marker_len;
  }
  const size_t keep = partial_marker(buf + at, n - at);
  out_write(buf + at, n - at - keep);
  std::memmove(buf, buf + n - keep, keep);
  return keep;
}

void relay_descriptor(int fd, const std::optional<std::string>& sid) {
  char buf[RELAY_BUFFER_DATA + 9];
  size_t carry = 0;
  bool first = true;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, forward_timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    ssize_t got = read(fd, buf + carry, RELAY_BUFFER_DATA - carry);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    size_t n = carry + static_cast<size_t>(got);
    if (first && web.req.https) n = keep_request_scheme(buf, n);
    first = false;
    carry = relay_with_sid(sid, buf, n);
  }
  out_write(buf, carry);
}
