// Runs a port's start-up steps as the daemon's loop would: the port's input
// goes to its receive step when it comes, and the steps' time limits are
// looked at every few milliseconds (the daemon does so once a second).
#pragma once
#include <poll.h>

#include <chrono>

#include "core/port_hooks.h"
#include "core/serial_iface.h"

namespace qovtest {

// Until no start-up step is awaited (true) or the time is up (false).
inline bool run_port_startup(serial_interface* p, int timeout_ms = 4000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (p && p->fd >= 0 && p->startup_step != 0) {
    if (std::chrono::steady_clock::now() > end) return false;
    pollfd pf{p->fd, POLLIN, 0};
    if (poll(&pf, 1, 10) > 0 && (pf.revents & POLLIN)) interface_receive_step(p);
    if (p->fd < 0) break;
    port_startup_tick(*p);
    if (p->fd < 0) break;
    const port_protocol* proto = protocol_of(p->type);
    if (proto && proto->tick && p->type != IFACE_KLF200) proto->tick(p);
  }
  return true;
}

}  // namespace qovtest
