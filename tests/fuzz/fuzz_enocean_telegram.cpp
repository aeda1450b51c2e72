// The EnOcean telegram decoder with every RORG and profile: the first byte
// picks the telegram kind, the gateway's kind (ESP3 or ESP2) and the steps
// of the decoders' clock, the second the signal strength; the rest is the
// telegram from its RORG (for kind 9 the Smart-Ack event). Devices of every
// kind listen: one taught to 01020304, one in teach mode, with statistics
// and a light history, so that every decoder and teach-in rule is reached.
// The telegram is copied to a buffer of its own size, so that a read past
// its end is caught.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/serial_iface.h"
#include "core/weather_stat.h"
#include "enocean/enocean_decode.h"
#include "enocean/enocean_device.h"
#include "enocean/esp_link.h"
#include "enocean/esp_receive.h"
#include "registry/device.h"

namespace {

constexpr uint32_t TAUGHT = 0x01020304;

// A serial of each kind: type and serial of the first device of the kind.
struct kind_of {
  int type, serial;
  const char* control;
};
constexpr kind_of kinds[] = {
    {33, 1, "2"},    {33, 3, "-4"},   {33, 5, "-3"},   {33, 7, "-1"},   {33, 9, "8"},    {34, 1, nullptr},
    {35, 1, nullptr}, {35, 1001, nullptr}, {35, 2001, nullptr}, {35, 3001, nullptr}, {35, 4001, nullptr},
    {35, 5001, nullptr}, {35, 6001, nullptr}, {35, 7001, nullptr}, {35, 8001, nullptr}, {35, 9001, nullptr},
    {35, 10001, nullptr}, {36, 1, "2"}, {36, 1001, "2"}, {36, 2001, "2"}, {36, 3001, nullptr}, {36, 4001, nullptr},
    {37, 1, nullptr}, {37, 1001, nullptr}, {37, 2001, "2"}, {37, 3001, "2"}, {37, 4001, "2"}, {37, 5001, nullptr},
    {37, 6001, nullptr}, {37, 7001, nullptr},
};

timeval fuzz_now{1709510400, 0};
void fuzz_clock(timeval* now) { *now = fuzz_now; }

// A layout with its own ID: taught, out of teach mode.
template <class T>
bool taught(device* d, enocean_kind a, enocean_kind b = ENO_NONE) {
  T* t = eno_as<T>(d, a, b);
  if (!t) return false;
  t->code = esp_id_of_number(TAUGHT);
  t->flags &= ~1u;
  return true;
}

// Gives a taught device its ID and the actuators their answer IDs.
void teach(device* d) {
  const uint32_t id = esp_id_of_number(TAUGHT);
  if (auto* a = eno_as<eno_actuator_device>(d, ENO_36_0, ENO_36_1, ENO_36_2)) {
    a->code[0] = a->code[1] = id;
    a->func[1] = 0x12;
    a->eeptype[1] = 1;
    a->ack = 0xFF;
  } else if (auto* g = eno_as<eno_intesis_device>(d, ENO_36_3)) {
    g->code[0] = g->code[1] = g->code[2] = id;
  } else if (auto* v = eno_as<eno_valve_device>(d, ENO_36_4)) {
    v->code = id;
    v->flags &= ~(1u << 8);
  } else {
    taught<eno_rps_device>(d, ENO_33) || taught<eno_contact_device>(d, ENO_34) ||
        taught<eno_tracker_device>(d, ENO_35_0) || taught<eno_temp_device>(d, ENO_35_1) ||
        taught<eno_temphum_device>(d, ENO_35_2) || taught<eno_occupancy_device>(d, ENO_35_3) ||
        taught<eno_light_device>(d, ENO_35_4) || taught<eno_weather_device>(d, ENO_35_5) ||
        taught<eno_panel_device>(d, ENO_35_6) || taught<eno_multi_device>(d, ENO_35_7) ||
        taught<eno_dimkey_device>(d, ENO_35_8) || taught<eno_meter_device>(d, ENO_35_9) ||
        taught<eno_gas_device>(d, ENO_35_10) || taught<eno_vld_switch_device>(d, ENO_37_0) ||
        taught<eno_handle_device>(d, ENO_37_1) || taught<eno_vld_actuator_device>(d, ENO_37_2, ENO_37_3) ||
        taught<eno_vld_blind_device>(d, ENO_37_4) || taught<eno_multisensor_device>(d, ENO_37_5) ||
        taught<eno_d203_device>(d, ENO_37_6) || taught<eno_smartack_device>(d, ENO_37_7);
  }
}

struct setup {
  serial_interface port;
  setup() {
    std::snprintf(port.tty, sizeof port.tty, "ttyFZ");
    enocean_clock = fuzz_clock;
    for (const kind_of& k : kinds)
      for (int i = 0; i < 2; i++) {
        device* d = internal_add_device(k.type, k.serial + i, nullptr, 0, k.control, nullptr);
        if (!d) continue;
        d->firmware = std::string(d->version);
        d->_sync_paramsets(d, 99, 0);
        if (i == 0) teach(d);
        if (auto* t = eno_as<eno_temp_device>(d, ENO_35_1)) t->stat.reset(init_weather_stat(nullptr, 1));
        if (auto* m = eno_as<eno_meter_device>(d, ENO_35_9)) m->flags |= 0xFFFF0;
        if (auto* l = eno_as<eno_light_device>(d, ENO_35_4)) {
          l->hist_size = 5;
          l->hist.assign(5, 0);
        }
      }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static setup s;
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  const uint8_t kind = static_cast<uint8_t>(mode % 10);
  // Smart-Ack learning waits for other candidates on an ESP3 module; the
  // ESP2 form skips the wait.
  s.port.type = (mode & 0x80) && kind != 9 ? IFACE_ESP3 : IFACE_ESP2;
  fuzz_now.tv_usec += (mode >> 4 & 7) * 150000;
  fuzz_now.tv_sec += fuzz_now.tv_usec / 1000000 + (mode & 0x40 ? 3700 : 0);
  fuzz_now.tv_usec %= 1000000;
  const int dbm = -static_cast<int>(data[1]);
  const size_t n = size - 2;
  std::vector<uint8_t> telegram(data + 2, data + size);
  uint32_t sender = 0;
  if (kind == 9 && n >= 16)
    sender = esp_id_from_bytes(telegram.data() + 12);
  else if (n >= 5)
    sender = esp_id_from_bytes(telegram.data() + n - 5);
  // An exact copy on the heap: a read past the telegram is a read past the buffer.
  uint8_t* exact = n ? new uint8_t[n] : nullptr;
  if (n) std::memcpy(exact, telegram.data(), n);
  process_enocean_received(&s.port, 1, kind, sender, static_cast<int>(n), exact, 0, nullptr, dbm);
  delete[] exact;
  return 0;
}
