// Running one shell command for the command runners of the child registry:
// /bin/sh -c in a process of its own, its standard output on a given
// descriptor or a pipe, waited for with the time limit of the command child.
#pragma once
#include <sys/types.h>

#include <csignal>
#include <string>

namespace children_shell {

// Set by SIGALRM while a time limit is armed; acted upon by the waiting code.
extern volatile sig_atomic_t alarm_fired;
// The time-out flag of a command child: the exit status when SIGTERM ends it.
extern volatile sig_atomic_t timeout_flag;

// Closes every descriptor above 2 but keep (-1 = none), without /proc.
void close_above_2(int keep);

// Starts "/bin/sh -c command" with out_fd (when 0 or more) as its standard
// output; every other inherited descriptor above 2 is closed. -1 on failure.
pid_t spawn(const char* command, int out_fd);
// Starts the command with its standard output on a pipe; *read_fd gets the
// read end. -1 on failure (errno set).
pid_t spawn_reader(const char* command, int* read_fd);
// Waits for the command; the exit code (128 + signal, 127 without status).
int wait(pid_t pid);
// Reads from fd, retrying after signals; acts on a time-out. Like read().
ssize_t read_some(int fd, char* buf, size_t len);

// Reads a descriptor piece by piece as fgets() would: up to max characters,
// or through the next newline.
class line_reader {
 public:
  explicit line_reader(int fd) : fd_(fd) {}
  bool next(std::string& piece, size_t max);

 private:
  int fd_;
  std::string pending_;
  bool eof_ = false;
};

// Saves the handlers of SIGCHLD, SIGTERM, SIGHUP, SIGSEGV and SIGALRM, sets
// SIGCHLD to its default and the others to cmdexec_signal_handler; the
// destructor cancels the alarm and restores them.
class command_signals {
 public:
  command_signals();
  ~command_signals();
  command_signals(const command_signals&) = delete;
  command_signals& operator=(const command_signals&) = delete;
  // Arms the time limit (0 = none).
  void arm(int seconds);

 private:
  struct sigaction saved_[5];
};

}  // namespace children_shell
