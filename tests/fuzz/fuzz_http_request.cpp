// Fuzzes the page server's request reader, the form decoder and the
// settings text planner.
//
// The first byte chooses how the rest arrives: in pieces of 1 to 16 bytes
// (its low four bits plus one) or whole (bit 4), for a local peer or not
// (bit 5), and whether the peer then closes (bit 6). A whole POST body is
// decoded as the form decoder does it, and its "qovdconfig=" text planned
// as the settings page would; the planner only looks at the values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/config.h"
#include "webpages/http_request_reader.h"
#include "webpages/page_output.h"
#include "webpages/settings_text.h"

namespace {

[[maybe_unused]] const bool params_ready = (init_params_with_defaults(), true);

void check(bool condition) {
  if (!condition) std::abort();
}

void decode_and_plan(const std::string& body) {
  // An exact-size copy with room for the terminating zero only.
  std::vector<char> copy(body.begin(), body.end());
  copy.push_back('\0');
  translate_post_buffer(copy.data(), static_cast<int>(body.size()));
  const size_t decoded = std::strlen(copy.data());
  check(decoded <= body.size());
  const size_t at = body.find("qovdconfig=");
  if (at == std::string::npos) return;
  std::string text = body.substr(at + 11, body.find('&', at + 11) - (at + 11));
  translate_post_buffer(text.data(), static_cast<int>(text.size()));
  text.resize(std::strlen(text.c_str()));
  settings_plan plan = plan_settings(text);
  check(plan.ini.size() <= 2 * text.size() + 2);
  for (const auto& [id, value] : plan.sets) check(value.find('\n') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const size_t n = size - 1;
  http_request_reader r;
  r.set_body_wanted(!(mode & 0x20));
  if (mode & 0x10) {
    r.feed(bytes, n);
  } else {
    const size_t piece = (mode & 0x0F) + 1;
    for (size_t at = 0; at < n && r.state() == http_read_state::reading; at += piece)
      r.feed(bytes + at, std::min(piece, n - at));
  }
  if (mode & 0x40) r.finish();
  const http_request& rq = r.request();
  if (r.state() == http_read_state::complete) {
    check(rq.method != HTTP_NONE);
    check(rq.body.size() == static_cast<size_t>(rq.method == HTTP_POST && rq.length > 0 && !(mode & 0x20) ? rq.length : 0));
    if (!(mode & 0x20)) check(rq.length <= HTTP_BODY_LIMIT);  // a 301 does not look at the length
    if (rq.url) check(rq.url->size() < HTTP_LINE_KEPT);
    decode_and_plan(rq.body);
  }
  check(r.request_line().size() <= HTTP_LINE_KEPT);
  // The block format check on the same bytes, with a few signatures.
  const std::string text(bytes, n);
  for (const char* sig : {"", "s", "d", "sd", "ssdd"}) (void)block_format_matches(text, sig);
  return 0;
}
