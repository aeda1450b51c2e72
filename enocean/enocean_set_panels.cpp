// Parameter writes of the room panels, multifunction sensors, dimming keys,
// meters and gas sensors (kinds 35.6 to 35.10). A new EEP profile declares
// the device anew.
#include "core/config.h"
#include "core/log.h"
#include "enocean/enocean_family.h"
#include "enocean/enocean_set.h"

namespace {

using K6 = eno_panel_device;
using K7 = eno_multi_device;
using K8 = eno_dimkey_device;
using K9 = eno_meter_device;
using KA = eno_gas_device;

// CODE with the time of the last telegram reset on a new ID.
template <class T, int32_t Lastts>
int code_with_time(T& d, const eno_set_args& a) {
  // Lastts is a template argument so that the instance is a plain function that fits a table row.
  // It must be a constant, which is why the rows that stamp the present time have their own
  // lambdas.
  if (eno_new_code(d, a)) d.lastts = Lastts;
  return 0;
}

// ---- 35.6 room panel ----
const char* const panel_events[] = {"TEMPERATURE", "TEMP_MIN_24H", "TEMP_MAX_24H", "HUM_MIN_24H", "HUM_MAX_24H",
                                    nullptr};
constexpr eno_stat_rule panel_stat = {2, 1, panel_events};

// The read-only set-point variants (TYPE 0x18 to 0x1A).
bool setpoint_read_only(const K6& d) { return d.eep >= 24 && d.eep <= 26; }

// Snaps a wanted step to one of five, in hundredths: 0.5 becomes 50, and 0.3 gives about 30, which
// lies above 22 and becomes 25. Anything up to 15 hundredths, zero and negative values included,
// becomes 10, so the step is never 0.
uint16_t setpoint_step(double v) {
  const int32_t s = eno_trunc(v * 100);
  return s > 75 ? 100 : s > 37 ? 50 : s > 22 ? 25 : s > 15 ? 20 : 10;
}

const eno_set_row<K6> panel[] = {
    {"CYCLIC_INFO_MSG", nullptr, eno_w_cyclic<K6>},
    {"CODE", nullptr,
     [](K6& d, const eno_set_args& a) {
       // Writing the code the device already has must not wipe its temperature and statistics, so
       // everything below depends on this result.
       if (!eno_new_code(d, a)) return 0;
       d.lastts = eno_now();
       d.temp = 0;
       return eno_stat_reset(&d, d.stat, panel_stat);
     }},
    {"LEARN", nullptr,
     [](K6& d, const eno_set_args& a) { return eno_learn_on(d, a) ? eno_stat_reset(&d, d.stat, panel_stat) : 0; }},
    {"EEP", nullptr,
     [](K6& d, const eno_set_args& a) {
       // Turns the list index into the EEP number with a gap: index 0 gives 1 and 12 gives 13, but
       // 13 gives 16, so 14 and 15 cannot be chosen.
       const uint8_t eep = eno_fit<uint8_t>(a.num > 12 ? a.num + 3 : a.num + 1);
       if (eep == d.eep) return 0;
       // Logged before the assignment because the line prints both the old and the new EEP.
       if (par_num(P_LOGLEVEL) > 0)
         ddprintf("QOV%02d%05d: RESET VERSION - EEP(%02X -> %02X)\n", d.type, d.serial, d.eep, eep);
       d.eep = eep;
       // Comes after the new EEP is stored, so that the device is declared anew with it.
       eno_redeclare(&d, 99, 2);
       return 0;
     }},
    {"STATISTIC", nullptr, [](K6& d, const eno_set_args& a) { return eno_stat_switch(&d, d.stat, panel_stat, a.on); }},
    {"RESET", nullptr,
     [](K6& d, const eno_set_args& a) { return eno_stat_reset_request(&d, d.stat, panel_stat, a.on); }},
    {"HUM_OFFSET", nullptr, [](K6& d, const eno_set_args& a) { return d.humoffset = eno_offset(a, 100, 50), 0; }},
    {"TEMP_OFFSET", nullptr, [](K6& d, const eno_set_args& a) { return d.tempoffset = eno_offset(a, 100, 20), 0; }},
    {"SETPOINT", eno_ch<2>,
     [](K6& d, const eno_set_args& a) {
       // For these variants the write is dropped without an event, and the stored set point stays
       // as it was.
       if (setpoint_read_only(d)) return 0;
       // Goes through thousandths to round to hundredths: 21.5 becomes 21500, then 21505 / 10 =
       // 2150. The sum is done in long long so that adding 5 cannot overflow, and eno_fit brings
       // the result to 16 bits.
       d.setpoint = eno_fit<uint16_t>((static_cast<long long>(eno_trunc(a.real * 1000)) + 5) / 10);
       // The write is accepted on channel 2 only, but channel 3 reports the set point as well, so
       // both events are queued before the one eno_send.
       eno_event(&d, 2, "SETPOINT");
       eno_event(&d, 3, "SETPOINT");
       eno_send();
       return 1;
     }},
    {"SETPOINT_RANGE", eno_ch<3>,
     [](K6& d, const eno_set_args& a) { return d.setpoint_range = eno_fit<uint16_t>(eno_trunc(a.real * 100)), 0; }},
    {"SETPOINT_STEP", eno_ch<3>, [](K6& d, const eno_set_args& a) { return d.setpoint_step = setpoint_step(a.real), 0; }},
    {"CMD_EXEC_FALSE", eno_ch<3>, eno_w_text<K6, &K6::cmd_exec_false>},
    {"CMD_EXEC_TRUE", eno_ch<3>, eno_w_text<K6, &K6::cmd_exec_true>},
};

// ---- 35.7 multifunction sensor ----
constexpr uint32_t SHUTTER = 1u << 11, NO_MOTION = 1u << 12;

const eno_set_row<K7> multi[] = {
    {"CYCLIC_INFO_MSG", nullptr, eno_w_cyclic<K7>},
    {"CODE", nullptr,
     [](K7& d, const eno_set_args& a) {
       if (eno_new_code(d, a)) d.lastts = eno_now();
       return 0;
     }},
    {"LOW_BAT_LIMIT", nullptr,
     [](K7& d, const eno_set_args& a) {
       const uint8_t limit = eno_fiftieths(a);
       // The voltage is cleared only when the limit really changes; writing the same limit again
       // keeps the reading.
       if (limit != d.lowbatlimit) {
         d.lowbatlimit = limit;
         d.voltage = 0;
       }
       return 0;
     }},
    {"LEARN", nullptr,
     [](K7& d, const eno_set_args& a) {
       if (eno_learn_on(d, a)) {
         d.lastts = 0;
         d.illumination = 0;
       }
       return 0;
     }},
    {"EEP", nullptr,
     [](K7& d, const eno_set_args& a) {
       const uint8_t eep = eno_fit<uint8_t>(a.num);
       if (eep == d.eep) return 0;
       // Both options fall back to their defaults with a new profile: no shutter contact, motion
       // detector present. This has to happen before eno_redeclare, since the flags decide what
       // the device offers.
       d.flags &= ~(SHUTTER | NO_MOTION);
       d.eep = eep;
       d.illumination = 0;
       d.state = 0;
       eno_redeclare(&d, 99, 0);
       return 0;
     }},
    {"SHUTTER_CONTACT", nullptr,
     [](K7& d, const eno_set_args& a) {
       // Nothing is synced or declared anew unless eno_bits_to returns non-zero. The paramsets are
       // synced first, then channel 3 is redeclared.
       if (eno_bits_to(d.flags, SHUTTER, a.on)) {
         _sync_enocean_paramsets(&d, 1, 2);
         eno_redeclare(&d, 3, 0);
       }
       return 0;
     }},
    {"MOTION_DETECTOR", nullptr,
     [](K7& d, const eno_set_args& a) {
       // The flag is stored inverted: MOTION_DETECTOR true clears NO_MOTION. A cleared flag word
       // therefore means that the detector is there, which the EEP row relies on.
       if (eno_bits_to(d.flags, NO_MOTION, !a.on)) eno_redeclare(&d, 2, 2);
       return 0;
     }},
    {"CMD_EXEC", nullptr, eno_w_text<K7, &K7::cmd_exec>},
    {"INHIBIT", nullptr, eno_w_bit<K7, 10>},
    {"MSG_FOR_POS_A", nullptr, eno_w_bits2<K7, 4>},
    {"MSG_FOR_POS_B", nullptr, eno_w_bits2<K7, 6>},
    {"MSG_FOR_POS_C", nullptr, eno_w_bits2<K7, 8>},
};

// ---- 35.8 dimming key ----
const eno_set_row<K8> dimkey[] = {
    {"CYCLIC_INFO_MSG", nullptr, eno_w_cyclic<K8>},
    {"CODE", nullptr, code_with_time<K8, 0>},
    {"LEARN", nullptr, [](K8& d, const eno_set_args& a) { return eno_learn_on(d, a), 0; }},
    {"CMD_EXEC", nullptr, eno_w_text<K8, &K8::cmd_exec>},
    {"INHIBIT", nullptr, eno_w_bit<K8, 6>},
};

// ---- 35.9 meter ----
bool meter_channel(const enocean_device* d, int ch) { return ch >= 1 && ch <= d->channels && ch <= ENO_METER_CHANNELS; }

const eno_set_row<K9> meter[] = {
    {"CYCLIC_INFO_MSG", nullptr, eno_w_cyclic<K9>},
    {"CODE", nullptr, code_with_time<K9, 0>},
    {"LEARN", nullptr,
     [](K9& d, const eno_set_args& a) {
       if (eno_learn_on(d, a)) d.lastts = 0;
       return 0;
     }},
    {"EEP", nullptr,
     [](K9& d, const eno_set_args& a) {
       const uint8_t eep = eno_fit<uint8_t>(a.num);
       if (eep != d.eep) {
         d.eep = eep;
         eno_redeclare(&d, 99, 2);
       }
       return 0;
     }},
    {"ACTIVE", meter_channel,
     [](K9& d, const eno_set_args& a) {
       // The active bits start at bit 4: channel 1 uses bit 4, channel 2 bit 5.
       if (eno_bits_to(d.flags, 1u << (a.channel + 3), a.on)) eno_redeclare(&d, static_cast<uint16_t>(a.channel), 2);
       return 0;
     }},
    {"RESET", meter_channel,
     [](K9& d, const eno_set_args& a) {
       // A false value is ignored completely, without an event.
       if (!a.on) return 0;
       if (par_num(P_LOGLEVEL) > 0) ddprintf("QOV%02d%05d:%d RESET\n", d.type, d.serial, a.channel);
       // Relies on the row's meter_channel check: channel 0 would index before the array.
       eno_meter_channel& m = d.ch[a.channel - 1];
       m.num1 = m.num2 = 0;
       // These two go back to 1 and not to 0, so the channel cannot simply be zeroed as a whole.
       // The meter field is left alone too; SETMETER sets it separately.
       m.div1 = m.div2 = 1;
       m.hhsum = 0;
       for (uint32_t& s : m.dsum) s = 0;
       m.timerhh = 0;
       for (const char* e : {"POWER", "ENERGY_COUNTER", "SUM_1H", "SUM_24H"}) eno_event(&d, a.channel, e);
       eno_send();
       return 1;
     }},
    {"SETMETER", meter_channel,
     [](K9& d, const eno_set_args& a) {
       d.ch[a.channel - 1].meter = a.real;
       eno_event(&d, a.channel, "METER");
       eno_send();
       return 1;
     }},
};

// ---- 35.10 gas and air quality ----
// VALUE_FILTER: list index 0 shows every value (-1), indexes up to 21 stand
// for the identifications 0 to 20, the later ones for their own number.
int8_t value_filter(long index) {
  // Because indexes up to 21 shift down by one and later ones do not, 21 gives 20 and 22 gives 22;
  // no index yields 21.
  const long v = eno_clamp(index, 0, 255);
  return static_cast<int8_t>(v <= 21 ? v - 1 : v);
}

const eno_set_row<KA> gas[] = {
    {"CYCLIC_INFO_MSG", nullptr, eno_w_cyclic<KA>},
    {"CODE", nullptr,
     [](KA& d, const eno_set_args& a) {
       if (eno_new_code(d, a)) {
         d.flags |= 8;
         d.lastts = 0;
       }
       return 0;
     }},
    {"LEARN", nullptr,
     [](KA& d, const eno_set_args& a) {
       if (eno_learn_on(d, a)) {
         d.flags |= 8;
         d.lastts = 0;
       }
       return 0;
     }},
    {"EEP", nullptr,
     [](KA& d, const eno_set_args& a) {
       // Maps the signed list value to the stored EEP: -2, -1 and 0 give 0, 1 and 2, while 1 gives
       // 4, 2 gives 5 and so on up to 12, where larger values stop. The number 3 is never
       // produced. For -2 and -1 dps keeps its old value.
       const long v = eno_clamp(a.num, -2, 255);
       uint8_t eep;
       if (v <= 0) {
         eep = static_cast<uint8_t>(v + 2);
         if (eep == 2) d.dps = 9;
       } else {
         eep = static_cast<uint8_t>(v + 3 > 12 ? 12 : v + 3);
         // The value 4, stored as EEP 7, is the one positive choice with its own dps.
         d.dps = v == 4 ? 0x70 : 8;
       }
       // dps has been set by now, so writing the same EEP again puts dps back to its default but
       // keeps the readings.
       if (eep == d.eep) return 0;
       d.eep = eep;
       d.flags |= 8;
       d.value = 0;
       d.temp = d.hum = 0;
       d.pm1 = d.pm25 = d.pm10 = 0;
       d.voltage = 0;
       d.lastts = 0;
       // A filter chosen under the old profile is dropped, so every value shows again.
       d.valuefilter = -1;
       eno_redeclare(&d, 99, 0);
       return 0;
     }},
    {"VALUE_FILTER", nullptr, [](KA& d, const eno_set_args& a) { return d.valuefilter = value_filter(a.num), 0; }},
    {"LOW_BAT_LIMIT", nullptr,
     [](KA& d, const eno_set_args& a) {
       const uint8_t limit = eno_fiftieths(a);
       if (limit != d.lowbat) {
         d.lowbat = limit;
         d.voltage = 0;
       }
       return 0;
     }},
    {"HUM_OFFSET", nullptr, [](KA& d, const eno_set_args& a) { return d.humoffset = eno_offset(a, 100, 50), 0; }},
    {"TEMP_OFFSET", nullptr, [](KA& d, const eno_set_args& a) { return d.tempoffset = eno_offset(a, 100, 10), 0; }},
};

}  // namespace

// The kind picks both the table and the cast, so each case must pair a table with its own device
// type. Other kinds get ENO_NOT_MINE, and nothing is written.
int eno_set_panels(enocean_device* d, const eno_set_args& a) {
  switch (d->kind) {
    case ENO_35_6: return eno_set_walk(panel, *static_cast<K6*>(d), a);
    case ENO_35_7: return eno_set_walk(multi, *static_cast<K7*>(d), a);
    case ENO_35_8: return eno_set_walk(dimkey, *static_cast<K8*>(d), a);
    case ENO_35_9: return eno_set_walk(meter, *static_cast<K9*>(d), a);
    case ENO_35_10: return eno_set_walk(gas, *static_cast<KA*>(d), a);
    default: return ENO_NOT_MINE;
  }
}
