// Value reads of the VLD devices and the Smart-Ack client (type 37).
#include "enocean/enocean_read.h"

namespace {

using M = eno_vld_switch_device;
using H = eno_handle_device;
using W = eno_vld_actuator_device;
using B = eno_vld_blind_device;
using S5 = eno_multisensor_device;
using K = eno_d203_device;
using Q = eno_smartack_device;

// ID moves the stored number up by one, so 0 reads 1 and 29 reads 30; from 30 on it reads 0. STATE
// depends on the channel: 1 takes bit 0 of state, 3 takes bit 14 of flags. The switching levels
// are read as signed, so a stored 0xFFFFFFFF shows as -1. RESET and SETMETER hold no value and
// answer a constant 0. ENERGY_COUNTER, POWER and the sums are passed on unscaled, with UNIT
// reported separately from bit 15.
const eno_read_row<M> metering[] = {
    {"CODE", nullptr, [](M& d, int) { return eno_hexid(d.code); }},
    {"ID", nullptr, [](M& d, int) { return eno_num(d.id < 30 ? d.id + 1 : 0); }},
    {"CYCLIC_INFO_MSG", nullptr, [](M& d, int) { return eno_bit(d.flags, 1); }},
    {"LEARN", nullptr, [](M& d, int) { return eno_bit(d.flags, 0); }},
    {"TYPE", nullptr, [](M& d, int) { return eno_num(d.devtype); }},
    {"POWERUP_ACTION", nullptr, [](M& d, int) { return eno_bits2(d.flags, 4); }},
    {"BIDI", nullptr, [](M& d, int) { return eno_bit(d.flags, 3); }},
    {"RESET", nullptr, [](M&, int) { return eno_num(0); }},
    {"UNIT", nullptr, [](M& d, int) { return eno_bit(d.flags, 15); }},
    {"SETMETER", nullptr, [](M&, int) { return eno_fixed(0, 3); }},
    {"LEVEL_ON", nullptr, [](M& d, int) { return eno_num(static_cast<int32_t>(d.levelon)); }},
    {"LEVEL_OFF", nullptr, [](M& d, int) { return eno_num(static_cast<int32_t>(d.leveloff)); }},
    {"CMD_EXEC", nullptr, [](M& d, int) { return eno_copy(d.cmd_exec); }},
    {"INHIBIT", nullptr, [](M& d, int) { return eno_bit(d.flags, 6); }},
    {"NIGHT_MODE", nullptr, [](M& d, int) { return eno_bit(d.flags, 7); }},
    {"INFO_LED", nullptr, [](M& d, int) { return eno_bits2(d.flags, 12); }},
    {"STATE", eno_ch<1>, [](M& d, int) { return eno_bit(d.state, 0); }},
    {"STATE", eno_ch<3>, [](M& d, int) { return eno_bit(d.flags, 14); }},
    {"WORKING", nullptr, [](M& d, int) { return eno_num(d.timer != 0); }},
    {"ERROR_OVERLOAD", nullptr, [](M& d, int) { return eno_bit(d.flags, 10); }},
    {"UNREACH", nullptr, [](M& d, int) { return eno_bit(d.flags, 2); }},
    {"STICKY_UNREACH", nullptr, [](M& d, int) { return eno_bit(d.flags, 20); }},
    {"RESET", nullptr, [](M&, int) { return eno_num(0); }},
    {"ENERGY_COUNTER", nullptr, [](M& d, int) { return eno_num(d.sum); }},
    {"POWER", nullptr, [](M& d, int) { return eno_num(d.last); }},
    {"VOLTAGE", nullptr, [](M& d, int) { return eno_fixed(d.voltage / 100.0, 2); }},
    {"SUM_1H", nullptr, [](M& d, int) { return eno_num(d.hhsum); }},
    {"SUM_24H", nullptr,
     [](M& d, int) {
       // A total past 4294967295 wraps around: that value plus 2 reads 1. A wider type would
       // change the answer.
       uint32_t sum = 0;  // unsigned 32-bit, as the device counts
       for (uint32_t v : d.dsum) sum += v;
       return eno_num(sum);
     }},
};

// The handle position picks its message setting.
eno_text handle_state(H& d, int) {
  // The range check has to come first, because rhs goes into the shift below: 0 would shift by 2
  // and pick bits that belong to no position setting. Positions outside 1 to 4 answer 3.
  if (d.rhs < 1 || d.rhs > 4) return eno_num(3);
  // Position 1 shifts by 4, 2 by 6, 3 by 8 and 4 by 10, the same bit pairs that the rows
  // MSG_FOR_POS_UP, DOWN, LEFT and RIGHT report in that order.
  return eno_num(eno_handle_state(static_cast<int>((d.flags >> (2 + 2 * d.rhs)) & 3)));
}
// Guards the rows that keep one value per key. Their readers just test for channel 5 and take
// anything else as 6, so without this guard a read on channel 1 would get the second key's value.
bool key_channel(const enocean_device*, int ch) { return ch == 5 || ch == 6; }

// UPDATE_INTERVAL and VACATION_BLINK_INTERVAL show a wanted value while it is nonzero, else the
// one in cfg_a or cfg_b. The two click rows read two-bit fields of cfg and answer 1 just for the
// value 2: a cfg of 0x10 has 2 in bits 3-4 and reads HANDLE_CLOSED_CLICK as 1, while 0x18 has 3
// there and reads 0. HUMIDITY rounds tenths to a whole number, so 455 gives 460 / 10 = 46.
// VACATION comes from a different field on channel 2 than on the others.
const eno_read_row<H> handle[] = {
    {"CODE", nullptr, [](H& d, int) { return eno_hexid(d.code); }},
    {"CYCLIC_INFO_MSG", nullptr, [](H& d, int) { return eno_bit(d.flags, 1); }},
    {"LEARN", nullptr, [](H& d, int) { return eno_bit(d.flags, 0); }},
    {"UPDATE_INTERVAL", nullptr, [](H& d, int) { return eno_num(d.want_interval ? d.want_interval : d.cfg_a); }},
    {"VACATION_BLINK_INTERVAL", nullptr, [](H& d, int) { return eno_num(d.want_blink ? d.want_blink : d.cfg_b); }},
    {"HANDLE_CLOSED_CLICK", nullptr, [](H& d, int) { return eno_num(((d.cfg >> 3) & 3) == 2); }},
    {"BATTERY_LOW_CLICK", nullptr, [](H& d, int) { return eno_num(((d.cfg >> 1) & 3) == 2); }},
    {"UNREACH", nullptr, [](H& d, int) { return eno_bit(d.flags, 2); }},
    {"STICKY_UNREACH", nullptr, [](H& d, int) { return eno_bit(d.flags, 20); }},
    {"STATE", nullptr, handle_state},
    {"MSG_FOR_POS_UP", nullptr, [](H& d, int) { return eno_bits2(d.flags, 4); }},
    {"MSG_FOR_POS_DOWN", nullptr, [](H& d, int) { return eno_bits2(d.flags, 6); }},
    {"MSG_FOR_POS_LEFT", nullptr, [](H& d, int) { return eno_bits2(d.flags, 8); }},
    {"MSG_FOR_POS_RIGHT", nullptr, [](H& d, int) { return eno_bits2(d.flags, 10); }},
    {"ALARM", nullptr, [](H& d, int) { return eno_num(d.alarm != 0); }},
    {"PLUS_ALARM", nullptr, [](H& d, int) { return eno_num(d.plus_alarm != 0); }},
    {"WINDOW_STATE", nullptr, [](H& d, int) { return eno_num(d.window); }},
    {"BAT_STATE", nullptr, [](H& d, int) { return eno_num(d.battery); }},
    {"VACATION", eno_ch<2>, [](H& d, int) { return eno_num(d.vacation != 0); }},
    {"VACATION", eno_ch_not<2>, [](H& d, int) { return eno_num(d.vm != 0); }},
    {"MOTION", nullptr, [](H& d, int) { return eno_num(d.motion != 0); }},
    {"TEMP_OFFSET", nullptr, [](H& d, int) { return eno_fixed(d.tempoffset / 10.0, 1); }},
    {"HUM_OFFSET", nullptr, [](H& d, int) { return eno_fixed(d.humoffset / 10.0, 1); }},
    {"TEMPERATURE", nullptr, [](H& d, int) { return eno_fixed(d.temperature / 10.0, 1); }},
    {"HUMIDITY", nullptr, [](H& d, int) { return eno_num((d.humidity + 5) / 10); }},
    {"BRIGHTNESS", nullptr, [](H& d, int) { return eno_num(d.illu); }},
    {"LONGPRESS_TIME", key_channel,
     [](H& d, int ch) { return eno_fixed((ch == 5 ? d.longpresstime0 : d.longpresstime1) / 10.0, 1); }},
    {"INSTANT_LONGPRESS", key_channel, [](H& d, int ch) { return eno_bit(d.flags, ch == 5 ? 12 : 16); }},
    {"KEYPRESS_TIME", key_channel,
     [](H& d, int ch) { return eno_fixed((ch == 5 ? d.keypresstime0 : d.keypresstime1) / 10.0, 1); }},
    {"INHIBIT", key_channel, [](H& d, int ch) { return eno_bit(d.flags, ch == 5 ? 14 : 18); }},
    {"WORKING", key_channel, [](H& d, int ch) { return eno_num((ch == 5 ? d.keystate0 : d.keystate1) == 1); }},
};

// The I/O channel a channel drives; nothing when none is set.
template <class T>
eno_text io_channel(T& d, int ch) {
  // Channels count from 1, so ch must lie within iomap; the rows using this carry the eno_ch_own
  // guard for that. An entry of 0 means unassigned and gives no value at all, which a caller can
  // tell apart from a number.
  return d.iomap[ch - 1] ? eno_num(d.iomap[ch - 1]) : std::nullopt;
}

// STATE and LEVEL both drop bit 7 of the channel's state byte and use the lower seven bits as a
// percentage. So 0xE4 leaves 0x64, which is 100, and reads STATE 1 and LEVEL 1.00, while 0x80
// reads 0 for both.
const eno_read_row<W> actuator[] = {
    {"CODE", nullptr, [](W& d, int) { return eno_hexid(d.code); }},
    {"ID", eno_ch_own, io_channel<W>},
    {"CYCLIC_INFO_MSG", nullptr, [](W& d, int) { return eno_bit(d.flags, 1); }},
    {"LEARN", nullptr, [](W& d, int) { return eno_bit(d.flags, 0); }},
    {"BIDI", nullptr, [](W& d, int) { return eno_bit(d.flags, 3); }},
    {"UNREACH", nullptr, [](W& d, int) { return eno_bit(d.flags, 2); }},
    {"STICKY_UNREACH", nullptr, [](W& d, int) { return eno_bit(d.flags, 20); }},
    {"WORKING", eno_ch_own, [](W& d, int ch) { return eno_num(d.timer[ch - 1] != 0); }},
    {"STATE", eno_ch_own, [](W& d, int ch) { return eno_num((d.state[ch - 1] & 0x7F) != 0); }},
    {"LEVEL", eno_ch_own, [](W& d, int ch) { return eno_fixed((d.state[ch - 1] & 0x7F) / 100.0, 2); }},
};

// A reported position (0 open, 100 closed, at most 100) as a level.
eno_text blind_level(const B& d, uint8_t reported) {
  int p = reported & 0x7F;
  // Seven bits reach up to 127. Without the cap the subtraction below would go negative, as 100 -
  // 127 = -27.
  if (p > 100) p = 100;
  // The value 16 is bit 4 of flags, the one the INVERT row reports. A reported 30 reads 0.70 with
  // the bit clear and 0.30 with it set.
  return eno_fixed((d.flags & 16 ? p : 100 - p) / 100.0, 2);
}

// cflags is kept per channel and shared by two rows: bits 0-1 hold the driving mode and bit 2 the
// slat adjustment. INVERT, in contrast, is one bit for the whole device and turns both LEVEL and
// LEVEL_SLATS around, since both go through blind_level. Running times are stored in hundredths,
// so 4550 reads 45.50.
const eno_read_row<B> blind[] = {
    {"CODE", nullptr, [](B& d, int) { return eno_hexid(d.code); }},
    {"ID", eno_ch_own, io_channel<B>},
    {"INVERT", nullptr, [](B& d, int) { return eno_bit(d.flags, 4); }},
    {"CYCLIC_INFO_MSG", nullptr, [](B& d, int) { return eno_bit(d.flags, 1); }},
    {"LEARN", nullptr, [](B& d, int) { return eno_bit(d.flags, 0); }},
    {"BIDI", nullptr, [](B& d, int) { return eno_bit(d.flags, 3); }},
    {"REFERENCE_RUNNING_TIME_BOTTOM_TOP", eno_ch_own, [](B& d, int ch) { return eno_fixed(d.set_vt[ch - 1] / 100.0, 2); }},
    {"REFERENCE_RUNNING_TIME_SLATS", eno_ch_own, [](B& d, int ch) { return eno_fixed(d.set_rot[ch - 1] / 100.0, 2); }},
    {"ADJUST_SLATS", eno_ch_own, [](B& d, int ch) { return eno_bit(d.cflags[ch - 1], 2); }},
    {"DRIVING_MODE", eno_ch_own, [](B& d, int ch) { return eno_bits2(d.cflags[ch - 1], 0); }},
    {"UNREACH", nullptr, [](B& d, int) { return eno_bit(d.flags, 2); }},
    {"STICKY_UNREACH", nullptr, [](B& d, int) { return eno_bit(d.flags, 20); }},
    {"LEVEL", eno_ch_own, [](B& d, int ch) { return blind_level(d, d.level[ch - 1]); }},
    {"LEVEL_SLATS", eno_ch_own, [](B& d, int ch) { return blind_level(d, d.level_slats[ch - 1]); }},
};

// The offsets are added as the value is read: the record keeps the readings.
const eno_read_row<S5> multisensor[] = {
    {"CODE", nullptr, [](S5& d, int) { return eno_hexid(d.code); }},
    {"CYCLIC_INFO_MSG", nullptr, [](S5& d, int) { return eno_bit(d.flags, 1); }},
    {"LEARN", nullptr, [](S5& d, int) { return eno_bit(d.flags, 0); }},
    {"EEP", nullptr, [](S5&, int) { return eno_num(0); }},
    {"LOWBAT", nullptr, [](S5& d, int) { return eno_bit(d.flags, 3); }},
    {"UNREACH", nullptr, [](S5& d, int) { return eno_bit(d.flags, 2); }},
    {"TEMP_OFFSET", eno_ch<1>, [](S5& d, int) { return eno_fixed(d.tempoffset / 100.0, 2); }},
    {"HUM_OFFSET", eno_ch<1>, [](S5& d, int) { return eno_fixed(d.humoffset / 100.0, 2); }},
    {"TEMPERATURE", eno_ch<1>, [](S5& d, int) { return eno_fixed((d.temp + d.tempoffset) / 100.0, 2); }},
    {"HUMIDITY", eno_ch<1>, [](S5& d, int) { return eno_num((d.hum + d.humoffset + 50) / 100); }},
    {"HUMIDITYF", eno_ch<1>, [](S5& d, int) { return eno_fixed((d.hum + d.humoffset) / 100.0, 2); }},
    {"BRIGHTNESS", eno_ch<1>, [](S5& d, int) { return eno_num(d.illu); }},
    {"STATE", eno_ch<1>, [](S5& d, int) { return eno_bit(d.flags, 4); }},
    {"ACC_STATUS", eno_ch<1>, [](S5& d, int) { return eno_num(d.acc_status); }},
    {"ACCELERATION_X", eno_ch<1>, [](S5& d, int) { return eno_fixed(d.acc_x / 1000.0, 3); }},
    {"ACCELERATION_Y", eno_ch<1>, [](S5& d, int) { return eno_fixed(d.acc_y / 1000.0, 3); }},
    {"ACCELERATION_Z", eno_ch<1>, [](S5& d, int) { return eno_fixed(d.acc_z / 1000.0, 3); }},
    {"BAT_STATE", eno_ch<1>, [](S5& d, int) { return eno_num(d.energy); }},
};

// STATE and WORKING come from the same field: WORKING is 1 just while button is 3. LOWBAT is taken
// from bit 3 of flags and not worked out from battery and lowbat. EEP is a constant 0, so it tells
// nothing about the record.
const eno_read_row<K> d203[] = {
    {"CODE", nullptr, [](K& d, int) { return eno_hexid(d.code); }},
    {"LEARN", nullptr, [](K& d, int) { return eno_bit(d.flags, 0); }},
    {"EEP", nullptr, [](K&, int) { return eno_num(0); }},
    {"LOW_BAT_LIMIT", nullptr, [](K& d, int) { return eno_num(d.lowbat); }},
    {"LOWBAT", nullptr, [](K& d, int) { return eno_bit(d.flags, 3); }},
    {"INHIBIT", nullptr, [](K& d, int) { return eno_bit(d.flags, 6); }},
    {"CMD_EXEC", eno_ch<1>, [](K& d, int) { return eno_copy(d.cmd_exec); }},
    {"STATE", eno_ch<1>, [](K& d, int) { return eno_num(d.button); }},
    {"BAT_STATE", eno_ch<1>, [](K& d, int) { return eno_num(d.battery); }},
    {"KEYPRESS_TIME", eno_ch<1>, [](K& d, int) { return eno_fixed(d.keypresstime / 10.0, 1); }},
    {"WORKING", eno_ch<1>, [](K& d, int) { return eno_num(d.button == 3); }},
};

// The flag layout differs from the tables above: STICKY_UNREACH is bit 4 here, while bit 20, used
// for it elsewhere, is PRE_ALARM_ENABLED on channel 1. Channel 2 takes PRE_ALARM_ENABLED from bit
// 12, so the two channels can disagree. ALARM_ENABLED reads bit 23 on both. STATE is the inverse
// of bit 13: a clear bit reads 1.
const eno_read_row<Q> smartack[] = {
    {"CODE", nullptr, [](Q& d, int) { return eno_hexid(d.code); }},
    {"LEARN", nullptr, [](Q& d, int) { return eno_bit(d.flags, 0); }},
    {"SEND_CMD", nullptr, [](Q& d, int) { return eno_bit(d.flags, 7); }},
    {"CYCLIC_INFO_MSG", nullptr, [](Q& d, int) { return eno_bit(d.flags, 1); }},
    {"LOW_BAT_LIMIT", nullptr, [](Q& d, int) { return eno_num(d.lowbatlimit); }},
    {"LOWBAT", nullptr, [](Q& d, int) { return eno_bit(d.flags, 3); }},
    {"UNREACH", nullptr, [](Q& d, int) { return eno_bit(d.flags, 2); }},
    {"STICKY_UNREACH", nullptr, [](Q& d, int) { return eno_bit(d.flags, 4); }},
    {"ALARM_ENABLED", eno_ch<1>, [](Q& d, int) { return eno_bit(d.flags, 23); }},
    {"PRE_ALARM_ENABLED", eno_ch<1>, [](Q& d, int) { return eno_bit(d.flags, 20); }},
    // A requested sensitivity (bits 18-19 hold it plus 1) before the reported one.
    {"PIR_SENS", eno_ch<1>,
     [](Q& d, int) {
       const uint32_t want = (d.flags >> 18) & 3;
       // Taking off the 1 turns the stored 1 or 2 into sensitivity 0 or 1. The values 0 and 3 hold
       // no request and fall back to bit 9, the one channel 2 reports. With 2 stored and bit 9
       // clear, channel 1 reads 1 while channel 2 still reads 0. The test also keeps the unsigned
       // want - 1 from wrapping at 0.
       return want == 1 || want == 2 ? eno_num(want - 1) : eno_bit(d.flags, 9);
     }},
    {"STATE", eno_ch<1>, [](Q& d, int) { return eno_num((d.flags >> 13) & 1 ? 0 : 1); }},
    {"ALARM_ENABLED", eno_ch<2>, [](Q& d, int) { return eno_bit(d.flags, 23); }},
    {"PRE_ALARM_ENABLED", eno_ch<2>, [](Q& d, int) { return eno_bit(d.flags, 12); }},
    {"PIR_SENS", eno_ch<2>, [](Q& d, int) { return eno_bit(d.flags, 9); }},
    {"BAT_STATE", eno_ch<2>, [](Q& d, int) { return eno_num(d.bs); }},
    {"ALARM", eno_ch<2>, [](Q& d, int) { return eno_bit(d.flags, 14); }},
    {"PRE_ALARM", eno_ch<2>, [](Q& d, int) { return eno_bit(d.flags, 15); }},
    {"TILT", eno_ch<2>, [](Q& d, int) { return eno_bits2(d.flags, 10); }},
};

}  // namespace

// The casts are unchecked, so a record whose kind doesn't match its real type would be read
// through the wrong fields. One call walks one table at most.
void eno_read_vld(enocean_device* d, int ch, const char* name, std::string& out) {
  switch (d->kind) {
    case ENO_37_0: eno_walk(metering, *static_cast<M*>(d), ch, name, out); break;
    case ENO_37_1: eno_walk(handle, *static_cast<H*>(d), ch, name, out); break;
    case ENO_37_2:
    // Kinds 37_2 and 37_3 share the record type and the table, so a change to the actuator rows
    // affects both.
    case ENO_37_3: eno_walk(actuator, *static_cast<W*>(d), ch, name, out); break;
    case ENO_37_4: eno_walk(blind, *static_cast<B*>(d), ch, name, out); break;
    case ENO_37_5: eno_walk(multisensor, *static_cast<S5*>(d), ch, name, out); break;
    case ENO_37_6: eno_walk(d203, *static_cast<K*>(d), ch, name, out); break;
    case ENO_37_7: eno_walk(smartack, *static_cast<Q*>(d), ch, name, out); break;
    // Other kinds pass through without a change to out.
    default: break;
  }
}
