/*
 * Opens, names and creates files for the log movers and the device log; paths are split as plain
 * text at the last '/', and open_file takes an empty folder part as the current folder.
 */
#include "core/logmove_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace logmove_files {

int open_file(const std::string& path, int flags, mode_t mode) {
  flags |= O_CLOEXEC;
  std::string dir = folder_of(path);
  struct stat st;
  if (stat(dir.empty() ? "." : dir.c_str(), &st) == 0 && (st.st_mode & S_IWOTH)) flags |= O_NOFOLLOW;
  return open(path.c_str(), flags, mode);
}

// lstat does not follow links, so a dangling symbolic link also counts as a taken name.
bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string base_name(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

int make_work_file(const std::string& path, const char* suffix, std::string* tmp) {
  std::string name = path + suffix + "XXXXXX";
  // mkostemp writes the chosen letters over the X's, so it needs a writable, terminated copy.
  std::vector<char> buf(name.begin(), name.end());
  buf.push_back('\0');
  int fd = mkostemp(buf.data(), O_CLOEXEC);
  if (fd >= 0) *tmp = buf.data();
  return fd;
}

struct tm local_now() {
  time_t now = time(nullptr);
  struct tm tm {};
  localtime_r(&now, &tm);
  return tm;
}

}  // namespace logmove_files
