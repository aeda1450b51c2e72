// Parameter writes of the air-conditioning gateway (kind 36.3), reached with
// three consecutive sender IDs: the first carries state, room occupancy,
// mode, fan speed and vane, the third the set point. A value is kept only
// once the gateway took its telegram; a refused one is not echoed.
#include "core/serial_iface.h"
#include "enocean/enocean_set.h"
#include "enocean/esp_send.h"

namespace {

using G = eno_intesis_device;

constexpr uint32_t TAKE_CODES = 7u << 8, TEACH = 1u << 11;

void forget_codes(G& d) { d.code[0] = d.code[1] = d.code[2] = 0; }

// One 4BS data telegram from the offset id + n; 1 when the gateway took it.
int send(G& d, int n, uint8_t db3, uint8_t db2, uint8_t db1, uint8_t db0) {
  serial_interface* iface = eno_gateway(&d);
  if (!iface) return 0;
  const esp_sender_base base = eno_sender_base(d.id_base, d.flags, iface);
  return send_esp_command(iface, base, static_cast<uint8_t>((d.id + n) & 0x7F), ESP_SEND_4BS, db3, db2, db1, db0, 0);
}

// A command on the first sender ID; the new DB0 is kept with its value.
int command(G& d, uint8_t db3, uint8_t db2, uint8_t db0) {
  if (!send(d, 0, db3, db2, 0, db0)) return 0;
  d.db0 = db0;
  return 1;
}

const eno_set_row<G> rows[] = {
    {"ID", nullptr,
     [](G& d, const eno_set_args& a) {
       const auto id = static_cast<int8_t>(eno_clamp(a.num, 0, 125));
       if (id != d.id) {
         d.id = id;
         forget_codes(d);
       }
       return 0;
     }},
    {"LEARN", nullptr,
     [](G& d, const eno_set_args& a) {
       eno_bits_to(d.flags, TAKE_CODES, a.on);
       if (a.on) forget_codes(d);
       return 0;
     }},
    {"TEACH", nullptr, [](G& d, const eno_set_args& a) { return eno_bits_to(d.flags, TEACH, a.on), 0; }},
    {"SETPOINT", nullptr,
     [](G& d, const eno_set_args& a) {
       const int t = eno_offset(a, 10, 1);  // tenths of a degree
       const uint8_t raw = static_cast<uint8_t>(eno_clamp((static_cast<long long>(t) * 255 + 200) / 400, 0, 255));
       if (!send(d, 2, 0x00, raw, 0xFF, 0x08)) return 1;
       d.setpoint = static_cast<uint16_t>(eno_clamp(t, 0, 65535));
       return 0;
     }},
    {"STATE", nullptr,
     [](G& d, const eno_set_args& a) {
       const uint8_t db0 = static_cast<uint8_t>(a.on ? d.db0 | 9 : (d.db0 & ~1) | 8);
       return command(d, 0xFF, 0xFF, db0) ? 0 : 1;
     }},
    {"ROOM", nullptr,
     [](G& d, const eno_set_args& a) {
       const int r = static_cast<int>(eno_clamp(a.num, 0, 3));
       if ((d.db0 & 6) == 2 * r) return 0;
       return command(d, 0xFF, 0xFF, static_cast<uint8_t>((d.db0 & ~6) | 2 * r | 8)) ? 0 : 1;
     }},
    {"MODE", nullptr,
     [](G& d, const eno_set_args& a) {
       const auto m = static_cast<uint8_t>(eno_clamp(a.num, 0, 255));
       if (m == d.mode) return 0;
       if (!command(d, m, 0xFF, static_cast<uint8_t>(d.db0 | 8))) return 1;
       d.mode = m;
       return 0;
     }},
    {"SPEED", nullptr,
     [](G& d, const eno_set_args& a) {
       const auto v = static_cast<uint8_t>(eno_clamp(a.num, 0, 15));
       if (v == (d.fanvane & 15)) return 0;
       if (!command(d, 0xFF, static_cast<uint8_t>(v | 0xF0), static_cast<uint8_t>(d.db0 | 8))) return 1;
       d.fanvane = static_cast<uint8_t>((d.fanvane & 0xF0) | v);
       return 0;
     }},
    {"VANE", nullptr,
     [](G& d, const eno_set_args& a) {
       const auto v = static_cast<uint8_t>(eno_clamp(a.num, 0, 15));
       if (v == d.fanvane >> 4) return 0;
       if (!command(d, 0xFF, static_cast<uint8_t>(16 * v + 15), static_cast<uint8_t>(d.db0 | 8))) return 1;
       d.fanvane = static_cast<uint8_t>((d.fanvane & 0x0F) | v << 4);
       return 0;
     }},
    {"CYCLIC_INFO_MSG", nullptr, eno_w_cyclic36<G>},
};

}  // namespace

int eno_set_gateway(enocean_device* e, const eno_set_args& a) { return eno_set_walk36(rows, e, a); }
