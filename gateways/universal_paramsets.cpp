// The parameter sets of universal devices: MASTER options of the device and
// of every channel, VALUES of the active channels by the device's kind.
#include "gateways/universal_device.h"
#include "registry/param_decl.h"

namespace {

// Which kinds a row belongs to (bit per kind 0..9; kinds above 9 count as 0).
constexpr uint16_t ALL = 0x3FF;
// Kind 5 gives bit 0x20; a row's mask is the OR of the kinds that have it.
constexpr uint16_t K(int k) { return static_cast<uint16_t>(1u << k); }

uint16_t kind_bit(uint8_t kind) { return kind <= UK_WATER ? K(kind) : K(UK_KEY); }

// DEV marks rows of the device itself, EACH rows repeated for the channels.
constexpr uint16_t DEV = UNIV_DEVICE_CHANNEL, EACH = PD_EACH;
constexpr uint8_t M = PS_MASTER, VALUES = PS_VALUES;

// The position in this list is the number stored in control, so the order must follow univ_kind.
constexpr const char* CONTROL_LIST =
    "KEY,SWITCH,SHUTTER_CONTACT,MOTION_DETECTOR,DANGER,BLIND,DIMMER,ROTARY_HANDLE_SENSOR,KEYMATIC,WATERDETECTOR";

// INVERT is declared for blinds only, the one kind whose level put_value_vars mirrors.
const param_decl master_device[] = {
    {DEV, DEV, M, "DEVICE", DP_STRING, 3, 1},
    {DEV, DEV, M, "SYSLOG", DP_BOOL, 3, 1, "0", "1", "0"},
    {DEV, DEV, M, "CONTROL", DP_ENUM, 1, 2, "0", "9", "0", "", "", CONTROL_LIST},
    pd_when({DEV, DEV, M, "INVERT", DP_BOOL, 3, 1, "0", "1", "0"}, K(UK_BLIND)),
};

// Rows without pd_when belong to every kind. CMD_STOP and CMD_OPEN are both kept in the channel's
// cmd3, which works because no kind has both rows. The running times end at 255, the most their
// 8-bit fields can hold.
const param_decl master_channel[] = {
    {EACH, EACH, M, "ACTIVE", DP_BOOL, 3, 1, "0", "1", "1"},
    {EACH, EACH, M, "REPEAT", DP_INTEGER, 3, 1, "0", "2", "0"},
    {EACH, EACH, M, "DEVICE", DP_STRING, 3, 1},
    {EACH, EACH, M, "REG_MATCH", DP_BOOL, 3, 1, "0", "1", "0"},
    {EACH, EACH, M, "RCV_SHORT", DP_STRING, 3, 1},
    {EACH, EACH, M, "RCV_LONG", DP_STRING, 3, 1},
    pd_when({EACH, EACH, M, "RCV_2", DP_STRING, 3, 1}, K(UK_ROTARY) | K(UK_KEYMATIC) | K(UK_WATER)),
    {EACH, EACH, M, "CMD_EXEC", DP_BOOL, 3, 1, "0", "1", "0"},
    {EACH, EACH, M, "CMD_SHORT", DP_STRING, 3, 1},
    {EACH, EACH, M, "CMD_LONG", DP_STRING, 3, 1},
    pd_when({EACH, EACH, M, "CMD_STOP", DP_STRING, 3, 1}, K(UK_BLIND)),
    pd_when({EACH, EACH, M, "REFERENCE_RUNNING_TIME_TOP_BOTTOM", DP_INTEGER, 3, 1, "0", "255", "0", "s"}, K(UK_BLIND)),
    pd_when({EACH, EACH, M, "REFERENCE_RUNNING_TIME_BOTTOM_TOP", DP_INTEGER, 3, 1, "0", "255", "0", "s"}, K(UK_BLIND)),
    pd_when({EACH, EACH, M, "CMD_OPEN", DP_STRING, 3, 1}, K(UK_KEYMATIC)),
    {EACH, EACH, M, "CMD_CONNECT", DP_STRING, 3, 1},
};

// These rows name channel 0, unlike the MASTER rows of the device, which use DEV.
const param_decl values_device[] = {
    {0, 0, VALUES, "LOWBAT", DP_BOOL, 5, 9, "0", "1", "0"},
    {0, 0, VALUES, "UNREACH", DP_BOOL, 5, 9, "0", "1", "0"},
    {0, 0, VALUES, "STICKY_UNREACH", DP_BOOL, 7, 25, "0", "1", "0"},
};

// The VALUES of a channel, whose flags and control text follow the kind:
// visible (flags 1, with the control text) in some kinds, hidden in others.
constexpr uint16_t SEND_HIDDEN = K(UK_MOTION) | K(UK_WATER);
// Must name the same kinds as universal_has_level, which decides between level and state bit
// elsewhere.
constexpr uint16_t LEVEL_KINDS = K(UK_BLIND) | K(UK_DIMMER);
constexpr uint16_t KEYMATIC = K(UK_KEYMATIC);

// A name may stand in several rows, but their masks must not overlap, so that a kind gets one
// declaration of it. STATE shows this: kinds 0, 5 and 6 share a hidden row and each other kind has
// its own, as an integer for ROTARY, an enum for WATER and a boolean for the rest. In pd_flags_if
// rows the 0 is a placeholder: kinds in the mask get flags 1, the others 2. For SEND_CMD the mask
// is 0x3FF without 0x208, so MOTION and WATER get 2. OPEN, STATE_UNCERTAIN and TOGGLE have no
// hidden row and do not exist for other kinds.
const param_decl values_channel[] = {
    pd_when({EACH, EACH, VALUES, "LEVEL", DP_FLOAT, 7, 1, "0", "1", "0", "100%", "BLIND.LEVEL"}, K(UK_BLIND)),
    pd_when({EACH, EACH, VALUES, "LEVEL", DP_FLOAT, 7, 1, "0", "1", "0", "100%", "DIMMER.LEVEL"}, K(UK_DIMMER)),
    pd_when({EACH, EACH, VALUES, "LEVEL", DP_FLOAT, 7, 2, "0", "1", "0", "100%"}, ALL & ~LEVEL_KINDS),
    pd_when({EACH, EACH, VALUES, "OLD_LEVEL", DP_ACTION, 6, 1, "", "", "", "", "DIMMER.OLD_LEVEL"}, K(UK_DIMMER)),
    pd_unless({EACH, EACH, VALUES, "OLD_LEVEL", DP_ACTION, 6, 2}, K(UK_DIMMER)),
    pd_when({EACH, EACH, VALUES, "STOP", DP_ACTION, 6, 1, "", "", "", "", "BLIND.STOP"}, K(UK_BLIND)),
    pd_unless({EACH, EACH, VALUES, "STOP", DP_ACTION, 6, 2}, K(UK_BLIND)),
    pd_when({EACH, EACH, VALUES, "STATE", DP_BOOL, 7, 2, "0", "1", "0"}, K(UK_KEY) | LEVEL_KINDS),
    pd_when({EACH, EACH, VALUES, "STATE", DP_BOOL, 7, 1, "0", "1", "0", "", "SWITCH.STATE"}, K(UK_SWITCH)),
    pd_when({EACH, EACH, VALUES, "STATE", DP_BOOL, 5, 1, "0", "1", "0", "", "DOOR_SENSOR.STATE"},
            K(UK_SHUTTER_CONTACT)),
    pd_when({EACH, EACH, VALUES, "STATE", DP_BOOL, 5, 2, "0", "1", "0"}, K(UK_MOTION)),
    pd_when({EACH, EACH, VALUES, "STATE", DP_BOOL, 5, 1, "0", "1", "0", "", "DANGER.STATE"}, K(UK_DANGER)),
    pd_when({EACH, EACH, VALUES, "STATE", DP_INTEGER, 5, 1, "0", "2", "0", "", "RHS.STATE"}, K(UK_ROTARY)),
    pd_when({EACH, EACH, VALUES, "STATE", DP_BOOL, 7, 1, "0", "1", "0", "", "LOCK.STATE"}, KEYMATIC),
    pd_when({EACH, EACH, VALUES, "STATE", DP_ENUM, 5, 1, "0", "2", "0", "", "", "DRY,WET,WATER"}, K(UK_WATER)),
    pd_when({EACH, EACH, VALUES, "OPEN", DP_ACTION, 2, 1, "", "", "", "", "LOCK.OPEN"}, KEYMATIC),
    pd_when({EACH, EACH, VALUES, "STATE_UNCERTAIN", DP_BOOL, 5, 1, "0", "1", "0", "", "LOCK.UNCERTAIN"}, KEYMATIC),
    pd_when({EACH, EACH, VALUES, "PRESS_SHORT", DP_ACTION, 6, 1, "", "", "", "", "BUTTON.SHORT"}, K(UK_KEY)),
    pd_unless({EACH, EACH, VALUES, "PRESS_SHORT", DP_ACTION, 6, 2}, K(UK_KEY)),
    pd_when({EACH, EACH, VALUES, "PRESS_LONG", DP_ACTION, 6, 1, "", "", "", "", "BUTTON.LONG"}, K(UK_KEY)),
    pd_unless({EACH, EACH, VALUES, "PRESS_LONG", DP_ACTION, 6, 2}, K(UK_KEY)),
    pd_flags_if({EACH, EACH, VALUES, "MOTION", DP_BOOL, 5, 0, "0", "1", "0"}, K(UK_MOTION), 1, 2),
    pd_flags_if({EACH, EACH, VALUES, "SEND_CMD", DP_STRING, 2, 0}, ALL & ~SEND_HIDDEN, 1, 2),
    pd_flags_if({EACH, EACH, VALUES, "RCVS", DP_STRING, 1, 0}, ALL & ~SEND_HIDDEN, 1, 2),
    pd_flags_if({EACH, EACH, VALUES, "RCVL", DP_STRING, 1, 0}, ALL & ~SEND_HIDDEN, 1, 2),
    {EACH, EACH, VALUES, "WORKING", DP_BOOL, 5, 3, "0", "1", "0"},
    {EACH, EACH, VALUES, "CONTROL", DP_INTEGER, 1, 2, "0", "8", "0"},
    {EACH, EACH, VALUES, "SET_STATE", DP_FLOAT, 7, 2, "0", "2", "0"},
    {EACH, EACH, VALUES, "SET_STATES", DP_STRING, 2, 2},
    pd_when({EACH, EACH, VALUES, "TOGGLE", DP_ACTION, 2, 1, "0", "1", "0"}, K(UK_SWITCH) | K(UK_DIMMER)),
    pd_flags_if({EACH, EACH, VALUES, "CONNECT", DP_BOOL, 5, 0, "0", "1", "0"}, ALL & ~SEND_HIDDEN, 1, 2),
};

}  // namespace

// Declares the parameters that fit the device's current kind: selector 1 the MASTER sets, 2 the
// VALUES, 0 both, and any other selector none. The device-level tables go through param_declare,
// while the channel tables are put channel by channel. As the rows depend on control, a change of
// kind shows in the declarations only after another call.
void _sync_universal_paramsets(device* dev, uint16_t channel, int selector) {
  universal_device* d = universal_of(dev);
  if (!d) return;
  // Reduces the kind to its one bit, which the row masks are tested against; a control of 12 is
  // treated as KEY.
  const param_decl_ctx ctx{kind_bit(d->control)};
  // The loops index chan, so a larger channel count is cut to the array size.
  const int last = d->channels > UNIV_CH ? UNIV_CH : d->channels;
  const bool all = channel == 99;
  if (selector == 0 || selector == 1) {
    param_declare(d, master_device, channel, PD_MASTER, ctx);
    // MASTER sets are declared for inactive channels too, so their ACTIVE option stays available
    // for switching them on.
    for (int n = 1; n <= last; n++)
      if (all || channel == n) param_decl_put_all(d, static_cast<uint16_t>(n), master_channel, ctx);
  }
  if (selector == 0 || selector == 2) {
    // Runs before the loop below, which drops the VALUES of inactive channels; at least one
    // channel thus keeps its set. With a count of 0 channel 1 is marked, but the loop has no turn.
    if (d->channels == 0) d->chan[0].flags |= UCH_ACTIVE;
    else universal_keep_one_active(d);
    param_declare(d, values_device, channel, PD_VALUES, ctx);
    for (int n = 1; n <= last; n++) {
      if (!all && channel != n) continue;
      if (!(d->chan[n - 1].flags & UCH_ACTIVE)) {
        // Removes a set that may remain from the time the channel was active.
        del_device_paramset(d, static_cast<uint16_t>(n), PS_VALUES, nullptr);
        continue;
      }
      param_decl_put_all(d, static_cast<uint16_t>(n), values_channel, ctx);
    }
  }
}
