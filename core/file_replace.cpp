/*
 * Replaces a file by preparing its successor beside it and renaming that into place.
 * replace_file_contents settles the target and the mode, then runs write_work_file and
 * commit_work_file in that order, handing the work file's name from one to the other. Both remove
 * the work file when they fail and restore errno, which callers such as write_current_paramset
 * log.
 */
#include "core/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

bool write_all(int fd, std::string_view data) {
  // write may take only part of the data, so the loop goes on with the remainder; a signal just
  // repeats the call.
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The file a write through path would reach: symbolic links resolved.
std::string real_target(const std::string& path) {
  char buf[PATH_MAX];
  // realpath fails when nothing exists at path yet; the path is then used as given.
  if (realpath(path.c_str(), buf)) return buf;
  return path;
}

// A rename is only sure to survive a power loss once the folder is on disk too. Failures are
// ignored, since the new file is already in place.
void sync_folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)fsync(fd);
  close(fd);
}

// What every work file's name holds between the name of the file it
// replaces and mkstemp's six characters. With the leading '.' it makes a name
// that nobody gives a copy of their own ("qovd.ps.backup", "qovd.ps.201219").
constexpr std::string_view WORK_MARK = ".saving-";
constexpr size_t WORK_RANDOM = 6;

// "<folder>/.<name>.saving-XXXXXX" for the file at path.
std::string work_file_template(const std::string& path) {
  // "/etc/qovd.ini" becomes "/etc/.qovd.ini.saving-XXXXXX"; staying in the same folder keeps the
  // rename within one file system.
  const size_t slash = path.rfind('/');
  const size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, name_at) + "." + path.substr(name_at) + std::string(WORK_MARK) +
         std::string(WORK_RANDOM, 'X');
}

mode_t default_mode() {
  // The umask can only be read by setting it, so it is put back at once. A mask of 022 gives 0644.
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

bool replace_file_contents(const std::string& path, std::string_view content, mode_t mode, bool force_mode,
                           bool follow_links) {
  std::string target = follow_links ? real_target(path) : path;
  struct stat st;
  if (!force_mode && lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    mode = st.st_mode & 07777;
  else if (mode == 0)
    mode = default_mode();

  std::string work;
  return write_work_file(target, content, mode, &work) && commit_work_file(work, target);
}

bool write_work_file(const std::string& path, std::string_view content, mode_t mode, std::string* work) {
  std::string name = work_file_template(path);
  int fd = mkstemp(name.data());
  if (fd < 0) return false;
  // mkstemp creates the file with mode 0600, and fchmod sets the wanted mode regardless of the
  // umask. The fsync must come before the rename, or a crash could leave the new name with
  // incomplete content.
  bool ok = fchmod(fd, mode) == 0 && write_all(fd, content) && fsync(fd) == 0;
  int err = errno;
  // close can report a late write error; it counts only if no earlier step failed, so the first
  // error is the one returned.
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    unlink(name.c_str());
    errno = err;
    return false;
  }
  *work = name;
  return true;
}

bool commit_work_file(const std::string& work, const std::string& path) {
  if (rename(work.c_str(), path.c_str()) != 0) {
    int err = errno;
    unlink(work.c_str());
    errno = err;
    return false;
  }
  sync_folder_of(path);
  return true;
}

bool is_work_file_of(const std::string& file, const std::string& name) {
  // For "qovd.ini" this is 1 + 8 + 8 = 17, and a work file's name has 23 characters. Checking the
  // length first keeps the index accesses in range.
  const size_t random_at = 1 + name.size() + WORK_MARK.size();
  if (file.size() != random_at + WORK_RANDOM || file[0] != '.' || file.compare(1, name.size(), name) != 0 ||
      file.compare(1 + name.size(), WORK_MARK.size(), WORK_MARK) != 0)
    return false;
  for (size_t i = random_at; i < file.size(); i++) {
    const char c = file[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}
