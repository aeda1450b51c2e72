/*
 * Forks so that a slow answer is written outside the daemon's loop, under a time limit and a file
 * size limit that are set up before write_rest runs.
 */
#include "webpages/page_child.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "core/children.h"
#include "core/log.h"
#include "webpages/page_output.h"

namespace {

// The child and every command it started.
void end_process_group(int) { kill(0, SIGKILL); }

}  // namespace

void answer_in_child(const page_call& call, const page_child_limits& limits, const char* description,
                     const std::function<void(int sock)>& write_rest, const char* fork_failed_text) {
  const pid_t pid = fork();
  if (pid < 0) {
    write_syslog(3, "fork(%s) %s", description, std::strerror(errno));
    page_send(call.sock, fork_failed_text);
    return;
  }
  if (pid > 0) {
    add_child_process(pid, nullptr, 0, 0, 0, nullptr, "%s", description);
    return;
  }
  reset_signals_for_exec();
  // The handler's kill(0) hits the caller's whole process group, so the child needs a group of its
  // own before the alarm is armed.
  setpgid(0, 0);
  close_all_fds(call.sock);
  const rlimit files{static_cast<rlim_t>(limits.file_bytes), static_cast<rlim_t>(limits.file_bytes)};
  setrlimit(RLIMIT_FSIZE, &files);
  std::signal(SIGALRM, end_process_group);
  alarm(limits.seconds);
  write_rest(call.sock);
  // Unlike exit, this skips the exit handlers and stdio buffers copied from the parent.
  _exit(0);
}
