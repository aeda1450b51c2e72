// Closing the descriptors that a forked child inherited from the daemon.
#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/children.h"

namespace {

// Closes every descriptor above 2 except keep, without looking at /proc.
void close_fds_above_2(int keep) {
  if (keep > 2) {
    if (keep > 3) close_range(3, static_cast<unsigned>(keep - 1), 0);
    close_range(static_cast<unsigned>(keep + 1), UINT_MAX, 0);
  } else {
    close_range(3, UINT_MAX, 0);
  }
}

}  // namespace

int close_all_fds(int keep) {
  const char* dir = "/proc/self/fd";
  DIR* d = opendir(dir);
  if (!d) {
    write_syslog(3, "opendir(%s) %s", dir, strerror(errno));
    close_fds_above_2(keep);
    return 0;
  }
  int own = dirfd(d);
  std::vector<int> fds;
  while (dirent* e = readdir(d)) {
    char* end = nullptr;
    long fd = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end) continue;
    if (fd > 2 && fd != keep && fd != own) fds.push_back(static_cast<int>(fd));
  }
  closedir(d);
  for (auto it = fds.rbegin(); it != fds.rend(); ++it) close(*it);
  return static_cast<int>(fds.size());
}
