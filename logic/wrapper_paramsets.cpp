// Parameter declarations of the four wrapper kinds. Channel WRAP_DEVICE_CHANNEL
// is the device level, 99 every channel and the device level; `what` 0
// declares MASTER and VALUES, 1 only MASTER, 2 only VALUES. Parameters that
// depend on a setting are declared by its current value; the record groups
// whose members can disappear lose, after they are declared again, every
// record that was not declared this time. The records that stay are updated
// in place, so that a caller holding the record of the parameter being
// written keeps a valid record.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "logic/wrapper_common.h"
#include "registry/param_rec.h"

namespace {

// Declares the parameter records of a wrapper device from its current settings. Each sync function
// empties the shared list `declared`, declares the channels and paramsets that its scope selects,
// and where a setting can make parameters disappear calls sweep to remove the leftovers. Two ways
// of reacting to a setting are used: some parameters are left out and swept, others stay declared
// and merely switch between visible and internal. Because `declared` is shared by the whole file,
// one pass has to end before the next begins.
constexpr int16_t R = OP_READ, W = OP_WRITE, E = OP_EVENT;
constexpr uint8_t VIS = PF_VISIBLE, INT = PF_INTERNAL, SVC = PF_SERVICE;

// Answers whether this pass covers a given channel and paramset. With channel 99 and what 2,
// values() holds for each channel and master() for none; with channel 1 and what 1, only master(1)
// holds.
struct scope {
  uint16_t channel;
  int what;
  bool master(uint16_t ch) const { return what != 2 && (channel == 99 || channel == ch); }
  bool values(uint16_t ch) const { return what != 1 && (channel == 99 || channel == ch); }
};

// The records declared in this pass.
std::vector<const param_rec*> declared;

void decl(device* d, uint16_t ch, uint8_t set, const char* name, uint32_t type, int16_t ops, uint8_t flags,
          const char* min = "", const char* max = "", const char* dflt = "", const char* unit = nullptr,
          const char* list = nullptr, const char* control = nullptr) {
  // set_device_paramset takes the control text before the operations; decl has it last so that
  // most callers can leave it out. A null result is not noted, so sweep has nothing to protect for
  // it.
  const param_rec* p = set_device_paramset(d, ch, set, name, type, control, ops, flags, min, max, dflt, unit, list);
  if (p) declared.push_back(p);
}

// Removes the records of one channel and paramset that this pass did not declare.
void sweep(device* d, uint16_t ch, uint8_t set) {
  // Call this only after the pass has declared the whole of this channel and paramset: a record
  // missing from `declared` is deleted, even if it was merely not reached yet. For the same reason
  // a paramset outside the scope must not be swept.
  for (bool again = true; again;) {
    again = false;
    for (const param_rec* p = d->params; p; p = p->next) {
      if (p->channel != ch || param_set_kind(p) != set) continue;
      if (std::find(declared.begin(), declared.end(), p) != declared.end()) continue;
      del_device_paramset(d, ch, set, param_name(p));
      // The deletion changes the list being walked, so the search starts again from the head
      // instead of following p->next. The loop ends with the first walk that finds nothing to
      // delete.
      again = true;
      break;
    }
  }
}

void bool_master(device* d, uint16_t ch, const char* name, const char* dflt = "0") {
  decl(d, ch, PS_MASTER, name, DP_BOOL, R | W, VIS, "0", "1", dflt);
}

void string_master(device* d, uint16_t ch, const char* name, int16_t ops = R | W, const char* unit = nullptr) {
  decl(d, ch, PS_MASTER, name, DP_STRING, ops, VIS, "", "", "", unit);
}

// USE_HMDATAPT and, while it is 1, the source parameters.
void source_master(device* d, uint16_t ch, bool use, bool with_datapoint) {
  // USE_HMDATAPT is declared even while it is 0; otherwise the sweep would remove the switch
  // needed to turn the source back on.
  bool_master(d, ch, "USE_HMDATAPT", "1");
  if (!use) return;
  string_master(d, ch, "HMSERIAL", R | W, "SERIAL:X");
  // The thermo wrapper passes false here and so gets no HMDATAPT; its source is described by the
  // address alone.
  if (with_datapoint) string_master(d, ch, "HMDATAPT");
  string_master(d, ch, "HSS_TYPE", R);
  string_master(d, ch, "ERROR", R);
}

// ---- Kind 0 ----
// "BASEPT01" .. "BASEPT99", shared by every device: the records keep the
// names by reference.
const char* point_name(int n) {
  static char names[99][10];
  // The table is filled on the first call, with an empty first name as the sign that this has not
  // happened yet. Each name takes 8 characters and the terminator, which fits the 10 bytes. n must
  // be 1 to 99.
  if (!names[0][0])
    for (int i = 0; i < 99; i++) std::snprintf(names[i], sizeof names[i], "BASEPT%02d", (i + 1) % 100);
  return names[n - 1];
}

}  // namespace

void sync_stat_paramsets(stat_wrapper* s, uint16_t channel, int what) {
  // Pointers left from an earlier pass would shield records that are no longer wanted, so each
  // sync function starts with an empty list.
  declared.clear();
  const scope sc{channel, what};
  if (sc.master(WRAP_DEVICE_CHANNEL)) {
    // The flag is stored inverted: STAT_NO_HMDATAPT set means USE_HMDATAPT is 0, and HMSERIAL,
    // HMDATAPT, HSS_TYPE and ERROR then go in the sweep.
    source_master(s, WRAP_DEVICE_CHANNEL, !(s->flags & STAT_NO_HMDATAPT), true);
    sweep(s, WRAP_DEVICE_CHANNEL, PS_MASTER);
  }
  if (sc.master(1)) {
    bool_master(s, 1, "HIDE_DPS");
    string_master(s, 1, "DATAPT");
    string_master(s, 1, "UNIT");
    decl(s, 1, PS_MASTER, "HISTORY_BUFFER", DP_INTEGER, R | W, VIS, "1", "255", "1");
    bool_master(s, 1, "HISTORY_WEIGHTED");
    // The length limit and the update interval apply to time-weighted histories only, so both
    // parameters vanish when HISTORY_WEIGHTED is turned off.
    if (s->flags & STAT_WEIGHTED) {
      decl(s, 1, PS_MASTER, "HISTORY_LEN", DP_INTEGER, R | W, VIS, "0", "1440", "0", "min");
      decl(s, 1, PS_MASTER, "HISTORY_UPDATE", DP_INTEGER, R | W, VIS, "0", "1440", "0", "min");
    }
    decl(s, 1, PS_MASTER, "HYSTERESIS", DP_FLOAT, R | W, VIS, "0", "100000", "0");
    decl(s, 1, PS_MASTER, "SAMPLES", DP_INTEGER, R | W, VIS, "2", "99", "2");
    // One parameter per base point. When SAMPLES drops from 5 to 3, BASEPT04 and BASEPT05 are not
    // declared here and the sweep below removes them.
    for (int i = 1; i <= s->samples && i <= 99; i++) string_master(s, 1, point_name(i));
    sweep(s, 1, PS_MASTER);
  }
  if (sc.values(1)) {
    // HIDE_DPS does not remove the result datapoints; they stay declared and readable but are
    // marked internal.
    const uint8_t shown = s->hide_dps ? INT : VIS;
    // The main value is declared under the name held in target_dp, which DATAPT sets, so a change
    // of that setting calls for a new pass over this paramset.
    decl(s, 1, PS_VALUES, s->target_dp, DP_FLOAT, R | E, shown, "-99999", "99999", "0", s->unit);
    // A buffer of one entry means no history, the same bound that the ring's own code uses. Going
    // back to 1 makes the sweep remove all six history datapoints.
    if (s->history_size > 1) {
      for (const char* n : {"MEDIAN", "MEAN", "MIN", "MAX"})
        decl(s, 1, PS_VALUES, n, DP_FLOAT, R | E, shown, "-99999", "99999", "0", s->unit);
      decl(s, 1, PS_VALUES, "HISTORY_FILL", DP_INTEGER, R | E, shown, "0", "255", "0");
      decl(s, 1, PS_VALUES, "HISTORY_SEC", DP_FLOAT, R | E, shown, "0", "50000", "0", "s");
    }
    decl(s, 1, PS_VALUES, "SET_STATE", DP_STRING, W, INT);
    decl(s, 1, PS_VALUES, "RESET", DP_ACTION, W, INT, "0", "1", "0");
    sweep(s, 1, PS_VALUES);
  }
}

void sync_switch_paramsets(switch_wrapper* s, uint16_t channel, int what) {
  declared.clear();
  const scope sc{channel, what};
  // Another inverted flag: the sums are calculated while SW_NO_SUM_CALC is clear.
  const bool sum = !(s->flags & SW_NO_SUM_CALC);
  // The counters and on/off times follow SUM_CALC by visibility alone. Their records are declared
  // in both cases, so channels 1 to 3 need no sweep.
  const uint8_t S = sum ? VIS : INT;
  if (sc.master(WRAP_DEVICE_CHANNEL)) {
    const uint16_t dev = WRAP_DEVICE_CHANNEL;
    source_master(s, dev, !(s->flags & SW_NO_HMDATAPT), true);
    decl(s, dev, PS_MASTER, "TRIGGER_SET", DP_FLOAT, R | W, VIS, "-99999", "99999", "0");
    // The limits are positions in the list: 0 is GT and 4 is SET. A new comparison needs both a
    // list entry and a higher maximum.
    decl(s, dev, PS_MASTER, "TRIGGER_CMP", DP_ENUM, R | W, VIS, "0", "4", "0", nullptr, "GT,LT,EQ,NE,SET");
    decl(s, dev, PS_MASTER, "TIMER_SET", DP_INTEGER, R | W, VIS, "0", "99999", "0", "s");
    decl(s, dev, PS_MASTER, "SUM_CALC", DP_BOOL, R | W, VIS);
    decl(s, dev, PS_MASTER, "TIME_ON_SUM", DP_FLOAT, R | W, VIS, "0", "9999999", "0", "min");
    decl(s, dev, PS_MASTER, "SWITCH_SUM", DP_INTEGER, R | W, VIS, "0", "9999999", "0");
    bool_master(s, dev, "SYSLOG");
    // Only the device level is swept, because the source parameters are the only ones of this kind
    // that can disappear.
    sweep(s, dev, PS_MASTER);
  }
  if (sc.master(1)) {
    decl(s, 1, PS_MASTER, "TIME_ON_EVENT_SET", DP_INTEGER, R | W, VIS, "0", "99999", "0", "s");
    decl(s, 1, PS_MASTER, "TIME_OFF_EVENT_SET", DP_INTEGER, R | W, VIS, "0", "99999", "0", "s");
    string_master(s, 1, "CMD_EXEC_TRUE");
    string_master(s, 1, "CMD_EXEC_FALSE");
    bool_master(s, 1, "EXEC_ON_CHANGE");
  }
  // The upper bound of 168 hours is one week; the TIME_ON_HHH and TIME_OFF_HHH limits below are
  // built on it.
  if (sc.master(3)) decl(s, 3, PS_MASTER, "DEFINE_HOURS", DP_INTEGER, R | W, VIS, "0", "168", "0", "h");
  if (sc.values(1)) {
    decl(s, 1, PS_VALUES, "STATE", DP_BOOL, R | E, VIS, "0", "1", "0");
    decl(s, 1, PS_VALUES, "SWITCH_1H", DP_FLOAT, R | E, S, "0", "99999", "0");
    decl(s, 1, PS_VALUES, "TIME_ON_1H", DP_FLOAT, R | E, S, "0", "60", "0", "min");
    decl(s, 1, PS_VALUES, "TIME_OFF_1H", DP_FLOAT, R | E, S, "0", "60", "0", "min");
    decl(s, 1, PS_VALUES, "TIME_ON", DP_FLOAT, R | E, S, "0", "4999999", "0", "min");
    decl(s, 1, PS_VALUES, "TIME_OFF", DP_FLOAT, R | E, S, "0", "4999999", "0", "min");
    decl(s, 1, PS_VALUES, "TIME_ON_SUM", DP_FLOAT, R | E, S, "0", "9999999", "0", "min");
    decl(s, 1, PS_VALUES, "SWITCH_SUM", DP_FLOAT, R | E, S, "0", "9999999", "0");
    decl(s, 1, PS_VALUES, "TIME_ON_EVENT", DP_ACTION, E, VIS);
    decl(s, 1, PS_VALUES, "TIME_OFF_EVENT", DP_ACTION, E, VIS);
    decl(s, 1, PS_VALUES, "TIME_STATE", DP_BOOL, R | E, VIS, "0", "1", "0");
    decl(s, 1, PS_VALUES, "SUM_RESET", DP_ACTION, W, INT);
    decl(s, 1, PS_VALUES, "SET_STATE", DP_FLOAT, W, INT, "0", "1", "0");
    // Visible exactly when the counters are not: INHIBIT shows while SUM_CALC is off.
    decl(s, 1, PS_VALUES, "INHIBIT", DP_BOOL, R | W | E, sum ? INT : VIS, "0", "1", "0");
  }
  if (sc.values(2)) {
    // The maximum is the window in minutes: 24 * 60 = 1440 here, and 168 * 60 = 10080 for the week
    // further down.
    for (const char* n : {"TIME_ON_24H", "TIME_OFF_24H"})
      decl(s, 2, PS_VALUES, n, DP_FLOAT, R | E, S, "0", "1440", "0", "min");
    decl(s, 2, PS_VALUES, "SWITCH_24H", DP_FLOAT, R | E, S, "0", "99999", "0");
    decl(s, 2, PS_VALUES, "PERCENT_ON_24H", DP_INTEGER, R | E, S, "0", "100", "0", "%");
    for (const char* n : {"TIME_ON_168H", "TIME_OFF_168H"})
      decl(s, 2, PS_VALUES, n, DP_FLOAT, R | E, S, "0", "10080", "0", "min");
    decl(s, 2, PS_VALUES, "SWITCH_168H", DP_FLOAT, R | E, S, "0", "999999", "0");
    decl(s, 2, PS_VALUES, "PERCENT_ON_168H", DP_INTEGER, R | E, S, "0", "100", "0", "%");
  }
  if (sc.values(3)) {
    // The window length is set by DEFINE_HOURS, so the limit is that of its largest value, 168 *
    // 60 = 10080 minutes.
    for (const char* n : {"TIME_ON_HHH", "TIME_OFF_HHH"})
      decl(s, 3, PS_VALUES, n, DP_FLOAT, R | E, S, "0", "10080", "0", "min");
    decl(s, 3, PS_VALUES, "SWITCH_HHH", DP_FLOAT, R | E, S, "0", "999999", "0");
    decl(s, 3, PS_VALUES, "PERCENT_ON_HHH", DP_INTEGER, R | E, S, "0", "100", "0", "%");
  }
}

namespace {

// Units are written with HTML character references, here the superscript three, and not as raw
// non-ASCII characters.
const char* abs_unit(const thermo_wrapper* t) { return (t->flags & TH_ABS_KG) ? "g/kg" : "g/m&#179;"; }

const char* setpoint_unit(const thermo_wrapper* t) {
  // Two bits of the flags hold the mode of channel 2, in the order of its MODE list: 0
  // temperature, 1 relative humidity, 2 absolute humidity. The last case also covers the bit
  // pattern 3, and its unit depends on TH_ABS_KG.
  switch ((t->flags >> TH_MODE2_SHIFT) & 3) {
    case 0: return "&#176;C";
    case 1: return "%";
    default: return abs_unit(t);
  }
}

}  // namespace

// Operations of channel 2 SETPOINT: read and event, and write while the
// setpoint is set on the device.
int16_t thermo_setpoint_ops(const thermo_wrapper* t) {
  return static_cast<int16_t>(R | E | ((t->flags & TH_NO_HMDATAPT2) ? W : 0));
}

void sync_thermo_paramsets(thermo_wrapper* t, uint16_t channel, int what) {
  declared.clear();
  const scope sc{channel, what};
  // The mode works like two bits: humidity for the odd modes 1 and 3, regulation for 2 and 3. Mode
  // 3 therefore turns on both groups.
  const bool reg = t->mode == 2 || t->mode == 3;
  const bool hum = t->mode == 1 || t->mode == 3;
  const bool stat = (t->flags & TH_STATISTIC) != 0;
  // Visibility of the value groups. The 24-hour humidity extremes need the statistic and a mode
  // with humidity, so they have a flag of their own.
  const uint8_t RG = reg ? VIS : INT, H = hum ? VIS : INT, T = stat ? VIS : INT, TH = stat && hum ? VIS : INT;
  // The channel 3 output shows only if all three hold: a regulating mode, the controller switched
  // on and a pwm_cycle other than 0.
  const uint8_t P = reg && (t->flags & TH_CONTROLLER) && t->pwm_cycle ? VIS : INT;
  const char* deg = "&#176;C";
  if (sc.master(WRAP_DEVICE_CHANNEL)) {
    decl(t, WRAP_DEVICE_CHANNEL, PS_MASTER, "MODE", DP_ENUM, R | W, VIS, "0", "3", "0", nullptr,
         "TEMP,TEMP+HUM,TEMP+REG,TEMP+HUM+REG");
    bool_master(t, WRAP_DEVICE_CHANNEL, "SYSLOG");
  }
  if (sc.master(1)) {
    const bool use = !(t->flags & TH_NO_HMDATAPT1);
    source_master(t, 1, use, false);
    // The offsets are offered only along with a source; with USE_HMDATAPT at 0 the sweep removes
    // them together with the source parameters.
    if (use) {
      decl(t, 1, PS_MASTER, "TEMP_OFFSET", DP_FLOAT, R | W, VIS, "-50", "50", "0", "K");
      decl(t, 1, PS_MASTER, "HUM_OFFSET", DP_FLOAT, R | W, VIS, "-50", "50", "0", "%");
    }
    // MODE exists at the device level and on channels 1 and 2 with a different list each time. The
    // records are told apart by channel, so a handler has to look at the channel as well as the
    // name.
    decl(t, 1, PS_MASTER, "MODE", DP_ENUM, R | W, VIS, "0", "1", "0", nullptr, "g/m3,g/kg");
    bool_master(t, 1, "CYCLIC_INFO_MSG");
    bool_master(t, 1, "STATISTIC");
    decl(t, 1, PS_MASTER, "RESET", DP_BOOL, R | W, T, "0", "1", "0");
    sweep(t, 1, PS_MASTER);
  }
  if (sc.master(2)) {
    decl(t, 2, PS_MASTER, "MODE", DP_ENUM, R | W, VIS, "0", "2", "0", nullptr, "temperature,rel_humidity,abs_humidity");
    const bool use = !(t->flags & TH_NO_HMDATAPT2);
    source_master(t, 2, use, false);
    // Depends on the source of channel 2, not on that of channel 1; the two flags are independent.
    if (use) bool_master(t, 2, "INVERT_SETPOINT");
    decl(t, 2, PS_MASTER, "OFFSET", DP_FLOAT, R | W, VIS, "-50", "50", "0");
    decl(t, 2, PS_MASTER, "MIN", DP_INTEGER, R | W, VIS, "-100", "300", "6");
    decl(t, 2, PS_MASTER, "MAX", DP_INTEGER, R | W, VIS, "-100", "300", "30");
    bool_master(t, 2, "AUTO_INVERT");
    bool_master(t, 2, "INVERT");
    decl(t, 2, PS_MASTER, "HYSTERESIS", DP_FLOAT, R | W, VIS, "0", "1000", "0.4");
    string_master(t, 2, "CMD_EXEC");
    bool_master(t, 2, "ACTIVE");
    bool_master(t, 2, "CONTROLLER");
    decl(t, 2, PS_MASTER, "XP", DP_FLOAT, R | W, VIS, "0", "2000", "4");
    decl(t, 2, PS_MASTER, "TN", DP_INTEGER, R | W, VIS, "0", "10800", "600", "s");
    decl(t, 2, PS_MASTER, "TV", DP_INTEGER, R | W, VIS, "0", "5400", "120", "s");
    decl(t, 2, PS_MASTER, "TZ", DP_INTEGER, R | W, VIS, "0", "1800", "10", "s");
    decl(t, 2, PS_MASTER, "MAX_VAL", DP_INTEGER, R | W, VIS, "1", "100000", "1");
    decl(t, 2, PS_MASTER, "MIN_Y", DP_FLOAT, R | W, VIS, "0", "100", "0", "%");
    decl(t, 2, PS_MASTER, "MAX_Y", DP_FLOAT, R | W, VIS, "0", "100", "100", "%");
    sweep(t, 2, PS_MASTER);
  }
  // Nothing on this channel depends on a setting, so there is nothing to sweep.
  if (sc.master(3)) {
    decl(t, 3, PS_MASTER, "TZ", DP_INTEGER, R | W, VIS, "0", "7200", "0", "s");
    decl(t, 3, PS_MASTER, "MIN", DP_INTEGER, R | W, VIS, "0", "3600", "0", "s");
    bool_master(t, 3, "ON_TIME");
    string_master(t, 3, "CMD_EXEC_TRUE");
    string_master(t, 3, "CMD_EXEC_FALSE");
  }
  if (sc.values(0)) decl(t, 0, PS_VALUES, "UNREACH", DP_BOOL, R | E, VIS | SVC, "0", "1", "0");
  if (sc.values(1)) {
    decl(t, 1, PS_VALUES, "TEMPERATURE", DP_FLOAT, R | E, VIS, "-100", "200", "0", deg);
    decl(t, 1, PS_VALUES, "HUMIDITY", DP_INTEGER, R | E, H, "0", "100", "0", "%");
    // Stays internal in all modes, unlike HUMIDITY, which shows whenever the mode includes
    // humidity.
    decl(t, 1, PS_VALUES, "HUMIDITYF", DP_FLOAT, R | E, INT, "0", "100", "0", "%");
    decl(t, 1, PS_VALUES, "DEW_POINT", DP_FLOAT, R | E, H, "-100", "100", "0", deg);
    decl(t, 1, PS_VALUES, "ABS_HUMIDITY", DP_FLOAT, R | E, H, "0", "500", "0", abs_unit(t));
    for (const char* n : {"TEMP_MIN_24H", "TEMP_MAX_24H"})
      decl(t, 1, PS_VALUES, n, DP_FLOAT, R | E, T, "-100", "200", "0", deg);
    for (const char* n : {"HUM_MIN_24H", "HUM_MAX_24H"}) decl(t, 1, PS_VALUES, n, DP_FLOAT, R | E, TH, "0", "100", "0", "%");
    decl(t, 1, PS_VALUES, "SET_TEMPERATURE", DP_FLOAT, W, INT, "-100", "200", "0", deg);
    decl(t, 1, PS_VALUES, "SET_HUMIDITY", DP_FLOAT, W, INT, "0", "100", "0", "%");
  }
  if (sc.values(2)) {
    // Eight bytes hold any 16-bit number as text: "-32768" takes seven with its terminator.
    char lo[8], hi[8];
    std::snprintf(lo, sizeof lo, "%hd", t->min);
    std::snprintf(hi, sizeof hi, "%hd", t->max);
    // Range, unit and operations come from the settings as they are now. After a change of min,
    // max, the mode of channel 2 or its source flag, the record is out of date until this paramset
    // is declared again.
    decl(t, 2, PS_VALUES, "SETPOINT", DP_FLOAT, thermo_setpoint_ops(t), RG, lo, hi, "20", setpoint_unit(t), nullptr,
         "TEMP.SETPOINT");
    decl(t, 2, PS_VALUES, "STATE", DP_BOOL, R | E, RG, "0", "1", "0");
    decl(t, 2, PS_VALUES, "LEVEL", DP_FLOAT, R | E, RG, "0", "99999", "0");
    decl(t, 2, PS_VALUES, "SET_INVERT", DP_BOOL, R | W | E, RG, "0", "1", "0");
    decl(t, 2, PS_VALUES, "I_VAL", DP_FLOAT, R | W, INT, "0", "20000", "0", "s");
    decl(t, 2, PS_VALUES, "OP_VAL", DP_FLOAT, R | W, INT, "-2000", "2000", "0");
  }
  if (sc.values(3)) decl(t, 3, PS_VALUES, "STATE", DP_BOOL, R | E, P, "0", "1", "0");
}

void sync_keys_paramsets(keys_wrapper* k, uint16_t channel, int what) {
  declared.clear();
  const scope sc{channel, what};
  if (sc.master(WRAP_DEVICE_CHANNEL)) {
    string_master(k, WRAP_DEVICE_CHANNEL, "HMSERIAL", R | W, "SERIAL");
    string_master(k, WRAP_DEVICE_CHANNEL, "HSS_TYPE", R);
    string_master(k, WRAP_DEVICE_CHANNEL, "ERROR", R);
  }
  for (uint16_t ch = 1; ch <= KEY_CHANNELS; ch++) {
    // A single channel number lets one turn of the loop through, 99 all of them. The names never
    // depend on a setting, so this kind needs no sweep.
    if (!sc.values(ch)) continue;
    decl(k, ch, PS_VALUES, "PRESS_SHORT", DP_ACTION, W | E, VIS, "", "", "", nullptr, nullptr, "BTN_SHORT_ONLY.SHORT");
    decl(k, ch, PS_VALUES, "LED_STATUS", DP_ENUM, R | W | E, VIS, "0", "3", "0", nullptr, "OFF,RED,GREEN,ORANGE");
    // Declared on each key channel although it stands for the LED word of the whole device. As a
    // string it can carry the unsigned decimal value up to 4294967295, beyond a signed 32-bit
    // integer.
    decl(k, ch, PS_VALUES, "ALL_LEDS", DP_STRING, R | W | E, VIS);
  }
}
