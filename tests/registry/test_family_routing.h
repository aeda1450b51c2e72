// A test family for the receive routing and the device upkeep: its devices
// are listed the way the factory lists a record, take the lines that begin
// with a prefix of their own, and record what the routing offered them,
// what their serial change and timer slots were told. The recording
// receivers stand in for the families' receivers while installed. Header
// only, so that the benchmark can use it without the test framework.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/serial_iface.h"
#include "registry/descriptions.h"
#include "registry/device.h"
#include "registry/param_rec.h"
#include "registry/receive_routing.h"

namespace routing_test {

// A line shown to a receiver.
struct offer {
  std::string receiver;  // "stick", "fs20", "weather", "asksin", "universal", "sonic", "wmbus"
  int type = 0;
  int32_t serial = 0;
  std::string tty;
  std::string line;
  bool operator==(const offer&) const = default;
};
struct change {
  int type = 0;
  int32_t serial = 0;
  std::string tty;
  int state = 0;
  bool operator==(const change&) const = default;
};
struct timer_run {
  int32_t serial = 0;
  uint32_t index = 0;
  bool operator==(const timer_run&) const = default;
};

inline std::vector<offer> offers;
inline std::vector<change> changes;
inline std::vector<timer_run> timer_runs;
// Off: the receivers only decide (the benchmark).
inline bool recording = true;

struct test_device : device {
  std::string takes;  // lines beginning with it are this device's; empty: none
  int taken = 0;
};

inline test_device* as_test(device* d) { return dynamic_cast<test_device*>(d); }

inline int receive(const char* receiver, const char* line, serial_interface* iface, device* dev) {
  if (recording) offers.push_back({receiver, dev->type, dev->serial, iface ? iface->tty : "", line});
  test_device* t = as_test(dev);
  if (!t || t->takes.empty() || std::strncmp(line, t->takes.c_str(), t->takes.size()) != 0) return 0;
  t->taken++;
  return 1;
}
inline int receive_stick(const char* l, serial_interface* i, device* d) { return receive("stick", l, i, d); }
inline int receive_fs20(const char* l, serial_interface* i, device* d) { return receive("fs20", l, i, d); }
inline int receive_weather(const char* l, serial_interface* i, device* d) { return receive("weather", l, i, d); }
inline int receive_asksin(const char* l, serial_interface* i, device* d) { return receive("asksin", l, i, d); }
inline int receive_universal(const char* l, serial_interface* i, device* d) { return receive("universal", l, i, d); }
inline int receive_sonic(const char* l, serial_interface* i, device* d) { return receive("sonic", l, i, d); }
// Whole wireless M-Bus lines: recorded, taken by nobody.
inline int receive_wmbus(serial_interface* iface, const char* line) {
  if (recording) offers.push_back({"wmbus", 0, 0, iface ? iface->tty : "", line});
  return 0;
}

// The recording receivers in place of the families'.
inline void install_receivers() {
  line_receivers = {receive_stick,     receive_fs20,  receive_weather, receive_asksin,
                    receive_universal, receive_sonic, receive_wmbus,  nullptr, nullptr};
}
inline void restore_receivers() { line_receivers = family_receivers(); }

inline void _generate_routing_test_description(device* dev, uint16_t channel, const char* address, const char*) {
  for (int n = 1; n <= dev->channels; n++) {
    if (channel != 99 && channel != n) continue;
    const std::string a = std::string(address) + ":" + std::to_string(n);
    put_device_description(1, a.c_str(), 1, 1, static_cast<uint8_t>(n), "MV", address, "", "SWITCH", dev);
  }
}
inline void _sync_routing_test_paramsets(device*, uint16_t, int) {}
inline char* _get_routing_test_parameter(device*, int16_t, const char*, char* buffer, int) {
  buffer[0] = 0;
  return buffer;
}
inline void _routing_test_serial_change(device* dev, serial_interface* iface, int16_t state) {
  changes.push_back({dev->type, dev->serial, iface->tty, state});
}
inline void _check_routing_test_timer(device* dev, uint32_t index) { timer_runs.push_back({dev->serial, index}); }
// A second timer function, for devices of "another family".
inline void _check_other_test_timer(device* dev, uint32_t index) { timer_runs.push_back({dev->serial, index}); }

// Lists a test device of that type and number: it takes the lines that begin
// with `takes`, has RSSI_PEER on its channel 0, one channel, version "1.0"
// and the serial change and timer slots.
inline test_device* add_device(int32_t type, int32_t serial, std::string takes = "") {
  auto* d = new test_device();
  d->takes = std::move(takes);
  d->_generate_description = _generate_routing_test_description;
  d->_sync_paramsets = _sync_routing_test_paramsets;
  d->_get_parameter = _get_routing_test_parameter;
  d->_serial_change = _routing_test_serial_change;
  d->_check_timer = _check_routing_test_timer;
  d->version = "1.0";
  d->channels = 1;
  internal_list_device(d, type, serial);
  set_device_paramset(d, 0, PS_VALUES, "RSSI_PEER", DP_INTEGER, nullptr, OP_READ | OP_EVENT, PF_VISIBLE,
                      "-128", "0", "0", nullptr, nullptr);
  return d;
}

inline void clear_records() {
  offers.clear();
  changes.clear();
  timer_runs.clear();
}

// Deletes every listed device.
inline void clear_devices() {
  while (device_list) internal_delete_device(device_list->type, device_list->serial);
}

}  // namespace routing_test
