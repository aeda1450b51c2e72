// Parameter writes of the battery valve (kind 36.4) with the daemon's own
// PI controller. Nothing is sent here: the receive path answers each
// telegram of the valve with its command, and the timer runs the
// controller steps.
#include <algorithm>

#include "core/config.h"
#include "core/log.h"
#include "enocean/enocean_family.h"
#include "enocean/enocean_set.h"
#include "registry/script_queries.h"
#include "registry/script_text.h"

namespace {

using V = eno_valve_device;

constexpr uint32_t SOURCE = 3, TEMP_LINK = 1u << 5, SETPOINT_LINK = 1u << 6, TEMP_OFF = 1u << 7, LEARNING = 1u << 8;

// USE_HMDATAPT: channel 1 takes the temperature from the valve (0), a
// linked controller device (1) or the user (2); channel 2 the set point
// from the link or not.
int use_datapoint(V& d, const eno_set_args& a) {
  const uint32_t before = d.flags;
  if (a.channel == 1) {
    d.flags &= ~(TEMP_LINK | TEMP_OFF);
    if (a.num == 1) d.flags |= TEMP_LINK;
    if (a.num == 2) d.flags |= TEMP_OFF;
  } else {
    eno_bits_to(d.flags, SETPOINT_LINK, a.on);
    d.flags &= ~7u;
  }
  if (d.flags != before) eno_redeclare(&d, static_cast<uint16_t>(a.channel), 1);
  return 0;
}

// HMSERIAL: the controller channel a value comes from, looked up at the
// controller. Only controller addresses are taken; an empty text unlinks.
int link(V& d, const eno_set_args& a) {
  std::optional<std::string>& address = a.channel == 1 ? d.hmaddress : d.hmaddress1;
  if (*a.text && !is_ccu_address(a.text)) {
    write_syslog(4, "QOV%02d%05d:%d HMSERIAL: no controller address, refused", d.type, d.serial, a.channel);
    return 0;
  }
  if (address.value_or("") == a.text) return 0;
  try {
    if (*a.text)
      address = a.text;
    else
      address.reset();
  } catch (const std::bad_alloc&) {
    write_syslog(3, "QOV%02d%05d:%d HMSERIAL: no memory, link kept", d.type, d.serial, a.channel);
    return 0;
  }
  eno_read_valve_link(&d, a.channel == 1 ? 1 : 2, address);
  return 0;
}

const eno_set_row<V> rows[] = {
    {"ID", nullptr,
     [](V& d, const eno_set_args& a) {
       const auto id = static_cast<int8_t>(eno_clamp(a.num, 0, 127));
       if (id != d.id) {
         d.id = id;
         d.code = 0;
       }
       return 0;
     }},
    {"CODE", nullptr, [](V& d, const eno_set_args& a) { return d.code = eno_id_arg(a.text), 0; }},
    {"EEP", nullptr,
     [](V& d, const eno_set_args& a) {
       d.eepfunc = 0x20;
       d.eeptype = a.num == 1 ? 4 : 1;
       return 0;
     }},
    {"LEARN", nullptr,
     [](V& d, const eno_set_args& a) {
       eno_bits_to(d.flags, LEARNING, a.on);
       if (a.on) d.code = 0;
       return 0;
     }},
    {"USE_HMDATAPT", eno_ch_in<1, 2>, use_datapoint},
    {"HMSERIAL", eno_ch_in<1, 2>, link},
    {"TEMP_OFFSET", eno_ch<1>, [](V& d, const eno_set_args& a) { return d.tempoffset = eno_offset(a, 10, 1), 0; }},
    {"ACTUAL_TEMPERATURE", eno_ch<1>,
     [](V& d, const eno_set_args& a) {
       const int16_t t = eno_offset(a, 10, 1);
       if (t == d.temperature) return 0;
       d.temperature = t;
       eno_event(&d, 1, "TEMPERATURE");
       eno_send();
       return 1;
     }},
    {"CONTROLLER", eno_ch<2>, eno_w_bit<V, 9>},
    {"XP", eno_ch<2>,
     [](V& d, const eno_set_args& a) { return d.xp = static_cast<float>(a.real < 0 ? 0 : a.real > 1000 ? 1000 : a.real), 0; }},
    {"TN", eno_ch<2>, [](V& d, const eno_set_args& a) { return d.tn = eno_fit<uint16_t>(a.num), 0; }},
    {"TZ", eno_ch<2>, [](V& d, const eno_set_args& a) { return d.tz = eno_fit<uint16_t>(a.num), 0; }},
    {"HYSTERESIS", eno_ch<2>,
     [](V& d, const eno_set_args& a) {
       d.h = std::max(0, eno_trunc(a.real * 100) / 10);
       if (d.xp == 0 && (d.h & 1)) d.h++;
       return 0;
     }},
    // The linked controller channel decides the set point while it is linked.
    {"SETPOINT", nullptr,
     [](V& d, const eno_set_args& a) {
       if (d.flags & SETPOINT_LINK) return 1;
       d.setpoint = eno_fit<int16_t>(eno_trunc(a.real * 10));
       d.flags &= ~SOURCE;
       return 0;
     }},
    {"VALVE_STATE", nullptr,
     [](V& d, const eno_set_args& a) {
       if (d.flags & SETPOINT_LINK) return 1;
       d.valve = static_cast<uint8_t>(eno_clamp(a.num, 0, 100));
       d.flags = (d.flags & ~SOURCE) | 1;
       return 0;
     }},
    {"SUMMER_MODE", nullptr, eno_w_bit<V, 4>},
    {"CYCLIC_INFO_MSG", nullptr, eno_w_cyclic36<V>},
};

}  // namespace

int eno_set_valve(enocean_device* e, const eno_set_args& a) { return eno_set_walk36(rows, e, a); }
