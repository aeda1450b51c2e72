// The start-up exchanges of a port as steps of the loop: a request goes
// out, its answer is taken by the receive step when it comes, and the
// once-a-second tick gives it up when its time has run out. A module that
// gives no version is started again after a growing pause.
#include <syslog.h>

#include <chrono>

#include "core/log.h"
#include "core/serial_iface.h"

namespace {

constexpr time_t FIRST_PAUSE = 15;
constexpr time_t LONGEST_PAUSE = 300;

}  // namespace

int64_t port_clock_ms() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

void await_startup_step(serial_interface& p, uint8_t step, int ms) {
  p.startup_step = step;
  p.startup_deadline_ms = port_clock_ms() + ms;
}

bool startup_step_late(const serial_interface& p, int64_t now_ms) {
  return p.startup_step != 0 && now_ms >= p.startup_deadline_ms;
}

time_t startup_retry_pause(int failures) {
  time_t pause = FIRST_PAUSE;
  for (int i = 1; i < failures && pause < LONGEST_PAUSE; i++) pause *= 2;
  return pause < LONGEST_PAUSE ? pause : LONGEST_PAUSE;
}

void startup_without_version(serial_interface& p, const char* what) {
  if (p.startup_failures < 255) p.startup_failures++;
  const time_t pause = startup_retry_pause(p.startup_failures);
  p.startup_retry = time(nullptr) + pause;
  if (p.startup_failures == 1)
    write_syslog(LOG_ERR, "%s(%s/%s) %s: no version, started again after growing pauses (first %lds)", port_kind(&p),
                 p.usb_path, p.tty, what, static_cast<long>(pause));
  else
    ddprintf("%s(%s/%s) %s: no version (%d), started again in %lds\n", port_kind(&p), p.usb_path, p.tty, what,
             p.startup_failures, static_cast<long>(pause));
}

void startup_with_version(serial_interface& p) {
  if (p.startup_failures)
    write_syslog(LOG_INFO, "%s(%s/%s) version after %d start-up(s) without", port_kind(&p), p.usb_path, p.tty,
                 p.startup_failures);
  p.startup_failures = 0;
  p.startup_retry = 0;
}

bool startup_retry_due(const serial_interface& p, time_t now) {
  return p.startup_step == 0 && now >= p.startup_retry;
}
