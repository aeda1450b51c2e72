// Replacing a file only by complete new content: copy_file and the in-place
// cut of the device log. The new content goes to a work file in the target's
// folder that takes the target's name when it is complete; on any failure the
// old file stays and the work file is removed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "core/logmove.h"
#include "core/logmove_files.h"

namespace {

using logmove_files::make_work_file;
using logmove_files::open_file;

enum class copy_result { ok, read_error, write_error };

copy_result copy_fd(int in, int out, size_t block) {
  std::vector<char> buf(block);
  for (;;) {
    ssize_t n = read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return copy_result::read_error;
    if (n == 0) return copy_result::ok;
    ssize_t off = 0;
    while (off < n) {
      ssize_t w = write(out, buf.data() + off, static_cast<size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return copy_result::write_error;
      off += w;
    }
  }
}

// Gives the completed work file the target's name; the error number or 0.
int install_work_file(int fd, const std::string& tmp, const std::string& target, mode_t mode) {
  fchmod(fd, mode & 07777);
  int err = close(fd) == 0 ? 0 : errno;
  if (!err && rename(tmp.c_str(), target.c_str()) != 0) {
    err = errno;
    write_syslog(4, "rename '%s' -> '%s' %s", tmp.c_str(), target.c_str(), strerror(err));
  }
  if (err) unlink(tmp.c_str());
  return err;
}

}  // namespace

int copy_file(const char* source, const char* destination) {
  if (!source || !*source || !destination || !*destination) return 1;
  int in = open_file(source, O_RDONLY);
  if (in < 0) {
    write_syslog(3, "open('%s',read) %s", source, strerror(errno));
    return 1;
  }
  struct stat st {};
  fstat(in, &st);
  std::string tmp;
  int out = make_work_file(destination, ".$", &tmp);
  if (out < 0) {
    write_syslog(3, "open('%s',write) %s", destination, strerror(errno));
    close(in);
    return 1;
  }
  copy_result r = copy_fd(in, out, 102400);
  int err = errno;
  close(in);
  if (r != copy_result::ok) {
    if (r == copy_result::read_error)
      write_syslog(3, "read(%s) %s", source, strerror(err));
    else
      write_syslog(3, "write(%s) %s", destination, strerror(err));
    close(out);
    unlink(tmp.c_str());
    return 1;
  }
  return install_work_file(out, tmp, destination, st.st_mode) == 0 ? 0 : 1;
}

int reduce_filesize(const char* path, uint32_t keep, uint32_t slack) {
  if (!path || !*path) return 0;
  int in = open_file(path, O_RDONLY);
  if (in < 0) return 0;
  struct stat st {};
  if (fstat(in, &st) != 0 || st.st_size <= static_cast<off_t>(keep) + static_cast<off_t>(slack)) {
    close(in);
    return 0;
  }
  // Start after the end of the line that the cut falls into (at most 499
  // characters of it are skipped).
  off_t cut = st.st_size - static_cast<off_t>(keep);
  char head[499];
  ssize_t n = pread(in, head, sizeof head, cut);
  if (n > 0) {
    const void* nl = memchr(head, '\n', static_cast<size_t>(n));
    cut += nl ? static_cast<const char*>(nl) - head + 1 : n;
  }
  if (lseek(in, cut, SEEK_SET) < 0) {
    int err = errno;
    close(in);
    return err;
  }
  std::string tmp;
  int out = make_work_file(path, ".", &tmp);
  if (out < 0) {
    int err = errno;
    write_syslog(3, "open('%s',write) %s", path, strerror(err));
    close(in);
    return err;
  }
  copy_result r = copy_fd(in, out, 1024);
  int err = errno;
  close(in);
  if (r != copy_result::ok) {
    write_syslog(3, r == copy_result::read_error ? "read(%s) %s" : "write(%s) %s", path, strerror(err));
    close(out);
    unlink(tmp.c_str());
    return err ? err : EIO;
  }
  return install_work_file(out, tmp, path, st.st_mode);
}
