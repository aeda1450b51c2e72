// Any line from a stick, offered to one device of every qov kind with and
// without reception strength: taken or refused without harm, never an index
// outside a record, and whatever was taken can be read, listed and saved.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/serial_iface.h"
#include "registry/device.h"
#include "registry/param_values.h"
#include "stick/qov_family.h"
#include "stick/stick.h"

namespace {

constexpr int kinds[] = {6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 18, 20, 26, 27};

serial_interface& stick() {
  static serial_interface* s = [] {
    auto* p = new serial_interface();
    std::snprintf(p->tty, sizeof p->tty, "ttyACM0");
    p->type = IFACE_QOV;
    p->fd = open("/dev/null", O_WRONLY | O_CLOEXEC);  // commands the frames cause go nowhere
    p->next = usbroot;
    usbroot = p;
    return p;
  }();
  return *s;
}

void setup_devices() {
  static bool done = false;
  if (done) return;
  done = true;
  for (int type : kinds) {
    device* d = internal_add_device(type, 1, nullptr, 0, "1", nullptr);
    if (!d) abort();
    d->_sync_paramsets(d, 99, 0);
    // Codes the fuzzer can find from the seeds.
    std::strcpy(qov_code(d), qov_code_digits(type) == 4 ? "0101" : qov_code_digits(type) == 6 ? "010101" : "01010101");
  }
  set_parameter(2, internal_find_device(12, 1), -1, "MODE", "1", 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup_devices();
  serial_interface& s = stick();
  const std::string line(reinterpret_cast<const char*>(data), size);
  const char* text = line.c_str();  // cut at the first NUL, as a line is
  static time_t now = 1717200000;
  now += 61;
  qov_clock = [] { return now; };
  for (int rssi = 0; rssi < 2; rssi++) {
    s.stick_state = rssi ? STICK_RSSI : 0;
    for (device* d = device_list; d; d = d->next) {
      const int took = process_qov_received(text, &s, d);
      if (took != 0 && took != 1) abort();
      if (d->_check_timer) d->_check_timer(d, 1);
    }
    check_fhtb_devices(nullptr, nullptr);
    check_fhtb_devices(text, &s);
  }
  FILE* out = fopen("/dev/null", "w");
  for (device* d = device_list; d; d = d->next) {
    d->_save_paramset(d, out);
    for (const param_rec* p = d->params; p; p = p->next)
      (void)get_parameter(d, static_cast<int16_t>(p->channel), param_name(p), nullptr);
  }
  std::fclose(out);
  return 0;
}
