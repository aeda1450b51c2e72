// Parameter writes of the VLD window handle (37.1), multisensor (37.5),
// D2-03 key (37.6) and the Smart-Ack client (37.7). The handle's and the
// client's settings go out with their next telegram or Smart-Ack exchange.
#include "core/config.h"
#include "core/log.h"
#include "enocean/enocean_set.h"

namespace {

using H = eno_handle_device;
using S5 = eno_multisensor_device;
using K = eno_d203_device;
using Q = eno_smartack_device;

// Set by each handle setting that has to reach the device: want, click and VACATION. The same bit
// value means a shown LOWBAT in battery_limit, which is used only with the key and the Smart-Ack
// client.
constexpr uint32_t CONFIG_DUE = 8;

// CODE of a sensor: a new ID starts unheard; UNREACH is reported anew when asked.
template <class T, bool Report>
int code(T& d, const eno_set_args& a) {
  // An unchanged ID ends here, so the time of the last telegram is kept.
  if (!eno_new_code(d, a)) return 0;
  d.lastts = 0;
  if (!Report) return 0;
  eno_event(&d, 0, "UNREACH");
  eno_send();
  return 1;
}

template <class T>
int cyclic(T& d, const eno_set_args& a) {
  // Starting the time at now keeps the silence before the switch from counting against the sensor.
  if (eno_cyclic(&d, d.flags, 1, a.on)) d.lastts = eno_now();
  return 1;
}

template <class T>
int learn(T& d, const eno_set_args& a) {
  // Only switching learning on forgets when the device was last heard.
  if (eno_learn_on(d, a)) d.lastts = 0;
  return 0;
}

// EEP of the kinds with one profile: a different stored TYPE declares the device anew.
template <class T, uint8_t Type>
int one_profile(T& d, const eno_set_args&) {
  if (d.eep == Type) return 0;
  if (par_num(P_LOGLEVEL) > 0)
    ddprintf("QOV%02d%05d: RESET VERSION - EEP(%02X -> %02X)\n", d.type, d.serial, d.eep, Type);
  // Stored before the redeclaration, so that it already finds the new profile in the device.
  d.eep = Type;
  eno_redeclare(&d, 99, 2);
  return 0;
}

// A battery threshold in percent; a shown LOWBAT is taken back.
int battery_limit(device* d, uint8_t& limit, uint32_t& flags, const eno_set_args& a) {
  // Clamped to the byte's range before the cast: 300 becomes 255 and not 44.
  const auto v = static_cast<uint8_t>(eno_clamp(a.num, 0, 255));
  if (v == limit) return 0;
  limit = v;
  // Without a shown LOWBAT the new limit is only stored and no event goes out. With one, the flag
  // is cleared first and the event follows, so the report carries the new state.
  if (!(flags & 8)) return 0;
  flags &= ~8u;
  eno_event(d, 0, "LOWBAT");
  eno_send();
  return 1;
}

// ---- 37.1 window handle ----
bool key_channel(const enocean_device*, int ch) { return ch == 5 || ch == 6; }

// A configuration value that differs from the one the handle reported is sent.
void want(H& d, uint16_t reported, uint16_t& wanted, long v) {
  // The clamp keeps a large number from wrapping in 16 bits: 70000 becomes 65535 and not 4464.
  const auto value = static_cast<uint16_t>(eno_clamp(v, 0, 65535));
  if (value == reported) return;
  wanted = value;
  d.flags |= CONFIG_DUE;
}

// A click setting: two bits of `cfg`, 10 on, 01 off.
void click(H& d, int bit, bool on) {
  // Clears the pair and writes it anew, leaving the other bits alone. With bit 3, on gives 0x10
  // and off gives 0x08; BATTERY_LOW_CLICK uses the pair at bit 1, so the two do not overlap.
  const auto w = static_cast<uint16_t>((d.cfg & ~(3u << bit)) | (on ? 2u : 1u) << bit);
  // An unchanged setting causes no transfer.
  if (w == d.cfg) return;
  d.cfg = w;
  d.flags |= CONFIG_DUE;
}

// The rows with key_channel rely on it: their code tests for channel 5 and takes anything else as
// 6. Channel 5 has its flags at bits 12 and 14, channel 6 at bits 16 and 18.
const eno_set_row<H> handle[] = {
    {"CODE", nullptr, code<H, true>},
    {"CYCLIC_INFO_MSG", nullptr, cyclic<H>},
    {"LEARN", nullptr, learn<H>},
    {"UPDATE_INTERVAL", nullptr, [](H& d, const eno_set_args& a) { return want(d, d.cfg_a, d.want_interval, a.num), 0; }},
    {"VACATION", nullptr,
     [](H& d, const eno_set_args& a) {
       // Compared as truth values, so any nonzero vm counts as on and a repeated setting sends
       // nothing.
       if (a.on != (d.vm != 0)) {
         d.vm = a.on ? 1 : 0;
         d.flags |= CONFIG_DUE;
       }
       return 0;
     }},
    {"VACATION_BLINK_INTERVAL", nullptr,
     [](H& d, const eno_set_args& a) { return want(d, d.cfg_b, d.want_blink, a.num), 0; }},
    {"HANDLE_CLOSED_CLICK", nullptr, [](H& d, const eno_set_args& a) { return click(d, 3, a.on), 0; }},
    {"BATTERY_LOW_CLICK", nullptr, [](H& d, const eno_set_args& a) { return click(d, 1, a.on), 0; }},
    {"MSG_FOR_POS_UP", nullptr, eno_w_bits2<H, 4>},
    {"MSG_FOR_POS_DOWN", nullptr, eno_w_bits2<H, 6>},
    {"MSG_FOR_POS_LEFT", nullptr, eno_w_bits2<H, 8>},
    {"MSG_FOR_POS_RIGHT", nullptr, eno_w_bits2<H, 10>},
    {"TEMP_OFFSET", nullptr, [](H& d, const eno_set_args& a) { return d.tempoffset = eno_offset(a, 10, 1), 0; }},
    {"HUM_OFFSET", nullptr, [](H& d, const eno_set_args& a) { return d.humoffset = eno_offset(a, 10, 1), 0; }},
    {"LONGPRESS_TIME", key_channel,
     [](H& d, const eno_set_args& a) {
       (a.channel == 5 ? d.longpresstime0 : d.longpresstime1) = eno_fit<uint16_t>(eno_tenths(a));
       return 0;
     }},
    {"INSTANT_LONGPRESS", key_channel,
     [](H& d, const eno_set_args& a) { return eno_bits_to(d.flags, 1u << (a.channel == 5 ? 12 : 16), a.on), 0; }},
    {"INHIBIT", key_channel,
     [](H& d, const eno_set_args& a) { return eno_bits_to(d.flags, 1u << (a.channel == 5 ? 14 : 18), a.on), 0; }},
    {"STICKY_UNREACH", nullptr, eno_w_clear<H, 20>},
};

// ---- 37.5 multisensor ----
// An offset shows at once in the values it corrects.
template <int16_t S5::*Offset>
int offset(S5& d, const eno_set_args& a, std::initializer_list<const char*> events) {
  // The member to change is a template argument, so one function serves both offsets. It must be
  // stored before the events are raised, as they report the corrected values.
  d.*Offset = eno_offset(a, 100, 1);
  for (const char* e : events) eno_event(&d, 1, e);
  eno_send();
  return 1;
}

// HUM_OFFSET names two events because both humidity values depend on the offset.
const eno_set_row<S5> multisensor[] = {
    {"CODE", nullptr, code<S5, true>},
    {"CYCLIC_INFO_MSG", nullptr, cyclic<S5>},
    {"LEARN", nullptr, learn<S5>},
    {"EEP", nullptr, one_profile<S5, 0x41>},
    {"TEMP_OFFSET", eno_ch<1>,
     [](S5& d, const eno_set_args& a) { return offset<&S5::tempoffset>(d, a, {"TEMPERATURE"}); }},
    {"HUM_OFFSET", eno_ch<1>,
     [](S5& d, const eno_set_args& a) { return offset<&S5::humoffset>(d, a, {"HUMIDITY", "HUMIDITYF"}); }},
};

// ---- 37.6 D2-03 key ----
const eno_set_row<K> d203[] = {
    {"CODE", nullptr, code<K, false>},
    {"LEARN", nullptr, learn<K>},
    {"EEP", nullptr, one_profile<K, 0x0A>},
    {"LOW_BAT_LIMIT", nullptr, [](K& d, const eno_set_args& a) { return battery_limit(&d, d.lowbat, d.flags, a); }},
    {"INHIBIT", nullptr, eno_w_bit<K, 6>},
    {"CMD_EXEC", eno_ch<1>, eno_w_text<K, &K::cmd_exec>},
};

// ---- 37.7 Smart-Ack client ----
constexpr uint32_t CONFIG_TO_SEND = 1u << 6;

// Bit is the setting's place in the flags. Unlike the handle's settings, this marks the
// configuration for sending even when the value stays the same.
template <int Bit>
int alarm_setting(Q& d, const eno_set_args& a) {
  eno_bits_to(d.flags, 1u << Bit, a.on);
  d.flags |= CONFIG_TO_SEND;
  return 0;
}

const eno_set_row<Q> smartack[] = {
    {"CODE", nullptr, code<Q, false>},
    {"CYCLIC_INFO_MSG", nullptr,
     [](Q& d, const eno_set_args& a) {
       // Acts only on a change: the flag of value 4 is cleared, the time starts at now and UNREACH
       // is reported. A repeated setting leaves all of them alone.
       if (eno_bits_to(d.flags, 2, a.on)) {
         d.flags &= ~4u;
         d.lastts = eno_now();
         eno_event(&d, 0, "UNREACH");
         eno_send();
       }
       return 1;
     }},
    {"LEARN", nullptr,
     [](Q& d, const eno_set_args& a) { return eno_learn_on(d, a), 0; }},
    {"SEND_CMD", nullptr, eno_w_bit<Q, 7>},
    {"STICKY_UNREACH", nullptr, eno_w_clear<Q, 4>},
    {"LOW_BAT_LIMIT", nullptr,
     [](Q& d, const eno_set_args& a) { return battery_limit(&d, d.lowbatlimit, d.flags, a); }},
    {"ALARM_ENABLED", nullptr, alarm_setting<23>},
    {"PRE_ALARM_ENABLED", nullptr, alarm_setting<20>},
    {"PIR_SENS", nullptr,
     [](Q& d, const eno_set_args& a) {
       // Stores the number plus one in bits 18 and 19, so -1 gives 0, 0 gives 1 and 2 gives 3; 3
       // would wrap to 0. The mask keeps it out of the PRE_ALARM_ENABLED flag at bit 20.
       d.flags = (d.flags & ~(3u << 18)) | static_cast<uint32_t>((a.num + 1) & 3) << 18;
       d.flags |= CONFIG_TO_SEND;
       return 0;
     }},
};

}  // namespace

// The kind alone decides table and cast, and the casts are unchecked, so kind and actual type must
// agree. A new kind needs its own case; otherwise the caller gets ENO_NOT_MINE.
int eno_set_vld_sensors(enocean_device* d, const eno_set_args& a) {
  switch (d->kind) {
    case ENO_37_1: return eno_set_walk(handle, *static_cast<H*>(d), a);
    case ENO_37_5: return eno_set_walk(multisensor, *static_cast<S5*>(d), a);
    case ENO_37_6: return eno_set_walk(d203, *static_cast<K*>(d), a);
    case ENO_37_7: return eno_set_walk(smartack, *static_cast<Q*>(d), a);
    default: return ENO_NOT_MINE;
  }
}
