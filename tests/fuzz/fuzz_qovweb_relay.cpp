// The relay of the daemon's answer: reads of any sizes and contents give the
// same bytes as replacing every marker in the whole answer at once.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/textblocks.h"
#include "webfront/web_forward.h"
#include "webfront/web_output.h"
#include "webfront/web_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::FILE* sink = std::tmpfile();
  if (!sink || size == 0) return 0;
  std::rewind(sink);
  web.out = sink;
  // First byte: with or without a sid; then pieces split at 0xFF bytes.
  const std::optional<std::string> sid = (data[0] & 1) ? std::optional<std::string>("@S1d@") : std::nullopt;
  std::string whole, expect;
  char buf[RELAY_BUFFER_DATA + 9];
  size_t carry = 0;
  const uint8_t* p = data + 1;
  const uint8_t* end = data + size;
  while (p <= end) {
    const uint8_t* cut = static_cast<const uint8_t*>(std::memchr(p, 0xFF, end - p));
    if (!cut) cut = end;
    size_t n = static_cast<size_t>(cut - p);
    if (n > RELAY_BUFFER_DATA - carry) n = RELAY_BUFFER_DATA - carry;
    std::memcpy(buf + carry, p, n);
    whole.append(reinterpret_cast<const char*>(p), n);
    carry = relay_with_sid(sid, buf, carry + n);
    if (carry > 6) std::abort();
    p = cut + 1;
  }
  out_write(buf, carry);
  std::fflush(sink);
  const long written = std::ftell(sink);
  for (size_t at = 0;;) {
    size_t hit = whole.find(SID_MARKER, at);
    expect += whole.substr(at, hit == std::string::npos ? std::string::npos : hit - at);
    if (hit == std::string::npos) break;
    if (sid) expect += *sid;
    at = hit + std::strlen(SID_MARKER);
  }
  std::string got(static_cast<size_t>(written), '\0');
  std::rewind(sink);
  if (std::fread(got.data(), 1, got.size(), sink) != got.size() || got != expect) std::abort();
  std::rewind(sink);
  return 0;
}
