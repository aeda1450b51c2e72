#include "webfront/web_cross_site.h"

#include <cstdlib>
#include <string>

#include "core/strutil.h"
#include "webfront/web_output.h"
#include "webfront/web_state.h"
#include "webfront/web_syslog.h"

namespace {

// The host part of an Origin or Referer url ("scheme://host[:port]/...");
// empty for anything else (the Origin "null" among them).
std::string url_host(const std::string& url) {
  size_t at = url.find("://");
  if (at == std::string::npos) return std::string();
  at += 3;
  return url.substr(at, url.find_first_of("/?#", at) - at);
}

bool same_host(const std::string& a, const std::string& b) {
  return !a.empty() && a.size() == b.size() && strncmpi(a.c_str(), b.c_str(), a.size()) == 0;
}

bool has_parameter(const std::string& uri, const char* name) {
  return uri.find(std::string("?") + name + "=") != std::string::npos ||
         uri.find(std::string("&") + name + "=") != std::string::npos;
}

// The daemon's pages that act when asked by GET: the firmware page only
// when it is given a file to flash (without one it shows the choice), the
// type editor only with a type.
bool acting_page(int32_t page, const std::string& uri) {
  if (page == 70 || (page >= 100 && page <= 105)) return true;
  if (page == 31) return get_par("fw", uri.c_str()).has_value();
  return page == 53 && get_par("dbase", uri.c_str()).has_value();
}

}  // namespace

bool changes_state() {
  const web_request& r = web.req;
  if (r.kind != request_kind::get) return true;
  const std::string& uri = r.uri.value_or("");
  if (r.asked_page && acting_page(*r.asked_page, uri)) return true;
  if (has_parameter(uri, "maintenance")) {
    std::optional<std::string> action = get_par("maintenance", uri.c_str());
    if (action && static_cast<uint8_t>(std::strtol(action->c_str(), nullptr, 10)) != 0) return true;
  }
  return has_parameter(uri, "alpha2") && get_par("cmd", uri.c_str()).has_value();
}

bool same_site_request() {
  const web_request& r = web.req;
  const std::optional<std::string>& named = r.origin ? r.origin : r.referer;
  return named && same_host(url_host(*named), r.host.value_or(""));
}

bool refuse_cross_site_request() {
  if (!changes_state() || same_site_request()) return false;
  const web_request& r = web.req;
  write_header_set(HS_403);
  write_h1(ACCESS_DENIED);
  const std::optional<std::string>& named = r.origin ? r.origin : r.referer;
  std::string from = named ? named->substr(0, 120) : "neither Origin nor Referer";
  for (char& c : from)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  write_adm_syslog(4, "%s %s: request from another site (%s)", r.remote.value_or("").c_str(), ACCESS_DENIED,
                   from.c_str());
  return true;
}
