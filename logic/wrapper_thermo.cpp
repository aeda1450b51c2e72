// Kind 2, the thermostat wrapper: sensor values and setpoint intake, the
// 24-hour statistic, parameter writes and reads.
#include <syslog.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/config.h"
#include "core/log.h"
#include "core/numeric.h"
#include "logic/wrapper_common.h"
#include "registry/events.h"

namespace {

// Hundredths kept well inside 32 bits, so that offsets never overflow.
constexpr long long HUNDREDTHS_MAX = 1000000000;

// Readings and setpoints are kept as whole hundredths, 21.5 as 2150; get_thermo_parameter divides
// by 100 again.
int32_t hundredths(double v) {
  return static_cast<int32_t>(
      clamp_ll(round_float2int(static_cast<float>(v), 100, 1), -HUNDREDTHS_MAX, HUNDREDTHS_MAX));
}
int32_t sat32(long long v) { return static_cast<int32_t>(clamp_ll(v, -HUNDREDTHS_MAX, HUNDREDTHS_MAX)); }
int16_t sat16(long long v) { return static_cast<int16_t>(clamp_ll(v, INT16_MIN, INT16_MAX)); }
// A statistic entry: inside the table's range and never one of its marks.
int16_t stat_value(int32_t v) { return static_cast<int16_t>(clamp_ll(v, -32322, 32322)); }

// The mode of channel 2 sits in two bits of the flags, so it ranges from 0 to 3.
int mode2(const thermo_wrapper* t) { return static_cast<int>((t->flags >> TH_MODE2_SHIFT) & 3); }

void flag(thermo_wrapper* t, uint32_t bit, bool on) {
  if (on)
    t->flags |= bit;
  else
    t->flags &= ~bit;
}
bool has(const thermo_wrapper* t, uint32_t bit) { return (t->flags & bit) != 0; }

// sensor_value applies min and max directly to these marks. A minimum mark must therefore lie
// above every real entry and a maximum mark below, so that the first reading of the hour replaces
// it.
void empty_hour(thermo_wrapper* t, int h) {
  t->tmin[h] = t->hmin[h] = TH_EMPTY_MIN;
  t->tmax[h] = TH_EMPTY_TMAX;
  t->hmax[h] = TH_EMPTY_HMAX;
}

// The statistic hour: slots after the last one up to the current hour are
// emptied (all of them after 23 hours without data).
int advance_stat_hour(thermo_wrapper* t, int32_t now) {
  const time_t tt = now;
  struct tm tm {};
  localtime_r(&tt, &tm);
  const int hour = tm.tm_hour;
  // 82800 s are 23 hours. After a longer gap the clock may show the same hour one day later, and
  // the walk below would then keep stale entries.
  if (t->t_rx && elapsed(now, t->t_rx, 0) <= 82800) {
    // From hour 22 to hour 1 this empties 23, 0 and 1, the current hour included, before its first
    // value is entered. Within the same hour nothing is emptied.
    for (int h = t->stat_hour; h != hour;) {
      h = (h + 1) % 24;
      empty_hour(t, h);
    }
  } else {
    thermo_empty_statistic(t);
  }
  t->stat_hour = static_cast<int8_t>(hour);
  return hour;
}

// Events of one quantity: the datapoint and, with the statistic, its minimum
// and maximum of 24 hours.
void publish_quantity(thermo_wrapper* t, bool temperature) {
  // Must come before the events, which name only the datapoint.
  make_wd(t, 1);
  if (temperature) {
    execute_event_put("TEMPERATURE");
  } else {
    // Both names show the same field, one rounded to whole numbers and one with two decimals, so
    // both are sent.
    execute_event_put("HUMIDITY");
    execute_event_put("HUMIDITYF");
  }
  if (has(t, TH_STATISTIC)) {
    execute_event_put(temperature ? "TEMP_MIN_24H" : "HUM_MIN_24H");
    execute_event_put(temperature ? "TEMP_MAX_24H" : "HUM_MAX_24H");
  }
}

void clear_unreach(thermo_wrapper* t) {
  // Without this check every reading would send an UNREACH event; now only the first one after a
  // failure does.
  if (!has(t, TH_UNREACH)) return;
  t->flags &= ~TH_UNREACH;
  make_wd(t, 0);
  execute_event_put("UNREACH");
}

// One sensor value: `offset` hundredths added, a humidity never below 0.
void sensor_value(thermo_wrapper* t, bool temperature, double v, int16_t offset) {
  const int32_t now = now32();
  // Runs before anything is entered, so that the slot for this hour is empty or holds only values
  // of this hour.
  const int hour = advance_stat_hour(t, now);
  // The offset is added in 64 bits and the sum clamped again.
  int32_t x = sat32(static_cast<long long>(hundredths(v)) + offset);
  if (temperature) {
    t->temperature = x;
    t->tmin[hour] = std::min(t->tmin[hour], stat_value(x));
    t->tmax[hour] = std::max(t->tmax[hour], stat_value(x));
    // Bit 1 marks a new temperature, bit 2 a new humidity.
    t->pending |= 1;
  } else {
    if (x < 0) x = 0;
    t->humidity = x;
    t->hmin[hour] = std::min(t->hmin[hour], stat_value(x));
    t->hmax[hour] = std::max(t->hmax[hour], stat_value(x));
    t->pending |= 2;
  }
  clear_unreach(t);
  publish_quantity(t, temperature);
  send_rpc_events(0);
  // Set last, because advance_stat_hour measures the gap from the previous reading.
  t->t_rx = now;
}

void setpoint_value(thermo_wrapper* t, double v) {
  long long s = hundredths(v);
  // The sign is turned before the offset is added: 20.00 with an offset of 1.00 becomes -2000 +
  // 100 = -1900. The INVERT_SETPOINT write relies on this order.
  if (has(t, TH_INVERT_SETPOINT)) s = -s;
  s += t->offset;
  // Only a different setpoint marks the input as changed; the event below goes out for a repeated
  // one too.
  if (sat32(s) != t->setpoint) {
    t->setpoint = sat32(s);
    t->changed |= TH_CH_INPUT;
  }
  make_wd(t, 2);
  execute_event_put("SETPOINT");
  send_rpc_events(0);
}

// The mark passed as `empty` must be the one that empty_hour writes to this table, or empty hours
// would be taken for readings. With no reading at all the result is 0.
int16_t extreme(const int16_t* table, bool smallest, int16_t empty) {
  bool any = false;
  int16_t m = 0;
  for (int h = 0; h < 24; h++) {
    if (table[h] == empty) continue;
    // The first entry is taken without comparing. Otherwise the initial 0 would win as the minimum
    // of purely positive values.
    if (!any || (smallest ? table[h] < m : table[h] > m)) m = table[h];
    any = true;
  }
  return any ? m : 0;
}

bool is_dp(const char* dp, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (!std::strcmp(dp, n)) return true;
  return false;
}

}  // namespace

void thermo_empty_statistic(thermo_wrapper* t) {
  for (int h = 0; h < 24; h++) empty_hour(t, h);
}

// Sends the 24-hour names whether or not the statistic is on, unlike publish_quantity, so it also
// fits the moment the statistic is switched off.
void thermo_publish_reset(thermo_wrapper* t) {
  make_wd(t, 0);
  execute_event_put("UNREACH");
  make_wd(t, 1);
  for (const char* n : {"TEMPERATURE", "HUMIDITY", "HUMIDITYF", "TEMP_MIN_24H", "TEMP_MAX_24H", "HUM_MIN_24H",
                        "HUM_MAX_24H"})
    execute_event_put(n);
  send_rpc_events(0);
}

void check_thermo_device(thermo_wrapper* t, const char* address, const char* datapoint, const char* value) {
  // The two name lists share no entry, so one value is either a sensor reading or a setpoint, even
  // if both channels use the same address. That also makes the channel in the refusal below
  // unambiguous.
  const bool sensor = !has(t, TH_NO_HMDATAPT1) && t->src_address && *t->src_address == address &&
                      is_dp(datapoint, {"TEMPERATURE", "ACTUAL_TEMPERATURE", "HUMIDITY", "ACTUAL_HUMIDITY"});
  const bool setpoint = !has(t, TH_NO_HMDATAPT2) && t->src2_address && *t->src2_address == address &&
                        is_dp(datapoint, {"SETPOINT", "SET_TEMPERATURE", "SET_POINT_TEMPERATURE"});
  if (!sensor && !setpoint) return;
  const std::optional<double> v = wrapper_value(value);
  if (!v) {
    wrapper_refuse_value(t, sensor ? 1 : 2, datapoint, value);
    return;
  }
  if (sensor) {
    // Only sensor names get this far, so a name without TEMPERATURE is a humidity.
    const bool temperature = std::strstr(datapoint, "TEMPERATURE") != nullptr;
    sensor_value(t, temperature, *v, temperature ? t->temp_offset : t->hum_offset);
  }
  if (setpoint) setpoint_value(t, *v);
}

// A negative channel addresses the settings of the whole wrapper, 1 the sensor, 2 the control and
// 3 the pulse output; channel 0 has nothing to write. Returns 1 for refused input, for values
// entered directly and for CYCLIC_INFO_MSG, otherwise 0.
int set_thermo_parameter(thermo_wrapper* t, int16_t channel, const char* name, const char* value) {
  const auto is = [name](const char* n) { return std::strcmp(name, n) == 0; };
  const int32_t now = now32();
  const long long num = wrap_num(value);
  const double real = wrap_float(value);
  // The flags before the write. The branches compare with them, so that rewriting a setting does
  // not empty the statistic or declare the device again.
  const uint32_t old = t->flags;
  if (channel == 0) return 0;
  if (channel < 0) {
    if (is("MODE")) {
      const int8_t m = static_cast<int8_t>(clamp_ll(num, 0, 3));
      if (m != t->mode) {
        t->mode = m;
        // The controller exists only in modes 2 and 3; any other mode switches it off.
        if (m != 2 && m != 3) t->flags &= ~TH_CONTROLLER;
        wrapper_redeclare(t, 99, 2);
      }
    } else if (is("SYSLOG")) {
      flag(t, TH_SYSLOG, num != 0);
    }
    return 0;
  }
  if (channel == 1) {
    if (is("USE_HMDATAPT")) {
      flag(t, TH_NO_HMDATAPT1, num == 0);
      if (old != t->flags) {
        wrapper_redeclare(t, 1, 1);
        thermo_empty_statistic(t);
        thermo_publish_reset(t);
      }
    } else if (is("HMSERIAL")) {
      if (wrapper_set_address(t, 1, value, t->src_address, false) <= 0) return 1;
      wrapper_query_source(t, 1, t->src_address);
      // Readings and statistic of the previous sensor say nothing about the new one, so both are
      // cleared before the events report them.
      t->temperature = t->humidity = t->dew_point = t->abs_humidity = 0;
      thermo_empty_statistic(t);
      thermo_publish_reset(t);
    } else if (is("TEMP_OFFSET")) {
      // The offset applies from the next reading on; the stored temperature is not moved.
      // Saturating to 16 bits limits it to about 327 either way.
      t->temp_offset = sat16(round_float2int(static_cast<float>(real), 100, 1));
    } else if (is("HUM_OFFSET")) {
      t->hum_offset = sat16(round_float2int(static_cast<float>(real), 100, 1));
    } else if (is("MODE")) {
      flag(t, TH_ABS_KG, num != 0);
      if (old != t->flags) {
        _sync_wrapper_paramsets(t, 1, 2);
        wrapper_redeclare(t, 2, 2);
      }
    } else if (is("CYCLIC_INFO_MSG")) {
      flag(t, TH_CYCLIC_INFO, num != 0);
      if (old != t->flags) {
        make_wd(t, 0);
        execute_event_put("UNREACH");
        send_rpc_events(0);
      }
      return 1;
    } else if (is("STATISTIC")) {
      flag(t, TH_STATISTIC, num != 0);
      if (old != t->flags) {
        _sync_wrapper_paramsets(t, 1, 1);
        wrapper_redeclare(t, 1, 2);
        thermo_empty_statistic(t);
        thermo_publish_reset(t);
      }
    } else if (is("RESET")) {
      if (has(t, TH_STATISTIC) && num != 0) {
        if (par_num(P_LOGLEVEL) >= 1) ddprintf("RESET STAT(%02d%05d)!\n", t->type, t->serial);
        thermo_empty_statistic(t);
        thermo_publish_reset(t);
      }
    } else if (is("SET_TEMPERATURE") || is("SET_HUMIDITY")) {
      // As long as a source device feeds the channel, values written by hand are refused with a
      // warning.
      if (!has(t, TH_NO_HMDATAPT1)) {
        write_syslog(LOG_WARNING, "QOV%02d%05d:%d.%s=%s not set! disable %s", t->type, t->serial, 1, name,
                     wrapper_printable(value).c_str(), "USE_HMDATAPT");
        return 1;
      }
      const std::optional<double> v = wrapper_value(value);
      if (!v) {
        wrapper_refuse_value(t, 1, name, value);
        return 1;
      }
      // A written value is taken as it is; the offsets are meant for readings of the source device
      // only.
      sensor_value(t, is("SET_TEMPERATURE"), *v, 0);
      return 1;
    }
    return 0;
  }
  if (channel == 2) {
    if (is("USE_HMDATAPT")) {
      flag(t, TH_NO_HMDATAPT2, num == 0);
      if (old != t->flags) {
        _sync_wrapper_paramsets(t, 2, 2);
        wrapper_redeclare(t, 2, 1);
      }
    } else if (is("HMSERIAL")) {
      if (wrapper_set_address(t, 2, value, t->src2_address, false) <= 0) return 1;
      wrapper_query_source(t, 2, t->src2_address);
    } else if (is("MODE")) {
      // The two bits are cleared before the new ones go in. Only the low bits of the number are
      // used, so 5 is stored as 1.
      t->flags = (t->flags & ~(3u << TH_MODE2_SHIFT)) | (static_cast<uint32_t>(num & 3) << TH_MODE2_SHIFT);
      if (old != t->flags) wrapper_redeclare(t, 2, 2);
    } else if (is("OFFSET")) {
      const int16_t o = sat16(round_float2int(static_cast<float>(real), 100, 1));
      if (o != t->offset) {
        // The stored setpoint already contains the offset, so it moves by the difference: 2100
        // with the offset going from 100 to 250 becomes 2250.
        t->setpoint = sat32(static_cast<long long>(t->setpoint) - t->offset + o);
        t->offset = o;
        t->changed |= TH_CH_SETPOINT;
      }
    } else if (is("MIN") || is("MAX")) {
      int16_t& field = is("MIN") ? t->min : t->max;
      const int16_t v = sat16(num);
      if (v != field) {
        field = v;
        wrapper_redeclare(t, 2, 2);
      }
    } else if (is("INVERT_SETPOINT")) {
      // Inversion needs a setpoint from a source device. Without one, even a write of 1 leaves the
      // flag cleared.
      flag(t, TH_INVERT_SETPOINT, num != 0 && !has(t, TH_NO_HMDATAPT2));
      if (old != t->flags) {
        // The setpoint is s + offset and has to become -s + offset, which is 2 * offset -
        // setpoint: 2100 with an offset of 100 turns into -1900, just as setpoint_value would
        // compute it.
        const int32_t moved = sat32(2LL * t->offset - t->setpoint);
        if (moved != t->setpoint) t->changed |= TH_CH_SETPOINT;
        t->setpoint = moved;
      }
    } else if (is("AUTO_INVERT")) {
      flag(t, TH_AUTO_INVERT, num != 0);
      // Marked on every nonzero write, even if the flag was already set.
      if (num != 0) t->changed |= TH_CH_AUTOINV;
    } else if (is("INVERT") || is("SET_INVERT")) {
      flag(t, TH_INVERT, num != 0);
      if (old != t->flags) {
        // Both values were reached with the old direction and start again from 0.
        t->i_val = t->op_val = 0;
        t->changed |= TH_CH_INPUT;
        if (is("SET_INVERT")) {
          // SET_INVERT also turns the offset round and moves the setpoint with it: 2050 with an
          // offset of 50 becomes 1950 with -50. INVERT leaves both alone.
          const int16_t o = sat16(-static_cast<long long>(t->offset));
          t->setpoint = sat32(static_cast<long long>(t->setpoint) - t->offset + o);
          if (t->offset != 0) t->changed |= TH_CH_SETPOINT;
          t->offset = o;
        }
      }
    } else if (is("HYSTERESIS")) {
      int32_t h = static_cast<int32_t>(clamp_ll(round_float2int(static_cast<float>(real), 100, 1), 0, 100000));
      // Without the controller the hysteresis is kept even, so it can be halved without a
      // remainder: 25 becomes 26. The upper limit is even itself, so the step never passes it.
      if (!has(t, TH_CONTROLLER) && (h % 2)) h++;
      if (h != t->hysteresis) t->changed |= TH_CH_INPUT;
      t->hysteresis = h;
    } else if (is("CMD_EXEC")) {
      t->cmd_exec = value;
    } else if (is("ACTIVE")) {
      flag(t, TH_INACTIVE, num == 0);
    } else if (is("CONTROLLER")) {
      flag(t, TH_CONTROLLER, num != 0);
      // An odd hysteresis is allowed while the controller is on, so it is evened out when the
      // controller goes off.
      if (!has(t, TH_CONTROLLER) && (t->hysteresis % 2)) t->hysteresis++;
      if (old != t->flags) {
        t->changed |= TH_CH_INPUT;
        wrapper_redeclare(t, 3, 2);
      }
    } else if (is("XP")) {
      t->xp = static_cast<float>(real);
    } else if (is("OP_VAL") || is("I_VAL")) {
      float& field = is("OP_VAL") ? t->op_val : t->i_val;
      // Logged before the assignment, so the number in brackets is the old value.
      write_syslog(LOG_INFO, "QOV%02d%05d:%d.%s=%.3f (%.3f)", t->type, t->serial, 2, name, real,
                   static_cast<double>(field));
      field = static_cast<float>(real);
    } else if (is("TN") || is("TV") || is("TZ")) {
      uint16_t& field = is("TN") ? t->tn : is("TV") ? t->tv : t->tz;
      field = static_cast<uint16_t>(clamp_ll(num, 0, 0xFFFF));
    } else if (is("MAX_VAL")) {
      // A scale below 1 would divide the pulse width by zero.
      const float v = static_cast<float>(clamp_ll(num, 1, 100000));
      if (v != t->max_val) t->changed |= TH_CH_INPUT;
      t->max_val = v;
    } else if (is("MIN_Y") || is("MAX_Y")) {
      uint16_t& field = is("MIN_Y") ? t->min_y : t->max_y;
      // Stored in hundredths and limited to 100.00: 33.3 becomes 3330 and 120 becomes 10000.
      const uint16_t v = static_cast<uint16_t>(clamp_ll(std::llround(real * 100), 0, 10000));
      if (v != field) t->changed |= TH_CH_INPUT;
      field = v;
    } else if (is("SETPOINT")) {
      // Returns without a message when a source device supplies the setpoint.
      if (!has(t, TH_NO_HMDATAPT2)) return 1;
      const std::optional<double> v = wrapper_value(value);
      if (!v) {
        wrapper_refuse_value(t, 2, name, value);
        return 1;
      }
      // A setpoint written here gets the offset but is never inverted. Reading it back takes the
      // offset off again and returns the number that was written.
      const int32_t s = sat32(static_cast<long long>(hundredths(*v)) + t->offset);
      if (s != t->setpoint) t->changed |= TH_CH_INPUT;
      t->setpoint = s;
      make_wd(t, 2);
      execute_event_put("SETPOINT");
      send_rpc_events(0);
      return 1;
    }
    return 0;
  }
  if (channel == 3) {
    if (is("TZ")) {
      long long c = clamp_ll(num, 0, 0xFFFF);
      // 0 switches the cycle off; lengths from 1 to 9 are raised to 10.
      if (c > 0 && c < 10) c = 10;
      const bool was = t->pwm_cycle != 0;
      t->pwm_cycle = static_cast<uint16_t>(c);
      // Puts the start one full cycle into the past, so that the new length already counts as
      // elapsed.
      t->t_cycle = static_cast<int32_t>(now - c);
      // Declared again only when the cycle goes from zero to nonzero or back, not for another
      // length.
      if (was != (c != 0)) wrapper_redeclare(t, 3, 2);
    } else if (is("MIN")) {
      t->pwm_min = static_cast<uint16_t>(clamp_ll(num, 0, 0xFFFF));
    } else if (is("ON_TIME")) {
      flag(t, TH_ON_TIME, num != 0);
    } else if (is("CMD_EXEC_TRUE")) {
      t->cmd_true = value;
    } else if (is("CMD_EXEC_FALSE")) {
      t->cmd_false = value;
    }
  }
  return 0;
}

// A name the channel does not know returns the buffer untouched.
char* get_thermo_parameter(thermo_wrapper* t, int16_t channel, const char* name, char* buffer, int size) {
  const auto is = [name](const char* n) { return std::strcmp(name, n) == 0; };
  const auto units = [&](long long v) { return wrap_put(buffer, size, "%.2f", v / 100.0); };
  // `inverted` serves the flags that store the opposite of their parameter, such as TH_INACTIVE
  // for ACTIVE.
  const auto flagv = [&](uint32_t bit, bool inverted = false) {
    return wrap_put(buffer, size, "%d", (has(t, bit) != inverted) ? 1 : 0);
  };
  if (channel < 0) {
    if (is("MODE")) return wrap_put(buffer, size, "%d", t->mode);
    if (is("SYSLOG")) return flagv(TH_SYSLOG);
    return buffer;
  }
  if (channel == 0) return is("UNREACH") ? flagv(TH_UNREACH) : buffer;
  if (channel == 3) {
    if (is("STATE")) return flagv(TH_PWM_STATE);
    if (is("TZ")) return wrap_put(buffer, size, "%hu", t->pwm_cycle);
    if (is("MIN")) return wrap_put(buffer, size, "%hu", t->pwm_min);
    if (is("ON_TIME")) return flagv(TH_ON_TIME);
    if (is("CMD_EXEC_TRUE")) return wrap_put(buffer, size, "%s", t->cmd_true.c_str());
    if (is("CMD_EXEC_FALSE")) return wrap_put(buffer, size, "%s", t->cmd_false.c_str());
    return buffer;
  }
  // Channels -1, 0 and 3 have returned by now; whatever is not 1 is answered as channel 2.
  const bool ch1 = channel == 1;
  if (is("HMSERIAL")) return wrap_put(buffer, size, "%s", text_of(ch1 ? t->src_address : t->src2_address));
  if (is("HSS_TYPE")) {
    const auto& type = ch1 ? t->src_type : t->src2_type;
    return wrap_put(buffer, size, "%s", type ? type->c_str() : "unknown");
  }
  if (is("ERROR")) {
    if (ch1)
      checkdeviceparams(buffer, size, t->src_type, "TEMPERATURE", t->src_dplist, t->src_iface, true);
    else
      checkdeviceparams(buffer, size, t->src2_type, "SETPOINT", t->src2_dplist, t->src2_iface, true);
    return buffer;
  }
  if (is("USE_HMDATAPT")) return flagv(ch1 ? TH_NO_HMDATAPT1 : TH_NO_HMDATAPT2, true);
  // The same name means a single flag on channel 1 and the two-bit mode on channel 2.
  if (is("MODE")) return wrap_put(buffer, size, "%d", ch1 ? (has(t, TH_ABS_KG) ? 1 : 0) : mode2(t));
  if (ch1) {
    if (is("TEMPERATURE")) return units(t->temperature);
    if (is("HUMIDITYF")) return units(t->humidity);
    // Rounded to a whole number: a stored 5549 reads 55 here and 55.49 as HUMIDITYF.
    if (is("HUMIDITY")) return wrap_put(buffer, size, "%.0f", t->humidity / 100.0);
    if (is("DEW_POINT")) return units(t->dew_point);
    if (is("ABS_HUMIDITY")) return units(t->abs_humidity);
    if (is("TEMP_OFFSET")) return units(t->temp_offset);
    if (is("HUM_OFFSET")) return units(t->hum_offset);
    if (is("CYCLIC_INFO_MSG")) return flagv(TH_CYCLIC_INFO);
    if (is("STATISTIC")) return flagv(TH_STATISTIC);
    if (is("RESET")) return wrap_put(buffer, size, "0");
    if (is("TEMP_MIN_24H")) return units(extreme(t->tmin, true, TH_EMPTY_MIN));
    if (is("TEMP_MAX_24H")) return units(extreme(t->tmax, false, TH_EMPTY_TMAX));
    if (is("HUM_MIN_24H")) return units(extreme(t->hmin, true, TH_EMPTY_MIN));
    if (is("HUM_MAX_24H")) return units(extreme(t->hmax, false, TH_EMPTY_HMAX));
    return buffer;
  }
  if (is("OFFSET")) return units(t->offset);
  if (is("HYSTERESIS")) return units(t->hysteresis);
  if (is("MIN_Y")) return units(t->min_y);
  if (is("MAX_Y")) return units(t->max_y);
  // A setpoint written by hand is shown without the offset, 2150 with an offset of 150 as 20.00.
  // One from a source device is shown as it is used, offset included.
  if (is("SETPOINT"))
    return units(has(t, TH_NO_HMDATAPT2) ? static_cast<long long>(t->setpoint) - t->offset : t->setpoint);
  if (is("MIN")) return wrap_put(buffer, size, "%hd", t->min);
  if (is("MAX")) return wrap_put(buffer, size, "%hd", t->max);
  if (is("LEVEL")) return wrap_put(buffer, size, "%.3f", static_cast<double>(t->level));
  if (is("OP_VAL")) return wrap_put(buffer, size, "%.3f", static_cast<double>(t->op_val));
  if (is("I_VAL")) return wrap_put(buffer, size, "%.3f", static_cast<double>(t->i_val));
  if (is("MAX_VAL")) return wrap_put(buffer, size, "%.0f", static_cast<double>(t->max_val));
  if (is("STATE")) return flagv(TH_STATE);
  if (is("INVERT_SETPOINT")) return flagv(TH_INVERT_SETPOINT);
  if (is("AUTO_INVERT")) return flagv(TH_AUTO_INVERT);
  if (is("INVERT") || is("SET_INVERT")) return flagv(TH_INVERT);
  if (is("ACTIVE")) return flagv(TH_INACTIVE, true);
  if (is("CONTROLLER")) return flagv(TH_CONTROLLER);
  if (is("XP")) return wrap_put(buffer, size, "%.3f", static_cast<double>(t->xp));
  if (is("TN")) return wrap_put(buffer, size, "%hu", t->tn);
  if (is("TV")) return wrap_put(buffer, size, "%hu", t->tv);
  if (is("TZ")) return wrap_put(buffer, size, "%hu", t->tz);
  if (is("CMD_EXEC")) return wrap_put(buffer, size, "%s", t->cmd_exec.c_str());
  return buffer;
}
