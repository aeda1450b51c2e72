// Cost of the datapoint intake of the wrapper family: 200 wrapper devices
// (50 of each kind, each bound to a controller datapoint of its own) and 500
// controller events per second through check_subscribed_device and the
// devices' _check_wrapper_device, plus each second's timer pass. No
// receiver is registered, so events are queued and dropped as on a daemon
// that the controller has not called yet.
#include <chrono>
#include <cstdio>
#include <string>

#include "daemon/families.h"
#include "core/config.h"
#include "logic/wrapper_common.h"
#include "registry/device.h"
#include "registry/events.h"
#include "registry/param_values.h"

namespace {

// Plays 60 seconds of controller traffic on a simulated clock and reports the real time spent per
// simulated second. For each one main advances the clock, hands the events to the devices in turn
// through check_subscribed_device and then makes one timer pass. source() ties the two sides
// together: make_devices binds a device to the address under which main later sends. The clock and
// parameter hooks are installed before the devices are made.
constexpr int DEVICES = 200;
constexpr int EVENTS_PER_SECOND = 500;
constexpr int SECONDS = 60;

// Moved on by main alone, one per simulated second, so the devices see the same times in each run
// however fast the machine is.
time_t now = 1704067200;
time_t bench_clock() { return now; }

int param_type_of(device* dev, int16_t channel, const char* name) {
  const param_rec* p = get_device_paramset_rec(dev, channel, name);
  // The hook returns a plain int, so -1 stands for a parameter without a record.
  return p ? static_cast<int>(param_type(p)) : -1;
}
std::optional<std::string> param_value_of(device* dev, int16_t channel, const char* name) {
  return get_parameter(dev, channel, name, nullptr);
}

std::string source(int i) {
  char a[16];
  // Seven digits keep the part before the colon at 10 characters: 42 gives LEQ0000042:1. The last
  // kind in make_devices relies on that width.
  std::snprintf(a, sizeof a, "LEQ%07d:1", i);
  return a;
}

void make_devices() {
  for (int i = 0; i < DEVICES; i++) {
    const int kind = i % 4;
    // Each kind has its own block of 50 serials: i = 7 is kind 3 and gets 3 * 1000 + 1 + 1 = 3002.
    device* d = internal_add_device(90, kind * 1000 + 1 + i / 4, nullptr, 0, nullptr, nullptr);
    d->_sync_paramsets(d, 99, 0);
    const std::string a = source(i);
    switch (kind) {
      case 0:
        d->_set_parameter(d, -1, "HMSERIAL", a.c_str());
        d->_set_parameter(d, -1, "HMDATAPT", "TEMPERATURE");
        d->_set_parameter(d, 1, "HISTORY_BUFFER", "100");
        d->_set_parameter(d, 1, "HISTORY_WEIGHTED", "1");
        d->_set_parameter(d, 1, "HISTORY_LEN", "30");
        break;
      case 1:
        d->_set_parameter(d, -1, "HMSERIAL", a.c_str());
        d->_set_parameter(d, -1, "HMDATAPT", "TEMPERATURE");
        d->_set_parameter(d, -1, "TRIGGER_SET", "21");
        break;
      case 2:
        d->_set_parameter(d, -1, "MODE", "3");
        // This kind takes its address on channel 1, the other three on channel -1.
        d->_set_parameter(d, 1, "HMSERIAL", a.c_str());
        d->_set_parameter(d, 2, "CONTROLLER", "1");
        break;
      // Bound by the serial without its channel: LEQ0000003:1 is cut to LEQ0000003, while the
      // events still carry the full address.
      default: d->_set_parameter(d, -1, "HMSERIAL", a.substr(0, 10).c_str()); break;
    }
  }
}

}  // namespace

int main() {
  install_families();
  wrapper_clock = bench_clock;
  event_param_type = param_type_of;
  event_param_value = param_value_of;
  make_devices();
  char value[16];
  const auto start = std::chrono::steady_clock::now();
  long events = 0;
  for (int s = 0; s < SECONDS; s++) {
    now++;
    for (int e = 0; e < EVENTS_PER_SECOND; e++, events++) {
      // 500 events do not divide evenly among 200 devices, so second 0 ends at device 99 and
      // second 1 goes on at 100. A device gets two or three events per second.
      const int i = (s * EVENTS_PER_SECOND + e) % DEVICES;
      std::snprintf(value, sizeof value, "%.1f", 19.0 + (events % 40) / 10.0);
      const std::string a = source(i);
      check_subscribed_device(a.c_str(), (i % 4) == 3 ? "LED_STATUS" : "TEMPERATURE", value);
    }
    for (device* d = device_list; d; d = d->next)
      if (d->_check_timer) d->_check_timer(d, 0);
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // The share of a core is ms per 1000 ms times 100, hence the division by 10: 5 ms per second is
  // 0.5 %.
  std::printf("bench_wrapper: %d devices, %d events/s for %d s: %.3f ms per second of events (%.2f us per event, "
              "%.1f %% of one core)\n",
              DEVICES, EVENTS_PER_SECOND, SECONDS, ms / SECONDS, ms * 1000.0 / static_cast<double>(events),
              ms / SECONDS / 10.0);
  while (device_list) internal_delete_device(device_list->type, device_list->serial);
  return 0;
}
