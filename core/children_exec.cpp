// Running a command inside a command child, with a time limit:
// exec_system (output file), exec_popen (text buffer), exec_popen2 (output
// file through a pipe).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/children.h"
#include "core/children_shell.h"
#include "core/sysroot.h"

namespace {

using children_shell::command_signals;
using children_shell::line_reader;

// Each runner takes over the signal handling, arms the alarm before it starts the shell, waits for
// the exit code and disarms. They belong in a forked command child, because a time-out does not
// return to the caller: the waiting code sends SIGTERM to the whole process group and the handler
// exits this process with 1.
int seconds_since(time_t t0) { return static_cast<int>(time(nullptr) - t0); }

bool work_dir_exists() {
  struct stat st;
  return stat(sys_path("/var/cache/qovd").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Pids come round again, so O_TRUNC empties a file left by an earlier process; O_NOFOLLOW makes
// the open fail on a symbolic link.
int open_output_file(const std::string& path) {
  return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
}

}  // namespace

int exec_system(const char* command, int seconds) {
  if (!command || !*command) return 0;
  time_t t0 = time(nullptr);
  command_signals sigs;
  std::string out = command_output_file(getpid());
  // Without the directory fd stays -1 and the command writes to the standard output this process
  // already has.
  int fd = work_dir_exists() ? open_output_file(out) : -1;
  sigs.arm(seconds);
  pid_t pid = children_shell::spawn(command, fd);
  int code = pid < 0 ? wait_status_code(-1) : children_shell::wait(pid);
  sigs.arm(0);
  if (code != 0) write_syslog(6, "system(%s) exit(%d) %ds", command, code, seconds_since(t0));
  ddprintf("exec_system: system(%s) rt:%ds\n", command, seconds_since(t0));
  if (fd >= 0) {
    struct stat st;
    // The command wrote through a duplicate of fd, so the size seen here is final only after the
    // wait.
    bool empty = fstat(fd, &st) == 0 && st.st_size == 0;
    close(fd);
    if (empty) unlink(out.c_str());
  }
  return code;
}

int exec_popen(const char* command, std::string* buffer, int seconds) {
  int code = 1;
  if (!command || !*command) return code;
  time_t t0 = time(nullptr);
  command_signals sigs;
  if (!buffer) {
    write_syslog(3, "exec_popen(%d) return buffer(%d) is NULL", seconds, 0);
    return code;
  }
  sigs.arm(seconds);
  int rfd = -1;
  pid_t pid = children_shell::spawn_reader(command, &rfd);
  if (pid < 0) {
    write_syslog(3, "popen(%s) %s", command, strerror(errno));
    return code;
  }
  ddprintf("exec_popen: popen(%s) rt:%ds\n", command, seconds_since(t0));
  line_reader lines(rfd);
  std::string piece;
  while (lines.next(piece, 255)) {
    // Past the limit pieces are read but dropped, so the command can finish; a buffer at exactly
    // 50000 still takes one more piece and reaches at most 50255.
    if (buffer->size() > 50000) continue;
    for (char& ch : piece)
      if (ch == '<' || ch == '>') ch = ' ';
    buffer->append(piece);
  }
  close(rfd);
  code = children_shell::wait(pid);
  sigs.arm(0);
  if (code != 0) write_syslog(6, "pclose(%s) exit(%d) %ds", command, code, seconds_since(t0));
  ddprintf("exec_popen: pclose(%s) rt:%ds\n", command, seconds_since(t0));
  return code;
}

int exec_popen2(const char* command, int seconds) {
  if (!command || !*command) return 1;
  time_t t0 = time(nullptr);
  command_signals sigs;
  sigs.arm(seconds);
  int rfd = -1;
  pid_t pid = children_shell::spawn_reader(command, &rfd);
  if (pid < 0) {
    write_syslog(3, "popen(%s) %s", command, strerror(errno));
    return 1;
  }
  int fd = open_output_file(command_output_file(getpid()));
  if (fd >= 0) {
    line_reader lines(rfd);
    std::string piece;
    size_t copied = 0;
    while (copied < 100000 && lines.next(piece, 511)) {
      if (write(fd, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) break;
      copied += piece.size();
    }
    close(fd);
  }
  // Closing before the wait matters when copying stopped early: a command still writing then gets
  // SIGPIPE instead of blocking on a full pipe.
  close(rfd);
  int code = children_shell::wait(pid);
  sigs.arm(0);
  if (code != 0) write_syslog(6, "pclose(%s) exit(%d) %ds", command, code, seconds_since(t0));
  return code;
}
