// Weather sensors from any input: the first bytes choose the kind, the
// statistics switch and the port type; then every line is offered to the
// receiver with the clock moving on by a byte of the input, and the text is
// also read as the device's store lines. Nothing may crash, the statistics
// hour stays 0..23, and what was read is saved and read back to the same
// lines.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/serial_iface.h"
#include "registry/device.h"
#include "registry/events.h"
#include "stick/stick.h"
#include "tests/fuzz/fuzz_weather_store_io.h"
#include "stick/weather_records.h"

namespace {

time_t fuzz_now = 1700000000;
time_t fuzz_clock() { return fuzz_now; }

void check(device* d) {
  const qov_weather* w = as_weather(d);
  if (w->stat && w->stat->SIDX > 23) abort();
  char buffer[51];
  for (param_rec* p = d->params; p; p = p->next) d->_get_parameter(d, static_cast<int16_t>(p->channel), param_name(p), buffer, 50);
  rpc_events.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  weather_clock = fuzz_clock;
  static const int types[] = {1, 30, 31, 32};
  const int type = types[data[0] & 3];
  const int flag = (data[0] >> 2) & 1;
  const char* control = data[0] & 8 ? "1" : nullptr;
  serial_interface port;
  port.type = data[0] & 16 ? IFACE_WDE1 : IFACE_QOV;
  std::snprintf(port.tty, sizeof port.tty, "ttyACM0");
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

  device* d = internal_add_device(type, 1, nullptr, flag, control, nullptr);
  if (!d) abort();
  d->_sync_paramsets(d, 99, 0);
  d->_set_parameter(d, 1, "CODE", std::to_string(data[1]).c_str());
  fuzz_store::for_each_line(text, [&](const std::string& line) {
    fuzz_now += static_cast<unsigned char>(line.empty() ? 0 : line[0]) * 97;
    process_qov_weather_received(line.c_str(), &port, d);
    d->_check_timer(d, 1);
  });
  check(d);
  internal_delete_device(type, 1);

  fuzz_store::round_trip(type, 2, 3, text, [](device* loaded) {
    loaded->_sync_paramsets(loaded, 99, 0);
    check(loaded);
  });
  return 0;
}
