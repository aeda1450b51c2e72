// The parameters of the KLF 200 devices as rows of a table, and the one
// engine that declares the rows a request covers.
#include <cstdint>
#include <span>

#include "gateways/klf200_device.h"
#include "gateways/klf200_lists.h"
#include "registry/param_rec.h"

namespace {

// Channels of a row.
constexpr int16_t DEV = -1;    // the device level
// Only a mark in the tables: the loops that call declare start at DEV, so -2 never arrives there
// as a channel to be declared.
constexpr int16_t KEYS = -2;   // remote channels 1 to CHANNELS
// Kinds a row applies to.
constexpr uint8_t BLIND = 1 << KLF_BLIND, WINDOW = 1 << KLF_WINDOW, SWITCH = 1 << KLF_SWITCH,
                  DIMMER = 1 << KLF_DIMMER;
// The bit position is the kind's own number, which is why declare can test a row with 1 << kind.
// NODES is also the default of klf_decl::kinds, so a row without a mask applies to all four node
// kinds.
constexpr uint8_t NODES = BLIND | WINDOW | SWITCH | DIMMER, NOT_SWITCH = BLIND | WINDOW | DIMMER;
// Value lists that follow the gateway's lists.
enum list_ref : uint8_t { FIXED = 0, NODE_LIST, SCENE_LIST };

constexpr uint8_t M = PS_MASTER, V = PS_VALUES;
constexpr int16_t R = OP_READ, W = OP_WRITE, RW = OP_READ | OP_WRITE, RE = OP_READ | OP_EVENT,
                  WE = OP_WRITE | OP_EVENT, RWE = OP_READ | OP_WRITE | OP_EVENT;

// The position of an entry is its value, so the eight entries must stay in step with the range 0
// to 7 in the PRIORITY rows and with the clamp in the setters.
constexpr const char* PRIORITIES =
    "0: Human Protection,1: Environment Protection,2: User Level 1,3: User Level 2,4: Comfort Level 1,"
    "5: Comfort Level 2,6: Comfort Level 3,7: Comfort Level 4";

// The tables fill this struct by position, so a member inserted or moved shifts the meaning of
// every row. Members left out at the end of a row take the defaults below: empty texts, all node
// kinds, a fixed value list.
struct klf_decl {
  // A real channel number, DEV, or KEYS for a row that is repeated on each key channel.
  int16_t channel;
  uint8_t set;
  const char* name;
  uint32_t type;
  int16_t ops;
  uint8_t flags;
  // Limits and default are texts whatever the type of the parameter; an empty one states no limit
  // or default.
  const char* min = "";
  const char* max = "";
  const char* dflt = "";
  const char* unit = "";
  const char* control = "";
  // Used only while list is FIXED; otherwise values_of takes the gateway's list and this text is
  // ignored.
  const char* values = "";
  // Not looked at for the remote, whose rows are in a table of their own.
  uint8_t kinds = NODES;
  uint8_t list = FIXED;
};

// A KEYS row is declared once per channel: with CHANNELS at 3, the one SCENE row gives a SCENE on
// channels 1, 2 and 3. SPEED ends at 2 here, without the MEDIUM and USER of the node devices, and
// set_remote keeps it in two bits per channel.
constexpr klf_decl remote_rows[] = {
    {DEV, M, "CHANNELS", DP_INTEGER, RW, 1, "1", "16", "16"},
    {KEYS, M, "SCENE", DP_ENUM, RW, 1, "0", "31", "0", "", "", "", NODES, SCENE_LIST},
    {KEYS, M, "SPEED", DP_ENUM, RW, 1, "0", "2", "0", "", "", "DEFAULT,SILENT,FAST"},
    {KEYS, M, "PRIORITY", DP_ENUM, RW, 1, "0", "7", "5", "", "", PRIORITIES},
    {0, V, "UNREACH", DP_BOOL, RE, 9, "0", "1", "0"},
    {0, V, "STICKY_UNREACH", DP_BOOL, RWE, 25, "0", "1", "0"},
    {KEYS, V, "PRESS_SHORT", DP_ACTION, WE, 1, "", "", "", "", "BUTTON.SHORT"},
    {KEYS, V, "PRESS_LONG", DP_ACTION, WE, 1, "", "", "", "", "BUTTON.LONG"},
    {KEYS, V, "WORKING", DP_BOOL, RE, 1, "0", "1", "0"},
    {KEYS, V, "STATUS", DP_INTEGER, RE, 1, "0", "255", "0"},
};

// A text, not a number, because klf_decl holds its defaults as texts.
constexpr const char* FP_LIMIT = "63487";
// A name may occur several times for one channel and set as long as the kind masks do not overlap:
// LEVEL has a row each for BLIND, WINDOW and DIMMER, so a device gets at most one of them. The
// same name on another channel is a separate parameter: SPEED is a choice of 0 to 3 at the device
// level but a raw number up to 51200 on channel 1.
constexpr klf_decl node_rows[] = {
    {DEV, M, "NODE", DP_ENUM, RW, 1, "0", "199", "0", "", "", "", NODES, NODE_LIST},
    {DEV, M, "SET_NODES", DP_STRING, RW, 1},
    {DEV, M, "SPEED", DP_ENUM, RW, 1, "0", "3", "0", "", "", "DEFAULT,SILENT,MEDIUM,FAST,USER", NOT_SWITCH},
    {DEV, M, "PRIORITY", DP_ENUM, RW, 1, "0", "7", "5", "", "", PRIORITIES},
    {DEV, M, "PLI", DP_STRING, RW, 1, "", "", "", "PLI,LockTime"},
    {DEV, M, "CYCLIC_INFO_MSG", DP_BOOL, RW, 1, "0", "1", "0"},
    {DEV, M, "WORKING_LEVEL_UPDATE", DP_BOOL, RW, 1, "0", "1", "1"},
    {DEV, M, "POLL_MP_MIN", DP_INTEGER, RW, 1, "0", "60", "0", "min", "", "", WINDOW},
    {1, M, "INVERT", DP_BOOL, RW, 1, "0", "1", "0"},
    {1, M, "SPEED_PARAMETER", DP_INTEGER, RW, 1, "0", "4", "1", "", "", "", NOT_SWITCH},
    {0, V, "UNREACH", DP_BOOL, RE, 9, "0", "1", "0"},
    {0, V, "STICKY_UNREACH", DP_BOOL, RWE, 25, "0", "1", "0"},
    {1, V, "LEVEL", DP_FLOAT, RWE, 1, "0", "1", "0", "100%", "BLIND.LEVEL", "", BLIND},
    {1, V, "LEVEL", DP_FLOAT, RWE, 1, "0", "1", "0", "100%", "WINDOW.LEVEL", "", WINDOW},
    {1, V, "STOP", DP_ACTION, W, 1, "", "", "", "", "BLIND.STOP", "", BLIND},
    {1, V, "STOP", DP_ACTION, W, 1, "", "", "", "", "WINDOW.STOP", "", WINDOW},
    {1, V, "STATE_UNCERTAIN", DP_BOOL, RE, 1, "0", "1", "1", "", "WINDOW.UNCERTAIN", "", WINDOW},
    {1, V, "DIRECTION", DP_ENUM, RE, 2, "0", "3", "0", "", "", "NONE,UP,DOWN,UNDEFINED", BLIND | WINDOW},
    {1, V, "STATE", DP_BOOL, RWE, 1, "0", "1", "0", "", "SWITCH.STATE", "", SWITCH},
    {1, V, "TOGGLE", DP_ACTION, W, 1, "", "", "", "", "", "", SWITCH | DIMMER},
    {1, V, "LEVEL", DP_FLOAT, RWE, 1, "0", "1", "0", "100%", "DIMMER.LEVEL", "", DIMMER},
    {1, V, "OLD_LEVEL", DP_ACTION, W, 1, "", "", "", "", "DIMMER.OLD_LEVEL", "", DIMMER},
    {1, V, "MY_STATUS", DP_INTEGER, RE, 1, "-255", "255", "0"},
    {1, V, "MY_STATUS_SET", DP_INTEGER, RW, 1, "0", "255", "0"},
    {1, V, "ON_TIME", DP_INTEGER, W, 1, "0", "86400", "0", "s"},
    {1, V, "ON_TIME_LEVEL", DP_FLOAT, W, 1, "-51200", "1", "0", "100%"},
    {1, V, "WORKING", DP_BOOL, RE, 1, "0", "1", "0"},
    {1, V, "STATUS", DP_INTEGER, RE, 1, "0", "255", "0"},
    {1, V, "SPEED", DP_INTEGER, RW, 1, "0", "51200", "0"},
    {1, V, "PRIORITY", DP_INTEGER, RW, 1, "0", "7", "3"},
    {1, V, "PLI", DP_STRING, RW, 1},
    {1, V, "SET_NODES", DP_STRING, RW, 1},
    {1, V, "SET_PARAMETER", DP_STRING, W, 1},
    {1, V, "SET_LIMIT", DP_STRING, W, 1},
    {1, V, "MODE", DP_STRING, W, 1},
    {1, V, "GET_PARAMETER", DP_STRING, R, 2},
    {1, V, "GET_LIMIT", DP_STRING, W, 2},
    {1, V, "GET_STATE", DP_BOOL, W, 1},
    {1, V, "MP", DP_INTEGER, RE, 1, "0", "65535", "0"},
    {1, V, "MP_MIN", DP_INTEGER, RE, 1, "0", "65535", FP_LIMIT},
    {1, V, "MP_MAX", DP_INTEGER, RE, 1, "0", "65535", FP_LIMIT},
    {1, V, "FP1", DP_INTEGER, RE, 1, "0", "65535", FP_LIMIT},
    {1, V, "FP2", DP_INTEGER, RE, 1, "0", "65535", FP_LIMIT},
    {1, V, "FP3", DP_INTEGER, RE, 1, "0", "65535", FP_LIMIT},
    {1, V, "FP4", DP_INTEGER, RE, 1, "0", "65535", FP_LIMIT},
    {1, V, "FP1_MIN", DP_INTEGER, RE, 1, "0", "65535", FP_LIMIT},
    {1, V, "FP2_MIN", DP_INTEGER, RE, 1, "0", "65535", FP_LIMIT},
    {1, V, "FP3_MIN", DP_INTEGER, RE, 1, "0", "65535", FP_LIMIT},
    {1, V, "FP4_MIN", DP_INTEGER, RE, 1, "0", "65535", FP_LIMIT},
    {1, V, "FP1_MAX", DP_INTEGER, RE, 1, "0", "65535", FP_LIMIT},
    {1, V, "FP2_MAX", DP_INTEGER, RE, 1, "0", "65535", FP_LIMIT},
    {1, V, "FP3_MAX", DP_INTEGER, RE, 1, "0", "65535", FP_LIMIT},
    {1, V, "FP4_MAX", DP_INTEGER, RE, 1, "0", "65535", FP_LIMIT},
    {1, V, "WINK", DP_INTEGER, W, 1, "0", "255", "0"},
    {1, V, "REBOOT", DP_ACTION, W, 1},
    {1, V, "INSTALL_TEST", DP_ACTION, W, 3},
};

// The lists are read anew at each call, so a declaration carries the nodes or scenes known at that
// moment. The pointer is into the list's own string and must not be kept beyond a change of that
// list.
const char* values_of(const klf_decl& row) {
  switch (row.list) {
    case NODE_LIST: return TTY_NODE_OPTIONLIST.c_str();
    case SCENE_LIST: return TTY_SCENE_OPTIONLIST.c_str();
    default: return row.values;
  }
}

// Declares the rows of one channel that the request (channel, part) covers.
void declare(device* dev, std::span<const klf_decl> rows, int kind, int channel, uint16_t wanted, int part) {
  // Requests name the device level as 0xFFFF, since their channel is unsigned; compared directly,
  // DEV as -1 would never equal it.
  const uint16_t on = channel == DEV ? 0xFFFF : static_cast<uint16_t>(channel);
  // 99 asks for all channels. Any other number must match exactly: for a request of channel 1, the
  // calls for DEV and channel 0 end here and only the call for channel 1 goes on.
  if (wanted != 99 && wanted != on) return;
  for (const klf_decl& row : rows) {
    // Channel 0 and the device level are no keys, so a KEYS row must not match them.
    const bool keys = row.channel == KEYS && channel >= 1;
    if (row.channel != channel && !keys) continue;
    // The remote has no bit in the masks and its rows carry the default NODES, so this test would
    // be meaningless for it and is skipped.
    if (kind != KLF_REMOTE && !(row.kinds & (1 << kind))) continue;
    // Part 1 keeps the MASTER rows and part 2 the VALUES rows; any other number, such as the 0
    // that set_remote passes, lets both through.
    if ((part == 1 && row.set != PS_MASTER) || (part == 2 && row.set != PS_VALUES)) continue;
    set_device_paramset(dev, on, row.set, row.name, row.type, row.control, row.ops, row.flags, row.min, row.max,
                        row.dflt, row.unit, values_of(row));
  }
}

}  // namespace

// Chooses the table by the device's kind and calls declare for each channel the device can have;
// declare then drops what the request does not cover. A device that as_klf200 does not accept is
// left untouched, as is a kind above KLF_DIMMER that is not the remote.
void _klf200_sync_paramsets(device* dev, uint16_t channel, int flag) {
  klf200_device* d = as_klf200(dev);
  if (!d) return;
  const int kind = klf200_kind_of(d);
  if (kind == KLF_REMOTE) {
    const int channels = klf200_channels(d);
    // Starts at DEV, which is -1, and so runs through the device level, channel 0 and then the
    // keys.
    for (int ch = DEV; ch <= channels; ch++) declare(d, remote_rows, kind, ch, channel, flag);
    // Removes the channels above the current count, needed after CHANNELS was lowered: at 3,
    // channels 4 to 16 go; at 16 the loop does nothing. This happens whichever channel or part was
    // requested.
    for (int ch = channels + 1; ch <= 16; ch++) del_device_paramset(d, static_cast<uint16_t>(ch), 0, nullptr);
  } else if (kind <= KLF_DIMMER) {
    // Node devices have exactly three levels: the device, channel 0 and channel 1.
    for (int ch = DEV; ch <= 1; ch++) declare(d, node_rows, kind, ch, channel, flag);
  }
}
