// AskSin level sensors from any input: the first byte sets the device's
// switches (learn, acknowledgement, binding to the port), then every line is
// offered to the receiver as a frame, written as a parameter
// ("NAME=value") and read as the device's store lines. Nothing may crash,
// the base points keep their two-digit count, and what was read is saved and
// read back to the same lines.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/serial_iface.h"
#include "registry/device.h"
#include "registry/events.h"
#include "stick/asksin_records.h"
#include "stick/stick.h"
#include "tests/fuzz/fuzz_weather_store_io.h"

namespace {

void check(device* d) {
  const qov_asksin* a = as_asksin(d);
  if (a->samples && (a->samples < ASKSIN_MIN_POINTS || a->samples > ASKSIN_MAX_POINTS)) abort();
  if (a->sample_pairs.size() != static_cast<size_t>(a->samples) * 2) abort();
  char buffer[51];
  for (param_rec* p = d->params; p; p = p->next) d->_get_parameter(d, static_cast<int16_t>(p->channel), param_name(p), buffer, 50);
  rpc_events.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  serial_interface port;  // closed: an acknowledgement is refused by the writer
  port.type = IFACE_QOV;
  std::snprintf(port.tty, sizeof port.tty, "ttyACM0");
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  device* d = internal_add_device(ASKSIN_TYPE, 1, nullptr, 0, nullptr, nullptr);
  if (!d) abort();
  d->_sync_paramsets(d, 99, 0);
  d->_set_parameter(d, -1, "LEARN", data[0] & 1 ? "1" : "0");
  d->_set_parameter(d, -1, "AUTO_ACK", data[0] & 2 ? "1" : "0");
  if (data[0] & 4) d->_set_parameter(d, -1, "DEVICE", "ttyACM0");
  fuzz_store::for_each_line(text, [&](const std::string& line) {
    process_qov_asksin_received(line.c_str(), &port, d);
    const size_t eq = line.find('=');
    if (eq != std::string::npos) {
      const std::string name = line.substr(0, eq);
      d->_set_parameter(d, 1, name.c_str(), line.c_str() + eq + 1);
    }
    d->_check_timer(d, 1);
  });
  check(d);
  internal_delete_device(ASKSIN_TYPE, 1);

  fuzz_store::round_trip(ASKSIN_TYPE, 2, 3, text, [](device* loaded) {
    loaded->_sync_paramsets(loaded, 99, 0);
    check(loaded);
  });
  return 0;
}
