// Copying the daemon's answer (or a page file) to the response with the
// session id put in; a marker cut by the end of a read is carried over.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/textblocks.h"
#include "webfront/web_forward.h"
#include "webfront/web_output.h"

int forward_timeout_ms = FORWARD_TIMEOUT_MS;

namespace {
const size_t marker_len = std::strlen(SID_MARKER);

// Length of the longest end of the bytes that begins a marker (< marker_len).
size_t partial_marker(const char* p, size_t n) {
  for (size_t k = marker_len - 1; k > 0; k--)
    if (k <= n && std::memcmp(p + n - k, SID_MARKER, k) == 0) return k;
  return 0;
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
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, forward_timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    ssize_t got = read(fd, buf + carry, RELAY_BUFFER_DATA - carry);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    carry = relay_with_sid(sid, buf, carry + static_cast<size_t>(got));
  }
  out_write(buf, carry);
}
