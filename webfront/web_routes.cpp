/*
 * Sends a request to the part that answers it. Query parameters are tried in a fixed order, and
 * what remains is looked up by page number in a table whose first fitting row wins; a page without
 * a row goes on to the daemon. The parts share the request record web.req:
 * refuse_malformed_page_number has to run before route_request, because the page number it stores
 * there is what the routing reads, and the override page set here is left there for the
 * forwarding.
 */
#include "webfront/web_routes.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/page_number.h"
#include "core/strutil.h"
#include "core/sysroot.h"
#include "webfront/web_forward.h"
#include "webfront/web_output.h"
#include "webfront/web_pages.h"
#include "webfront/web_state.h"
#include "webfront/web_syslog.h"

namespace {

// The name must stand right after '?' or '&' and be followed by '=', so "xfile=1" does not count
// as "file". The text is searched undecoded, and web.req.uri must hold a value.
bool uri_has_parameter(const char* name) {
  const std::string& uri = *web.req.uri;
  return uri.find(std::string("?") + name + "=") != std::string::npos ||
         uri.find(std::string("&") + name + "=") != std::string::npos;
}

std::optional<std::string> query(const char* name) { return get_par(name, web.req.uri->c_str()); }

// A missing parameter and one that does not begin with a number both give 0, the same as a written
// 0.
int32_t query_number(const char* name) {
  std::optional<std::string> v = query(name);
  return v ? static_cast<int32_t>(std::strtol(v->c_str(), nullptr, 10)) : 0;
}

void warn(const char* what) {
  write_adm_syslog(4, "%s %s: %s", web.req.remote.value_or("").c_str(), ACCESS_DENIED, what);
}

route_end forward() { return forward_request() == forward_result::down ? route_end::daemon_down : route_end::answered; }

// The override has to be set before forward(), which sends the request off.
route_end forward_as(int32_t page, const char* warning) {
  warn(warning);
  web.req.page_override = page;
  return forward();
}

// The page the daemon is asked for, 0 without one.
int32_t daemon_page() { return web.req.asked_page.value_or(0); }

// Forwarding as it stands; callers without full rights reach only the pages
// that read.
route_end forward_unchanged() {
  // The routed page is still -1 when route_request leaves early, as with a "file" that has no
  // usable value; the page asked with "m" is judged then.
  if (!web.req.full_rights) {
    const int32_t page = web.req.page >= 0 ? web.req.page : daemon_page();
    if (!limited_page_allowed(page)) {
      write_adm_syslog(4, "%s %s: page(%d)", web.req.remote.value_or("").c_str(), ACCESS_DENIED, page);
      // The caller is not turned away: page 51, itself on the readable list, is asked for instead.
      web.req.page_override = 51;
    }
  }
  return forward();
}

// Every pair of the query that the daemon would read as "dbase" is renamed
// "xbase".
void rename_dbase_pairs() {
  std::string& uri = *web.req.uri;
  size_t q = uri.find('?');
  // Each step lands on a separator and compares the six characters after it:
  // "?dbase=1&m=53&dbase=2" becomes "?xbase=1&m=53&xbase=2". The length stays the same, so
  // positions remain valid; a uri without '?' is left alone.
  for (size_t at = q; at != std::string::npos && at < uri.size(); at = uri.find('&', at + 1))
    if (uri.compare(at + 1, 6, "dbase=") == 0) uri[at + 1] = 'x';
}

// Pages from this number on are the thumbnails of the base device list.
constexpr int32_t DEVICE_IMAGE_PAGE = 10000;

// A page made here: only while the daemon runs.
route_end local(void (*show)(int), int arg) {
  if (web.daemon.pid == 0) return route_end::daemon_down;
  show(arg);
  return route_end::answered;
}

// The unused argument gives the setup page the signature that local() takes.
void setup_page(int) { show_setup_page(); }

route_end menu_page(int32_t page) { return local(show_menu_page, page); }

route_end file_of_page(const std::string& path) {
  web.req.full_rights = true;
  serve_fixed_file(path);
  return route_end::answered;
}

// ---- The page table ----

enum class when : uint8_t { any, restricted_post, full_rights, limited };

// Both ends of the range belong to it. The action receives the page number itself, so one row can
// serve several pages.
struct page_row {
  int32_t first, last;
  when condition;
  route_end (*action)(int32_t page);
};

// Order matters where rows share a page: the restricted_post row must stand before the row for any
// request, or it would never be reached. Page 3 by a restricted post is forwarded as 51, while
// otherwise it shows the menu page.
const page_row page_table[] = {
    {0, 0, when::any, menu_page},
    {1, 1, when::restricted_post, [](int32_t) { return forward_as(16, "send terminal command!"); }},
    {1, 1, when::any, menu_page},
    {2, 2, when::restricted_post,
     [](int32_t) {
       // The result is kept so that the warning is logged whether or not the daemon was running.
       route_end end = local(setup_page, 0);
       warn("write qovd setup!");
       return end;
     }},
    {2, 2, when::any, menu_page},
    {3, 4, when::restricted_post, [](int32_t) { return forward_as(51, "add/delete device!"); }},
    {3, 4, when::any, menu_page},
    {10, 11, when::any, [](int32_t page) { return local(show_block_page, page); }},
    {13, 14, when::any, [](int32_t page) { return local(show_block_page, page); }},
    {12, 12, when::any, [](int32_t) { return local(setup_page, 0); }},
    {20, 23, when::any, [](int32_t page) { return local(show_log_page, page - 20); }},
    {25, 25, when::any, [](int32_t) { return local(show_log_page, 5); }},
    {53, 53, when::full_rights, [](int32_t) { return forward(); }},
    {53, 53, when::limited,
     [](int32_t) {
       // The request is still forwarded, but with its "dbase" pairs renamed, and the log names the
       // device from "dev".
       if (web.req.uri->find("dbase=") != std::string::npos) {
         rename_dbase_pairs();
         std::optional<std::string> dev = query("dev");
         write_adm_syslog(4, "%s %s: change/update paramsets(%s)", web.req.remote.value_or("").c_str(),
                          ACCESS_DENIED, dev.value_or("").c_str());
       }
       return forward();
     }},
    {55, 55, when::any, [](int32_t) { return file_of_page(sys_path("/tmp/fwupdate.log")); }},
    {110, 110, when::any, [](int32_t) { return file_of_page(web.daemon.rootdir + "QOVD.PNG"); }},
    {DEVICE_IMAGE_PAGE, INT32_MAX, when::any,
     [](int32_t page) {
       // Page 10025 stands for image 25. The cast keeps the low 16 bits, so page 75536 gives image
       // 0.
       return file_of_page(get_device_image_path(sys_path("/var/cache/qovd_devimages.ini"),
                                                 static_cast<uint16_t>(page - DEVICE_IMAGE_PAGE)));
     }},
};

bool holds(when condition) {
  const web_request& r = web.req;
  switch (condition) {
    case when::any:
      return true;
    case when::restricted_post:
      return r.kind == request_kind::restricted_post;
    case when::full_rights:
      return r.full_rights;
    case when::limited:
      return !r.full_rights;
  }
  return false;
}

route_end page_route(int32_t page) {
  for (const page_row& row : page_table)
    if (page >= row.first && page <= row.last && holds(row.condition)) return row.action(page);
  return forward_unchanged();
}

}  // namespace

// Page 0 is not readable here, so a limited request that is forwarded without "m" ends up at page
// 51. The range 200 to 299 includes both ends.
bool limited_page_allowed(int32_t page) {
  static const int32_t readable[] = {15, 16, 17, 24, 30, 50, 51, 52, 53};
  for (int32_t p : readable)
    if (p == page) return true;
  return page >= 200 && page <= 299;
}

bool maintenance_request() { return uri_has_parameter("maintenance"); }

bool refuse_malformed_page_number() {
  const page_field m = read_page_field(web.req.uri->c_str());
  // Without an "m" neither test applies: asked_page stays empty and the request goes on.
  if (m.state == page_field::number) web.req.asked_page = m.value;
  if (m.state != page_field::malformed) return false;
  write_header_set(HS_400);
  return true;
}

route_end route_request() {
  web_request& r = web.req;
  if (uri_has_parameter("file")) {
    // The name is present but yields no value, so the request is forwarded with its page still -1.
    if (!query("file")) return forward_unchanged();
    serve_file_browser();
    return route_end::answered;
  }
  if (uri_has_parameter("maintenance")) return serve_maintenance_action() ? route_end::answered : route_end::daemon_down;
  if (uri_has_parameter("alpha2")) {
    std::optional<std::string> controller = query("alpha2");
    if (!controller) return forward_unchanged();
    serve_alpha2_editor(*controller);
    return route_end::answered;
  }
  r.lines = query_number("lines");
  // The pages' thumbnails ask "img" with the image's page number.
  if (!r.asked_page && query_number("img") >= DEVICE_IMAGE_PAGE) {
    // An "m" takes precedence over "img". Without one, "img=10007" is routed like page 10007,
    // while "img=9999" is ignored and page 0 is routed.
    r.page = query_number("img");
    return page_route(r.page);
  }
  r.page = daemon_page();
  return page_route(r.page);
}
