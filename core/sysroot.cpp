/*
 * Prefixes absolute paths with a directory taken from the environment, trailing slashes trimmed:
 * root /mnt/r/ turns /tmp/x into /mnt/r/tmp/x, while relative paths pass unchanged.
 */
#include "core/sysroot.h"

#include <cstdlib>

std::string sys_root() {
  const char* r = std::getenv("QOVD_SYSROOT");
  if (!r || !*r) return std::string();
  std::string s(r);
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string sys_path(const std::string& path) {
  if (path.empty() || path[0] != '/') return path;
  if (path == "/dev/null" || path.rfind("/proc/self", 0) == 0) return path;
  std::string root = sys_root();
  if (root.empty() || root == "/") return path;
  return root + path;
}
