// Counting processes by their command name.
#include <dirent.h>
#include <syslog.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/daemon.h"
#include "core/log.h"

// The second blank-separated field of a stat line: the command name in
// parentheses, as in "(ReGaHss)".
static std::string stat_command_field(const char* line) {
  const char* p = line;
  while (*p && *p != ' ') p++;
  while (*p == ' ') p++;
  const char* end = p;
  while (*end && *end != ' ') end++;
  return std::string(p, static_cast<size_t>(end - p));
}

// Returns 0 also when the folder cannot be opened. The prefix is compared with the field including
// its parenthesis, so "(qov" counts "(qovd)" while "qov" counts nothing. An empty or null prefix
// counts each numeric entry without reading its stat file.
int get_proc(const char* dir, const char* prefix) {
  DIR* d = opendir(dir ? dir : "");
  if (!d) {
    write_syslog(LOG_ERR, "opendir(%s) %s", dir ? dir : "", std::strerror(errno));
    return 0;
  }
  size_t plen = prefix ? std::strlen(prefix) : 0;
  int count = 0;
  while (dirent* e = readdir(d)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    // Skips names that are not wholly a number, such as "self" or "12ab".
    if (pid == 0 || *end) continue;
    if (plen == 0) {
      count++;
      continue;
    }
    std::string path = std::string(dir) + "/" + e->d_name + "/stat";
    char line[512];
    // A process can end between the listing and this read; it is then not counted.
    if (getInfo(path.c_str(), line, sizeof line) == 0) continue;
    size_t len = std::strlen(line);
    while (len > 0 && static_cast<signed char>(line[len - 1]) <= 32) line[--len] = 0;
    if (stat_command_field(line).compare(0, plen, prefix) == 0) count++;
  }
  closedir(d);
  return count;
}
