// The main loop's service of descriptors for tests that run the daemon's
// code in the test process: select on the watched sets, the connections'
// time-outs, then the writable and the readable descriptors.
#pragma once
#include <sys/select.h>

#include "core/daemon.h"
#include "core/tcp_handlers.h"
#include "daemon/main_loop.h"

namespace qovtest {

// Passes of the loop until `done` holds or timeout_ms have passed; done().
template <class Done>
bool pump_loop_until(Done done, int timeout_ms = 3000) {
  for (const long long until = steady_ms() + timeout_ms; steady_ms() < until;) {
    if (done()) return true;
    fd_set r = active_fd_set, w = active_wfd_set;
    timeval tv{0, 10000};
    const int n = select(FD_SETSIZE, &r, &w, nullptr, &tv);
    expire_tcp_io(steady_ms());
    if (n <= 0) continue;
    serve_writable(w);
    serve_descriptors(r, n);
  }
  return done();
}

}  // namespace qovtest
