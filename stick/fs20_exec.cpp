// FS20 senders: the command child of a telegram. The command is stored with
// its ~XX escapes; the child decodes them and fills the sender's values in,
// as QOVD_ variables and as $NAME$ placeholders. The values are the daemon's
// own numbers and address, never received text.
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/children.h"
#include "core/config.h"
#include "core/log.h"
#include "core/strutil.h"
#include "stick/fs20_records.h"

namespace {

// Runs a sender's command in a forked child, so the daemon does not wait for it. fs20_exec copies
// the command and forks; run_child decodes the text, puts the values in and exits with the
// command's status, while the parent records the child's pid and returns. The variables are set
// after the fork, so the daemon's own environment stays unchanged.
void put_var(std::string& cmd, const char* name, const std::string& value) {
  setenv((std::string("QOVD_") + name).c_str(), value.c_str(), 1);
  cmd = strreplace(std::move(cmd), (std::string("$") + name + "$").c_str(), value.c_str());
}

std::string format(const char* fmt, double v) {
  char text[64];
  std::snprintf(text, sizeof text, fmt, v);
  return text;
}

[[noreturn]] void run_child(const device* d, const std::string& stored, int16_t state, int16_t value, double ontime) {
  // The daemon's SIGCHLD handler must not act on the end of processes the child starts.
  signal(SIGCHLD, SIG_DFL);
  setpgid(0, 0);
  close_all_fds(-1);
  ddprintf("fs20_exec: fork() child\n");
  std::vector<char> raw(stored.begin(), stored.end());
  raw.push_back(0);
  // Decoded before the values go in, so these are not searched for escapes.
  std::string cmd = substitute_hexcodes('~', raw.data());
  char address[16];
  std::snprintf(address, sizeof address, "QOV%02d%05d", d->type, d->serial);
  put_var(cmd, "DEVICE", address);
  put_var(cmd, "STATE", std::to_string(state));
  put_var(cmd, "VALUE", std::to_string(value));
  std::string f = format("%.2f", ontime);
  std::vector<char> ft(f.begin(), f.end());
  ft.push_back(0);
  trim_float(ft.data(), 1);
  put_var(cmd, "ONTIME_F", ft.data());
  // Whole seconds: a time between 0.1 and 1 is raised to 1, so that 0.5 gives 1 and not 0, while
  // 2.45 gives 3.
  put_var(cmd, "ONTIME", format("%.0f", (ontime > 0.1 && ontime < 1.0 ? 1.0 : ontime) + 0.1));
  add_child_process(getpid(), nullptr, d->type, static_cast<uint32_t>(d->serial), 0, nullptr, "%s", cmd.c_str());
  const int status = exec_system(cmd.c_str(), 180);
  ddprintf("fs20_exec: fork() finished\n");
  // _exit skips the exit handlers and the buffered output copied from the daemon.
  _exit(status);
}

}  // namespace

void fs20_exec(device* sender, const char* command, int16_t state, int16_t value, double ontime) {
  if (!sender || !command || !*command) return;
  const std::string stored = command;
  const pid_t pid = fork();
  if (pid < 0) {
    write_syslog(3, "fork() %s", strerror(errno));
    return;
  }
  if (pid == 0) run_child(sender, stored, state, value, ontime);
  add_child_process(pid, nullptr, sender->type, static_cast<uint32_t>(sender->serial), 0, nullptr,
                    "QOV%02d%05d FS20-Exec(%s)", sender->type, sender->serial, command);
  ddprintf("fs20_exec fork(%d) parent\n", pid);
}
