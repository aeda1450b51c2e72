// FS20 devices: the parameter declarations of the four kinds, one table a
// paramset.
#include "registry/param_rec.h"
#include "stick/fs20_records.h"

namespace {

constexpr int16_t R = OP_READ, W = OP_WRITE, E = OP_EVENT;
constexpr uint8_t V = PF_VISIBLE, VI = PF_VISIBLE | PF_INTERNAL, I = PF_INTERNAL;

struct row {
  const char* name;
  uint32_t type;
  const char* control;
  int16_t ops;
  uint8_t flags;
  const char* min;
  const char* max;
  const char* dflt;
  const char* unit;
  const char* list;
};

const char* const HA = "HHHHAA";

#define CODES                                                  \
  {"DEVICE", DP_STRING, nullptr, R | W, V, "", "", "", nullptr, nullptr}, \
  {"CODE", DP_STRING, nullptr, R | W, V, "", "", "", HA, nullptr},        \
  {"CODE1", DP_STRING, nullptr, R | W, V, "", "", "", HA, nullptr},       \
  {"CODE2", DP_STRING, nullptr, R | W, V, "", "", "", HA, nullptr},       \
  {"CODE3", DP_STRING, nullptr, R | W, V, "", "", "", HA, nullptr}

const row switch_master[] = {
    CODES,
    {"REPEAT", DP_INTEGER, nullptr, R | W, V, "0", "2", "0", nullptr, nullptr},
    {"INVERT", DP_BOOL, nullptr, R | W, V, "0", "1", "0", nullptr, nullptr},
    {"DEV_TIMER", DP_ENUM, nullptr, R | W, V, "0", "2", "0", nullptr, "YES,NO,EMU"},
    {"DEVICE_TIMER", DP_FLOAT, nullptr, R | W, V, "0", "86400", "0", "s", nullptr},
};
const row switch_values[] = {
    {"STATE", DP_BOOL, "SWITCH.STATE", R | W | E, V, "0", "1", "0", nullptr, nullptr},
    {"ON_TIME", DP_FLOAT, nullptr, W, V, "0", "15360", "0", "s", nullptr},
    {"WORKING", DP_BOOL, nullptr, R | E, VI, "0", "1", "0", nullptr, nullptr},
    {"TOGGLE", DP_ACTION, nullptr, W, V, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"PROG_TIMER", DP_FLOAT, nullptr, R | W | E, V, "0", "86400", "0", "s", nullptr},
    {"INSTALL_TEST", DP_ACTION, nullptr, W, VI, nullptr, nullptr, nullptr, nullptr, nullptr},
};
const row dimmer_master[] = {
    CODES,
    {"REPEAT", DP_INTEGER, nullptr, R | W, V, "0", "2", "0", nullptr, nullptr},
    {"DEV_TIMER", DP_ENUM, nullptr, R | W, V, "0", "2", "0", nullptr, "YES,NO,EMU"},
    {"DEVICE_TIMER", DP_FLOAT, nullptr, R | W, V, "0", "86400", "0", "s", nullptr},
    {"DEVICE_DIM_UP", DP_FLOAT, nullptr, R | W, V, "0", "86400", "0", "s", nullptr},
    {"DEVICE_DIM_DOWN", DP_FLOAT, nullptr, R | W, V, "0", "86400", "0", "s", nullptr},
};
const row dimmer_values[] = {
    {"LEVEL", DP_FLOAT, "DIMMER.LEVEL", R | W | E, V, "0", "1", "0", "100%", nullptr},
    {"OLD_LEVEL", DP_ACTION, "DIMMER.OLD_LEVEL", W, V, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"RAMP_TIME", DP_FLOAT, nullptr, W, V, "0", "15360", "0.5", "s", nullptr},
    {"ON_TIME", DP_FLOAT, nullptr, W, V, "0", "15360", "0", "s", nullptr},
    {"TOGGLE", DP_ACTION, nullptr, W, V, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"WORKING", DP_BOOL, nullptr, R | E, VI, "0", "1", "0", nullptr, nullptr},
    {"PROG_TIMER", DP_FLOAT, nullptr, R | W | E, V, "0", "86400", "0", "s", nullptr},
    {"PROG_DIM_UP", DP_FLOAT, nullptr, R | W | E, V, "0", "86400", "0", "s", nullptr},
    {"PROG_DIM_DOWN", DP_FLOAT, nullptr, R | W | E, V, "0", "86400", "0", "s", nullptr},
    {"INSTALL_TEST", DP_ACTION, nullptr, W, VI, nullptr, nullptr, nullptr, nullptr, nullptr},
};
const row sender_master[] = {
    {"DEVICE", DP_STRING, nullptr, R | W, V, "", "", "", nullptr, nullptr},
    {"CODE", DP_STRING, nullptr, R | W, V, "", "", "", HA, nullptr},
    {"LINK_FS20_AKTOR", DP_STRING, nullptr, R | W, V, "", "", "", "TTSSSSS", nullptr},
    {"TIMER_RCV_ENABLE", DP_BOOL, nullptr, R | W, V, "0", "1", "0", nullptr, nullptr},
    {"TIMER_SET", DP_INTEGER, nullptr, R | W, V, "0", "86400", "0", "s", nullptr},
    {"EVENT_FILTERTIME", DP_INTEGER, nullptr, R | W, V, "0", "86400", "0", "s", nullptr},
    {"CMD_EXEC", DP_STRING, nullptr, R | W, V, "", "", "", nullptr, nullptr},
};
const row relay_master_head[] = {
    CODES,
    {"HMSERIAL", DP_STRING, nullptr, R | W, V, "", "", "", "SERIAL:X", nullptr},
    {"HSS_TYPE", DP_STRING, nullptr, R, V, "", "", "", nullptr, nullptr},
};
const row relay_values[] = {
    {"STATE", DP_BOOL, "SWITCH.STATE", R | W | E, V, "0", "1", "1", nullptr, nullptr},
    {"VALUE", DP_INTEGER, nullptr, R | E, V, "0", "31", "0", nullptr, nullptr},
    {"TRANS", DP_STRING, nullptr, R, V, "", "", "", nullptr, nullptr},
    {"ON_TIME", DP_FLOAT, nullptr, R, V, "0", "15360", "0", "s", nullptr},
    {"RAMP_TIME", DP_FLOAT, nullptr, R, V, "0", "15360", "0", "s", nullptr},
};
#undef CODES

void declare(device* d, uint16_t channel, uint8_t set, const row& r) {
  set_device_paramset(d, channel, set, r.name, r.type, r.control, r.ops, r.flags, r.min, r.max, r.dflt, r.unit, r.list);
}
template <size_t N>
void declare_all(device* d, uint8_t set, const row (&rows)[N]) {
  for (const row& r : rows) declare(d, 1, set, r);
}

// The first datapoint and the operations and flags that follow the sender kind.
void declare_sender_values(qov_fs20_sender* s) {
  struct kind {
    const char* first;
    uint32_t type;
    const char* control;
    int16_t ops;
    int16_t value_ops;
    uint8_t flags;
  };
  static const kind kinds[] = {
      {"STATE", DP_BOOL, "DOOR_SENSOR.STATE", R | W | E, R | W, V},
      {"STATE", DP_BOOL, "SWITCH.STATE", R | W | E, R | W, V},
      {"STATE", DP_BOOL, "DANGER.STATE", R | W | E, R | W, V},
      {"STATE", DP_ACTION, "EVENT_INTERFACE.TRIGGER", E, R | W, V},
      {"STATE", DP_BOOL, nullptr, R | E, R, V},
      {"MOTION", DP_BOOL, nullptr, R | E, R, I},
  };
  const kind& k = kinds[s->control <= 5 ? s->control : 0];
  const bool action = k.type == DP_ACTION;
  set_device_paramset(s, 1, PS_VALUES, k.first, k.type, k.control, k.ops, V, action ? nullptr : "0",
                      action ? nullptr : "1", action ? nullptr : "0", nullptr, nullptr);
  set_device_paramset(s, 1, PS_VALUES, "VALUE", DP_INTEGER, nullptr, k.value_ops, k.flags, "0", "31", "0", nullptr,
                      nullptr);
  set_device_paramset(s, 1, PS_VALUES, "ON_TIME", DP_FLOAT, nullptr, k.value_ops, k.flags, "0", "15360", "0", "s",
                      nullptr);
  set_device_paramset(s, 1, PS_VALUES, "WORKING", DP_BOOL, nullptr, R | E, VI, "0", "1", "0", nullptr, nullptr);
  set_device_paramset(s, 1, PS_VALUES, "EVENTCTR", DP_INTEGER, nullptr, k.value_ops, V, "0", "999999", "0", nullptr,
                      nullptr);
  set_device_paramset(s, 1, PS_VALUES, "CONTROL", DP_INTEGER, nullptr, R, I, "0", "4", "0", nullptr, nullptr);
  set_device_paramset(s, 1, PS_VALUES, "INHIBIT", DP_BOOL, nullptr, R | W | E, k.flags, "0", "1", "0", nullptr,
                      nullptr);
}

void declare_master(device* d) {
  switch (d->type) {
    case FS20_SWITCH: declare_all(d, PS_MASTER, switch_master); break;
    case FS20_DIMMER: declare_all(d, PS_MASTER, dimmer_master); break;
    case FS20_SENDER: declare_all(d, PS_MASTER, sender_master); break;
    case FS20_RELAY:
      if (qov_fs20_relay* r = as_fs20_relay(d)) {
        declare_all(d, PS_MASTER, relay_master_head);
        for (const char* name : r->trans_names)
          set_device_paramset(d, 1, PS_MASTER, name, DP_STRING, nullptr, R | W, V, "", "", "", "old new[:timer]",
                              nullptr);
      }
      break;
    default: break;
  }
}

void declare_values(device* d) {
  switch (d->type) {
    case FS20_SWITCH: declare_all(d, PS_VALUES, switch_values); break;
    case FS20_DIMMER: declare_all(d, PS_VALUES, dimmer_values); break;
    case FS20_RELAY: declare_all(d, PS_VALUES, relay_values); break;
    case FS20_SENDER:
      if (qov_fs20_sender* s = as_fs20_sender(d)) declare_sender_values(s);
      break;
    default: break;
  }
}

}  // namespace

void _sync_qov_fs20_paramsets(device* dev, uint16_t channel, int which) {
  if (!dev || !is_fs20_type(dev->type) || which < 0 || which > 2) return;
  const bool master = which != 2, values = which != 1;
  if (master && (channel == 1 || channel == 99)) declare_master(dev);
  if (values && (channel == 0 || channel == 99))
    set_device_paramset(dev, 0, PS_VALUES, "RSSI_PEER", DP_INTEGER, nullptr, R | E, V, "-255", "0", "-255", "dBm",
                        nullptr);
  if (values && (channel == 1 || channel == 99)) declare_values(dev);
}
