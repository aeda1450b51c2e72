// The log page (pages 20 to 23 and 25): heading, the lines of the log's
// sources, foot.
#include <sys/stat.h>

#include <string>

#include "core/log_filter.h"
#include "core/strutil.h"
#include "webfront/web_html.h"
#include "webfront/web_log_types.h"
#include "webfront/web_logs.h"
#include "webfront/web_output.h"
#include "webfront/web_pages.h"
#include "webfront/web_state.h"
#include "webfront/web_syslog.h"
#include "webfront/web_textblocks.h"

// The type is also the index into log_types. Type 4 has no case in the switch below, so it gets
// its heading and the foot without lines.
void show_log_page(int type) {
  const web_request& r = web.req;
  std::string logfile = type == 5 ? get_par("logfile", r.uri->c_str()).value_or("") : "";
  // Tested before any header is written, because the refusal needs another status line than the
  // page.
  if (type == 5 && !logfile.empty() && !r.full_rights) {
    write_header_set(HS_404);
    write_h1(ACCESS_DENIED);
    write_adm_syslog(4, "%s %s: read (%s)", r.remote.value_or("").c_str(), ACCESS_DENIED, logfile.c_str());
    return;
  }
  write_header_set(HS_PAGE_200);
  std::string heading = log_types[type].heading;
  if (type == 5 && !logfile.empty()) {
    struct stat st;
    // A file that is missing or empty is shown with size 0; the page goes on either way.
    const long size = stat(logfile.c_str(), &st) == 0 && st.st_size > 0 ? static_cast<long>(st.st_size) : 0;
    struct stat charts;
    const std::string& charts_file = setting(P_QOVD_CHARTS);
    std::string link;
    if (!charts_file.empty() && stat(charts_file.c_str(), &charts) == 0) link = get_text_block(56, r.sid).value_or("");
    heading = std::string("Device-Log: ") + html(logfile) + "(" + std::to_string(size) + ")" + link;
  }
  print_block(16, r.sid, heading.c_str());
  const char* pattern = r.filter ? r.filter->c_str() : nullptr;
  const int n = r.lines;
  // The viewers return silently on a refused pattern, so it is tried here first to show the reason
  // on the page.
  const log_filter filter(pattern);
  if (filter.refusal()) {
    out_text(html(filter.error_text()));
    print_block(9, r.sid);
    return;
  }
  switch (type) {
    case 0:
    case 1:
      // The older file comes first, so the lines run from old to new. The limit n holds for each
      // file: with n = 100 the two together can give 200 lines.
      show_log_file(setting(P_SYSLOGFILENAME) + ".0", n, type == 0 ? "qovd" : nullptr, pattern, false);
      show_log_file(setting(P_SYSLOGFILENAME), n, type == 0 ? "qovd" : nullptr, pattern, false);
      break;
    case 2:
      show_log_file(setting(P_HMSLOGFILENAME) + ".1", n, nullptr, pattern, false);
      show_log_file(setting(P_HMSLOGFILENAME), n, nullptr, pattern, false);
      break;
    case 3:
      show_kernel_log(n, pattern);
      break;
    case 5:
      // Here a file that cannot be opened is reported, since the request named it.
      if (!logfile.empty()) show_log_file(logfile, n, nullptr, pattern, true);
      break;
  }
  print_block(9, r.sid);
}
