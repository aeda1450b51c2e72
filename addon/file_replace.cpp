/*
 * Builds the complete new file beside the target first, so that the rename at the end is the one
 * step in which the content changes.
 */
#include "addon/file_replace.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      // A signal before any byte was written is no failure; the same remainder is tried again.
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The file a write through path would reach: symbolic links resolved.
std::string real_target(const std::string& path) {
  char buf[PATH_MAX];
  if (realpath(path.c_str(), buf)) return buf;
  return path;
}

}  // namespace

bool replace_file_contents(const std::string& path, std::string_view content) {
  std::string target = real_target(path);
  mode_t mode = 0644;
  struct stat st;
  if (stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;

  std::string tmp = target + ".XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) return false;
  bool ok = fchmod(fd, mode) == 0 && write_all(fd, content) && fsync(fd) == 0;
  // close can still report a write error, so the rename waits for its result.
  if (close(fd) != 0) ok = false;
  if (ok && rename(tmp.c_str(), target.c_str()) == 0) return true;
  unlink(tmp.c_str());
  return false;
}
