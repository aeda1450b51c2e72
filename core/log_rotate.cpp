// Rotation of the debug log file when it grows past LOGSIZE.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/children.h"
#include "core/config.h"
#include "core/log.h"
#include "core/logmove.h"

void log_rotate_check(const char* logfile) {
  // 0, no number or a leading '+' select the daily move instead.
  const char* size_text = par(P_LOGSIZE);
  if (*size_text == '+') return;
  long limit = std::strtol(size_text, nullptr, 10);
  if (limit <= 0) return;
  if (limit < 1000) limit = 1000;
  struct stat st;
  if (stat(logfile, &st) != 0 || st.st_size <= limit) return;

  std::string moved = std::string(logfile) + ".0";
  bool with_move = par_len(P_LOGFILEMOVE) > 1;
  // With a move folder, a ".0" file not yet moved away blocks the rotation.
  if (!(with_move && access(moved.c_str(), F_OK) == 0)) {
    if (rename(logfile, moved.c_str()) == 0)
      write_syslog(6, "rename '%s' -> '%s'", logfile, moved.c_str());
    else
      write_syslog(4, "rename '%s' -> '%s' %s", logfile, moved.c_str(), std::strerror(errno));
  }
  if (!with_move) return;
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGCHLD, SIG_DFL);
    setpgid(0, 0);
    close_all_fds(0);
    move_file_dated(moved.c_str(), par(P_LOGFILEMOVE), logfile, nullptr);
    _exit(0);
  }
  if (pid < 0)
    write_syslog(3, "fork(LOGFILEMOVE) %s", std::strerror(errno));
  else
    add_child_process(pid, nullptr, 0, 0, 0, nullptr, "LOGFILEMOVE");
}
