// Stored values held to what the kinds declare, at the end of each
// device's block: a number outside its parameter's range is held at the
// nearest bound, a choice that names no entry of its list takes the
// parameter's default. The record's fields keep their own units (tenths,
// hundredths, list index + 1 ...), so the bounds below are in those units;
// the parameter name and its declared range stand beside each row. One log
// line per device names what changed.
#include <algorithm>
#include <cstdio>
#include <string>

#include "core/log.h"
#include "enocean/enocean_store.h"

namespace {

// The changes of one device, in the order the rows meet them.
class holder {
 public:
  explicit holder(std::string& changes) : changes_(changes) {}

  // A number held to lo..hi.
  template <class F>
  void range(const char* name, int channel, F& field, long long lo, long long hi) {
    const long long v = static_cast<long long>(field);
    if (v >= lo && v <= hi) return;
    const long long to = v < lo ? lo : hi;
    note(name, channel, std::to_string(v), std::to_string(to));
    field = static_cast<F>(to);
  }
  template <class F>
  void real(const char* name, int channel, F& field, double lo, double hi) {
    const double v = static_cast<double>(field);
    if (v >= lo && v <= hi) return;
    const double to = v < lo ? lo : hi;
    note(name, channel, shown(v), shown(to));
    field = static_cast<F>(to);
  }
  // A choice: lo..hi, else the default.
  template <class F>
  void choice(const char* name, int channel, F& field, long long lo, long long hi, long long dflt) {
    const long long v = static_cast<long long>(field);
    if (v >= lo && v <= hi) return;
    note(name, channel, std::to_string(v), std::to_string(dflt));
    field = static_cast<F>(dflt);
  }
  // A value that names no entry of a list with gaps: the default.
  template <class F>
  void unknown(const char* name, int channel, F& field, long long dflt) {
    note(name, channel, std::to_string(static_cast<long long>(field)), std::to_string(dflt));
    field = static_cast<F>(dflt);
  }
  // A choice held in `width` bits of a flags word at `bit`.
  template <class F>
  void bits(const char* name, int channel, F& flags, int bit, int width, uint32_t hi, uint32_t dflt) {
    const uint32_t mask = ((1u << width) - 1) << bit;
    const uint32_t v = (static_cast<uint32_t>(flags) & mask) >> bit;
    if (v <= hi) return;
    note(name, channel, std::to_string(v), std::to_string(dflt));
    flags = static_cast<F>((static_cast<uint32_t>(flags) & ~mask) | dflt << bit);
  }
  // A sender-ID offset: the telegrams went out with its low seven bits,
  // so an actuator taught on it knows it by those.
  template <class F>
  void offset(int channel, F& field) {
    const int v = static_cast<int>(field);
    if (v >= 0 && v <= 127) return;
    note("ID", channel, std::to_string(v), std::to_string(v & 0x7F));
    field = static_cast<F>(v & 0x7F);
  }
  void note(const char* name, int channel, const std::string& from, const std::string& to) {
    if (!changes_.empty()) changes_ += ", ";
    changes_ += name;
    if (channel > 0) changes_ += ":" + std::to_string(channel);
    changes_ += " " + from + " -> " + to;
  }

 private:
  static std::string shown(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
  }
  std::string& changes_;
};

// TEMP_OFFSET and HUM_OFFSET (-50..50) in hundredths or tenths.
template <class F>
void offset_of(holder& h, const char* name, int channel, F& field, int per_unit) {
  h.range(name, channel, field, -50 * per_unit, 50 * per_unit);
}
template <class T>
void offsets(holder& h, T& d, int channel, int per_unit) {
  offset_of(h, "TEMP_OFFSET", channel, d.tempoffset, per_unit);
  offset_of(h, "HUM_OFFSET", channel, d.humoffset, per_unit);
}

// LONGPRESS_TIME 0..9 s, in tenths.
template <class F>
void longpress(holder& h, int channel, F& tenths) {
  h.range("LONGPRESS_TIME", channel, tenths, 0, 90);
}

// The 4BS-10 TYPE numbers of the panel's list: 0x01..0x0D and 0x10..0x21.
bool panel_type(uint8_t t) { return (t >= 0x01 && t <= 0x0D) || (t >= 0x10 && t <= 0x21); }
// The 4BS-09 TYPE numbers of the gas sensor's list: 2 and 4..12.
bool gas_type(uint8_t t) { return t == 2 || (t >= 4 && t <= 12); }

// COMMAND: the telegram styles of each actuator kind, 0..max.
int command_max(enocean_kind k) { return k == ENO_36_0 ? 5 : k == ENO_36_1 ? 2 : 3; }

void hold_kind(enocean_device* e, holder& h) {
  switch (e->kind) {
    case ENO_33: longpress(h, 1, static_cast<eno_rps_device*>(e)->longpresstime); break;
    case ENO_35_0: {
      auto& d = *static_cast<eno_tracker_device*>(e);
      longpress(h, 1, d.longpresstime);
      h.range("AWAY_TIME", 2, d.away, 30, 900);
      // LOW_BAT_LIMIT 2..3 V in steps of 0.028125 V.
      h.range("LOW_BAT_LIMIT", 3, d.lowbatlimit, 72, 106);
      break;
    }
    case ENO_35_1: {
      auto& d = *static_cast<eno_temp_device*>(e);
      h.choice("EEP", 0, d.eep, 1, 25, 5);  // list index + 1, 25 entries
      offset_of(h, "TEMP_OFFSET", 1, d.tempoffset, 100);
      break;
    }
    case ENO_35_2: {
      auto& d = *static_cast<eno_temphum_device*>(e);
      h.choice("EEP", 0, d.eep, 0, 3, 0);
      offsets(h, d, 1, 100);
      break;
    }
    case ENO_35_3: {
      auto& d = *static_cast<eno_occupancy_device*>(e);
      h.choice("EEP", 0, d.eep, 1, 7, 2);  // list index + 1, 7 entries
      h.choice("EVENT_FILTER_NUMBER", 1, d.efilter, 0, 14, 0);
      h.range("TIMER_SET", 1, d.timer_set, 0, 86400);
      h.choice("BRIGHTNESS_FILTER", 1, d.bfilter, 0, 7, 0);
      offset_of(h, "TEMP_OFFSET", 2, d.tempoffset, 100);
      break;
    }
    case ENO_35_4: {
      auto& d = *static_cast<eno_light_device*>(e);
      h.choice("EEP", 0, d.eep, 0, 5, 0);
      const uint8_t size = d.hist_size;
      h.range("HISTORY_BUFFER", 1, d.hist_size, 1, 30);
      if (d.hist_size != size) {
        // The ring keeps its oldest slots; the write index stays inside.
        if (d.hist.size() > d.hist_size) d.hist.resize(d.hist_size);
        d.hist_count = std::min(d.hist_count, d.hist_size);
        if (d.hist_index >= d.hist_size) d.hist_index = 0;
      }
      break;
    }
    case ENO_35_5: offset_of(h, "TEMP_OFFSET", 1, static_cast<eno_weather_device*>(e)->tempoffset, 10); break;
    case ENO_35_6: {
      auto& d = *static_cast<eno_panel_device*>(e);
      if (!panel_type(d.eep)) h.unknown("EEP", 0, d.eep, 3);
      offsets(h, d, 1, 100);
      h.range("SETPOINT_RANGE", 3, d.setpoint_range, 100, 10000);  // 1..100 degrees, hundredths
      h.range("SETPOINT_STEP", 3, d.setpoint_step, 10, 100);       // 0.1..1 degree, hundredths
      h.range("SETPOINT_DIFF", 3, d.setpoint_raw, 0, 255);
      h.range("SPEED", 3, d.fan, 0, 7);
      break;
    }
    case ENO_35_7: {
      auto& d = *static_cast<eno_multi_device*>(e);
      h.choice("EEP", 0, d.eep, 0, 9, 0);
      h.range("LOW_BAT_LIMIT", 0, d.lowbatlimit, 0, 250);  // 0..5.0 V, fiftieths
      break;
    }
    case ENO_35_8: h.range("LEVEL", 1, static_cast<eno_dimkey_device*>(e)->level, 0, 100); break;
    case ENO_35_9: {
      auto& d = *static_cast<eno_meter_device*>(e);
      h.choice("EEP", 0, d.eep, 0, 5, 0);
      for (int c = 0; c < ENO_METER_CHANNELS; c++) h.real("SETMETER", c + 1, d.ch[c].meter, 0, 999999999);
      break;
    }
    case ENO_35_10: {
      auto& d = *static_cast<eno_gas_device*>(e);
      if (!gas_type(d.eep)) h.unknown("EEP", 0, d.eep, 12);
      offsets(h, d, 1, 100);
      break;
    }
    case ENO_36_0:
    case ENO_36_1:
    case ENO_36_2: {
      auto& d = *static_cast<eno_actuator_device*>(e);
      h.bits("COMMAND", 0, d.flags, 0, 3, static_cast<uint32_t>(command_max(d.kind)), 0);
      for (int c = 0; c < d.channels && c < ENO_ACT_CHANNELS; c++) {
        h.offset(c + 1, d.id[c]);
        if (d.kind != ENO_36_2) continue;
        h.range("REFERENCE_RUNNING_TIME_TOP_BOTTOM", c + 1, d.rt_down[c], 0, 255);
        h.range("REFERENCE_RUNNING_TIME_BOTTOM_TOP", c + 1, d.rt_up[c], 0, 255);
        h.range("REFERENCE_RUN_COUNTER", c + 1, d.refcount[c], 0, 255);
      }
      break;
    }
    case ENO_36_4: {
      auto& d = *static_cast<eno_valve_device*>(e);
      h.offset(0, d.id);
      // USE_HMDATAPT of channel 1 is FTL, HM (bit 5) or OFF (bit 7), never both.
      if ((d.flags & 0xA0) == 0xA0) {
        h.note("USE_HMDATAPT", 1, "3", "0");
        d.flags &= ~0xA0u;
      }
      h.range("TEMP_OFFSET", 1, d.tempoffset, -500, 500);           // tenths
      h.range("ACTUAL_TEMPERATURE", 1, d.temperature, -500, 1000);  // tenths
      h.range("SETPOINT", 2, d.setpoint, 0, 400);                   // tenths
      h.range("VALVE_STATE", 2, d.valve, 0, 100);
      h.real("XP", 2, d.xp, 0, 30);
      h.range("TN", 2, d.tn, 0, 5400);
      h.range("TZ", 2, d.tz, 0, 600);
      h.range("HYSTERESIS", 2, d.h, 0, 1000);  // tenths
      break;
    }
    case ENO_36_5: h.offset(0, static_cast<eno_sender_device*>(e)->id); break;
    case ENO_37_0: {
      auto& d = *static_cast<eno_vld_switch_device*>(e);
      h.range("ID", 0, d.id, 0, 30);  // I/O channel 0..29, 30 = all
      h.choice("TYPE", 0, d.devtype, 0, 3, 0);
      h.bits("POWERUP_ACTION", 1, d.flags, 4, 2, 2, 0);
      h.range("LEVEL_ON", 3, d.levelon, 0, 999999);
      h.range("LEVEL_OFF", 3, d.leveloff, 0, 999999);
      break;
    }
    case ENO_37_1: {
      auto& d = *static_cast<eno_handle_device*>(e);
      offsets(h, d, 4, 10);
      longpress(h, 5, d.longpresstime0);
      longpress(h, 6, d.longpresstime1);
      break;
    }
    case ENO_37_2:
    case ENO_37_3: {
      auto& d = *static_cast<eno_vld_actuator_device*>(e);
      const int ios = d.kind == ENO_37_2 ? 8 : 2;  // ID "1..8" or "1..2"; 0 = the channel's own
      for (int c = 0; c < d.channels && c < ENO_ACT_CHANNELS; c++) h.choice("ID", c + 1, d.iomap[c], 0, ios, 0);
      break;
    }
    case ENO_37_4: {
      auto& d = *static_cast<eno_vld_blind_device*>(e);
      for (int c = 0; c < d.channels && c < ENO_BLIND_CHANNELS; c++) {
        h.choice("ID", c + 1, d.iomap[c], 0, 4, 0);
        h.range("REFERENCE_RUNNING_TIME_BOTTOM_TOP", c + 1, d.set_vt[c], 500, 30000);  // 5..300 s, hundredths
        h.range("REFERENCE_RUNNING_TIME_SLATS", c + 1, d.set_rot[c], 0, 260);         // 0..2.6 s, hundredths
        h.bits("DRIVING_MODE", c + 1, d.cflags[c], 0, 2, 2, 0);
      }
      break;
    }
    case ENO_37_5: offsets(h, *static_cast<eno_multisensor_device*>(e), 1, 100); break;
    case ENO_37_6: h.range("LOW_BAT_LIMIT", 0, static_cast<eno_d203_device*>(e)->lowbat, 1, 100); break;
    case ENO_37_7: h.range("LOW_BAT_LIMIT", 0, static_cast<eno_smartack_device*>(e)->lowbatlimit, 1, 100); break;
    default: break;
  }
}

}  // namespace

void eno_store_hold(enocean_device* d) {
  std::string changes;
  holder h(changes);
  hold_kind(d, h);
  if (!changes.empty())
    write_syslog(4, "QOV%02d%05d: stored values outside their declarations held: %s", d->type, d->serial,
                 changes.c_str());
}
