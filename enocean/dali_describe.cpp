// Channel and parameter descriptions of the DALI devices.
#include <cstdint>

#include "core/children.h"
#include "enocean/dali_device.h"
#include "registry/descriptions.h"
#include "registry/param_decl.h"

namespace {

// Tells the registry what a DALI device looks like. One slot writes a description for each
// requested channel, the other declares the parameters or removes them from channels not in use.
// Both first resolve the record and its sub-type and return without effect when either does not
// fit. The tables serve the four kinds together: a row wrapped in pd_when names the sub-types it
// is meant for, and the sync passes the bit of the device's own sub-type as context.
constexpr uint16_t ALL_CHANNELS = PD_ALL_CHANNELS;
constexpr uint16_t DEV = PD_DEVICE_LEVEL, EACH = PD_EACH;
constexpr uint8_t M = PS_MASTER, VALUES = PS_VALUES;

// Sub-type bits of the declaration rows: the state is the bit of the sub-type.
constexpr uint32_t S0 = 1, S1 = 2, S2 = 4, S3 = 8;

// Indexed by sub-type, so the order must follow enum dali_subtype; the range check in the
// generator keeps the index inside these four entries.
const char* const channel_types[] = {"SWITCH", "DIMMER", "KEY", "VIR-LG-RGBW-DIM-CH"};
const char* const scenes = "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15";

// The colour dimmer has a single channel, so CHANNELS leaves out S3. Key panels get neither
// CYCLIC_INFO_MSG nor BIDI.
const param_decl device_master[] = {
    {DEV, DEV, M, "DEVICE", DP_STRING, 3, 1},
    {DEV, DEV, M, "CODE", DP_STRING, 3, 1, "", "", "", "HHHHHHHH"},
    pd_when({DEV, DEV, M, "CYCLIC_INFO_MSG", DP_BOOL, 3, 1, "0", "1", "0"}, S0 | S1 | S3),
    pd_when({DEV, DEV, M, "BIDI", DP_BOOL, 3, 1, "0", "1", "0"}, S0 | S1 | S3),
    pd_when({DEV, DEV, M, "CHANNELS", DP_INTEGER, 3, 1, "1", "4", "1"}, S0 | S1 | S2),
};

const param_decl channel_master[] = {
    {EACH, EACH, M, "ID", DP_STRING, 3, 1},
    pd_when({EACH, EACH, M, "SCENE_SHORT", DP_ENUM, 3, 1, "0", "15", "0", "", "", scenes}, S2),
    pd_when({EACH, EACH, M, "SCENE_LONG", DP_ENUM, 3, 1, "0", "15", "0", "", "", scenes}, S2),
    pd_when({EACH, EACH, M, "RESET", DP_BOOL, 3, 1, "0", "1", "0"}, S0 | S1 | S3),
};

const param_decl maintenance_values[] = {
    {0, 0, VALUES, "RSSI_PEER", DP_INTEGER, 5, 1, "-255", "0", "-255", "dBm"},
    {0, 0, VALUES, "UNREACH", DP_BOOL, 5, 9, "0", "1", "0"},
    {0, 0, VALUES, "STICKY_UNREACH", DP_BOOL, 7, 25, "0", "1", "0"},
};

// DAPC_LEVEL stands here twice on purpose. The masks S0 | S1 | S3 and S2 do not overlap, so a
// sub-type matches one of the two rows: 7 after the type for lamps, 2 for key panels. Keep such
// masks disjoint.
const param_decl channel_values[] = {
    pd_when({EACH, EACH, VALUES, "LEVEL", DP_FLOAT, 7, 1, "0", "1", "0", "100%", "DIMMER.LEVEL"}, S1 | S3),
    pd_when({EACH, EACH, VALUES, "OLD_LEVEL", DP_ACTION, 2, 1, "", "", "", "", "DIMMER.OLD_LEVEL"}, S1 | S3),
    pd_when({EACH, EACH, VALUES, "RGBW", DP_STRING, 3, 1, "", "", "rgb(255,255,255,255)", "", "RGBW_COLOR.RGBW"}, S3),
    pd_when({EACH, EACH, VALUES, "COLOR", DP_STRING, 2, 1}, S3),
    pd_when({EACH, EACH, VALUES, "RAMP_TIME", DP_FLOAT, 2, 1, "0", "960", "0", "s"}, S1 | S3),
    pd_when({EACH, EACH, VALUES, "STATE", DP_BOOL, 7, 1, "0", "1", "0", "", "SWITCH.STATE"}, S0),
    pd_when({EACH, EACH, VALUES, "ON_TIME", DP_FLOAT, 2, 1, "0", "86400", "0", "s"}, S0 | S1 | S3),
    pd_when({EACH, EACH, VALUES, "TOGGLE", DP_ACTION, 2, 1, "0", "1", "0"}, S0 | S1 | S3),
    pd_when({EACH, EACH, VALUES, "WORKING", DP_BOOL, 5, 1, "0", "1", "0"}, S0 | S1 | S3),
    pd_when({EACH, EACH, VALUES, "PRESS_SHORT", DP_ACTION, 6, 1, "", "", "", "", "BUTTON.SHORT"}, S2),
    pd_when({EACH, EACH, VALUES, "PRESS_LONG", DP_ACTION, 6, 1, "", "", "", "", "BUTTON.LONG"}, S2),
    pd_when({EACH, EACH, VALUES, "DAPC_LEVEL", DP_INTEGER, 7, 1, "0", "255", "0"}, S0 | S1 | S3),
    pd_when({EACH, EACH, VALUES, "DAPC_LEVEL", DP_INTEGER, 2, 1, "0", "255", "0"}, S2),
    {EACH, EACH, VALUES, "FADE_TIME", DP_INTEGER, 2, 1, "0", "15", "0"},
    {EACH, EACH, VALUES, "FADE_RATE", DP_INTEGER, 2, 1, "1", "15", "1"},
    {EACH, EACH, VALUES, "GOTO_SCENE", DP_INTEGER, 2, 1, "0", "15", "0"},
    {EACH, EACH, VALUES, "SEND_CMD", DP_INTEGER, 2, 1, "-255", "255", "0"},
    {EACH, EACH, VALUES, "SEND", DP_STRING, 2, 1},
    {EACH, EACH, VALUES, "INSTALL_TEST", DP_ACTION, 2, 3},
    {EACH, EACH, VALUES, "IODEVICE_COMERROR", DP_BOOL, 5, 9, "0", "1", "0"},
};

bool wanted(uint16_t request, int channel) { return request == ALL_CHANNELS || request == channel; }

}  // namespace

void _generate_dali_description(device* dev, uint16_t channel, const char* address, const char*) {
  dali_device* d = as_dali(dev);
  const int sub = dali_subtype_of(dev);
  if (!d || sub < 0 || sub > DALI_RGBW) return;
  // Runs over the head's channel count, not the channels in use, so an unused channel still gets
  // its description.
  for (int n = 1; n <= d->channels; n++) {
    if (!wanted(channel, n)) continue;
    const char* child = create_child_str(DALI_TYPE, static_cast<uint32_t>(d->serial), static_cast<int16_t>(n));
    put_device_description(1, child, 0, 1, static_cast<uint8_t>(n), "MV", address, "", channel_types[sub], dev);
  }
}

// Mode 1 handles the MASTER sets, mode 2 the VALUES sets and mode 0 both.
void _sync_dali_paramsets(device* dev, uint16_t channel, int mode) {
  dali_device* d = as_dali(dev);
  const int sub = dali_subtype_of(dev);
  if (!d || sub < 0 || sub > DALI_RGBW) return;
  const bool master = mode == 0 || mode == 1;
  const bool values = mode == 0 || mode == 2;
  const int in_use = dali_channels_in_use(d);
  // The sub-type becomes a bit: key panel 2 gives 1 << 2 = 4, which is S2. The range check above
  // has to come first, since a negative shift is undefined.
  const param_decl_ctx ctx{1u << sub};
  param_declare(dev, device_master, channel, mode, ctx);
  param_declare(dev, maintenance_values, channel, mode, ctx);
  for (int n = 1; n <= d->channels; n++) {
    if (!wanted(channel, n)) continue;
    const auto ch = static_cast<uint16_t>(n);
    // A channel beyond the count in use loses both sets, whatever the mode. With 4 channels and 1
    // in the low flag bits, 2 are in use, so 3 and 4 are cleared.
    if (n > in_use) {
      del_device_paramset(dev, ch, PS_MASTER, nullptr);
      del_device_paramset(dev, ch, PS_VALUES, nullptr);
      continue;
    }
    if (master) param_decl_put_all(dev, ch, channel_master, ctx);
    if (values) param_decl_put_all(dev, ch, channel_values, ctx);
  }
}
