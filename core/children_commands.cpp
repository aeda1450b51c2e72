// Small command runners of the web pages and the result file of a child.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/children.h"
#include "core/children_shell.h"
#include "core/strutil.h"

namespace {

// Formats a command, runs it through a shell whose standard output is a pipe, and reads that pipe
// to its end before waiting for the exit code. One runner collects the output as text, the other
// forwards it to a descriptor. A third function runs nothing and appends a line to the calling
// process's own output file.
void write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

}  // namespace

std::optional<std::string> process_command_ret(const char* fmt, ...) {
  if (!fmt) return std::string();
  va_list ap;
  va_start(ap, fmt);
  std::string command = vformat_text(fmt, ap);
  va_end(ap);
  int rfd = -1;
  pid_t pid = children_shell::spawn_reader(command.c_str(), &rfd);
  if (pid < 0) {
    write_syslog(3, "popen(%s) %s", command.c_str(), strerror(errno));
    return std::nullopt;
  }
  std::string text;
  children_shell::line_reader lines(rfd);
  std::string piece;
  // Reading goes on past the limit so that the command can finish; a text of exactly 10000 still
  // takes one more piece, so at most 10254 characters return.
  while (lines.next(piece, 254))
    if (text.size() <= 10000) text.append(piece);
  close(rfd);
  children_shell::wait(pid);
  return text;
}

int process_fw_command(int fd, const char* fmt, ...) {
  if (!fmt) return 1;
  va_list ap;
  va_start(ap, fmt);
  std::string command = vformat_text(fmt, ap);
  va_end(ap);
  if (fd >= 0) {
    std::string head = "\nCommand: " + command + "\n";
    write_all(fd, head.data(), head.size());
  }
  int rfd = -1;
  pid_t pid = children_shell::spawn_reader(command.c_str(), &rfd);
  if (pid < 0) return 1;
  char buf[255];
  ssize_t n;
  // The pipe is drained even without a descriptor, since closing it early would hit a command that
  // still writes with SIGPIPE.
  while ((n = children_shell::read_some(rfd, buf, sizeof buf)) > 0)
    if (fd >= 0) write_all(fd, buf, static_cast<size_t>(n));
  close(rfd);
  return children_shell::wait(pid);
}

void write_valuefile(const char* fmt, ...) {
  if (!fmt) return;
  va_list ap;
  va_start(ap, fmt);
  std::string line = vformat_text(fmt, ap);
  va_end(ap);
  line += '\n';
  std::string path = command_output_file(getpid());
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    int err = errno;
    write_syslog(3, "fopen-a(%s) (%d) %s", path.c_str(), err, strerror(err));
    return;
  }
  write_all(fd, line.data(), line.size());
  close(fd);
}
