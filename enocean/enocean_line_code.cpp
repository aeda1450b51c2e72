// The code an EnOcean device shows on the device list page: its ID, and for
// devices with sender IDs of their own the gateway base and the offsets.
#include <cstdio>
#include <string>

#include "enocean/enocean_device.h"
#include "enocean/enocean_family.h"
#include "enocean/esp_link.h"

namespace {

// Builds a device's code text by trying the kinds in turn. Those with sender offsets come first,
// then the metering switch with its channel, and last the kinds with a single code, which
// single_code finds. The order matters: a type 36 device that matched no earlier test ends with
// empty text before the later lookups. IDs go through esp_id_number and print as eight hex digits.
std::string hex_id(uint32_t field) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", esp_id_number(field));
  return text;
}

// The ID of a device that has one `code`; none for the kinds with sender IDs.
template <class T>
const uint32_t* code_in(enocean_device* e) {
  // The cast holds only if T is the record type of e's kind, which the switch in single_code pairs
  // up. The pointer leads into the device record and lives no longer than it.
  return &static_cast<T*>(e)->code;
}

const uint32_t* single_code(device* d) {
  enocean_device* e = enocean_of(d);
  if (!e) return nullptr;
  switch (e->kind) {
    case ENO_33: return code_in<eno_rps_device>(e);
    case ENO_34: return code_in<eno_contact_device>(e);
    case ENO_35_0: return code_in<eno_tracker_device>(e);
    case ENO_35_1: return code_in<eno_temp_device>(e);
    case ENO_35_2: return code_in<eno_temphum_device>(e);
    case ENO_35_3: return code_in<eno_occupancy_device>(e);
    case ENO_35_4: return code_in<eno_light_device>(e);
    case ENO_35_5: return code_in<eno_weather_device>(e);
    case ENO_35_6: return code_in<eno_panel_device>(e);
    case ENO_35_7: return code_in<eno_multi_device>(e);
    case ENO_35_8: return code_in<eno_dimkey_device>(e);
    case ENO_35_9: return code_in<eno_meter_device>(e);
    case ENO_35_10: return code_in<eno_gas_device>(e);
    case ENO_37_1: return code_in<eno_handle_device>(e);
    case ENO_37_2:
    case ENO_37_3: return code_in<eno_vld_actuator_device>(e);
    case ENO_37_4: return code_in<eno_vld_blind_device>(e);
    case ENO_37_5: return code_in<eno_multisensor_device>(e);
    case ENO_37_6: return code_in<eno_d203_device>(e);
    case ENO_37_7: return code_in<eno_smartack_device>(e);
    // Type 36 kinds and ENO_37_0 end here too; the caller formats those itself.
    default: return nullptr;
  }
}

}  // namespace

std::string enocean_line_code(const device* dev) {
  device* d = const_cast<device*>(dev);
  if (auto* a = eno_as<eno_actuator_device>(d, ENO_36_0, ENO_36_1, ENO_36_2)) {
    std::string code = hex_id(a->id_base);
    // Bits 4 to 6 of flags hold the channel count less one: 3 there means four channels. The
    // second loop bound keeps the index inside id.
    const int channels = static_cast<int>((a->flags >> 4) & 7) + 1;
    for (int ch = 0; ch < channels && ch < ENO_ACT_CHANNELS; ch++) code += ":" + std::to_string(a->id[ch]);
    return code;
  }
  // The device uses three consecutive offsets, of which the first is stored: id 5 shows as
  // [5,6,7].
  if (auto* i = eno_as<eno_intesis_device>(d, ENO_36_3))
    return hex_id(i->id_base) + ":[" + std::to_string(i->id) + "," + std::to_string(i->id + 1) + "," +
           std::to_string(i->id + 2) + "]";
  if (auto* v = eno_as<eno_valve_device>(d, ENO_36_4)) return hex_id(v->id_base) + ":" + std::to_string(v->id);
  // dev is read directly here, so the caller must pass a device.
  if (dev->type == 36) return std::string();  // command senders show nothing more
  if (auto* s = eno_as<eno_vld_switch_device>(d, ENO_37_0))
    return hex_id(s->code) + (s->id > 29 ? std::string(":all") : ":" + std::to_string(s->id + 1));
  if (const uint32_t* code = single_code(d)) return hex_id(*code);
  return std::string();
}
