// Celvano devices: the parameter declarations of the five kinds.
#include "logic/celvano_records.h"
#include "registry/param_rec.h"

namespace {

// Marks parameters of the device as a whole; it lies far above the highest channel number, 16.
constexpr uint16_t DEVICE_CHANNEL = 0xFFFF;
constexpr const char* TRIGGER = "EVENT_INTERFACE.TRIGGER";

// Entry n here and entry n in value_options name the same option, so both lists must keep the same
// order and length.
const char* const master_options[CELVANO_OPTIONS] = {"P_OPTION_1", "P_OPTION_2", "P_OPTION_3", "P_OPTION_4",
                                                     "P_OPTION_5"};
const char* const value_options[CELVANO_OPTIONS] = {"OPTION_1", "OPTION_2", "OPTION_3", "OPTION_4", "OPTION_5"};

// One parameter of a message kind: its MASTER and VALUES names and its type.
struct msg_param {
  // Both names lead to the same field of the record, because celvano_name_is accepts either form.
  const char* master;
  const char* values;
  uint32_t type;
  // Null for strings, whose declaration does not read it. For an ENUM it is the index of the last
  // list entry and must grow with the list.
  const char* max;      // INTEGER and ENUM
  const char* list;     // ENUM
};

// Rows are declared in this order. P_TYPE has two choices, so its highest index is "1".
const msg_param mail_params[] = {
    {"P_MAILTO", "MAILTO", DP_STRING, nullptr, nullptr},
    {"P_MAILCC", "MAILCC", DP_STRING, nullptr, nullptr},
    {"P_SUBJECT", "SUBJECT", DP_STRING, nullptr, nullptr},
    {"P_TYPE", "TYPE", DP_ENUM, "1", "STANDARD,HTML"},
    {"P_TEXT", "TEXT", DP_STRING, nullptr, nullptr},
    {"P_TEMPLATEID", "TEMPLATEID", DP_INTEGER, "99", nullptr},
};
// Three choices here, hence a maximum of "2" for P_TYPE.
const msg_param sms_params[] = {
    {"P_PHONE", "PHONE", DP_STRING, nullptr, nullptr},
    {"P_TYPE", "TYPE", DP_ENUM, "2", "STANDARD,PREMIUM,ALARM"},
    {"P_TEXT", "TEXT", DP_STRING, nullptr, nullptr},
    {"P_TEMPLATEID", "TEMPLATEID", DP_INTEGER, "99", nullptr},
};
// The only message kind that offers PRIORITY; its five choices run from 0 to 4.
const msg_param push_params[] = {
    {"P_PRIORITY", "PRIORITY", DP_ENUM, "4", "LOW,NORMAL,IMPORTANT,HIGH,CRITICAL"},
    {"P_TYPE", "TYPE", DP_ENUM, "2", "GROWL,ANDROID,TEST"},
    {"P_APIKEY", "APIKEY", DP_STRING, nullptr, nullptr},
    {"P_TEXT", "TEXT", DP_STRING, nullptr, nullptr},
    {"P_TEMPLATEID", "TEMPLATEID", DP_INTEGER, "99", nullptr},
};

// Taking the table by reference lets the compiler deduce its length, so a row added to a table is
// declared without a count to adjust.
template <size_t N>
void declare_msg_params(device* dev, uint8_t set, const msg_param (&params)[N], int16_t ops) {
  for (const msg_param& p : params) {
    // One row serves both sets: P_TEXT is declared in MASTER and TEXT in VALUES.
    const char* name = set == PS_MASTER ? p.master : p.values;
    if (p.type == DP_STRING)
      set_device_paramset(dev, 1, set, name, DP_STRING, nullptr, ops, 1, "", "", "", nullptr, nullptr);
    else
      set_device_paramset(dev, 1, set, name, p.type, nullptr, ops, 1, "0", p.max, "0", nullptr, p.list);
  }
  // The options are alike for the three message kinds, so they are not repeated in the tables.
  for (int n = 0; n < CELVANO_OPTIONS; n++)
    set_device_paramset(dev, 1, set, set == PS_MASTER ? master_options[n] : value_options[n], DP_STRING, nullptr,
                        ops, 1, "", "", "", nullptr, nullptr);
}

// Declares all of a message device on channel 1, the one channel such a device has. CMD_EXEC
// exists in MASTER only, while SEND, RETURN and WORKING exist in VALUES only.
template <size_t N>
void sync_message(device* dev, const msg_param (&params)[N]) {
  declare_msg_params(dev, PS_MASTER, params, 3);
  set_device_paramset(dev, 1, PS_MASTER, "CMD_EXEC", DP_STRING, nullptr, 3, 1, "", "", "", nullptr, nullptr);
  set_device_paramset(dev, 1, PS_VALUES, "SEND", DP_ACTION, TRIGGER, 6, 1, nullptr, nullptr, nullptr, nullptr,
                      nullptr);
  declare_msg_params(dev, PS_VALUES, params, 2);
  set_device_paramset(dev, 1, PS_VALUES, "RETURN", DP_INTEGER, nullptr, 5, 1, "0", "9", "0", nullptr, nullptr);
  set_device_paramset(dev, 1, PS_VALUES, "WORKING", DP_BOOL, nullptr, 5, 3, "0", "1", "0", nullptr, nullptr);
}

// Reads the channel count from par, so a new count must be stored before this runs. It can run
// again at any time to bring the declarations in line with the count.
void sync_commands(celvano_cmd_rec* d) {
  const int channels = celvano_cmd_channels(d);
  set_device_paramset(d, DEVICE_CHANNEL, PS_MASTER, "CHANNELS", DP_INTEGER, nullptr, 3, 1, "1", "16", "1",
                      nullptr, nullptr);
  set_device_paramset(d, DEVICE_CHANNEL, PS_MASTER, "CMD_EXEC", DP_STRING, nullptr, 3, 1, "", "", "", nullptr,
                      nullptr);
  for (uint16_t n = 1; n <= channels; n++) {
    // The type of a command is a free number from 0 to 99 here, unlike the fixed choices of the
    // message kinds.
    for (const char* name : {"P_TYPE", "P_TEMPLATEID"})
      set_device_paramset(d, n, PS_MASTER, name, DP_INTEGER, nullptr, 3, 1, "0", "99", "0", nullptr, nullptr);
    for (const char* name : master_options)
      set_device_paramset(d, n, PS_MASTER, name, DP_STRING, nullptr, 3, 1, "", "", "", nullptr, nullptr);
  }
  // A second loop, so that the MASTER parameters of all channels are declared before the first
  // channel's VALUES.
  for (uint16_t n = 1; n <= channels; n++) {
    set_device_paramset(d, n, PS_VALUES, "SEND", DP_ACTION, TRIGGER, 6, 1, nullptr, nullptr, nullptr, nullptr,
                        nullptr);
    for (const char* name : {"TYPE", "TEMPLATEID"})
      set_device_paramset(d, n, PS_VALUES, name, DP_INTEGER, nullptr, 2, 1, "0", "99", "0", nullptr, nullptr);
    for (const char* name : value_options)
      set_device_paramset(d, n, PS_VALUES, name, DP_STRING, nullptr, 2, 1, "", "", "", nullptr, nullptr);
    set_device_paramset(d, n, PS_VALUES, "RETURN", DP_INTEGER, nullptr, 5, 1, "0", "9", "0", nullptr, nullptr);
    set_device_paramset(d, n, PS_VALUES, "WORKING", DP_BOOL, nullptr, 5, 3, "0", "1", "0", nullptr, nullptr);
  }
  // Lowering the count would otherwise leave the old parameters of the upper channels behind. With
  // 4 in use, channels 5 to 16 are cleared of both sets; with 16 the loop does not run.
  for (uint16_t n = static_cast<uint16_t>(channels + 1); n <= CELVANO_CMD_CHANNELS; n++) {
    del_device_paramset(d, n, PS_MASTER, nullptr);
    del_device_paramset(d, n, PS_VALUES, nullptr);
  }
}

// A feature the camera lacks is still declared, but with 2 in place of 1. The result depends on
// the CAM_HAS bits, so these must be set before the sync for the declarations to match the camera.
uint8_t offered(const celvano_cam_rec* d, uint32_t bit) { return d->flags & bit ? 1 : 2; }

void sync_webcam(celvano_cam_rec* d) {
  // Shortens the many MASTER strings, which differ only in channel and name.
  auto str = [d](uint16_t ch, const char* name) {
    set_device_paramset(d, ch, PS_MASTER, name, DP_STRING, nullptr, 3, 1, "", "", "", nullptr, nullptr);
  };
  set_device_paramset(d, DEVICE_CHANNEL, PS_MASTER, "TYPE", DP_INTEGER, nullptr, 3, 1, "1", "99", "1", nullptr,
                      nullptr);
  str(DEVICE_CHANNEL, "IP_DNS_ADR");
  set_device_paramset(d, DEVICE_CHANNEL, PS_MASTER, "PORT", DP_INTEGER, nullptr, 3, 1, "0", "65535", "80", nullptr,
                      nullptr);
  str(DEVICE_CHANNEL, "USER");
  str(DEVICE_CHANNEL, "PASS");
  // A camera has its options once for the whole device and only in MASTER, without twins in
  // VALUES.
  for (const char* name : master_options) str(DEVICE_CHANNEL, name);

  // The maximum is the index of CACHE, the last of five entries.
  set_device_paramset(d, 1, PS_MASTER, "STREAM", DP_ENUM, nullptr, 3, 1, "0", "4", "0", nullptr,
                      "NO,THUMB,LARGE,BOTH,CACHE");
  set_device_paramset(d, 1, PS_MASTER, "WIDTH", DP_INTEGER, nullptr, 3, 1, "0", "640", "320", "px", nullptr);
  set_device_paramset(d, 1, PS_MASTER, "HEIGHT", DP_INTEGER, nullptr, 3, 1, "0", "480", "240", "px", nullptr);
  set_device_paramset(d, 1, PS_MASTER, "RELOAD", DP_INTEGER, nullptr, 3, 1, "0", "3600", "0", "s", nullptr);
  // The command belongs to the snapshot channel here, whereas a command device declares CMD_EXEC
  // on the device itself.
  str(2, "CMD_EXEC");
  set_device_paramset(d, 2, PS_MASTER, "SNAPSHOTS", DP_INTEGER, nullptr, 3, 1, "0", "999", "10", nullptr, nullptr);
  set_device_paramset(d, 2, PS_MASTER, "CLEANUP", DP_BOOL, nullptr, 3, 1, "0", "1", "0", nullptr, nullptr);
  set_device_paramset(d, 3, PS_MASTER, "ACTIVE", DP_BOOL, nullptr, 3, 1, "0", "1", "1", nullptr, nullptr);

  for (const char* name : {"INFO", "IMAGE"})
    set_device_paramset(d, 1, PS_VALUES, name, DP_STRING, nullptr, 5, 1, "", "", "", nullptr, nullptr);
  // PTZ_CMD and IR each depend on their own feature bit, so a camera can offer one without the
  // other.
  set_device_paramset(d, 1, PS_VALUES, "PTZ_CMD", DP_INTEGER, nullptr, 3, offered(d, CAM_HAS_PTZ), "0", "99", "0",
                      nullptr, nullptr);
  set_device_paramset(d, 1, PS_VALUES, "IR", DP_ENUM, nullptr, 3, offered(d, CAM_HAS_IR), "0", "2", "1", nullptr,
                      "OFF,AUTO,ON");
  // SEND follows CAM_HAS_SNAP and carries the trigger; RESET has its own bit and no trigger.
  set_device_paramset(d, 2, PS_VALUES, "SEND", DP_ACTION, TRIGGER, 6, offered(d, CAM_HAS_SNAP), nullptr, nullptr,
                      nullptr, nullptr, nullptr);
  set_device_paramset(d, 2, PS_VALUES, "RESET", DP_ACTION, nullptr, 6, offered(d, CAM_HAS_RESET), nullptr,
                      nullptr, nullptr, nullptr, nullptr);
  // The sense is reversed against offered: here a set bit gives 2. It governs BRIGHTNESS and
  // MOTION, which therefore change together when detection is switched off.
  const uint8_t motion = d->flags & CAM_INACTIVE ? 2 : 1;
  set_device_paramset(d, 3, PS_VALUES, "BRIGHTNESS", DP_INTEGER, nullptr, 5, motion, "0", "255", "0", nullptr,
                      nullptr);
  set_device_paramset(d, 3, PS_VALUES, "MOTION", DP_BOOL, nullptr, 5, motion, "0", "1", "0", nullptr, nullptr);
  // SET_BRIGHTNESS and SET_MOTION get a fixed 2, whatever the camera's flags say.
  set_device_paramset(d, 3, PS_VALUES, "SET_BRIGHTNESS", DP_INTEGER, nullptr, 2, 2, "0", "255", "0", nullptr,
                      nullptr);
  set_device_paramset(d, 3, PS_VALUES, "SET_MOTION", DP_BOOL, nullptr, 2, 2, "0", "1", "0", nullptr, nullptr);
  set_device_paramset(d, 4, PS_VALUES, "STATE", DP_BOOL, "SWITCH.STATE", 3, offered(d, CAM_HAS_SW), nullptr,
                      nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

// The channel and the flag are ignored: each call declares the whole device again, so a caller
// passing 99 gets the same as one naming a channel. The kind must match the record type because of
// the casts, and an unknown kind declares nothing.
void _sync_celvano_paramsets(device* dev, uint16_t, int) {
  switch (celvano_kind_of(dev)) {
    case CELVANO_MAIL: sync_message(dev, mail_params); break;
    case CELVANO_SMS: sync_message(dev, sms_params); break;
    case CELVANO_PUSH: sync_message(dev, push_params); break;
    case CELVANO_COMMANDS: sync_commands(static_cast<celvano_cmd_rec*>(dev)); break;
    case CELVANO_CAM: sync_webcam(static_cast<celvano_cam_rec*>(dev)); break;
    default: break;
  }
}
