// The pages that act and confirm: the empty page 50, the store save (70),
// stop (100), restart (101), mount (102), unmount (103), backup (104) and
// the store save with all log moves (105).
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/children.h"
#include "core/config.h"
#include "core/daemon.h"
#include "core/ini_file.h"
#include "core/log.h"
#include "core/logmove.h"
#include "core/strutil.h"
#include "core/sysroot.h"
#include "registry/paramset_store.h"
#include "webpages/page_output.h"
#include "webpages/pages.h"

namespace {

// Called after the action, and it takes no result: the page looks the same whether the command
// worked, failed or was skipped.
void confirm(const page_call& call) {
  write_page_header(call.sock);
  print_block(call.sock, 40);
}

// MOUNTCMD or UMOUNTCMD, run and waited for; then the automount state.
void run_mount_command(int key, const char* word, uint8_t state) {
  const char* cmd = par(key);
  // A command shorter than 6 characters or starting with "#" counts as switched off: nothing runs,
  // and automount and the store are left alone.
  if (std::strlen(cmd) < 6 || cmd[0] == '#') return;
  const int rc = std::system(cmd);
  // system gives -1 when no child could be made; that is kept apart because WEXITSTATUS applies
  // only to a real wait status.
  const int code = rc == -1 ? -1 : WEXITSTATUS(rc);
  if (code != 0)
    write_syslog(3, "%s system(%s) exit(%d)", word, cmd, code);
  else
    write_syslog(6, "%s system(%s)", word, cmd);
  // Set whatever the exit code was, so a failed mount also leaves automount at 1.
  automount = state;
  trigger_saveparamset(0, 0, 0, static_cast<uint32_t>(time(nullptr)), SAVE_SOURCE_BUTTON);
  write_proxy_setting(sys_path(PROXY_INFO_FILE).c_str(), rootdir.c_str());
}

// The backup command with "$TS$" as the local time, in a child of its own.
void run_backup_command() {
  const std::string cmd = par(P_BACKUPCMD);
  if (cmd.size() < 4 || cmd[0] == '#') return;
  // The backup may take long; in a child it does not hold up the page, which is answered as soon
  // as the fork is done.
  const pid_t pid = fork();
  if (pid < 0) {
    write_syslog(3, "fork(BACKUPCMD) %s", std::strerror(errno));
    return;
  }
  if (pid == 0) {
    // Signal handling is inherited over fork; the default keeps the daemon's own SIGCHLD handling
    // out of this child.
    signal(SIGCHLD, SIG_DFL);
    // With a process group of its own, the child and its command can be signalled together without
    // reaching the daemon.
    setpgid(0, 0);
    // Fork copied the open descriptors, the page's socket among them; a copy left open would keep
    // the browser's connection from ending until the backup is over.
    close_all_fds(-1);
    ddprintf("backupcmd: fork() child start\n");
    const time_t t0 = time(nullptr);
    tm lt{};
    localtime_r(&t0, &lt);
    char ts[32];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 print as "202403". The fixed widths
    // make the stamps sort by time.
    std::snprintf(ts, sizeof ts, "%04d%02d%02d-%02d%02d", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour,
                  lt.tm_min);
    const std::string command = strreplace(cmd, "$TS$", ts);
    add_child_process(getpid(), nullptr, 0, 0, 0, nullptr, "%s", command.c_str());
    exec_system(command.c_str(), 3600);
    write_syslog(6, "backupcmd(%ds) %s", static_cast<int>(time(nullptr) - t0), command.c_str());
    ddprintf("backupcmd: fork() child exit\n");
    // _exit skips the exit handlers and stdio buffers copied from the daemon, and keeps the child
    // from returning into the page code.
    _exit(0);
  }
  add_child_process(pid, nullptr, 0, 0, 0, nullptr, "BACKUPCMD %s", cmd.c_str());
  ddprintf("backupcmd: fork(%d) parent\n", pid);
}

}  // namespace

void answer_empty_page(const page_call& call, int) {
  write_page_header(call.sock);
  print_block(call.sock, 22, call.html_path.c_str());
  page_send(call.sock, "<body>\n");
  page_send(call.sock, "</body></html>");
}

void answer_save_store(const page_call& call, int) {
  save_current_paramsets(SAVE_COPY_ALWAYS);
  confirm(call);
}

void answer_stop(const page_call& call, int) {
  // Only sets a bit, so the page can still be written. The OR keeps a restart bit that is already
  // set.
  sw_restart |= 2;
  write_page_header(call.sock);
  page_send(call.sock, "<html><body><h1 align=\"CENTER\">SHUTDOWN QovD</h1></body></html>");
}

void answer_restart(const page_call& call, int) {
  // Bit 1 asks for the restart, as bit 2 does for the stop.
  sw_restart |= 1;
  write_page_header(call.sock);
  print_block(call.sock, 66, call.html_path.c_str(), 15, 10, "restarting QovD ... please wait a moment!");
}

void answer_mount(const page_call& call, int) {
  run_mount_command(P_MOUNTCMD, "MOUNT", 1);
  confirm(call);
}

void answer_unmount(const page_call& call, int) {
  run_mount_command(P_UMOUNTCMD, "UMOUNT", 0);
  confirm(call);
}

void answer_backup(const page_call& call, int) {
  // Returns once the child is started, so the confirmation says nothing about how the backup
  // ended.
  run_backup_command();
  confirm(call);
}

void answer_save_and_move_logs(const page_call& call, int) {
  // The store is saved before the logs are moved, and the page follows when both calls have
  // returned.
  save_current_paramsets(SAVE_COPY_ALWAYS);
  devlogfilemove(15);
  confirm(call);
}
