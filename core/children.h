// Child processes and command execution.
//
// Long work runs in forked children that are registered here together with an
// exit callback; the main loop reaps them and runs the callbacks once a second
// with the path of the child's output file /var/cache/qovd/<pid>.out.
//
// How a family runs a command:
//   1. fork();
//   2. parent: add_child_process(pid, callback, type, number, channel, data, description...);
//   3. child: signal(SIGCHLD, SIG_DFL); setpgid(0, 0); close_all_fds(-1);
//      add_child_process(getpid(), nullptr, type, number, channel, nullptr, description...);
//      _exit(exec_system(cmd, seconds));   // or exec_popen / exec_popen2
//   4. parent, once the child ended: the callback gets the exit status and the output path.
#pragma once
#include <sys/types.h>

#include <csignal>

#include <cstdint>
#include <ctime>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "core/log.h"

// User data handed to an exit callback; owned by the child record.
struct child_data {
  virtual ~child_data() = default;
};

// Exit callback: (device type, device number, channel, exit status, user data, output path).
using child_callback = void (*)(int16_t type, uint32_t number, int16_t channel, int status,
                                child_data* data, const char* outpath);

struct child_process {
  child_callback callback = nullptr;
  std::unique_ptr<child_data> data;
  time_t start = 0;
  int status = -1;          // -1 while running, else the exit code (128 + signal when killed)
  uint32_t number = 0;
  pid_t pid = 0;
  int16_t type = 0;
  int16_t channel = 0;
  std::string description;  // at most 149 characters
};

// The registry, newest first.
extern std::list<child_process> child_list;

// Counted by the SIGCHLD handler; the loop reaps while it is not 0.
extern volatile sig_atomic_t check_child_status_flag;

void add_child_process(pid_t pid, child_callback cb, int16_t type, uint32_t number, int16_t channel,
                       std::unique_ptr<child_data> data, const char* fmt, ...) QOV_PRINTF(7, 8);
void check_child_status();
// Told of every reaped child after its record was updated (the ping watches
// keep their own pids); filled at start-up, none = nobody is told.
extern void (*child_reaped_hook)(pid_t pid);
void del_child_process(pid_t pid, int wait_status);
child_process* get_child_process(pid_t pid);
void check_child_processes();
void kill_child_pgids();
void list_child_pgids(int sock);
int close_all_fds(int keep_fd);
// In a child about to exec a program: every signal the daemon handles back
// to its default action, none blocked.
void reset_signals_for_exec();

// The exit code of a wait status: the exit status, 128 + the signal number
// for a child killed by a signal, 127 when there is no status (-1).
int wait_status_code(int wait_status);

// The output file of a child: /var/cache/qovd/<pid>.out (mapped).
std::string command_output_file(pid_t pid);

// Runs the command through /bin/sh in the calling command child with a time
// limit (0 = none); its standard output goes to the child's output file, which
// is deleted again when the command wrote nothing. Result: the exit code.
int exec_system(const char* command, int seconds);
// The same with the output appended to *buffer ('<' and '>' become blanks,
// at most about 50000 characters kept). Result: the exit code, 1 when the
// command was not run.
int exec_popen(const char* command, std::string* buffer, int seconds);
// The same with the output copied into the child's output file (at most
// 100000 characters). Result: the exit code, 1 when the command was not run.
int exec_popen2(const char* command, int seconds);
// The signal handling of a command child (SIGALRM, SIGTERM, SIGHUP, SIGSEGV).
void cmdexec_signal_handler(int sig);

// Runs the formatted command in the daemon and returns its output (at most
// about 10000 characters), none when it could not be started.
std::optional<std::string> process_command_ret(const char* fmt, ...) QOV_PRINTF(1, 2);
// Runs the formatted command; with a descriptor of 0 or more, "\nCommand: ..."
// and the output are written to it. Result: the exit code, 1 when not started.
int process_fw_command(int fd, const char* fmt, ...) QOV_PRINTF(2, 3);

// "QOV%02hd%05d:%hd", or "QOV%02hd%05d" for a negative channel, in one static
// buffer that the next call overwrites.
const char* create_child_str(int16_t type, uint32_t number, int16_t channel);

// Appends one formatted line to the output file of the calling process.
void write_valuefile(const char* fmt, ...) QOV_PRINTF(1, 2);
