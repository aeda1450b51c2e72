// FS20 devices: the parameter declarations of the four kinds, one table a
// paramset.
#include "registry/param_decl.h"
#include "stick/fs20_records.h"

namespace {

constexpr int16_t R = OP_READ, W = OP_WRITE, E = OP_EVENT;
constexpr uint8_t V = PF_VISIBLE, VI = PF_VISIBLE | PF_INTERNAL, I = PF_INTERNAL;
constexpr uint8_t M = PS_MASTER, VALUES = PS_VALUES;

const char* const HA = "HHHHAA";

const param_decl codes[] = {
    {1, 1, M, "DEVICE", DP_STRING, R | W, V},
    {1, 1, M, "CODE", DP_STRING, R | W, V, "", "", "", HA},
    {1, 1, M, "CODE1", DP_STRING, R | W, V, "", "", "", HA},
    {1, 1, M, "CODE2", DP_STRING, R | W, V, "", "", "", HA},
    {1, 1, M, "CODE3", DP_STRING, R | W, V, "", "", "", HA},
};
const param_decl switch_master[] = {
    {1, 1, M, "REPEAT", DP_INTEGER, R | W, V, "0", "2", "0"},
    {1, 1, M, "INVERT", DP_BOOL, R | W, V, "0", "1", "0"},
    {1, 1, M, "DEV_TIMER", DP_ENUM, R | W, V, "0", "2", "0", "", "", "YES,NO,EMU"},
    {1, 1, M, "DEVICE_TIMER", DP_FLOAT, R | W, V, "0", "86400", "0", "s"},
};
const param_decl switch_values[] = {
    {1, 1, VALUES, "STATE", DP_BOOL, R | W | E, V, "0", "1", "0", "", "SWITCH.STATE"},
    {1, 1, VALUES, "ON_TIME", DP_FLOAT, W, V, "0", "15360", "0", "s"},
    {1, 1, VALUES, "WORKING", DP_BOOL, R | E, VI, "0", "1", "0"},
    {1, 1, VALUES, "TOGGLE", DP_ACTION, W, V},
    {1, 1, VALUES, "PROG_TIMER", DP_FLOAT, R | W | E, V, "0", "86400", "0", "s"},
    {1, 1, VALUES, "INSTALL_TEST", DP_ACTION, W, VI},
};
const param_decl dimmer_master[] = {
    {1, 1, M, "REPEAT", DP_INTEGER, R | W, V, "0", "2", "0"},
    {1, 1, M, "DEV_TIMER", DP_ENUM, R | W, V, "0", "2", "0", "", "", "YES,NO,EMU"},
    {1, 1, M, "DEVICE_TIMER", DP_FLOAT, R | W, V, "0", "86400", "0", "s"},
    {1, 1, M, "DEVICE_DIM_UP", DP_FLOAT, R | W, V, "0", "86400", "0", "s"},
    {1, 1, M, "DEVICE_DIM_DOWN", DP_FLOAT, R | W, V, "0", "86400", "0", "s"},
};
const param_decl dimmer_values[] = {
    {1, 1, VALUES, "LEVEL", DP_FLOAT, R | W | E, V, "0", "1", "0", "100%", "DIMMER.LEVEL"},
    {1, 1, VALUES, "OLD_LEVEL", DP_ACTION, W, V, "", "", "", "", "DIMMER.OLD_LEVEL"},
    {1, 1, VALUES, "RAMP_TIME", DP_FLOAT, W, V, "0", "15360", "0.5", "s"},
    {1, 1, VALUES, "ON_TIME", DP_FLOAT, W, V, "0", "15360", "0", "s"},
    {1, 1, VALUES, "TOGGLE", DP_ACTION, W, V},
    {1, 1, VALUES, "WORKING", DP_BOOL, R | E, VI, "0", "1", "0"},
    {1, 1, VALUES, "PROG_TIMER", DP_FLOAT, R | W | E, V, "0", "86400", "0", "s"},
    {1, 1, VALUES, "PROG_DIM_UP", DP_FLOAT, R | W | E, V, "0", "86400", "0", "s"},
    {1, 1, VALUES, "PROG_DIM_DOWN", DP_FLOAT, R | W | E, V, "0", "86400", "0", "s"},
    {1, 1, VALUES, "INSTALL_TEST", DP_ACTION, W, VI},
};
const param_decl sender_master[] = {
    {1, 1, M, "DEVICE", DP_STRING, R | W, V},
    {1, 1, M, "CODE", DP_STRING, R | W, V, "", "", "", HA},
    {1, 1, M, "LINK_FS20_AKTOR", DP_STRING, R | W, V, "", "", "", "TTSSSSS"},
    {1, 1, M, "TIMER_RCV_ENABLE", DP_BOOL, R | W, V, "0", "1", "0"},
    {1, 1, M, "TIMER_SET", DP_INTEGER, R | W, V, "0", "86400", "0", "s"},
    {1, 1, M, "EVENT_FILTERTIME", DP_INTEGER, R | W, V, "0", "86400", "0", "s"},
    {1, 1, M, "CMD_EXEC", DP_STRING, R | W, V},
};
const param_decl relay_master_head[] = {
    {1, 1, M, "HMSERIAL", DP_STRING, R | W, V, "", "", "", "SERIAL:X"},
    {1, 1, M, "HSS_TYPE", DP_STRING, R, V},
};
const param_decl relay_values[] = {
    {1, 1, VALUES, "STATE", DP_BOOL, R | W | E, V, "0", "1", "1", "", "SWITCH.STATE"},
    {1, 1, VALUES, "VALUE", DP_INTEGER, R | E, V, "0", "31", "0"},
    {1, 1, VALUES, "TRANS", DP_STRING, R, V},
    {1, 1, VALUES, "ON_TIME", DP_FLOAT, R, V, "0", "15360", "0", "s"},
    {1, 1, VALUES, "RAMP_TIME", DP_FLOAT, R, V, "0", "15360", "0", "s"},
};

// A transition of the relay, under the name the record keeps for it.
const param_decl relay_trans = {1, 1, M, nullptr, DP_STRING, R | W, V, "", "", "", "old new[:timer]"};
const param_decl rssi_peer = {0, 0, VALUES, "RSSI_PEER", DP_INTEGER, R | E, V, "-255", "0", "-255", "dBm"};

void declare_all(device* d, std::span<const param_decl> rows) { param_decl_put_all(d, 1, rows); }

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
    case FS20_SWITCH:
      declare_all(d, codes);
      declare_all(d, switch_master);
      break;
    case FS20_DIMMER:
      declare_all(d, codes);
      declare_all(d, dimmer_master);
      break;
    case FS20_SENDER: declare_all(d, sender_master); break;
    case FS20_RELAY:
      if (qov_fs20_relay* r = as_fs20_relay(d)) {
        declare_all(d, codes);
        declare_all(d, relay_master_head);
        for (const char* name : r->trans_names) {
          param_decl row = relay_trans;
          row.name = name;
          param_decl_put(d, 1, row);
        }
      }
      break;
    default: break;
  }
}

void declare_values(device* d) {
  switch (d->type) {
    case FS20_SWITCH: declare_all(d, switch_values); break;
    case FS20_DIMMER: declare_all(d, dimmer_values); break;
    case FS20_RELAY: declare_all(d, relay_values); break;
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
  if (values && (channel == 0 || channel == 99)) param_decl_put(dev, 0, rssi_peer);
  if (values && (channel == 1 || channel == 99)) declare_values(dev);
}
