// The file browser's request: full rights checked, a directory listed or a
// file sent; the fixed files of pages 55, 110 and 10000 on; and the webcam
// pictures that anyone may see.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "core/strutil.h"
#include "webfront/web_files.h"
#include "webfront/web_html.h"
#include "webfront/web_output.h"
#include "webfront/web_pages.h"
#include "webfront/web_state.h"
#include "webfront/web_syslog.h"

namespace {

std::optional<std::string> query(const char* name) { return get_par(name, web.req.uri->c_str()); }
// The fallback applies only when the parameter is absent; a value that is not a number gives 0.
int query_number(const char* name, int fallback = 0) {
  std::optional<std::string> v = query(name);
  return v ? static_cast<int>(std::strtol(v->c_str(), nullptr, 10)) : fallback;
}

browser_options options_from_query() {
  browser_options o;
  o.path = query("file").value_or("");
  if (auto t = query("title")) o.title = *t;
  o.efilter = query("efilter").value_or("");
  o.download = query_number("dl") != 0;
  o.utf8 = query_number("cs") != 0;
  if (query("img")) {
    o.images = true;
    // Heights up to 49, and so the checkbox's 1, become 240; 50 is kept.
    const int h = static_cast<int16_t>(query_number("img"));
    o.image_height = h > 49 ? h : 240;
  }
  o.sort = query_number("sort");
  o.hide = query_number("hide") != 0;
  return o;
}

// The caller sees the denial under status 404, while the path asked for goes to the system log.
void refuse(const browser_options& o) {
  write_header_set(HS_404, nullptr, o.utf8);
  write_h1(ACCESS_DENIED);
  write_adm_syslog(4, "%s %s: read (%s)", web.req.remote.value_or("").c_str(), ACCESS_DENIED, o.path.c_str());
}

// Links and ".." are resolved; a path that does not exist gives an empty string.
std::string real_path(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// A webcam picture: a regular file whose real path lies in a QOV9104 entry
// of the real webcam folder; no listing, no link followed out of it.
bool webcam_file_allowed(const std::string& path) {
  const std::string real = real_path(path);
  struct stat st;
  if (real.empty() || stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  for (int key : {P_WEBCAMSNAPSHOT, P_WEBCAMCACHE}) {
    const std::string& folder = setting(key);
    // First the path as asked must begin with the configured folder; the resolved paths are
    // compared further down, so a link inside the folder that leads to "/etc/x" fails there.
    if (folder.empty() || path.compare(0, folder.size(), folder) != 0) continue;
    std::string base = real_path(folder);
    if (base.empty()) continue;
    // With the slash, a base "/tmp/cam" does not match "/tmp/cam2/a.jpg".
    if (base.back() != '/') base += '/';
    if (real.compare(0, base.size(), base) == 0 && real.compare(base.size(), 7, "QOV9104") == 0) return true;
  }
  return false;
}

}  // namespace

void send_file(const browser_options& o) {
  FILE* f = std::fopen(o.path.c_str(), "rb");
  if (!f) {
    write_header_set(HS_404, nullptr, o.utf8);
    out_printf("File '%s' not found!\r\n", html(o.path).c_str());
    return;
  }
  // Searching for the slash as well keeps dots in folder names out: "/x.d/readme" yields "readme",
  // not "d/readme", and is sent as text.
  const size_t cut = o.path.find_last_of("./");
  std::string ext = cut == std::string::npos ? o.path : o.path.substr(cut + 1);
  upcase(ext.data());
  // Without a slash rfind gives npos, and npos + 1 is 0, so the whole path is the name.
  std::string base = o.path.substr(o.path.rfind('/') + 1);
  out_text("HTTP/1.1 200 OK\r\nServer: QovD\r\n");
  if (o.download) {
    // The name stands inside a quoted header value, which a quote would end early and a line break
    // would split.
    std::string name;
    for (char c : base)
      if (c != '"' && c != '\r' && c != '\n') name += c;
    out_printf("Content-Disposition: attachment; filename=\"%s\"\r\n", name.c_str());
  } else if (ext == "JPG" || ext == "PNG" || ext == "GIF") {
    out_text("Content-Type: image/jpeg\r\n");
  } else {
    out_text(o.utf8 ? "Content-Type: text/plain; charset=utf-8\r\n" : "Content-Type: text/plain\r\n");
  }
  out_text("\r\n");
  char buf[10239];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out_write(buf, n);
  std::fclose(f);
}

void serve_file_browser() {
  const browser_options o = options_from_query();
  // webcam_only narrows full rights and does not replace them: both conditions must hold. As this
  // comes before the stat below, a refused caller gets the same answer whether or not the file
  // exists.
  if (!web.req.full_rights || (web.req.webcam_only && !webcam_file_allowed(o.path))) {
    refuse(o);
    return;
  }
  struct stat st;
  // stat follows links, so a link to a directory is listed like the directory itself.
  if (stat(o.path.c_str(), &st) != 0) {
    write_header_set(HS_404, nullptr, o.utf8);
    out_printf("'%s' not found!\r\n", html(o.path).c_str());
    return;
  }
  if (S_ISDIR(st.st_mode))
    browse(o);
  else
    send_file(o);
}

// Rights are not checked here, so the caller must have done that. The query is not read either: a
// directory is listed with the default options.
void serve_fixed_file(const std::string& path) {
  browser_options o;
  o.path = path;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    write_header_set(HS_404);
    out_printf("'%s' not found!\r\n", html(path).c_str());
    return;
  }
  if (S_ISDIR(st.st_mode))
    browse(o);
  else
    send_file(o);
}
