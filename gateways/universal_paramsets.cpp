// The parameter sets of universal devices: MASTER options of the device and
// of every channel, VALUES of the active channels by the device's kind.
#include <iterator>

#include "gateways/universal_device.h"
#include "registry/param_rec.h"

namespace {

// Which kinds a row belongs to (bit per kind 0..9; kinds above 9 count as 0).
constexpr uint16_t ALL = 0x3FF;
constexpr uint16_t K(int k) { return static_cast<uint16_t>(1u << k); }

uint16_t kind_bit(uint8_t kind) { return kind <= UK_WATER ? K(kind) : K(UK_KEY); }

struct row {
  const char* name;
  uint32_t type;
  int16_t ops;
  uint8_t flags;
  const char *min, *max, *dflt, *unit, *values;
  uint16_t kinds;
};

constexpr const char* CONTROL_LIST =
    "KEY,SWITCH,SHUTTER_CONTACT,MOTION_DETECTOR,DANGER,BLIND,DIMMER,ROTARY_HANDLE_SENSOR,KEYMATIC,WATERDETECTOR";

constexpr row master_device[] = {
    {"DEVICE", DP_STRING, 3, 1, nullptr, nullptr, nullptr, nullptr, nullptr, ALL},
    {"SYSLOG", DP_BOOL, 3, 1, "0", "1", "0", nullptr, nullptr, ALL},
    {"CONTROL", DP_ENUM, 1, 2, "0", "9", "0", nullptr, CONTROL_LIST, ALL},
    {"INVERT", DP_BOOL, 3, 1, "0", "1", "0", nullptr, nullptr, K(UK_BLIND)},
};

constexpr row master_channel[] = {
    {"ACTIVE", DP_BOOL, 3, 1, "0", "1", "1", nullptr, nullptr, ALL},
    {"REPEAT", DP_INTEGER, 3, 1, "0", "2", "0", nullptr, nullptr, ALL},
    {"DEVICE", DP_STRING, 3, 1, nullptr, nullptr, nullptr, nullptr, nullptr, ALL},
    {"REG_MATCH", DP_BOOL, 3, 1, "0", "1", "0", nullptr, nullptr, ALL},
    {"RCV_SHORT", DP_STRING, 3, 1, nullptr, nullptr, nullptr, nullptr, nullptr, ALL},
    {"RCV_LONG", DP_STRING, 3, 1, nullptr, nullptr, nullptr, nullptr, nullptr, ALL},
    {"RCV_2", DP_STRING, 3, 1, nullptr, nullptr, nullptr, nullptr, nullptr, K(UK_ROTARY) | K(UK_KEYMATIC) | K(UK_WATER)},
    {"CMD_EXEC", DP_BOOL, 3, 1, "0", "1", "0", nullptr, nullptr, ALL},
    {"CMD_SHORT", DP_STRING, 3, 1, nullptr, nullptr, nullptr, nullptr, nullptr, ALL},
    {"CMD_LONG", DP_STRING, 3, 1, nullptr, nullptr, nullptr, nullptr, nullptr, ALL},
    {"CMD_STOP", DP_STRING, 3, 1, nullptr, nullptr, nullptr, nullptr, nullptr, K(UK_BLIND)},
    {"REFERENCE_RUNNING_TIME_TOP_BOTTOM", DP_INTEGER, 3, 1, "0", "255", "0", "s", nullptr, K(UK_BLIND)},
    {"REFERENCE_RUNNING_TIME_BOTTOM_TOP", DP_INTEGER, 3, 1, "0", "255", "0", "s", nullptr, K(UK_BLIND)},
    {"CMD_OPEN", DP_STRING, 3, 1, nullptr, nullptr, nullptr, nullptr, nullptr, K(UK_KEYMATIC)},
    {"CMD_CONNECT", DP_STRING, 3, 1, nullptr, nullptr, nullptr, nullptr, nullptr, ALL},
};

constexpr row values_device[] = {
    {"LOWBAT", DP_BOOL, 5, 9, "0", "1", "0", nullptr, nullptr, ALL},
    {"UNREACH", DP_BOOL, 5, 9, "0", "1", "0", nullptr, nullptr, ALL},
    {"STICKY_UNREACH", DP_BOOL, 7, 25, "0", "1", "0", nullptr, nullptr, ALL},
};

// A VALUES row of a channel whose flags and control text depend on the kind.
// Rows in table order; a kind takes the rows whose `kinds` hold it.
struct value_row {
  const char* name;
  uint32_t type;
  int16_t ops;
  const char *min, *max, *dflt, *unit, *values;
  uint16_t kinds;       // kinds that have the row
  uint16_t visible;     // kinds where it is visible (flags 1)
  const char* control;  // control text where visible
  uint8_t hidden = 2;   // flags where it is not visible
};

constexpr uint16_t SEND_HIDDEN = K(UK_MOTION) | K(UK_WATER);
constexpr uint16_t LEVEL_KINDS = K(UK_BLIND) | K(UK_DIMMER);
constexpr uint16_t KEYMATIC = K(UK_KEYMATIC);

constexpr value_row values_channel[] = {
    {"LEVEL", DP_FLOAT, 7, "0", "1", "0", "100%", nullptr, K(UK_BLIND), ALL, "BLIND.LEVEL"},
    {"LEVEL", DP_FLOAT, 7, "0", "1", "0", "100%", nullptr, K(UK_DIMMER), ALL, "DIMMER.LEVEL"},
    {"LEVEL", DP_FLOAT, 7, "0", "1", "0", "100%", nullptr, ALL & ~LEVEL_KINDS, 0, nullptr},
    {"OLD_LEVEL", DP_ACTION, 6, nullptr, nullptr, nullptr, nullptr, nullptr, ALL, K(UK_DIMMER), "DIMMER.OLD_LEVEL"},
    {"STOP", DP_ACTION, 6, nullptr, nullptr, nullptr, nullptr, nullptr, ALL, K(UK_BLIND), "BLIND.STOP"},
    {"STATE", DP_BOOL, 7, "0", "1", "0", nullptr, nullptr, K(UK_KEY) | LEVEL_KINDS, 0, nullptr},
    {"STATE", DP_BOOL, 7, "0", "1", "0", nullptr, nullptr, K(UK_SWITCH), ALL, "SWITCH.STATE"},
    {"STATE", DP_BOOL, 5, "0", "1", "0", nullptr, nullptr, K(UK_SHUTTER_CONTACT), ALL, "DOOR_SENSOR.STATE"},
    {"STATE", DP_BOOL, 5, "0", "1", "0", nullptr, nullptr, K(UK_MOTION), 0, nullptr},
    {"STATE", DP_BOOL, 5, "0", "1", "0", nullptr, nullptr, K(UK_DANGER), ALL, "DANGER.STATE"},
    {"STATE", DP_INTEGER, 5, "0", "2", "0", nullptr, nullptr, K(UK_ROTARY), ALL, "RHS.STATE"},
    {"STATE", DP_BOOL, 7, "0", "1", "0", nullptr, nullptr, KEYMATIC, ALL, "LOCK.STATE"},
    {"STATE", DP_ENUM, 5, "0", "2", "0", nullptr, "DRY,WET,WATER", K(UK_WATER), ALL, nullptr},
    {"OPEN", DP_ACTION, 2, nullptr, nullptr, nullptr, nullptr, nullptr, KEYMATIC, ALL, "LOCK.OPEN"},
    {"STATE_UNCERTAIN", DP_BOOL, 5, "0", "1", "0", nullptr, nullptr, KEYMATIC, ALL, "LOCK.UNCERTAIN"},
    {"PRESS_SHORT", DP_ACTION, 6, nullptr, nullptr, nullptr, nullptr, nullptr, ALL, K(UK_KEY), "BUTTON.SHORT"},
    {"PRESS_LONG", DP_ACTION, 6, nullptr, nullptr, nullptr, nullptr, nullptr, ALL, K(UK_KEY), "BUTTON.LONG"},
    {"MOTION", DP_BOOL, 5, "0", "1", "0", nullptr, nullptr, ALL, K(UK_MOTION), nullptr},
    {"SEND_CMD", DP_STRING, 2, nullptr, nullptr, nullptr, nullptr, nullptr, ALL, ALL & ~SEND_HIDDEN, nullptr},
    {"RCVS", DP_STRING, 1, nullptr, nullptr, nullptr, nullptr, nullptr, ALL, ALL & ~SEND_HIDDEN, nullptr},
    {"RCVL", DP_STRING, 1, nullptr, nullptr, nullptr, nullptr, nullptr, ALL, ALL & ~SEND_HIDDEN, nullptr},
    {"WORKING", DP_BOOL, 5, "0", "1", "0", nullptr, nullptr, ALL, 0, nullptr, 3},
    {"CONTROL", DP_INTEGER, 1, "0", "8", "0", nullptr, nullptr, ALL, 0, nullptr},
    {"SET_STATE", DP_FLOAT, 7, "0", "2", "0", nullptr, nullptr, ALL, 0, nullptr},
    {"SET_STATES", DP_STRING, 2, nullptr, nullptr, nullptr, nullptr, nullptr, ALL, 0, nullptr},
    {"TOGGLE", DP_ACTION, 2, "0", "1", "0", nullptr, nullptr, K(UK_SWITCH) | K(UK_DIMMER), ALL, nullptr},
    {"CONNECT", DP_BOOL, 5, "0", "1", "0", nullptr, nullptr, ALL, ALL & ~SEND_HIDDEN, nullptr},
};

void declare(device* dev, uint16_t channel, uint8_t set, const row& r) {
  set_device_paramset(dev, channel, set, r.name, r.type, "", r.ops, r.flags, r.min, r.max, r.dflt, r.unit, r.values);
}

void declare_rows(device* dev, uint16_t channel, uint8_t set, const row* rows, size_t n, uint16_t kind) {
  for (size_t i = 0; i < n; i++)
    if (rows[i].kinds & kind) declare(dev, channel, set, rows[i]);
}

void declare_channel_values(universal_device* d, uint16_t channel) {
  const uint16_t kb = kind_bit(d->control);
  for (const value_row& r : values_channel) {
    if (!(r.kinds & kb)) continue;
    const bool visible = r.visible & kb;
    set_device_paramset(d, channel, PS_VALUES, r.name, r.type, visible && r.control ? r.control : "", r.ops,
                        visible ? 1 : r.hidden, r.min, r.max, r.dflt, r.unit, r.values);
  }
}

}  // namespace

void _sync_universal_paramsets(device* dev, uint16_t channel, int selector) {
  universal_device* d = universal_of(dev);
  if (!d) return;
  const uint16_t kb = kind_bit(d->control);
  const int last = d->channels > UNIV_CH ? UNIV_CH : d->channels;
  const bool all = channel == 99;
  if (selector == 0 || selector == 1) {
    if (all || channel == UNIV_DEVICE_CHANNEL)
      declare_rows(d, UNIV_DEVICE_CHANNEL, PS_MASTER, master_device, std::size(master_device), kb);
    for (int n = 1; n <= last; n++)
      if (all || channel == n)
        declare_rows(d, static_cast<uint16_t>(n), PS_MASTER, master_channel, std::size(master_channel), kb);
  }
  if (selector == 0 || selector == 2) {
    if (d->channels == 0) d->chan[0].flags |= UCH_ACTIVE;
    else universal_keep_one_active(d);
    if (all || channel == 0) declare_rows(d, 0, PS_VALUES, values_device, std::size(values_device), kb);
    for (int n = 1; n <= last; n++) {
      if (!all && channel != n) continue;
      if (!(d->chan[n - 1].flags & UCH_ACTIVE)) {
        del_device_paramset(d, static_cast<uint16_t>(n), PS_VALUES, nullptr);
        continue;
      }
      declare_channel_values(d, static_cast<uint16_t>(n));
    }
  }
}
