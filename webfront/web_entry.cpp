/*
 * Takes one CGI request from the environment to the flushed output. The environment is copied into
 * web.req, the shared state that later steps read and extend. Serving then checks the fields meant
 * for the daemon's request head, loads status and settings, derives the path and the sid, and
 * passes the refusals and the authentication before anything is forwarded or routed. Each of these
 * checks can end the request early.
 */
#include "webfront/web_entry.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/http_client.h"
#include "core/strutil.h"
#include "core/sysroot.h"
#include "webfront/web_auth.h"
#include "webfront/web_cross_site.h"
#include "webfront/web_forward.h"
#include "webfront/web_limits.h"
#include "webfront/web_output.h"
#include "webfront/web_routes.h"
#include "webfront/web_settings.h"
#include "webfront/web_state.h"
#include "webfront/web_syslog.h"
#include "webfront/web_textblocks.h"

namespace {

constexpr size_t sid_key_max = 10 * 1024 - 1;

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

// Control bytes (and, where a blank cannot stand, blanks) in a field that goes
// into the request head sent to the daemon.
bool has_control_bytes(const std::optional<std::string>& text, bool blank_too) {
  if (!text) return false;
  for (unsigned char c : *text)
    if (c < 32 || c == 127 || (blank_too && c == ' ')) return true;
  return false;
}

// The query's "sid", decoded once more, every byte other than 0-9, '@', A-Z
// and a-z as '_'.
std::optional<std::string> read_sid(const std::string& uri) {
  std::optional<std::string> raw = get_par("sid", uri.c_str());
  if (!raw) return std::nullopt;
  std::string sid = url_decode(raw->c_str(), raw->size());
  if (sid.size() > sid_key_max) sid.resize(sid_key_max);
  // link_suffix puts the sid into links unescaped and relies on this small alphabet; "a-b&c"
  // becomes "a_b_c".
  for (char& c : sid)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '@') c = '_';
  return sid;
}

}  // namespace

void load_request_from_environment() {
  web_request& r = web.req;
  r.host = env("HTTP_HOST");
  r.uri = env("REQUEST_URI");
  r.method = env("REQUEST_METHOD").value_or("");
  r.remote = env("REMOTE_ADDR");
  r.authorization = env("HTTP_AUTHORIZATION");
  r.origin = env("HTTP_ORIGIN");
  r.referer = env("HTTP_REFERER");
  const std::string https = env("HTTPS").value_or("");
  r.https = https == "on" || https == "ON" || https == "1" || env("REQUEST_SCHEME").value_or("") == "https";
  std::optional<std::string> length = env("CONTENT_LENGTH");
  r.content_length = length ? static_cast<int32_t>(std::strtol(length->c_str(), nullptr, 10)) : 0;
}

void serve_request() {
  web_request& r = web.req;
  if (!r.host) {
    write_header_set(HS_400);
    return;
  }
  if (r.method == "GET")
    r.kind = request_kind::get;
  else if (r.method == "POST")
    r.kind = request_kind::post;
  else
    return;
  // A line break in one of these would start a new header line in the daemon's request.
  // Authorization may hold blanks, since they separate the scheme from the credentials.
  if (has_control_bytes(r.host, true) || has_control_bytes(r.uri, true) || has_control_bytes(r.remote, true) ||
      has_control_bytes(r.authorization, false)) {
    write_header_set(HS_400);
    return;
  }
  read_daemon_info(sys_path("/var/cache/qovd_proxy.ini"));
  // web.daemon has to be filled before this call, because its rootdir is part of the second path.
  read_front_settings(sys_path("/var/cache/qovd_params.ini"), web.daemon.rootdir + "qovd.ini");
  // The file browser's query() dereferences the uri without a check, so an absent one becomes
  // empty here.
  if (!r.uri) r.uri = "";
  r.path = r.uri->substr(0, r.uri->find('?'));
  r.sid = read_sid(*r.uri);
  // The order matters: the cross-site check decides by asked_page, which the page number check
  // reads first.
  if (refuse_malformed_page_number() || refuse_cross_site_request()) return;
  if (authenticate_request() != auth_result::admitted) return;
  route_end end;
  // A full-rights POST goes straight to the daemon unless it is a maintenance request; every other
  // admitted request is routed.
  if (r.kind == request_kind::post && r.full_rights && !maintenance_request())
    end = forward_request() == forward_result::down ? route_end::daemon_down : route_end::answered;
  else
    end = route_request();
  if (end == route_end::daemon_down) serve_daemon_down_page();
}

int qovweb_main() {
  cap_own_cpu_time();
  use_adm_syslog();
  use_text_block_index_file();
  http_alarm_ends = http_alarm_scope::own_process;
  load_request_from_environment();
  serve_request();
  // Early returns of serve_request end up here too, so refusals are flushed like pages.
  out_flush();
  return 0;
}
