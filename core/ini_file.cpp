// Reading the configuration file and the start-time log moves.
#include "core/ini_file.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/children.h"
#include "core/config.h"
#include "core/daemon.h"
#include "core/log.h"
#include "core/logmove.h"
#include "core/strutil.h"
#include "core/sysroot.h"

// Loads the settings and starts the log moves. read_paramset fills in the defaults first, then
// read_ini_file passes each usable line to read_param, which stores it through set_param; a key
// absent from the file thus keeps its default. After a successful read check_params forks a child
// that moves the rotated logs, while a missing file is written from the current values.
std::string rootdir;

std::string config_ini_path() { return rootdir + "qovd.ini"; }

std::string mask_config_secret(const char* line) {
  if (!line) return std::string();
  std::string text(line);
  size_t eq = text.find('=');
  if (eq == std::string::npos) return text;
  std::string key = trim_copy(text.substr(0, eq));
  // Trimmed and upcased as in read_param, so that "UserLogin = x" is masked too.
  upcase(key.data());
  size_t secret_from = std::string::npos;
  if (key == "USERLOGIN") {
    secret_from = eq + 1;
  } else if (key == "TTYASSIGN") {
    // Only the part after the second colon is hidden: "TTYASSIGN=a:b:c" becomes
    // "TTYASSIGN=a:b:****". With fewer colons the line is returned unchanged.
    size_t c1 = text.find(':', eq + 1);
    size_t c2 = c1 == std::string::npos ? c1 : text.find(':', c1 + 1);
    if (c2 != std::string::npos) secret_from = c2 + 1;
  }
  if (secret_from == std::string::npos || trim_copy(text.substr(secret_from)).empty()) return text;
  return text.substr(0, secret_from) + "****";
}

void read_param(char* line) {
  if (!line) return;
  // The masked copy is made only for a log file that takes it.
  if (log_file_active()) ddprintf("read_param(%s)\n", mask_config_secret(line).c_str());
  // Comments, blank lines and keys starting in lower case end here without a message.
  if (line[0] < 'A' || line[0] > 'Z') return;
  char* eq = std::strchr(line, '=');
  if (!eq) {
    ddprintf("read_param: no '=', line ignored\n");
    return;
  }
  *eq = 0;
  // Key and value point into the caller's line, split at the first '=', so "A=b=c" gives the value
  // "b=c".
  char* key = upcase(trim(line));
  char* value = trim(eq + 1);
  // The two lookups signal an unknown key differently: a negative index here, 0 from
  // get_multipar_id.
  int id = get_param_index(key);
  if (id < 0) {
    id = get_multipar_id(key);
    if (id == 0) {
      ddprintf("read_param: unknown key '%s' ignored\n", key);
      return;
    }
  }
  set_param(id, value, 0);
}

int read_ini_file(const std::string& path) {
  // Never blocks on a FIFO and never reads a device: only a regular file is
  // a configuration file; anything else counts as missing.
  FILE* f = fopen_regular(path.c_str());
  if (!f) {
    if (errno == ENOENT) return 0;
    if (errno == EINVAL) {
      write_syslog(3, "%s is not a regular file: ignored", path.c_str());
      return 0;
    }
    write_syslog(3, "fopen(%s) %s", path.c_str(), std::strerror(errno));
    return -1;
  }
  std::string line;
  bool too_long = false;
  int number = 0;
  // An over-long line is passed over without being kept; a stop request ends
  // the reading at once.
  while (!stop_requested && read_bounded_line(f, line, INI_LINE_MAX, &too_long)) {
    // Skipped lines count too, so the number in the warning matches the file.
    number++;
    if (too_long) {
      write_syslog(4, "%s line %d longer than %zu characters skipped", path.c_str(), number, INI_LINE_MAX);
      continue;
    }
    // The result is not taken, so this relies on trim changing the buffer in place.
    trim(line.data());
    if (line[0]) read_param(line.data());
  }
  std::fclose(f);
  return 1;
}

void read_paramset() {
  init_params_with_defaults();
  int r = read_ini_file(config_ini_path());
  if (r > 0)
    check_params();
  else if (r == 0)
    write_current_paramset();  // an unreadable file is kept as it is
  write_proxy_params(sys_path("/var/cache/qovd_params.ini").c_str());
}

namespace {
std::string base_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// For the file "/tmp/x.log" and suffix ".0", move_logfile gets "/tmp/x.log.0" and the base name
// "x.log".
void move_rotated(int file_key, const char* suffix, int folder_key, const char* ext) {
  std::string file = std::string(par(file_key)) + suffix;
  move_logfile(file.c_str(), par(folder_key), base_name(par(file_key)).c_str(), ext);
}
}  // namespace

void check_params() {
  // The moves run in a child so that the start does not wait for them; if the fork fails, the logs
  // stay where they are.
  pid_t pid = fork();
  if (pid < 0) {
    write_syslog(3, "fork(PARAMS) %s", std::strerror(errno));
    return;
  }
  if (pid > 0) {
    add_child_process(pid, nullptr, 0, 0, 0, nullptr, "PARAMS");
    ddprintf("check_params: fork(%d) parent\n", static_cast<int>(pid));
    return;
  }
  signal(SIGCHLD, SIG_DFL);
  setpgid(0, 0);
  close_all_fds(0);
  ddprintf("check_params: fork() child start\n");
  if (par_len(P_LOGFILE) > 0 && par_len(P_LOGFILEMOVE) > 1) move_rotated(P_LOGFILE, ".0", P_LOGFILEMOVE, nullptr);
  if (par_len(P_SYSLOGMOVE) > 1) move_rotated(P_SYSLOGFILENAME, ".0", P_SYSLOGMOVE, ".log");
  if (par_len(P_HMSLOGMOVE) > 1) move_rotated(P_HMSLOGFILENAME, ".1", P_HMSLOGMOVE, ".log");
  ddprintf("check_params: fork() child exit\n");
  // Leaves without running the exit handlers or flushing the stdio buffers inherited from the
  // parent.
  _exit(0);
}
