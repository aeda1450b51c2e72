// FS20 devices: the parameter declarations of the four kinds, one table a
// paramset.
#include "registry/param_decl.h"
#include "stick/fs20_records.h"

namespace {

// Declares which parameters a device offers, from constant rows put on a channel.
// _sync_qov_fs20_paramsets chooses the paramset and channel, and declare_master and declare_values
// choose the tables for the kind. Two kinds need more than a table: the relay's TRANS rows take
// their names from its record, and the sender's value rows are chosen by its control.
// _get_qov_fs20_parameter looks parameters up by the same text, so a rename must be made there as
// well.
constexpr int16_t R = OP_READ, W = OP_WRITE, E = OP_EVENT;
constexpr uint8_t V = PF_VISIBLE, VI = PF_VISIBLE | PF_INTERNAL, I = PF_INTERNAL;
constexpr uint8_t M = PS_MASTER, VALUES = PS_VALUES;

// Six places, as many as the code that parse_fs20_line takes from a line.
const char* const HA = "HHHHAA";

// Shared by switch, dimmer and relay; the sender has one code and lists its own rows.
const param_decl codes[] = {
    {1, 1, M, "DEVICE", DP_STRING, R | W, V},
    {1, 1, M, "CODE", DP_STRING, R | W, V, "", "", "", HA},
    {1, 1, M, "CODE1", DP_STRING, R | W, V, "", "", "", HA},
    {1, 1, M, "CODE2", DP_STRING, R | W, V, "", "", "", HA},
    {1, 1, M, "CODE3", DP_STRING, R | W, V, "", "", "", HA},
};
// DEV_TIMER reads as the number in notimer, so the order YES, NO, EMU must agree with the
// FS20_TIMER constants. DEVICE_TIMER and the value PROG_TIMER read the same field, ptime.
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
// PROG_TIMER, PROG_DIM_UP and PROG_DIM_DOWN read the same fields as the DEVICE_ rows above, but
// with events, which program_command raises when a received line sets them.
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
// The seven places of LINK_FS20_AKTOR match the two digits of type and five of serial in a QOV
// address; the status page puts QOV before it.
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
// VALUE runs to 31 because a relay value has five bits, the 0x1F mask in read_relay.
const param_decl relay_values[] = {
    {1, 1, VALUES, "STATE", DP_BOOL, R | W | E, V, "0", "1", "1", "", "SWITCH.STATE"},
    {1, 1, VALUES, "VALUE", DP_INTEGER, R | E, V, "0", "31", "0"},
    {1, 1, VALUES, "TRANS", DP_STRING, R, V},
    {1, 1, VALUES, "ON_TIME", DP_FLOAT, R, V, "0", "15360", "0", "s"},
    {1, 1, VALUES, "RAMP_TIME", DP_FLOAT, R, V, "0", "15360", "0", "s"},
};

// A transition of the relay, under the name the record keeps for it.
const param_decl relay_trans = {1, 1, M, nullptr, DP_STRING, R | W, V, "", "", "", "old new[:timer]"};
// The one row that goes on channel 0.
const param_decl rssi_peer = {0, 0, VALUES, "RSSI_PEER", DP_INTEGER, R | E, V, "-255", "0", "-255", "dBm"};

void declare_all(device* d, std::span<const param_decl> rows) { param_decl_put_all(d, 1, rows); }

// The sender's values follow its kind (CONTROL 0 to 5, above 5 counts as
// 0): the first datapoint, and which of the others may be written or are
// internal. The state is the bit of the kind.
constexpr uint32_t DOOR = 1, SWITCH = 2, DANGER = 4, TRIGGER = 8, SENSOR = 16, MOTION = 32;
// SENSOR and MOTION are not in the mask, so their VALUE, ON_TIME and EVENTCTR are read-only.
constexpr uint32_t WRITABLE = DOOR | SWITCH | DANGER | TRIGGER;

// VALUE, ON_TIME and EVENTCTR come as pairs of alternatives, and a kind must meet one row of each
// pair, or a name would be declared twice or not at all. Control 2 gives DANGER with a writable
// VALUE; control 5 gives MOTION in place of STATE, with VALUE and ON_TIME internal and read-only.
const param_decl sender_values[] = {
    pd_when({1, 1, VALUES, "STATE", DP_BOOL, R | W | E, V, "0", "1", "0", "", "DOOR_SENSOR.STATE"}, DOOR),
    pd_when({1, 1, VALUES, "STATE", DP_BOOL, R | W | E, V, "0", "1", "0", "", "SWITCH.STATE"}, SWITCH),
    pd_when({1, 1, VALUES, "STATE", DP_BOOL, R | W | E, V, "0", "1", "0", "", "DANGER.STATE"}, DANGER),
    pd_when({1, 1, VALUES, "STATE", DP_ACTION, E, V, "", "", "", "", "EVENT_INTERFACE.TRIGGER"}, TRIGGER),
    pd_when({1, 1, VALUES, "STATE", DP_BOOL, R | E, V, "0", "1", "0"}, SENSOR),
    pd_when({1, 1, VALUES, "MOTION", DP_BOOL, R | E, V, "0", "1", "0"}, MOTION),
    pd_when({1, 1, VALUES, "VALUE", DP_INTEGER, R | W, V, "0", "31", "0"}, WRITABLE),
    pd_unless(pd_flags_if({1, 1, VALUES, "VALUE", DP_INTEGER, R, V, "0", "31", "0"}, MOTION, I, V), WRITABLE),
    pd_when({1, 1, VALUES, "ON_TIME", DP_FLOAT, R | W, V, "0", "15360", "0", "s"}, WRITABLE),
    pd_unless(pd_flags_if({1, 1, VALUES, "ON_TIME", DP_FLOAT, R, V, "0", "15360", "0", "s"}, MOTION, I, V), WRITABLE),
    {1, 1, VALUES, "WORKING", DP_BOOL, R | E, VI, "0", "1", "0"},
    pd_when({1, 1, VALUES, "EVENTCTR", DP_INTEGER, R | W, V, "0", "999999", "0"}, WRITABLE),
    pd_unless({1, 1, VALUES, "EVENTCTR", DP_INTEGER, R, V, "0", "999999", "0"}, WRITABLE),
    {1, 1, VALUES, "CONTROL", DP_INTEGER, R, I, "0", "4", "0"},
    pd_flags_if({1, 1, VALUES, "INHIBIT", DP_BOOL, R | W | E, V, "0", "1", "0"}, MOTION, I, V),
};

// Control 3 gives 8, TRIGGER; 7 gives 1, DOOR. The limit keeps the shift within the known bits.
uint32_t sender_kind(const qov_fs20_sender* s) { return 1u << (s->control <= 5 ? s->control : 0); }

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
          // A copy per name, since the shared row is constant and has no name.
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
      // The kind is worked out at the time of the call, so a changed control shows in the paramset
      // after another sync.
      if (qov_fs20_sender* s = as_fs20_sender(d)) param_decl_put_all(s, 1, sender_values, {sender_kind(s)});
      break;
    default: break;
  }
}

}  // namespace

void _sync_qov_fs20_paramsets(device* dev, uint16_t channel, int which) {
  // which is 0 for both paramsets, 1 for master and 2 for values; other numbers do nothing.
  if (!dev || !is_fs20_type(dev->type) || which < 0 || which > 2) return;
  const bool master = which != 2, values = which != 1;
  // Channel 99 passes the three channel tests here, so it gets all that which allows. Channel 0
  // with which 1 declares nothing, as that channel has no master rows.
  if (master && (channel == 1 || channel == 99)) declare_master(dev);
  if (values && (channel == 0 || channel == 99)) param_decl_put(dev, 0, rssi_peer);
  if (values && (channel == 1 || channel == 99)) declare_values(dev);
}
