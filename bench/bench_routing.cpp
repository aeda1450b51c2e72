// Lines per second through the receive routing with 1, 100 and 1,000
// devices on the list: stick lines with a reception strength, each taken by
// one device (its RSSI_PEER event queued and sent) and counted in the
// address list.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_rate.h"
#include "daemon/families.h"
#include "core/serial_iface.h"
#include "registry/address_list.h"
#include "registry/receive_routing.h"
#include "tests/registry/test_family_routing.h"

namespace {

// "F" and the six-character FS20 code of device n.
std::string fs20_prefix(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "F%06X", (0x100000 + n) & 0xFFFFFF);
  return text;
}

// Lines per second with that many devices, measured for about half a second.
double lines_per_second(int devices, serial_interface& stick) {
  std::vector<std::string> lines;
  for (int n = 1; n <= devices; n++) {
    routing_test::add_device(2, n, fs20_prefix(n));
    lines.push_back(fs20_prefix(n).append("113C"));
  }
  long routed = 0, taken = 0;
  const double rate = bench::calls_per_second(
      0.5, 64, [&](long n) { taken += process_usb_received(lines[static_cast<size_t>(n) % lines.size()].c_str(), &stick); },
      &routed);
  if (taken != routed) std::fprintf(stderr, "bench_routing: %ld of %ld lines taken\n", taken, routed);
  return rate;
}

}  // namespace

int main() {
  install_families();
  routing_test::recording = false;
  routing_test::install_receivers();
  serial_interface stick;
  std::snprintf(stick.tty, sizeof stick.tty, "ttyACM0");
  stick.type = IFACE_QOV;
  stick.stick_state = STICK_RSSI;
  for (int devices : {1, 100, 1000}) {
    routing_test::clear_devices();
    free_address_list();
    const double rate = lines_per_second(devices, stick);
    std::printf("bench_routing: %d devices, %.0f lines/s\n", devices, rate);
  }
  return 0;
}
