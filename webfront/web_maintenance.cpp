// The maintenance actions: restart or stop the daemon, the save program,
// reboot (also into safe mode), the root password and a shell command. Every
// action but the command is answered as HTML; the actions need full rights
// (and, checked before, a request from this host's own pages).
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "core/strutil.h"
#include "webfront/web_forward.h"
#include "webfront/web_limits.h"
#include "webfront/web_output.h"
#include "webfront/web_pages.h"
#include "webfront/web_state.h"
#include "webfront/web_sys_commands.h"
#include "webfront/web_syslog.h"

namespace {

constexpr const char* password_refused = "root password not changed!";
// A longer body is cut to this many bytes, not refused.
constexpr int32_t FORM_BODY_LIMIT = 4096;

// The format must take three strings in this order: the caller's address, ACCESS_DENIED and what
// was refused.
void warn(const char* fmt, const char* what) {
  write_adm_syslog(4, fmt, web.req.remote.value_or("").c_str(), ACCESS_DENIED, what);
}

// The save program's run; false (after "<h1>ERROR!</h1>") when it failed.
bool save_run() {
  out_text("<pre>");
  const int status = run_sys_command(CMD_SAVE);
  out_text("</pre>\r\n");
  if (status == 0) return true;
  out_text("<h1>ERROR!</h1>\r\n");
  return false;
}

void reboot(bool safe_mode) {
  // The mark has to be set before the reboot command is started.
  if (safe_mode) run_sys_command(CMD_SAFEMODE_MARK);
  run_sys_command(CMD_REBOOT);
  out_text(safe_mode ? "<h1>CCU reboot in SafeMode</h1>\r\n" : "<h1>CCU reboot</h1>\r\n");
}

// Whether the root file system is mounted read-only.
bool root_read_only() {
  // Without a readable mount table the answer is false, and root_password then leaves the mounts
  // alone.
  FILE* f = std::fopen(mount_table_path().c_str(), "r");
  if (!f) return false;
  char line[10239];
  bool ro = false;
  while (std::fgets(line, sizeof line, f)) {
    char dev[256], mnt[256], type[256], opts[1024];
    if (std::sscanf(line, "%255s %255s %255s %1023s", dev, mnt, type, opts) != 4) continue;
    // The kernel's own rootfs entry is also mounted at "/", so it is passed over and the first
    // other entry for "/" decides. With "rootfs / rootfs rw" followed by "/dev/root / ext4
    // ro,noatime" the result is true.
    if (!std::strcmp(dev, "rootfs") || !std::strcmp(type, "rootfs") || std::strcmp(mnt, "/")) continue;
    ro = std::strncmp(opts, "ro", 2) == 0;
    break;
  }
  std::fclose(f);
  return ro;
}

// Tests the rights itself, as serve_maintenance_action refuses only actions 1 to 7 beforehand;
// this way the refusal is also logged.
void root_password(const std::optional<std::string>& pass) {
  if (!web.req.full_rights) {
    write_h1(password_refused);
    warn("%s %s: %s", password_refused);
    return;
  }
  // The password is handed over as one line, so a line feed inside it would end it early; any
  // other control character is refused too.
  bool control = false;
  if (pass)
    for (unsigned char c : *pass) control |= c < 32 || c == 127;
  if (!pass || control) {
    write_h1(password_refused);
    return;
  }
  const bool ro = root_read_only();
  out_text("<pre>");
  if (ro && run_sys_command(CMD_REMOUNT_RW) == 0) out_text("remounting rootfs rw\n\n");
  // What is buffered so far must leave before the command writes, or the two outputs would change
  // places.
  out_flush();
  // Lives to the end of the function, so the remount after the password command runs without the
  // cap too.
  const uncapped_for_command uncapped;
  if (FILE* p = popen(sys_command(CMD_PASSWD).c_str(), "w")) {
    // The same line is sent twice, the first flushed at once and the second a second later. pclose
    // sends what is still buffered, closes the command's input and waits for its end.
    std::fprintf(p, "%s\n", pass->c_str());
    std::fflush(p);
    sleep(1);
    out_flush();
    std::fprintf(p, "%s\n", pass->c_str());
    pclose(p);
  }
  if (ro && run_sys_command(CMD_REMOUNT_RO) == 0) out_text("\nremounting rootfs ro\n");
  out_text("</pre>\r\n");
}

// The form body of a POST (the root password form), at most a few KB.
std::string form_body() {
  const web_request& r = web.req;
  std::string body;
  if (r.kind == request_kind::get || r.content_length <= 0) return body;
  // With a content length of 1500 the loop asks for at most 1024 bytes, then for no more than what
  // is left of the 1500.
  const size_t want = static_cast<size_t>(std::min<int32_t>(r.content_length, FORM_BODY_LIMIT));
  char buf[1024];
  while (body.size() < want) {
    pollfd p{0, POLLIN, 0};
    // The limit holds for each wait, not for the whole body; when it runs out, the bytes received
    // so far are returned.
    if (poll(&p, 1, forward_timeout_ms) <= 0) break;
    const ssize_t n = read(0, buf, std::min(sizeof buf, want - body.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    body.append(buf, static_cast<size_t>(n));
  }
  return body;
}

// The new root password: from the form body, else from the query.
std::optional<std::string> new_root_password() {
  // The query is looked at only when the form body gives no "pass".
  std::optional<std::string> pass = get_param("pass", form_body().c_str());
  return pass ? pass : get_par("pass", web.req.uri->c_str());
}

void run_command(const std::optional<std::string>& cmd) {
  if (!cmd) {
    out_text("please enter command!\n");
    return;
  }
  if (!web.req.full_rights) {
    write_h1(ACCESS_DENIED);
    warn("%s %s: exec(%s)", cmd->c_str());
    return;
  }
  // The command writes into the same answer, so the header has to be sent before it starts.
  out_flush();
  const uncapped_for_command uncapped;
  const std::string line = *cmd + " 2>&1";
  (void)!std::system(line.c_str());
}

}  // namespace

bool serve_maintenance_action() {
  const web_request& r = web.req;
  std::optional<std::string> value = get_par("maintenance", r.uri->c_str());
  // Only the low 8 bits count: 256 gives 0 and 257 gives 1. A text without a leading number gives
  // 0.
  const uint8_t action = value ? static_cast<uint8_t>(std::strtol(value->c_str(), nullptr, 10)) : 0;
  // Returns before anything is written, so that the caller can still send a whole page of its own.
  if (action == 0) return false;
  out_text("HTTP/1.1 200 OK\r\nServer: QovD\r\n");
  // Without full rights action 9 goes on to the HTML answer, where run_command writes the refusal.
  if (action == 9 && r.full_rights) {
    out_text("Content-Type: text/plain\r\n\r\n");
    run_command(get_par("cmd", r.uri->c_str()));
    out_text("\n");
    return true;
  }
  out_text("Content-Type: text/html\r\n\r\n");
  // Actions 8 and 9 are left out because root_password and run_command refuse and log by
  // themselves. A number above 9 matches no case and gets an answer with only a line feed.
  if (action >= 1 && action <= 7 && !r.full_rights) {
    write_h1(ACCESS_DENIED);
  } else {
    switch (action) {
      case 1:
        run_sys_command(CMD_DAEMON_RESTART);
        out_text("<h1>QovD restart</h1>\r\n");
        break;
      case 2:
        run_sys_command(CMD_DAEMON_STOP);
        out_text("<h1>QovD stop</h1>\r\n");
        break;
      case 3:
        save_run();
        break;
      case 4:
        // A failed save cancels the reboot, so its error message stays the last thing on the page.
        if (save_run()) reboot(false);
        break;
      case 5:
        reboot(false);
        break;
      case 6:
        if (save_run()) reboot(true);
        break;
      case 7:
        reboot(true);
        break;
      case 8:
        root_password(new_root_password());
        break;
      case 9:
        run_command(get_par("cmd", r.uri->c_str()));
        break;
    }
  }
  out_text("\n");
  return true;
}
