// Channel and parameter descriptions of the DALI devices.
#include <cstdint>

#include "core/children.h"
#include "enocean/dali_device.h"
#include "registry/descriptions.h"
#include "registry/param_rec.h"

namespace {

constexpr uint16_t DEVICE_LEVEL = 0xFFFF;
constexpr uint16_t ALL_CHANNELS = 99;

// Sub-type masks of the declaration rows.
constexpr uint8_t S0 = 1, S1 = 2, S2 = 4, S3 = 8;
constexpr uint8_t ALL = S0 | S1 | S2 | S3;

const char* const channel_types[] = {"SWITCH", "DIMMER", "KEY", "VIR-LG-RGBW-DIM-CH"};
const char* const scenes = "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15";

struct dali_decl {
  const char* name;
  uint32_t type;
  const char* control;
  int16_t ops;
  uint8_t flags;
  const char* min;
  const char* max;
  const char* dflt;
  const char* unit;
  const char* values;
  uint8_t subtypes;
};

const dali_decl device_master[] = {
    {"DEVICE", DP_STRING, "", 3, 1, "", "", "", "", "", ALL},
    {"CODE", DP_STRING, "", 3, 1, "", "", "", "HHHHHHHH", "", ALL},
    {"CYCLIC_INFO_MSG", DP_BOOL, "", 3, 1, "0", "1", "0", "", "", S0 | S1 | S3},
    {"BIDI", DP_BOOL, "", 3, 1, "0", "1", "0", "", "", S0 | S1 | S3},
    {"CHANNELS", DP_INTEGER, "", 3, 1, "1", "4", "1", "", "", S0 | S1 | S2},
};

const dali_decl channel_master[] = {
    {"ID", DP_STRING, "", 3, 1, "", "", "", "", "", ALL},
    {"SCENE_SHORT", DP_ENUM, "", 3, 1, "0", "15", "0", "", scenes, S2},
    {"SCENE_LONG", DP_ENUM, "", 3, 1, "0", "15", "0", "", scenes, S2},
    {"RESET", DP_BOOL, "", 3, 1, "0", "1", "0", "", "", S0 | S1 | S3},
};

const dali_decl maintenance_values[] = {
    {"RSSI_PEER", DP_INTEGER, "", 5, 1, "-255", "0", "-255", "dBm", "", ALL},
    {"UNREACH", DP_BOOL, "", 5, 9, "0", "1", "0", "", "", ALL},
    {"STICKY_UNREACH", DP_BOOL, "", 7, 25, "0", "1", "0", "", "", ALL},
};

const dali_decl channel_values[] = {
    {"LEVEL", DP_FLOAT, "DIMMER.LEVEL", 7, 1, "0", "1", "0", "100%", "", S1 | S3},
    {"OLD_LEVEL", DP_ACTION, "DIMMER.OLD_LEVEL", 2, 1, "", "", "", "", "", S1 | S3},
    {"RGBW", DP_STRING, "RGBW_COLOR.RGBW", 3, 1, "", "", "rgb(255,255,255,255)", "", "", S3},
    {"COLOR", DP_STRING, "", 2, 1, "", "", "", "", "", S3},
    {"RAMP_TIME", DP_FLOAT, "", 2, 1, "0", "960", "0", "s", "", S1 | S3},
    {"STATE", DP_BOOL, "SWITCH.STATE", 7, 1, "0", "1", "0", "", "", S0},
    {"ON_TIME", DP_FLOAT, "", 2, 1, "0", "86400", "0", "s", "", S0 | S1 | S3},
    {"TOGGLE", DP_ACTION, "", 2, 1, "0", "1", "0", "", "", S0 | S1 | S3},
    {"WORKING", DP_BOOL, "", 5, 1, "0", "1", "0", "", "", S0 | S1 | S3},
    {"PRESS_SHORT", DP_ACTION, "BUTTON.SHORT", 6, 1, "", "", "", "", "", S2},
    {"PRESS_LONG", DP_ACTION, "BUTTON.LONG", 6, 1, "", "", "", "", "", S2},
    {"DAPC_LEVEL", DP_INTEGER, "", 7, 1, "0", "255", "0", "", "", S0 | S1 | S3},
    {"DAPC_LEVEL", DP_INTEGER, "", 2, 1, "0", "255", "0", "", "", S2},
    {"FADE_TIME", DP_INTEGER, "", 2, 1, "0", "15", "0", "", "", ALL},
    {"FADE_RATE", DP_INTEGER, "", 2, 1, "1", "15", "1", "", "", ALL},
    {"GOTO_SCENE", DP_INTEGER, "", 2, 1, "0", "15", "0", "", "", ALL},
    {"SEND_CMD", DP_INTEGER, "", 2, 1, "-255", "255", "0", "", "", ALL},
    {"SEND", DP_STRING, "", 2, 1, "", "", "", "", "", ALL},
    {"INSTALL_TEST", DP_ACTION, "", 2, 3, "", "", "", "", "", ALL},
    {"IODEVICE_COMERROR", DP_BOOL, "", 5, 9, "0", "1", "0", "", "", ALL},
};

template <size_t N>
void declare(device* dev, uint16_t channel, uint8_t kind, const dali_decl (&table)[N], int sub) {
  for (const dali_decl& d : table)
    if (d.subtypes & (1 << sub))
      set_device_paramset(dev, channel, kind, d.name, d.type, d.control, d.ops, d.flags, d.min, d.max, d.dflt,
                          d.unit, d.values);
}

bool wanted(uint16_t request, int channel) { return request == ALL_CHANNELS || request == channel; }

}  // namespace

void _generate_dali_description(device* dev, uint16_t channel, const char* address, const char*) {
  dali_device* d = as_dali(dev);
  const int sub = dali_subtype_of(dev);
  if (!d || sub < 0 || sub > DALI_RGBW) return;
  for (int n = 1; n <= d->channels; n++) {
    if (!wanted(channel, n)) continue;
    const char* child = create_child_str(DALI_TYPE, static_cast<uint32_t>(d->serial), static_cast<int16_t>(n));
    put_device_description(1, child, 0, 1, static_cast<uint8_t>(n), "MV", address, "", channel_types[sub], dev);
  }
}

void _sync_dali_paramsets(device* dev, uint16_t channel, int mode) {
  dali_device* d = as_dali(dev);
  const int sub = dali_subtype_of(dev);
  if (!d || sub < 0 || sub > DALI_RGBW) return;
  const bool master = mode == 0 || mode == 1;
  const bool values = mode == 0 || mode == 2;
  const int in_use = dali_channels_in_use(d);
  if (master && (channel == DEVICE_LEVEL || channel == ALL_CHANNELS)) declare(dev, DEVICE_LEVEL, PS_MASTER, device_master, sub);
  if (values && wanted(channel, 0)) declare(dev, 0, PS_VALUES, maintenance_values, sub);
  for (int n = 1; n <= d->channels; n++) {
    if (!wanted(channel, n)) continue;
    const auto ch = static_cast<uint16_t>(n);
    if (n > in_use) {
      del_device_paramset(dev, ch, PS_MASTER, nullptr);
      del_device_paramset(dev, ch, PS_VALUES, nullptr);
      continue;
    }
    if (master) declare(dev, ch, PS_MASTER, channel_master, sub);
    if (values) declare(dev, ch, PS_VALUES, channel_values, sub);
  }
}
