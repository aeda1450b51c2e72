// Log watches, the hour work and the 30- and 300-second work of the loop.
#include <dirent.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/children.h"
#include "core/config.h"
#include "daemon/daemon.h"
#include "core/log.h"
#include "core/strutil.h"
#include "core/logmove.h"
#include "daemon/families.h"
#include "daemon/main_loop.h"
#include "core/sysroot.h"
#include "core/tcp_handlers.h"
#include "registry/device_upkeep.h"
#include "registry/paramset_store.h"

// Forks a child of the log work: default SIGCHLD, a process group of its own,
// no inherited descriptors; it runs the body and exits with its result. The
// parent registers it under the description.
template <class Body>
static void spawn_log_child(const char* label, const char* trace_word, const char* description, Body body) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGCHLD, SIG_DFL);
    setpgid(0, 0);
    close_all_fds(0);
    ddprintf("%s: fork() child start\n", trace_word);
    int status = body();
    ddprintf("%s: fork() child exit\n", trace_word);
    _exit(status);
  }
  if (pid < 0) {
    write_syslog(LOG_ERR, "fork(%s) %s", label, std::strerror(errno));
    return;
  }
  add_child_process(pid, nullptr, 0, 0, 0, nullptr, "%s", description);
  ddprintf("%s: fork(%d) parent\n", trace_word, static_cast<int>(pid));
}

// Modification time of a file, none when it is missing.
static std::optional<time_t> mtime_of(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_mtime;
}

static int scan_and_move_syslog(const std::string& rotated) {
  if (FILE* f = std::fopen(rotated.c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      if (std::strstr(line, "ReGaHss: Error: Lost element of ValueEventRingBuffer! LostCounter:")) {
        write_syslog(LOG_INFO, "found Lost element of ValueEventRingBuffer!");
        break;
      }
    }
    std::fclose(f);
  }
  if (par_len(P_SYSLOGMOVE) > 1) move_logfile(rotated.c_str(), par(P_SYSLOGMOVE), par(P_SYSLOGFILENAME), ".log");
  return 0;
}

void watch_rotated_logs() {
  std::string rotated = std::string(par(P_SYSLOGFILENAME)) + ".0";
  if (auto t = mtime_of(rotated)) {
    if (*t != syslog_mtime) {
      ddprintf("new syslog file %s found (%ld,%ld)!\n", rotated.c_str(), static_cast<long>(syslog_mtime),
               static_cast<long>(*t));
      spawn_log_child("SYSLOG", "syslog", "SYSLOG-scan", [&] { return scan_and_move_syslog(rotated); });
      syslog_mtime = *t;
    }
  } else {
    syslog_mtime = 0;
  }

  std::string hms = std::string(par(P_HMSLOGFILENAME)) + ".1";
  if (auto t = mtime_of(hms)) {
    if (par_len(P_HMSLOGMOVE) > 1 && *t != hmslog_mtime) {
      ddprintf("new hmslog file %s found (%ld,%ld)!\n", hms.c_str(), static_cast<long>(hmslog_mtime),
               static_cast<long>(*t));
      spawn_log_child("HMSLOG", "hmslog", "HMSLOG-move", [&] {
        move_logfile(hms.c_str(), par(P_HMSLOGMOVE), par(P_HMSLOGFILENAME), ".log");
        return 0;
      });
      hmslog_mtime = *t;
    }
  } else {
    hmslog_mtime = 0;
  }
}

int hourly_move_interval(const char* text) {
  long n = std::strtol(text ? text : "", nullptr, 10);
  if (n >= 1 && n <= 4) return static_cast<int>(n);
  if (n == 5 || n == 6) return 6;
  if (n >= 7 && n <= 12) return 12;
  return 0;
}

// A size setting of 0, no number or a leading '+' selects moves by time.
static bool moves_by_time(const char* size) { return size[0] == '+' || std::strtol(size, nullptr, 10) == 0; }

int daily_move_flags() {
  int flags = 0;
  if (par_len(P_DEVLOGEXPORT) <= 1 && moves_by_time(par(P_DEVLOGSIZE))) flags |= 1;
  if (moves_by_time(par(P_LOGSIZE))) flags |= 2;
  if (par_num(P_SYSLOGMOVEDAILY) != 0) flags |= 4;
  if (par_num(P_HMSLOGMOVEDAILY) != 0) flags |= 8;
  return flags;
}

void cleanup_work_dir(const std::string& dir, time_t now) {
  DIR* d = opendir(dir.c_str());
  if (!d) {
    write_syslog(LOG_ERR, "STDOUT: opendir(%s) %s", dir.c_str(), std::strerror(errno));
    return;
  }
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    std::string path = dir + "/" + e->d_name;
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && now - st.st_mtime > 7200) unlink(path.c_str());
  }
  closedir(d);
}

void hour_work(loop_state& st, time_t now) {
  tm lt{};
  localtime_r(&now, &lt);
  if (lt.tm_hour == st.last_hour) {
    st.last_day = lt.tm_mday;
    return;
  }
  cleanup_work_dir(sys_path(WORK_DIR), now);
  if (lt.tm_mday == st.last_day) {
    int n = hourly_move_interval(par(P_DEVLOGMOVE_HR));
    if (n > 0 && lt.tm_hour % n == 0 && par_len(P_DEVLOGEXPORT) <= 1 && moves_by_time(par(P_DEVLOGSIZE)))
      devlogfilemove(1);
  } else if (st.hour_work_done) {
    devlogfilemove(daily_move_flags());
  }
  st.last_hour = lt.tm_hour;
  st.last_day = lt.tm_mday;
  st.hour_work_done = true;
}

std::string devlog_export_command() {
  std::string moved;
  move_logfile2(par(P_DEVLOGFILE), par(P_DEVLOGMOVE), &moved);
  // No device log was moved (none written yet, or the move failed): there is
  // nothing to export.
  if (moved.empty()) return std::string();
  // The export command runs as configured; the folder and the moved file are
  // our own words on its line and stay one argument each. A line that would
  // pass the 499-character limit is not cut (a cut line could run a
  // different command): it is refused with a log line.
  std::string command =
      std::string(par(P_DEVLOGEXPORT)) + " " + shell_quote(par(P_DEVLOGMOVE)) + " " + shell_quote(moved);
  if (command.size() > 499) {
    write_syslog(LOG_ERR, "DEVLOGEXPORT '%s' too long", command.c_str());
    return std::string();
  }
  return command;
}

int run_devlog_export(const std::string& command) {
  if (command.empty()) return 1;
  int rc = std::system(command.c_str());
  int code = WIFEXITED(rc) ? WEXITSTATUS(rc) : 1;
  if (rc == 0)
    write_syslog(LOG_INFO, "DEVLOGEXPORT '%s'", command.c_str());
  else
    write_syslog(LOG_ERR, "DEVLOGEXPORT '%s' exit(%d)", command.c_str(), code);
  return code;
}

void ticker_work(loop_state& st, time_t now) {
  if (now > st.next30) {
    st.next30 = now + 29;
    if (trace_level() > 2) ddprintf("SELECT TICKER30 start\n");
    malloc_trim(0);
    if (trace_level() > 2) ddprintf("SELECT TICKER30 stop\n");
  }
  if (now > st.next300) {
    if (trace_level() > 2) ddprintf("SELECT TICKER300 start\n");
    if (par_len(P_DEVLOGMOVE) > 1 && par_len(P_DEVLOGEXPORT) > 1) {
      std::string command = devlog_export_command();
      if (!command.empty())
        spawn_log_child("DEVLOGEXPORT", "DEVLOGEXPORT", "DEVLOGEXPORT", [&] { return run_devlog_export(command); });
    }
    save_current_paramsets(0);
    deviceupdate = 0;
    close_idle_handlers(28800);
    run_family_work(FAMILY_WORK_EVERY_300S);
    if (trace_level() > 2) ddprintf("SELECT TICKER300 stop\n");
    st.next300 = now + 299;
  }
}
