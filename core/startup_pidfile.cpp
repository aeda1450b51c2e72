// Single instance: the pid file check and the pid file.
#include <fcntl.h>
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/daemon.h"
#include "core/log.h"
#include "core/startup.h"
#include "core/sysroot.h"

// Keeps a second instance from starting beside a running one, using the pid file as the link
// between them. check_single_instance looks up the recorded pid and waits for that process to go;
// write_pid_file then records the new one. The check has to come first, because writing truncates
// the file and loses the old pid.
bool is_running_qovd(pid_t pid) {
  if (pid < 2 || kill(pid, 0) != 0) return false;
  // A pid from an earlier boot may belong to another program by now, and an
  // ended instance that nobody reaped yet lingers as a zombie.
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE* f = std::fopen(path, "r");
  if (!f) return false;
  char line[512] = {};
  bool ok = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  if (!ok) return false;
  // For "812 (qovd) S 1" this gives the name "qovd" and the state 'S'. The last ')' is searched
  // because a process name may itself contain one.
  const char* open = std::strchr(line, '(');
  const char* close = std::strrchr(line, ')');
  if (!open || !close || close < open) return false;
  std::string comm(open + 1, static_cast<size_t>(close - open - 1));
  const char* state = close + 1;
  while (*state == ' ') state++;
  if (*state == 'Z' || *state == 'X') return false;
  return comm == "qovd";
}

pid_t running_instance(const std::string& pidfile) {
  char line[80];
  if (getInfo(pidfile.c_str(), line, sizeof line) == 0) return 0;
  long pid = std::strtol(line, nullptr, 10);
  // Besides the own pid this rejects 0, 1 and negative numbers; kill would address whole process
  // groups with 0 or a negative one.
  if (pid < 2 || pid == getpid()) return 0;
  return is_running_qovd(static_cast<pid_t>(pid)) ? static_cast<pid_t>(pid) : 0;
}

void check_single_instance(long takeover) {
  std::string path = sys_path(PID_FILE);
  bool found_before = false;
  // Looks up to six times, a second apart. SIGHUP is sent at the first find and not repeated; a
  // process still found at the sixth look ends this one with exit code 1.
  for (int attempt = 1; attempt <= 6; attempt++) {
    pid_t old = running_instance(path);
    if (old == 0) return;
    if (!found_before) {
      found_before = true;
      write_syslog(LOG_INFO, "old_pid(%d) found%s", static_cast<int>(old), takeover ? ", sending SIGHUP" : "");
      if (takeover) kill(old, SIGHUP);
    }
    sleep(1);
    if (attempt == 6) {
      write_syslog(LOG_ERR, "process(%d) exists!", static_cast<int>(old));
      std::exit(1);
    }
  }
}

void write_pid_file() {
  std::string path = sys_path(PID_FILE);
  int fd = open_write_nofollow(path, O_TRUNC, 0644);
  if (fd < 0) {
    write_syslog(LOG_ERR, "fopen(%s) %s", path.c_str(), std::strerror(errno));
    return;
  }
  unsigned pid = static_cast<unsigned>(getpid());
  dprintf(fd, "%u\n", pid);
  close(fd);
  write_syslog(LOG_INFO, "write_pid %s [%u]", path.c_str(), pid);
}
