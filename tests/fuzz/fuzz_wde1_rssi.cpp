// Weather receiver records, stick RSSI suffixes and the address list on
// arbitrary lines: the first byte picks the port's type, its MAPLE flag and
// whether the stick appends its reception strength; the rest is one line
// routed to a few test devices.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/serial_iface.h"
#include "registry/address_list.h"
#include "registry/receive_routing.h"
#include "tests/registry/test_family_routing.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Stick lines of the weather receiver: 9 or 15 characters of the stick's
// alphabet, beginning with "K".
void check_weather_lines(const std::string& record) {
  for (const std::string& l : wde1_stick_lines(record.c_str())) {
    check((l.size() == 9 || l.size() == 15) && l[0] == 'K');
    for (char c : l) check((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'));
  }
}

void setup_once() {
  static bool done = false;
  if (done) return;
  done = true;
  routing_test::recording = false;
  routing_test::install_receivers();
  routing_test::add_device(1, 1, "K0");
  routing_test::add_device(2, 1, "F1234AB");
  routing_test::add_device(8, 1, "T1234");
  routing_test::add_device(11, 1, "1");
  routing_test::add_device(29, 1, "A");
  routing_test::add_device(40, 1, "*");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  setup_once();
  static const uint8_t types[] = {IFACE_NONE, IFACE_QOV, IFACE_WDE1, IFACE_SONIC};
  serial_interface p;
  std::snprintf(p.tty, sizeof p.tty, "ttyFZ");
  p.type = types[data[0] & 3];
  p.flags = (data[0] & 8) ? IFACE_MAPLE : 0;
  if (data[0] & 4) p.stick_state |= STICK_RSSI;
  // A line as the receive step hands it on: at most 510 characters, no NUL.
  std::string line(reinterpret_cast<const char*>(data + 1), size - 1 < 510 ? size - 1 : 510);
  line = line.substr(0, std::strlen(line.c_str()));

  if (const auto rssi = stick_line_rssi(line.c_str(), &p)) check(*rssi >= -138 && *rssi <= -11);
  check_weather_lines(line);
  const int took = process_usb_received(line.c_str(), &p);
  check(took >= 0);
  for (const rcv_address* a = dev_addr_list; a; a = a->next) {
    check(std::memchr(a->address, 0, sizeof a->address) != nullptr);
    check(std::memchr(a->iface_name, 0, sizeof a->iface_name) != nullptr);
  }
  free_address_list();
  return 0;
}
