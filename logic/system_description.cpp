// Channel descriptions of the system devices.
#include <string>

#include "logic/system_family.h"
#include "registry/descriptions.h"

namespace {

// The position of each name is the value sys_effective_type returns, so the order is part of the
// contract: a name inserted in the middle would change the type reported for existing channels.
const char* const command_channel_types[] = {"KEY",    "SWITCH",   "BLIND",   "DIMMER",
                                             "VIR-LG-RGBW-DIM-CH", "WINMATIC", "JALOUSIE"};

// One channel of the device: address "QOV%02d%05d:%d", direction 0, the
// channel number as INDEX, MASTER and VALUES, no children.
void describe(device* dev, int channel, uint8_t flags, const char* channel_type, const char* parent) {
  const std::string address = system_channel_address(dev, channel);
  put_device_description(1, address.c_str(), 0, flags, static_cast<uint8_t>(channel), "MV", parent, "",
                         channel_type, dev);
}

// A single-channel request outside the range a caller loops over simply yields no description.
bool wanted(uint16_t request, int channel) { return request == 99 || request == channel; }

}  // namespace

// The scan stops at the 16 array entries even when channels is larger. With channels at 0 it finds
// nothing and still marks channel 1.
void ping_keep_one_active(sys_ping_rec* p) {
  const int n = p->channels > SYS_CH ? SYS_CH : p->channels;
  for (int i = 0; i < n; i++)
    if (p->chan_flags[i] & SYS_PING_ACTIVE) return;
  p->chan_flags[0] |= SYS_PING_ACTIVE;
}

void _generate_system_description(device* dev, uint16_t channel, const char* address, const char*) {
  switch (system_kind_of(dev)) {
    case SYS_KIND_TIMER:
      if (sys_timer_rec* t = as_timer_rec(dev)) {
        // The flags keep a zero-based last index: CHANNELS 3 is stored as 2 and gives 3 visible
        // channels here. The channels above are still described, but with flags 0.
        const int visible = sys_last_index(t->flags) + 1;
        for (int n = 1; n <= SYS_CH; n++)
          if (wanted(channel, n)) describe(dev, n, n <= visible ? 1 : 0, "SYSTEM", address);
      }
      break;
    case SYS_KIND_CMD:
      if (sys_cmd_rec* c = as_cmd_rec(dev)) {
        const int visible = sys_last_index(c->flags) + 1;
        const char* type = command_channel_types[sys_effective_type(c->channel_type)];
        for (int n = 1; n <= SYS_CH; n++)
          if (wanted(channel, n)) describe(dev, n, n <= visible ? 1 : 0, type, address);
      }
      break;
    case SYS_KIND_MDIM:
      if (sys_mdim_rec* m = as_mdim_rec(dev)) {
        if (wanted(channel, 1)) describe(dev, 1, 1, "SYSTEM", address);
        // Channel 1 is the system channel, so dimmer index 0 is channel 2. A last index of 2 makes
        // channels 2 to 4 visible.
        const int last = sys_last_index(m->flags) + 2;
        for (int n = 2; n <= SYS_CH + 1; n++)
          if (wanted(channel, n)) describe(dev, n, n <= last ? 1 : 0, "DIMMER", address);
      }
      break;
    case SYS_KIND_PING:
      if (sys_ping_rec* p = as_ping_rec(dev)) {
        // This may change the record and has to run before the loop reads chan_flags, or a watch
        // without an ACTIVE channel would be described with flags 3 throughout.
        ping_keep_one_active(p);
        const int n_max = p->channels > SYS_CH ? SYS_CH : p->channels;
        for (int n = 1; n <= n_max; n++)
          if (wanted(channel, n))
            describe(dev, n, (p->chan_flags[n - 1] & SYS_PING_ACTIVE) ? 1 : 3, "SWITCH", address);
      }
      break;
    case SYS_KIND_POWER: {
      static const char* const types[] = {"SWITCH", "POWERMETER", "SWITCH"};
      for (int n = 1; n <= 3; n++)
        if (wanted(channel, n)) describe(dev, n, 1, types[n - 1], address);
      break;
    }
    case SYS_KIND_BOOT:
      if (wanted(channel, 1)) describe(dev, 1, 1, "SYSTEM", address);
      break;
    default:
      break;
  }
}
