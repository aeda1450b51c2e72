// The qov family with 500 devices: stick lines per second through the
// receive routing (EM1000, HMS100, FHT80b and ESA frames with a reception
// strength, each taken by its device, with the devices' upkeep between the
// rounds of frames), and the cost of one second of upkeep
// (every device's timer) and of the FHT command buffer (periodic call and
// the stick's answer).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_rate.h"
#include "core/config.h"
#include "core/serial_iface.h"
#include "daemon/families.h"
#include "registry/address_list.h"
#include "registry/device.h"
#include "registry/receive_routing.h"
#include "stick/qov_family.h"
#include "stick/stick.h"

namespace {

time_t bench_now = 1717200000;

template <class F>
double per_second(F run) {
  return bench::calls_per_second(0.5, 16, run);
}

// 125 each of EM1000, HMS100-TF, FHT80b and ESA, and a frame for each.
std::vector<std::string> make_devices() {
  std::vector<std::string> lines;
  char text[48];
  for (int n = 1; n <= 125; n++) {
    device* em = internal_add_device(6, n, nullptr, 0, nullptr, nullptr);
    std::snprintf(qov_code(em), 5, "01%02X", n);
    std::snprintf(text, sizeof text, "E01%02X110C00030005003C", n);
    lines.push_back(text);
    device* hms = internal_add_device(12, n, nullptr, 0, "1", nullptr);
    std::snprintf(qov_code(hms), 5, "%04X", 0x1000 + n);
    std::snprintf(text, sizeof text, "H%04X00153255%s", 0x1000 + n, "3C");
    lines.push_back(text);
    device* fht = internal_add_device(8, n, nullptr, 0, "1", nullptr);
    std::snprintf(qov_code(fht), 5, "%04X", 0x2000 + n);
    std::snprintf(text, sizeof text, "T%04X4169%02X3C", 0x2000 + n, 40 + n % 4);
    lines.push_back(text);
    device* esa = internal_add_device(27, n, nullptr, 0, nullptr, nullptr);
    std::snprintf(qov_code(esa), 9, "%08X", 0x30000000 + n);
    lines.push_back(text);
    std::snprintf(text, sizeof text, "S05%08X0000006400020000100000%s", 0x30000000 + n, "3C");
    lines.back() = text;
  }
  for (device* d = device_list; d; d = d->next) d->_sync_paramsets(d, 99, 0);
  return lines;
}

}  // namespace

int main() {
  install_families();
  init_params_with_defaults();
  qov_clock = [] { return bench_now; };
  serial_interface stick;
  std::snprintf(stick.tty, sizeof stick.tty, "ttyACM0");
  stick.type = IFACE_QOV;
  stick.stick_state = STICK_RSSI;
  stick.fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  stick.next = usbroot;
  usbroot = &stick;
  const std::vector<std::string> lines = make_devices();

  long taken = 0, routed = 0;
  const double rate = per_second([&](long n) {
    if (n % 500 == 0) {
      // The frames of a round come five minutes apart, and in between the
      // loop has run every device's timer (which publishes what the
      // thermostats' reports queued): once a round stands for those runs.
      bench_now += 300;
      for (device* d = device_list; d; d = d->next)
        if (d->_check_timer) d->_check_timer(d, 1);
    }
    taken += process_usb_received(lines[static_cast<size_t>(n) % lines.size()].c_str(), &stick);
    routed++;
  });
  if (taken != routed) std::fprintf(stderr, "bench_qov: %ld of %ld lines taken\n", taken, routed);
  std::printf("bench_qov: 500 devices, %.0f lines/s through the routing\n", rate);

  const double upkeep = per_second([&](long) {
    bench_now++;
    for (device* d = device_list; d; d = d->next)
      if (d->_check_timer) d->_check_timer(d, 1);
  });
  std::printf("bench_qov: one second of upkeep of 500 devices: %.1f us\n", 1e6 / upkeep);
  // Every thermostat armed with a pending slot: the periodic call asks the
  // stick (with its 20 ms pause between "T03" and "T02"), the answer sends
  // the 125 commands.
  const double fht = per_second([&](long) {
    bench_now += 200;
    for (device* d = device_list; d; d = d->next)
      if (qov_fht80b* t = as_fht80b(d)) {
        t->send_flags = 1;
        t->cmd[1] = 0x412A;
      }
    check_fhtb_devices(nullptr, nullptr);
    check_fhtb_devices("N/A", &stick);
  });
  std::printf("bench_qov: one FHT buffer cycle (query and 125 sends): %.1f us\n", 1e6 / fht);
  usbroot = stick.next;
  return 0;
}
