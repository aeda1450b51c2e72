// FS20 devices from any input: the first byte chooses the kind and its
// DEV_TIMER setting; every line is offered to the receive path and to the
// emulated actors as a sent command, written as a parameter ("NAME=value"),
// and the clock moves on by a byte of the line before each timer pass. The
// text is also read as the device's store lines. Nothing may crash, no
// command child is started, schedules keep their steps, and what was read is
// saved and read back to the same lines.
#include <sys/time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/serial_iface.h"
#include "registry/device.h"
#include "registry/events.h"
#include "stick/fs20_records.h"
#include "stick/stick.h"
#include "tests/fuzz/fuzz_weather_store_io.h"

namespace {

time_t fuzz_now = 1700000000;
void fuzz_clock(timeval* now) {
  now->tv_sec = fuzz_now;
  now->tv_usec = 0;
}

void check(device* d) {
  if (const qov_fs20_switch* s = as_fs20_switch(d); s && s->timer_step > 2) abort();
  if (const qov_fs20_dimmer* m = as_fs20_dimmer(d); m && (m->ramp_step > 3 || m->level < 0 || m->level > 1)) abort();
  char buffer[1024];
  for (param_rec* p = d->params; p; p = p->next)
    d->_get_parameter(d, static_cast<int16_t>(p->channel), param_name(p), buffer, sizeof buffer);
  rpc_events.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fs20_clock = fuzz_clock;
  const int type = FS20_SWITCH + (data[0] & 3);
  const char* dev_timer = (data[0] >> 2 & 3) == 1 ? "1" : (data[0] >> 2 & 3) == 2 ? "2" : "0";
  serial_interface port;  // closed: sends are refused by the writer
  port.type = IFACE_QOV;
  std::snprintf(port.tty, sizeof port.tty, "ttyACM0");
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  device* d = internal_add_device(type, 1, nullptr, 0, type == FS20_SENDER ? "5" : nullptr, nullptr);
  if (!d) abort();
  d->_sync_paramsets(d, 99, 0);
  d->_set_parameter(d, 1, "CODE", "123456");
  d->_set_parameter(d, 1, "DEV_TIMER", dev_timer);
  fuzz_store::for_each_line(text, [&](const std::string& line) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos && line.rfind("CMD_EXEC", 0) != 0) {
      const std::string name = line.substr(0, eq);
      d->_set_parameter(d, 1, name.c_str(), line.c_str() + eq + 1);
    } else {
      process_qov_fs20_received(line.c_str(), &port, d);
      process_fs20_aktor(&port, line.c_str());
    }
    fuzz_now += line.empty() ? 1 : static_cast<unsigned char>(line[0]);
    d->_check_timer(d, 1);
  });
  check(d);
  internal_delete_device(type, 1);

  fuzz_store::round_trip(type, 2, 3, text, [](device* loaded) {
    loaded->_sync_paramsets(loaded, 99, 0);
    if (qov_fs20_sender* s = as_fs20_sender(loaded)) s->cmd_exec.reset();  // no command children here
    check(loaded);
  });
  return 0;
}
