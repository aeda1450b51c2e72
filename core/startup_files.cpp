// Files of the start-up: the work directory, the controller's version, the
// status file for the web front end and the small first-line reader.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/daemon.h"
#include "core/file_replace.h"
#include "core/log.h"
#include "core/startup.h"
#include "core/sysroot.h"

// A byte counts as blank when, read as a signed 8-bit number, it is at most 32.
static bool is_blank_byte(char c) { return static_cast<signed char>(c) <= 32; }

int open_write_nofollow(const std::string& path, int flags, mode_t mode) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | flags, mode);
}

void prepare_work_dir() {
  mkdir(sys_path("/var/cache").c_str(), 0755);
  std::string dir = sys_path(WORK_DIR);
  mkdir(dir.c_str(), 0755);
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    size_t len = std::strlen(e->d_name);
    if (len > 4 && std::strcmp(e->d_name + len - 4, ".out") == 0) unlink((dir + "/" + e->d_name).c_str());
  }
  closedir(d);
}

int getInfo(const char* path, char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = 0;
  if (!path) return 0;
  FILE* f = std::fopen(path, "r");
  if (!f) return 0;
  if (!std::fgets(buffer, static_cast<int>(size), f)) buffer[0] = 0;
  std::fclose(f);
  size_t len = std::strlen(buffer);
  while (len > 0 && static_cast<unsigned char>(buffer[len - 1]) < 32) buffer[--len] = 0;
  return static_cast<int>(len);
}

std::string read_ccu_version(const std::string& path) {
  char line[40];
  if (getInfo(path.c_str(), line, sizeof line) == 0) return std::string();
  const char* p = std::strstr(line, "VERSION=");
  if (!p) return std::string();
  std::string version(p + 8);
  while (!version.empty() && is_blank_byte(version.back())) version.pop_back();
  return version;
}

void write_proxy_setting(const char* path, const char* root) {
  if (!path || !*path) return;
  unsigned pid = static_cast<unsigned>(getpid());
  const char* dir = root ? root : "";
  char head[64];
  std::snprintf(head, sizeof head, "%u\n", pid);
  char tail[16];
  std::snprintf(tail, sizeof tail, "\n%hhd\n\n", static_cast<signed char>(automount));
  const std::string text = std::string(head) + dir + "\n" + QOVD_VERSION + "\n" + CCU_version + tail;
  // Replaced whole: the front end reading it never sees it empty or cut.
  if (!replace_file_contents(path, text, 0644, true)) {
    write_syslog(LOG_ERR, "fopen(%s) %s", path, std::strerror(errno));
    return;
  }
  write_syslog(LOG_INFO, "write_proxy %s (%u %s %s %s %hhd)", path, pid, dir, QOVD_VERSION, CCU_version.c_str(),
               static_cast<signed char>(automount));
}
