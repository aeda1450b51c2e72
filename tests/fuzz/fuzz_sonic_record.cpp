// Ultrasonic records of any bytes: the parser, the line receiver and the
// SET_STATES setting. The result names only the record's bits, and
// parse_sonic_next stays inside its text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/serial_iface.h"
#include "gateways/gateways.h"
#include "gateways/sonic_device.h"
#include "registry/events.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const char* t = text.c_str();
  static serial_interface port;
  port.type = IFACE_SONIC;
  port.fd = -1;
  device* dev = add_sonic_device(SONIC_TYPE, 1);
  check(dev != nullptr);
  dev->type = SONIC_TYPE;  // the factory's part
  dev->serial = 1;
  sonic_device* d = sonic_of(dev);
  check(d != nullptr);
  const int bits = parse_sonic_rcv(d, t);
  check((bits & ~63) == 0);
  process_sonic_received(t, &port, d);
  _set_sonic_parameter(d, 1, "SET_STATES", t);
  const size_t n = std::strlen(t);
  for (char delim : {'\0', ';'}) {
    const char* p = parse_sonic_next(t, delim);
    check(p >= t && p <= t + n);
  }
  rpc_events.clear();
  delete d;
  return 0;
}
