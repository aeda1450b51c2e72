// Closing the descriptors that a forked child inherited from the daemon.
#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/children.h"
#include "core/children_shell.h"
#include "core/log.h"

namespace {

void close_span(unsigned first, unsigned last) {
  if (first > last) return;
  if (close_range(first, last, 0) == 0) return;
  // Kernels without close_range: one by one up to the descriptor limit.
  long limit = sysconf(_SC_OPEN_MAX);
  if (limit <= 0 || limit > 65536) limit = 65536;
  for (unsigned fd = first; fd <= last && fd < static_cast<unsigned>(limit); ++fd) close(static_cast<int>(fd));
}

}  // namespace

void children_shell::close_above_2(int keep) {
  if (keep > 2) {
    close_span(3, static_cast<unsigned>(keep) - 1);
    close_span(static_cast<unsigned>(keep) + 1, UINT_MAX);
  } else {
    close_span(3, UINT_MAX);
  }
}

int close_all_fds(int keep) {
  // The system log socket is among them: the next message opens a new one
  // instead of writing to whatever gets its number.
  forget_syslog();
  const char* dir = "/proc/self/fd";
  DIR* d = opendir(dir);
  if (!d) {
    write_syslog(3, "opendir(%s) %s", dir, strerror(errno));
    children_shell::close_above_2(keep);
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
