// The port tests' recording device: a universal device (type 40, offered
// every line that reaches the routing on any port) whose receiver records
// the routed lines and whose serial change slot records the notices.
#include <cstdint>
#include <mutex>

#include "core/serial_iface.h"
#include "registry/device.h"
#include "registry/receive_routing.h"
#include "tests/core/serial_fixture.h"
#include "tests/harness/pty_stick.h"

namespace qovtest {
std::mutex seam_mu;
std::vector<routed_line> routed_lines;
std::vector<serial_change_seen> serial_changes;
}  // namespace qovtest

namespace {

constexpr int32_t RECORDER_TYPE = 40;
constexpr int32_t RECORDER_SERIAL = 99999;

bool is_recorder(const device* dev) { return dev->type == RECORDER_TYPE && dev->serial == RECORDER_SERIAL; }

// Records, takes nothing.
int record_routed_line(const char* line, serial_interface* iface, device* dev) {
  if (!is_recorder(dev)) return 0;
  std::lock_guard<std::mutex> lock(qovtest::seam_mu);
  qovtest::routed_lines.push_back({iface ? iface->tty : "", line ? line : ""});
  return 0;
}

void record_serial_change(device*, serial_interface* iface, int16_t state) {
  std::lock_guard<std::mutex> lock(qovtest::seam_mu);
  qovtest::serial_changes.push_back({iface->tty, state});
}

}  // namespace

void install_port_recorder() {
  if (!internal_find_device(RECORDER_TYPE, RECORDER_SERIAL)) {
    auto* d = new device();
    d->_serial_change = record_serial_change;
    internal_list_device(d, RECORDER_TYPE, RECORDER_SERIAL);
  }
  line_receivers.universal = record_routed_line;
}

void remove_port_recorder() {
  line_receivers = family_receivers();
  internal_delete_device(RECORDER_TYPE, RECORDER_SERIAL);
}
