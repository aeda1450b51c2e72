// The page served while the daemon does not run: with a count "n" a page of
// text block 66 that reloads itself with the count one lower, otherwise the
// add-on's maintenance page.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "core/strutil.h"
#include "webfront/web_forward.h"
#include "webfront/web_output.h"
#include "webfront/web_state.h"
#include "webfront/web_textblocks.h"

namespace {
constexpr int countdown_block = 66;
constexpr const char* maintenance_page = "maintenance.html";
}  // namespace

void serve_daemon_down_page() {
  const web_request& r = web.req;
  write_header_set(HS_PLAIN_200, "text/html");
  std::optional<std::string> n = r.uri ? get_par("n", r.uri->c_str()) : std::nullopt;
  const int16_t count = n ? static_cast<int16_t>(std::strtol(n->c_str(), nullptr, 10)) : 0;
  if (web.daemon.down_reason != DOWN_NONE && count != 0) {
    print_block(countdown_block, r.sid, r.path.c_str(), static_cast<int>(r.page),
                static_cast<int>(static_cast<int16_t>(count - 1)), "waiting for QovD to start ...");
    return;
  }
  int fd = open((web.daemon.rootdir + maintenance_page).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  relay_descriptor(fd, r.sid);
  close(fd);
}
