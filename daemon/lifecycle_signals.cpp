// Signal handling. The handlers only record what arrived; the loop does the
// work at the top of its next pass, where it cannot interrupt the logging,
// file and memory functions it would use. SIGSEGV is the exception: the
// process cannot go on, so its handler performs the stop itself.
#include <execinfo.h>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/config.h"
#include "daemon/daemon.h"
#include "daemon/lifecycle.h"
#include "core/log.h"
#include "core/sysroot.h"

static volatile sig_atomic_t got_sigterm = 0;
static volatile sig_atomic_t got_sighup = 0;
static volatile sig_atomic_t got_sigalrm = 0;

// Paths the SIGSEGV handler needs, prepared before any signal can arrive.
static char proxy_path[4096];

[[noreturn]] static void segv_stop() {
  if (par_len(P_LOGFILE) > 1) {
    int fd = open(par(P_LOGFILE), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      void* frames[20];
      int n = backtrace(frames, 20);
      backtrace_symbols_fd(frames, n, fd);
      close(fd);
    }
  }
  write_syslog(LOG_ERR, "Received SIGSEGV signal.");
  unlink(proxy_path);
  leave_service(1);
  _exit(1);
}

void signal_handler(int sig) {
  int saved_errno = errno;
  switch (sig) {
    case SIGTERM:
    case SIGINT:  // Ctrl-C in the foreground (-d): the same stop
      got_sigterm = 1;
      stop_requested = 1;
      break;
    case SIGHUP:
      got_sighup = 1;
      stop_requested = 1;
      break;
    case SIGALRM:
      got_sigalrm = 1;
      break;
    case SIGCHLD:
      check_child_status_flag = check_child_status_flag + 1;
      break;
    case SIGSEGV:
      segv_stop();
    default:  // SIGQUIT: no action
      break;
  }
  errno = saved_errno;
}

void install_signal_handlers() {
  std::string proxy = sys_path(PROXY_INFO_FILE);
  std::strncpy(proxy_path, proxy.c_str(), sizeof proxy_path - 1);
  // The first backtrace() loads its unwinder; do that now, not in the handler.
  void* frame[1];
  backtrace(frame, 1);

  struct sigaction sa {};
  sa.sa_handler = signal_handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGALRM}) sigaction(sig, &sa, nullptr);
  // Run in the foreground from a terminal, Ctrl-C stops the daemon as SIGTERM
  // does (the store saved); detached, no terminal sends it.
  if (foreground) sigaction(SIGINT, &sa, nullptr);
  sa.sa_flags = SA_RESETHAND;
  sigaction(SIGSEGV, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

bool signals_pending() { return got_sigterm || got_sighup || got_sigalrm; }

void handle_pending_signals() {
  if (got_sigalrm) {
    got_sigalrm = 0;
    ddprintf("Received SIGALRM signal.\n");
  }
  if (got_sigterm) {
    got_sigterm = 0;
    write_syslog(LOG_INFO, "Received SIGTERM signal.");
    qovd_restart(0, 0);
  }
  if (got_sighup) {
    got_sighup = 0;
    sighup_exit();
  }
}
