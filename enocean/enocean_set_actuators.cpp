// Parameter writes of the actuators driven with the daemon's own sender IDs:
// the settings every type 36 kind shares, the channel settings of the
// switch, dimmer and blind actuators (36.0 to 36.2), and the way to their
// commands: gateway, sender base, teach-in or the kind's command.
#include <cstdlib>
#include <cstring>

#include "core/serial_iface.h"
#include "enocean/enocean_family.h"
#include "enocean/enocean_set_actuator.h"
#include "enocean/esp_send.h"

namespace {

using A = eno_actuator_device;

// These share flags with the style in bits 0 to 2, TEACH from bit 8, the blind INVERT in bit 16,
// the device timer in bit 19 and the switch INVERT from bit 24. A new bit must stay clear of all
// of them.
constexpr uint32_t CYCLIC = 1u << 17, UNREACH = 1u << 18, STICKY = 1u << 20;

// The channel index of a channel row; rows test the channel first.
int idx(const eno_set_args& a) { return a.channel - 1; }

// Tests both the device's channel count and the array size. Passing it is what makes idx a valid
// index into the per-channel arrays.
bool own_channel(const enocean_device* d, int ch) { return ch >= 1 && ch <= d->channels && ch <= ENO_ACT_CHANNELS; }
bool switch_channel(const enocean_device* d, int ch) { return d->kind == ENO_36_0 && own_channel(d, ch); }
bool blind_channel(const enocean_device* d, int ch) { return d->kind == ENO_36_2 && own_channel(d, ch); }
bool blind_device(const enocean_device* d, int ch) { return d->kind == ENO_36_2 && ch <= 0; }

// COMMAND: a new style shows EEP or LEARN and forgets on-times; leaving or
// taking the "4BS-Eltako" style also forgets the answer EEPs.
int command(A& d, const eno_set_args& a) {
  // The highest style is 5 for a switch, 2 for a dimmer and 3 for a blind.
  const long max = d.kind == ENO_36_0   ? long{SW_4BS_38_09}
                   : d.kind == ENO_36_1 ? long{DIM_4BS_38_09}
                                        : long{BL_ELTAKO};
  if (a.num < 0 || a.num > max) return eno_refuse(&d, a, "no such telegram style");
  const uint32_t style = static_cast<uint32_t>(a.num);
  // Writing the present style again changes nothing, so pending on-times survive it.
  if (style == eno_style(d)) return 0;
  d.flags = (d.flags & ~7u) | style;
  // Asked after flags hold the new style, so the loop clears the answer EEPs when that new style
  // is the Eltako one.
  const bool eltako = eno_eltako(d);
  for (int c = 0; c < ENO_ACT_CHANNELS; c++) {
    d.offtime[c] = 0;
    if (eltako) d.func[c] = d.eeptype[c] = 0;
  }
  _sync_enocean_paramsets(&d, 99, 1);
  return 0;
}

// EEP of the answers: 4BS-11-01, 4BS-11-04, 4BS-12-01, then RPS types 1..8.
int answer_eep(A& d, const eno_set_args& a) {
  // A value outside the list, or any value in the Eltako style, is ignored without a fault.
  if (eno_eltako(d) || a.num < 0 || a.num > 10) return 0;
  static const uint8_t func[] = {0x11, 0x11, 0x12}, type[] = {1, 4, 1};
  const int c = idx(a);
  // Value 1 stores 0x11 with type 4. From 3 on, func 0 marks RPS and the type counts from 1: value
  // 3 gives type 1, value 10 gives type 8.
  d.func[c] = a.num < 3 ? func[a.num] : 0;
  d.eeptype[c] = a.num < 3 ? type[a.num] : static_cast<uint8_t>(a.num - 2);
  return 0;
}

// A dot selects the decimal reading: "255.0" is the number 255, while "00000255" is read as
// hexadecimal. A decimal that is not positive or does not fit 32 bits gives 0, tested before the
// cast.
uint32_t channel_code(const char* text) {
  if (!std::strchr(text, '.')) return eno_id_arg(text);
  const double v = std::strtod(text, nullptr);
  return esp_id_of_number(v > 0 && v < 4294967296.0 ? static_cast<uint32_t>(v) : 0);
}

// Rounds half up, 12.5 to 13, and holds the result between 0 and 65535.
uint16_t whole_seconds(const eno_set_args& a) { return eno_fit<uint16_t>(eno_trunc(a.real + 0.5)); }

// A changed running time goes to the actuator with the next chance.
void running_time(A& d, uint16_t& field, uint16_t v, int c) {
  // Bit value 4 of bdir marks the change. It lies beside the direction in the lowest two bits, so
  // code that changes one must preserve the other.
  if (field == v) return;
  field = v;
  d.bdir[c] |= 4;
}

// The walk takes the first row whose name and channel test both fit. That lets INVERT stand here
// twice, for a whole blind and for one switch channel. Rows that use idx need own_channel or a
// test built on it.
const eno_set_row<A> settings[] = {
    {"COMMAND", eno_ch_device, command},
    {"DEV_TIMER", nullptr, eno_w_bit<A, 19>},
    {"DEV_TIMER_MS", nullptr, eno_w_bit<A, 19>},
    {"INVERT", blind_device,
     [](A& d, const eno_set_args& a) {
       // Inversion swaps which running time belongs to which direction, so a change marks every
       // channel as if its times had changed.
       if (eno_bits_to(d.flags, ACT_BLIND_INVERT, a.on))
         for (uint8_t& b : d.bdir) b |= 4;
       return 0;
     }},
    {"EEP", own_channel, answer_eep},
    {"ID", own_channel,
     [](A& d, const eno_set_args& a) {
       const int c = idx(a);
       // eno_act_send keeps only seven bits of the offset, so a larger one would reach another
       // sender ID.
       if (a.num < 0 || a.num > 127) return eno_refuse(&d, a, "sender ID offsets are 0 to 127");
       const uint8_t id = static_cast<uint8_t>(a.num);
       // An unchanged offset must not drop the code or a pending on-time.
       if (id == d.id[c]) return 0;
       d.id[c] = id;
       d.offtime[c] = 0;
       if (!eno_eltako(d)) d.code[c] = 0;
       return 0;
     }},
    {"TEACH", own_channel,
     [](A& d, const eno_set_args& a) {
       const int c = idx(a);
       // Switching off only clears the bit. Switching on also forgets the answer EEP and, outside
       // the Eltako style, the code; the channel's next command other than LEARN then goes to
       // eno_teach_channel.
       eno_bits_to(d.flags, eno_teach_bit(c), a.on);
       if (a.on) {
         if (!eno_eltako(d)) d.code[c] = 0;
         d.func[c] = d.eeptype[c] = 0;
       }
       return 0;
     }},
    {"CODE", own_channel, [](A& d, const eno_set_args& a) { return d.code[idx(a)] = channel_code(a.text), 0; }},
    {"INHIBIT", own_channel,
     [](A& d, const eno_set_args& a) { return eno_bits_to(d.inhibit, 1u << idx(a), a.on), 0; }},
    {"ON_TIME", own_channel, [](A& d, const eno_set_args& a) { return d.ontime[idx(a)] = eno_tenths(a), 0; }},
    {"RAMP_TIME", own_channel, [](A& d, const eno_set_args& a) { return d.ramptime[idx(a)] = eno_tenths(a), 0; }},
    {"INVERT", switch_channel,
     [](A& d, const eno_set_args& a) { return eno_bits_to(d.flags, 1u << (idx(a) + 24), a.on), 0; }},
    {"REFERENCE_RUNNING_TIME_TOP_BOTTOM", blind_channel,
     [](A& d, const eno_set_args& a) { return running_time(d, d.rt_down[idx(a)], whole_seconds(a), idx(a)), 0; }},
    {"REFERENCE_RUNNING_TIME_BOTTOM_TOP", blind_channel,
     [](A& d, const eno_set_args& a) { return running_time(d, d.rt_up[idx(a)], whole_seconds(a), idx(a)), 0; }},
    {"REFERENCE_RUN_COUNTER", blind_channel,
     [](A& d, const eno_set_args& a) {
       const int c = idx(a);
       d.refcount[c] = static_cast<uint16_t>(eno_clamp(a.num, 0, 255));
       // A blind standing between the ends starts with the counter full, so its next move to a
       // middle level begins with a reference run. With count 5 and state 40, runs becomes 5; at 0
       // or 100 it starts from 0. A count of 0 turns reference runs off.
       d.runs[c] = d.state[c] >= 1 && d.state[c] <= 99 ? d.refcount[c] : 0;
       return 0;
     }},
};

}  // namespace

// The style number means something different for each kind (4, 1 and 3 here), so it must not be
// compared without the kind.
bool eno_eltako(const eno_actuator_device& d) {
  const uint32_t s = eno_style(d);
  switch (d.kind) {
    case ENO_36_0: return s == SW_ELTAKO;
    case ENO_36_1: return s == DIM_ELTAKO;
    case ENO_36_2: return s == BL_ELTAKO;
    default: return false;
  }
}

// The sender is the command's base plus the channel's own offset from id.
int eno_act_send(const eno_act_cmd& k, uint8_t kind, uint8_t db3, uint8_t db2, uint8_t db1, uint8_t db0,
                 uint8_t status) {
  return send_esp_command(k.iface, k.base, static_cast<uint8_t>(k.d.id[k.c] & 0x7F), kind, db3, db2, db1, db0,
                          status);
}

// The code fills the top three bits above the press bit: code 3 gives 0x70. Codes must stay within
// 0 to 7.
int eno_act_press(const eno_act_cmd& k, uint8_t code) {
  return eno_act_send(k, ESP_SEND_RPS, static_cast<uint8_t>(code << 5 | 0x10), 0, 0, 0, 0x30);
}

int eno_act_release(const eno_act_cmd& k) { return eno_act_send(k, ESP_SEND_RPS, 0, 0, 0, 0, 0x20); }

// A name listed here never reaches the settings table, and it needs a gateway except where
// eno_set_actuators returns early.
bool eno_is_act_command(enocean_kind kind, const char* name) {
  static const char* const switches[] = {"STATE", "TOGGLE", "INSTALL_TEST", "LEARN"};
  static const char* const dimmers[] = {"LEVEL", "OLD_LEVEL", "TOGGLE", "INSTALL_TEST", "LEARN"};
  static const char* const blinds[] = {"LEVEL", "STOP", "LEARN"};
  auto in = [name](const auto& list) {
    for (const char* n : list)
      if (std::strcmp(n, name) == 0) return true;
    return false;
  };
  return kind == ENO_36_0 ? in(switches) : kind == ENO_36_1 ? in(dimmers) : kind == ENO_36_2 && in(blinds);
}

int eno_set_type36(enocean_device* d, uint32_t& flags, uint32_t& id_base, const eno_set_args& a) {
  if (std::strcmp(a.name, "STICKY_UNREACH") == 0) {
    flags &= ~STICKY;
    return 0;
  }
  if (std::strcmp(a.name, "LOCK") == 0) {
    const bool locked = flags & ACT_LOCK;
    if (a.on == locked) return 0;
    eno_bits_to(flags, ACT_LOCK, a.on);
    // Unlocking drops the device's own base, so eno_sender_base falls back to the gateway's.
    if (!a.on) id_base = 0;
    // ID_BASE is writable only while the base is locked.
    _sync_enocean_paramsets(d, ENO_DEVICE_CHANNEL, 1);
    return 0;
  }
  if (std::strcmp(a.name, "ID_BASE") == 0) {
    id_base = eno_id_arg(a.text);
    return 0;
  }
  return ENO_NOT_MINE;
}

// UNREACH is cleared before its event is queued, because eno_event is given only the name and not
// a value.
bool eno_cyclic36(device* d, uint32_t& flags, bool on) {
  if (!eno_bits_to(flags, CYCLIC, on)) return false;
  flags &= ~UNREACH;
  eno_event(d, 0, "UNREACH");
  eno_send();
  return true;
}

// Names are tried in a fixed order: shared type 36 settings, CYCLIC_INFO_MSG, commands, then the
// settings table. Only commands look up the gateway, so settings can be written without one.
int eno_set_actuators(enocean_device* e, const eno_set_args& a) {
  A& d = *static_cast<A*>(e);
  const int common = eno_set_type36(e, d.flags, d.id_base, a);
  if (common != ENO_NOT_MINE) return common;
  if (std::strcmp(a.name, "CYCLIC_INFO_MSG") == 0) {
    const int32_t now = eno_now();
    if (eno_cyclic36(e, d.flags, a.on)) {
      // Every channel's time restarts at the change, so silence from before it does not count.
      for (int32_t& t : d.lastts) t = now;
      d.unreach = 0;
    }
    return 1;
  }
  if (eno_is_act_command(d.kind, a.name)) {
    // A command on a channel the device lacks is answered with 1, so the value is not echoed, and
    // nothing is sent.
    if (!own_channel(e, a.channel)) return 1;
    const bool learn = std::strcmp(a.name, "LEARN") == 0;
    // LEARN acts only when switched on in the Eltako style; otherwise it does nothing and needs no
    // gateway.
    if (learn && !(a.on && eno_eltako(d))) return 0;
    serial_interface* iface = eno_gateway(e);
    if (!iface) return eno_refuse(e, a, "no gateway to send it");
    // Working out the base can also update d.id_base to the gateway's.
    eno_act_cmd k{d, a.channel - 1, iface, eno_sender_base(d.id_base, d.flags, iface), a, eno_now()};
    // While TEACH is set, the command's value is not carried out; the teach-in takes its place.
    if (!learn && (d.flags & eno_teach_bit(k.c))) return eno_teach_channel(k);
    switch (d.kind) {
      case ENO_36_0: return eno_switch_command(k);
      case ENO_36_1: return eno_dimmer_command(k);
      default: return eno_blind_command(k);
    }
  }
  return eno_set_walk(settings, d, a);
}
