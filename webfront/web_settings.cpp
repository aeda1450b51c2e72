/*
 * Fills the shared record web from line-based files in which a line's position alone says what it
 * means. Each reader first clears its part of the record, so nothing of an earlier request remains
 * when a file is missing or short.
 */
#include "webfront/web_settings.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "core/config.h"
#include "core/ini_file.h"
#include "webfront/web_state.h"

bool read_kept_line(FILE* f, std::string& line, size_t max) {
  line.clear();
  int c;
  bool any = false;
  while ((c = std::fgetc(f)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (line.size() + 1 < max) line += static_cast<char>(c);
  }
  while (!line.empty() && static_cast<unsigned char>(line.back()) <= 32) line.pop_back();
  // A blank line still counts as read, so an empty setting keeps its place and the later keys do
  // not shift.
  return any;
}

namespace {

void read_settings_from_ini(const std::string& ini_path) {
  if (access(ini_path.c_str(), R_OK) != 0) return;
  // The defaults come before the file, so keys it does not name keep them. If reading then yields
  // nothing, web.settings stays empty.
  init_params_with_defaults();
  if (read_ini_file(ini_path) <= 0) return;
  for (int k = 0; k < PARAM_COUNT; k++) web.settings[k] = par(k);
}

}  // namespace

void read_front_settings(const std::string& path, const std::string& ini_path) {
  for (auto& s : web.settings) s.clear();
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) {
    read_settings_from_ini(ini_path);
    return;
  }
  std::string line;
  for (int k = 0; k < PARAM_COUNT && read_kept_line(f, line, 512); k++) web.settings[k] = line;
  std::fclose(f);
}

std::string own_program_folder() {
  char buf[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  std::string p(buf, static_cast<size_t>(n));
  return p.substr(0, p.rfind('/') + 1);
}

bool process_exists(long pid) {
  // Pid 0 and negative numbers would make kill address process groups instead of one process.
  if (pid <= 0 || pid > INT_MAX) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

void read_daemon_info(const std::string& path) {
  daemon_info& d = web.daemon;
  d = daemon_info{};
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) {
    d.down_reason = DOWN_NO_PROXY_FILE;
  } else {
    std::string pid, flag;
    read_kept_line(f, pid, 20);
    read_kept_line(f, d.rootdir, 200);
    read_kept_line(f, d.version, 40);
    read_kept_line(f, d.ccu_version, 40);
    read_kept_line(f, flag, 20);
    std::fclose(f);
    long n = std::strtol(pid.c_str(), nullptr, 10);
    d.automount = static_cast<int8_t>(std::strtol(flag.c_str(), nullptr, 10));
    // A stale or negative pid becomes 0, which the routing takes as no running daemon.
    if (n != 0 && !process_exists(n)) {
      d.down_reason = DOWN_NO_PROCESS;
      n = 0;
    }
    d.pid = n > 0 && n <= INT_MAX ? static_cast<int32_t>(n) : 0;
  }
  if (d.rootdir.empty()) d.rootdir = own_program_folder();
  rootdir = d.rootdir;
}
