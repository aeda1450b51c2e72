// The shell runner behind exec_system, exec_popen, exec_popen2 and the
// command runners of the web pages, and the signal handling of command
// children.
//
// The time limit is an alarm. Its handler only records that it fired (and
// re-arms itself, so that a wait entered just after it still wakes up); the
// waiting code then logs the time-out, sets the time-out flag and ends the
// child's whole process group with SIGTERM, whose handler exits the child.
#include "core/children_shell.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "core/children.h"

namespace children_shell {

volatile sig_atomic_t alarm_fired = 0;
volatile sig_atomic_t timeout_flag = 0;

namespace {

const int handled_signals[5] = {SIGCHLD, SIGTERM, SIGHUP, SIGSEGV, SIGALRM};

void act_on_timeout() {
  alarm_fired = 0;
  if (child_process* c = get_child_process(getpid()))
    write_syslog(4, "QOV%02d%05d:%d timeout(%ds) %s", c->type, static_cast<int>(c->number), c->channel,
                 static_cast<int>(time(nullptr) - c->start), c->description.c_str());
  timeout_flag = 1;
  kill(0, SIGTERM);
}

}  // namespace

}  // namespace children_shell

void reset_signals_for_exec() {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig : {SIGPIPE, SIGCHLD, SIGTERM, SIGHUP, SIGSEGV, SIGALRM, SIGINT, SIGQUIT})
    sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

namespace children_shell {

pid_t spawn(const char* command, int out_fd) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  reset_signals_for_exec();
  if (out_fd >= 0 && out_fd != STDOUT_FILENO) dup2(out_fd, STDOUT_FILENO);
  close_above_2(-1);
  execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
  _exit(127);
}

pid_t spawn_reader(const char* command, int* read_fd) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  pid_t pid = spawn(command, fds[1]);
  int err = errno;
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    errno = err;
    return -1;
  }
  *read_fd = fds[0];
  return pid;
}

int wait(pid_t pid) {
  for (;;) {
    int ws = 0;
    pid_t r = waitpid(pid, &ws, 0);
    if (r == pid) return wait_status_code(ws);
    if (r < 0 && errno == EINTR) {
      if (alarm_fired) act_on_timeout();
      continue;
    }
    return wait_status_code(-1);
  }
}

ssize_t read_some(int fd, char* buf, size_t len) {
  for (;;) {
    ssize_t n = read(fd, buf, len);
    if (n >= 0 || errno != EINTR) return n;
    if (alarm_fired) act_on_timeout();
  }
}

bool line_reader::next(std::string& piece, size_t max) {
  piece.clear();
  for (;;) {
    size_t nl = pending_.find('\n');
    if (nl != std::string::npos && nl < max) {
      piece.assign(pending_, 0, nl + 1);
      pending_.erase(0, nl + 1);
      return true;
    }
    if (pending_.size() >= max) {
      piece.assign(pending_, 0, max);
      pending_.erase(0, max);
      return true;
    }
    if (eof_) {
      if (pending_.empty()) return false;
      piece.swap(pending_);
      pending_.clear();
      return true;
    }
    char buf[4096];
    ssize_t n = read_some(fd_, buf, sizeof buf);
    if (n <= 0)
      eof_ = true;
    else
      pending_.append(buf, static_cast<size_t>(n));
  }
}

command_signals::command_signals() {
  alarm_fired = 0;
  for (int i = 0; i < 5; ++i) {
    struct sigaction sa {};
    sa.sa_handler = handled_signals[i] == SIGCHLD ? SIG_DFL : cmdexec_signal_handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a wait must see the alarm
    sigaction(handled_signals[i], &sa, &saved_[i]);
  }
}

command_signals::~command_signals() {
  alarm(0);
  alarm_fired = 0;
  for (int i = 0; i < 5; ++i) sigaction(handled_signals[i], &saved_[i], nullptr);
}

void command_signals::arm(int seconds) { alarm(seconds > 0 ? static_cast<unsigned>(seconds) : 0); }

}  // namespace children_shell

void cmdexec_signal_handler(int sig) {
  using namespace children_shell;
  switch (sig) {
    case SIGALRM:
      alarm_fired = 1;
      alarm(1);
      break;
    case SIGTERM:
      _exit(timeout_flag ? 1 : 128 + SIGTERM);
    case SIGHUP:
      kill(0, SIGTERM);
      break;
    case SIGSEGV:
      kill(0, SIGTERM);
      _exit(128 + SIGSEGV);
    default:
      break;
  }
}
