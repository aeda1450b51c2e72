// The daemon's entry, its stop and restart paths, the signal handling and the
// main loop. The process-wide state they work on is core/daemon.h.
#pragma once
#include <cstdint>

#include "core/daemon.h"

// Entry point: the whole start-up; returns only an exit status (bad option,
// -v, fatal start-up error) or never.
int qovd_main(int argc, char** argv);

// Stop (mode bit 0 clear) or restart (bit 0 set); exits, or returns only when
// the new image could not be started.
void qovd_restart(int16_t mode, int status);
// Records the signal; the work runs in the loop (SIGSEGV excepted).
void signal_handler(int sig);
// Installs the handlers for SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGCHLD and
// SIGALRM; SIGPIPE is ignored.
void install_signal_handlers();
// Carries out recorded SIGTERM, SIGHUP and SIGALRM; called by the loop.
void handle_pending_signals();
// True when a recorded signal waits for handle_pending_signals().
bool signals_pending();
// Closes every descriptor the daemon watches.
void clear_fds();
// The main loop; never returns.
[[noreturn]] void main_loop();
