// Channel descriptions of the EnOcean kinds: one "MV" channel description
// per described channel, in ascending order. The registry writes the device
// and its maintenance channel itself.
#include "core/children.h"
#include "enocean/enocean_family.h"
#include "enocean/enocean_kinds.h"
#include "registry/descriptions.h"

namespace {

void describe(enocean_device* d, int channel, const char* type, uint8_t direction, uint8_t flags,
              const char* address) {
  put_device_description(1, create_child_str(d->type, static_cast<uint32_t>(d->serial), static_cast<int16_t>(channel)),
                         direction, flags, static_cast<uint8_t>(channel), "MV", address, "", type, d);
}

// Type 33: the key layout decides.
void describe_rps(eno_rps_device* d, uint16_t wanted, const char* address) {
  const char* single = nullptr;
  switch (d->rocker) {
    case ROCKER_SMOKE: single = "SMOKE_DETECTOR"; break;
    case ROCKER_SWITCH: single = "SWITCH"; break;
    case ROCKER_CONTACT: single = "SHUTTER_CONTACT"; break;
    case ROCKER_HANDLE: single = "ROTARY_HANDLE_SENSOR"; break;
    default: break;
  }
  if (single) {
    if (wanted == 99 || wanted == 1) describe(d, 1, single, 1, 1, address);
    return;
  }
  if (d->rocker < 0) return;  // no layout: nothing to describe
  for (int c = 1; c <= d->channels; c++)
    if (wanted == 99 || wanted == c) describe(d, c, "KEY", 1, 1, address);
}

uint32_t* in_use_flags(enocean_device* d) {
  if (d->kind == ENO_35_9) return &static_cast<eno_meter_device*>(d)->flags;
  if (d->kind == ENO_36_5) return &static_cast<eno_sender_device*>(d)->flags;
  return nullptr;
}

}  // namespace

void _generate_enocean_description(device* dev, uint16_t channel, const char* address, const char*) {
  enocean_device* d = enocean_of(dev);
  if (!d || !address) return;
  if (d->kind == ENO_33) {
    describe_rps(static_cast<eno_rps_device*>(d), channel, address);
    return;
  }
  const eno_kind_row* row = eno_kind_row_of(d->kind);
  if (!row) return;
  uint32_t* flags = row->in_use_bits ? in_use_flags(d) : nullptr;
  // A kind with channels in use always shows at least channel 1.
  if (flags && !(*flags & 0xFFFF0)) *flags |= 1u << 4;
  for (int c = 1; c <= d->channels; c++) {
    if (channel != 99 && channel != c) continue;
    for (int i = 0; i < row->row_count; i++) {
      const eno_channel_row& r = row->rows[i];
      if (r.channel != c && r.channel != ENO_EACH_CHANNEL) continue;
      const uint8_t shown = !flags || (*flags & (1u << (c + 3))) ? 1 : 3;
      describe(d, c, r.type, r.direction, shown, address);
      break;
    }
  }
}
