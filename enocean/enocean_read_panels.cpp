// Value reads of the room panels, multifunction sensors, dimming keys,
// meters and gas sensors (kinds 35.6 to 35.10).
#include <cstdint>

#include "enocean/enocean_read.h"

namespace {

using K6 = eno_panel_device;
using K7 = eno_multi_device;
using K8 = eno_dimkey_device;
using K9 = eno_meter_device;
using K10 = eno_gas_device;

// The wheel position as an offset from the base set point in hundredths,
// rounded to the step; none for a step of 0.
std::optional<int> setpoint_offset(const K6& d) {
  // The casts read the three fields as signed 16-bit numbers, so a stored 0xFFFF counts as -1 in
  // the arithmetic below.
  const int r = static_cast<int16_t>(d.setpoint_range);
  const int w = static_cast<int16_t>(d.setpoint_raw);
  const int s = static_cast<int16_t>(d.setpoint_step);
  // Both divisions by the step come later, so 0 has to leave here. The callers treat the missing
  // offset alike: SETPOINT on channel 3 and SETPOINT_DIFF_C both answer 0.
  if (s == 0) return std::nullopt;
  // Scales the raw position, 0 to 255, to tenths of the range; adding 128 before the division by
  // 255 rounds to nearest. With a range of 1000 and a raw 200 this is (100 * 200 + 128) / 255 =
  // 78.
  const int q = ((r / 10) * w + 128) / 255;
  // Half a step is added before the integer division, which snaps the position to a multiple of
  // the step; half the range is then taken off so that mid position means no offset. Going on with
  // 78 and a step of 50: (25 + 780) / 50 = 16, times 50 is 800, less 500 gives 300, or 3.00
  // degrees above the base. Raw 0 gives -500 and raw 255 gives 500.
  return ((s / 2 + 10 * q) / s) * s - r / 2;
}

// EEP turns the stored number into another one: 0 reads 2, 1 to 15 read one less, and higher ones
// three less, so 18 reads 15. STATISTIC tells whether stat is set; the 24H rows pass that pointer
// on without a test, so the null case is left to eno_stat_read. HUMIDITY and HUMIDITYF show the
// same field with different precision.
const eno_read_row<K6> panel[] = {
    {"EEP", nullptr, [](K6& d, int) { return eno_num(d.eep == 0 ? 2 : d.eep <= 15 ? d.eep - 1 : d.eep - 3); }},
    {"LOWBAT", nullptr, [](K6& d, int) { return eno_bit(d.flags, 3); }},
    {"TEMPERATURE", nullptr, [](K6& d, int) { return eno_fixed(d.temp / 100.0, 2); }},
    {"HUMIDITY", nullptr, [](K6& d, int) { return eno_fixed(d.hum / 100.0, 0); }},
    {"HUMIDITYF", nullptr, [](K6& d, int) { return eno_fixed(d.hum / 100.0, 1); }},
    {"DEW_POINT", nullptr, [](K6& d, int) { return eno_fixed(d.dewpoint / 100.0, 1); }},
    {"ABS_HUMIDITY", nullptr, [](K6& d, int) { return eno_fixed(d.abshum / 100.0, 1); }},
    {"SETPOINT", eno_ch<2>, [](K6& d, int) { return eno_fixed(d.setpoint / 100.0, 1); }},
    {"SETPOINT", eno_ch<3>,
     [](K6& d, int) {
       const std::optional<int> o = setpoint_offset(d);
       // Base and offset are both in hundredths and are added before scaling: 2100 and 300 read
       // 24.00. Without an offset the answer is 0, not the base set point, which channel 2 still
       // shows.
       return eno_fixed(o ? (*o + d.setpoint) / 100.0 : 0.0, 2);
     }},
    {"VALUE", eno_ch<3>, [](K6& d, int) { return eno_bits2(d.flags, 4); }},
    {"SETPOINT_DIFF", eno_ch<3>, [](K6& d, int) { return eno_num(d.setpoint_raw); }},
    {"SETPOINT_DIFF_C", eno_ch<3>, [](K6& d, int) { return eno_fixed(setpoint_offset(d).value_or(0) / 100.0, 2); }},
    {"SPEED", eno_ch<3>, [](K6& d, int) { return eno_num(d.fan); }},
    {"SETPOINT_RANGE", eno_ch<3>, [](K6& d, int) { return eno_num(d.setpoint_range / 100); }},
    {"SETPOINT_STEP", eno_ch<3>, [](K6& d, int) { return eno_fixed(d.setpoint_step / 100.0, 2); }},
    {"CMD_EXEC_FALSE", eno_ch<3>, [](K6& d, int) { return eno_copy(d.cmd_exec_false); }},
    {"CMD_EXEC_TRUE", eno_ch<3>, [](K6& d, int) { return eno_copy(d.cmd_exec_true); }},
    {"STATISTIC", nullptr, [](K6& d, int) { return eno_num(d.stat != nullptr); }},
    {"RESET", nullptr, [](K6&, int) { return eno_num(0); }},
    {"TEMP_OFFSET", nullptr, [](K6& d, int) { return eno_fixed(d.tempoffset / 100.0, 2); }},
    {"HUM_OFFSET", nullptr, [](K6& d, int) { return eno_fixed(d.humoffset / 100.0, 2); }},
    {"TEMP_MIN_24H", nullptr, [](K6& d, int) { return eno_stat_read(d.stat.get(), "TEMP_MIN_24H", 100, 2); }},
    {"TEMP_MAX_24H", nullptr, [](K6& d, int) { return eno_stat_read(d.stat.get(), "TEMP_MAX_24H", 100, 2); }},
    {"HUM_MIN_24H", nullptr, [](K6& d, int) { return eno_stat_read(d.stat.get(), "HUM_MIN_24H", 100, 2); }},
    {"HUM_MAX_24H", nullptr, [](K6& d, int) { return eno_stat_read(d.stat.get(), "HUM_MAX_24H", 100, 2); }},
};

// Window position w: 1 takes MSG_FOR_POS_A, 3 _B, 0 _C; 2 has no message.
eno_text window_state(K7& d, int) {
  const int w = (d.state >> 4) & 3;
  // Position 2 has to leave before the bit choice below, whose last arm would otherwise hand it
  // the setting of position 0.
  if (w == 2) return eno_num(3);
  // These are the same bit pairs that the MSG_FOR_POS rows report, so the two must change
  // together. A state of 0x10 gives w = 1 and thus bits 4-5; flags of 0x20 then hold setting 2
  // there.
  const int bit = w == 1 ? 4 : w == 3 ? 6 : 8;
  return eno_num(eno_handle_state(static_cast<int>((d.flags >> bit) & 3)));
}

// LOWBAT is worked out on reading, not stored. Voltage and limit share the scale of 50 per volt,
// so the raw numbers can be compared: 120 (2.40) against 125 (2.50) reads 1. MOTION_DETECTOR is
// the inverse of bit 12: a set bit reads 0.
const eno_read_row<K7> multi[] = {
    {"EEP", nullptr, [](K7& d, int) { return eno_num(d.eep); }},
    {"SHUTTER_CONTACT", nullptr, [](K7& d, int) { return eno_bit(d.flags, 11); }},
    {"MOTION_DETECTOR", nullptr, [](K7& d, int) { return eno_num((d.flags >> 12) & 1 ? 0 : 1); }},
    {"LOWBAT", nullptr, [](K7& d, int) { return eno_num(d.voltage < d.lowbatlimit); }},
    {"LOW_BAT_LIMIT", nullptr, [](K7& d, int) { return eno_fixed(d.lowbatlimit / 50.0, 2); }},
    {"INHIBIT", nullptr, [](K7& d, int) { return eno_bit(d.flags, 10); }},
    {"CMD_EXEC", nullptr, [](K7& d, int) { return eno_copy(d.cmd_exec); }},
    {"MSG_FOR_POS_A", nullptr, [](K7& d, int) { return eno_bits2(d.flags, 4); }},
    {"MSG_FOR_POS_B", nullptr, [](K7& d, int) { return eno_bits2(d.flags, 6); }},
    {"MSG_FOR_POS_C", nullptr, [](K7& d, int) { return eno_bits2(d.flags, 8); }},
    {"BRIGHTNESS", nullptr, [](K7& d, int) { return eno_num(d.illumination); }},
    {"BAT_VOLTAGE", nullptr, [](K7& d, int) { return eno_fixed(d.voltage / 50.0, 2); }},
    {"LOCK", nullptr, [](K7& d, int) { return eno_bit(d.state, 2); }},
    {"MOTION", nullptr, [](K7& d, int) { return eno_bit(d.state, 1); }},
    {"STATE", eno_ch<1>, [](K7& d, int) { return eno_bit(d.state, 0); }},
    {"STATE", eno_ch<3>, window_state},
};

const eno_read_row<K8> dimkey[] = {
    {"LEVEL", nullptr, [](K8& d, int) { return eno_fixed(d.level / 100.0, 2); }},
    {"INHIBIT", nullptr, [](K8& d, int) { return eno_bit(d.flags, 6); }},
    {"CMD_EXEC", nullptr, [](K8& d, int) { return eno_copy(d.cmd_exec); }},
};

// A count over a divisor; a divisor of 0 answers 0.
eno_text ratio(double count, uint16_t divisor) { return eno_fixed(divisor ? count / divisor : 0.0, 3); }
// Channels count from 1 and the index is not checked, so callers need the eno_ch_own guard that
// the rows below carry.
const eno_meter_channel& meter_ch(const K9& d, int ch) { return d.ch[ch - 1]; }

// ACTIVE starts at bit 4 of flags for channel 1. The energy counter and both sums share div1,
// while power has its own div2; a count of 12345 over 1000 reads 12.345.
const eno_read_row<K9> meter[] = {
    {"EEP", nullptr, [](K9& d, int) { return eno_num(d.eep); }},
    {"ACTIVE", eno_ch_own, [](K9& d, int ch) { return eno_bit(d.flags, ch + 3); }},
    {"POWER", eno_ch_own, [](K9& d, int ch) { return ratio(meter_ch(d, ch).num2, meter_ch(d, ch).div2); }},
    {"ENERGY_COUNTER", eno_ch_own, [](K9& d, int ch) { return ratio(meter_ch(d, ch).num1, meter_ch(d, ch).div1); }},
    {"RESET", eno_ch_own, [](K9&, int) { return eno_num(0); }},
    {"SUM_1H", eno_ch_own, [](K9& d, int ch) { return ratio(meter_ch(d, ch).hhsum, meter_ch(d, ch).div1); }},
    {"SUM_24H", eno_ch_own,
     [](K9& d, int ch) {
       // Adding up in double keeps a large total from wrapping at 32 bits, and it is the type
       // ratio takes.
       double sum = 0;
       for (uint32_t v : meter_ch(d, ch).dsum) sum += v;
       return ratio(sum, meter_ch(d, ch).div1);
     }},
    {"METER", eno_ch_own, [](K9& d, int ch) { return eno_fixed(meter_ch(d, ch).meter, 3); }},
    {"SETMETER", eno_ch_own, [](K9& d, int ch) { return eno_fixed(meter_ch(d, ch).meter, 3); }},
};

// The EEP list starts with TYPE 2 and skips TYPE 3.
eno_text gas_eep(K10& d, int) {
  // Larger numbers get the answer of 12, the last one handled below: 12 - 2 = 10, then 10 - 1 = 9.
  if (d.eep > 12) return eno_num(9);
  const int e = d.eep > 1 ? d.eep - 2 : d.eep;
  // The test keeps 0 and 2, which both arrive as 0, from answering -1. A stored 4 becomes 2 above
  // and reads 1.
  return eno_num(e != 0 ? e - 1 : 0);
}

// LOWBAT comes from bit 3 of flags here and isn't compared from voltage and limit as in the multi
// table. In VALUE_FILTER a stored 0 reads 1 and 20 reads 21, while 22 stays 22.
const eno_read_row<K10> gas[] = {
    {"EEP", nullptr, gas_eep},
    // The VALUE_FILTER list starts with ALL and skips the identification 21.
    {"VALUE_FILTER", nullptr, [](K10& d, int) { return eno_num(d.valuefilter <= 20 ? d.valuefilter + 1 : d.valuefilter); }},
    {"LOW_BAT_LIMIT", nullptr, [](K10& d, int) { return eno_fixed(d.lowbat / 50.0, 2); }},
    {"TEMP_OFFSET", nullptr, [](K10& d, int) { return eno_fixed(d.tempoffset / 100.0, 2); }},
    {"HUM_OFFSET", nullptr, [](K10& d, int) { return eno_fixed(d.humoffset / 100.0, 2); }},
    {"LOWBAT", nullptr, [](K10& d, int) { return eno_bit(d.flags, 3); }},
    {"PM_1", nullptr, [](K10& d, int) { return eno_num(d.pm1); }},
    {"PM_25", nullptr, [](K10& d, int) { return eno_num(d.pm25); }},
    {"PM_10", nullptr, [](K10& d, int) { return eno_num(d.pm10); }},
    {"TEMPERATURE", nullptr, [](K10& d, int) { return eno_fixed(d.temp / 100.0, 2); }},
    {"HUMIDITY", nullptr, [](K10& d, int) { return eno_fixed(d.hum / 100.0, 0); }},
    {"HUMIDITYF", nullptr, [](K10& d, int) { return eno_fixed(d.hum / 100.0, 2); }},
    {"BAT_VOLTAGE", nullptr, [](K10& d, int) { return eno_fixed(d.voltage / 50.0, 2); }},
    {"VALUE", nullptr, [](K10& d, int) { return eno_fixed(d.value, 3); }},
    {"VALUE_ID", nullptr, [](K10& d, int) { return eno_num(d.voc_id); }},
};

}  // namespace

// The kind alone picks the table, and the readers in it go straight to the fields of their own
// record type, so kind and record must agree. eno_walk35 gets the base pointer, which leaves the
// conversion to it.
void eno_read_panels(enocean_device* d, int ch, const char* name, std::string& out) {
  switch (d->kind) {
    case ENO_35_6: eno_walk35(panel, d, ch, name, out); break;
    case ENO_35_7: eno_walk35(multi, d, ch, name, out); break;
    case ENO_35_8: eno_walk35(dimkey, d, ch, name, out); break;
    case ENO_35_9: eno_walk35(meter, d, ch, name, out); break;
    case ENO_35_10: eno_walk35(gas, d, ch, name, out); break;
    // A kind without a table here adds nothing to out.
    default: break;
  }
}
