#include "webfront/web_html.h"

#include <cstring>

#include "core/strutil.h"
#include "webfront/web_output.h"
#include "webfront/web_state.h"

std::string html(std::string_view text) { return escape_markup(std::string(text).c_str()); }

void html_escaped_writer::write(const char* text, size_t n) {
  for (size_t i = 0; i < n; i++) {
    const char* entity = text[i] == '<' ? "&lt;" : text[i] == '>' ? "&gt;" : text[i] == '&' ? "&amp;" : nullptr;
    if (entity) {
      std::memcpy(buf_ + used_, entity, std::strlen(entity));
      used_ += std::strlen(entity);
    } else {
      buf_[used_++] = text[i];
    }
    if (used_ > 490) flush();
  }
}

void html_escaped_writer::flush() {
  out_write(buf_, used_);
  used_ = 0;
}

namespace {

// The host part of an Origin or Referer url ("scheme://host[:port]/...").
std::string url_host(const std::string& url) {
  size_t at = url.find("://");
  if (at == std::string::npos) return std::string();
  at += 3;
  return url.substr(at, url.find_first_of("/?#", at) - at);
}

}  // namespace

bool same_site_request() {
  const web_request& r = web.req;
  const std::string host = r.host.value_or("");
  for (const auto* named : {&r.origin, &r.referer})
    if (*named && url_host(**named) != host) return false;
  return true;
}
