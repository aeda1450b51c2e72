// Celvano devices: creation, channel descriptions and deletion.
#include <cstdio>
#include <new>

#include "core/config.h"
#include "logic/celvano_records.h"
#include "logic/families.h"
#include "registry/descriptions.h"

namespace {

// All kinds share these functions; each slot that differs by kind finds it through
// celvano_kind_of.
void fill_slots(device* d) {
  d->_generate_description = _generate_celvano_description;
  d->_sync_paramsets = _sync_celvano_paramsets;
  d->_delete_device = _delete_celvano_device;
  d->_save_paramset = _save_celvano_paramset;
  d->_load_paramset = _load_celvano_paramset;
  d->_list_paramset = _list_celvano_paramset;
  d->_set_parameter = _set_celvano_parameter;
  d->_get_parameter = _get_celvano_parameter;
  d->_check_timer = _check_celvano_timer;
}

// Each kind gets its own record type, and later casts depend on that pairing. An unknown kind,
// such as 5, gives null.
device* make_record(int kind) {
  switch (kind) {
    case CELVANO_MAIL:
    case CELVANO_SMS:
    case CELVANO_PUSH: {
      auto* d = new (std::nothrow) celvano_msg_rec();
      if (!d) return nullptr;
      d->version = "1.0";
      d->channels = 1;
      d->cmd_exec = std::string(par(P_CELVANO_CMD));
      return d;
    }
    case CELVANO_COMMANDS: {
      auto* d = new (std::nothrow) celvano_cmd_rec();
      if (!d) return nullptr;
      d->version = "1.6";
      // All 16 channels exist from the start; how many are in use is kept in the low bits of par.
      d->channels = CELVANO_CMD_CHANNELS;
      d->cmd_exec = std::string(par(P_CELVANO_CMD));
      return d;
    }
    case CELVANO_CAM: {
      auto* d = new (std::nothrow) celvano_cam_rec();
      if (!d) return nullptr;
      d->version = "1.0";
      d->channels = 4;
      return d;
    }
    default:
      return nullptr;
  }
}

// Indexed by channel number - 1, so it needs an entry for each of the 4 channels make_record gives
// a camera.
const char* const cam_channel_types[4] = {"WEBCAM", "KEY", "MOTION_DETECTOR", "SWITCH"};

}  // namespace

// The thousands of the number choose the kind: 3005 / 1000 is 3, a command device. The serial is
// not set here, yet the slots derive the kind from it, so it must be in place before they run.
device* add_celvano_device(int16_t type, int32_t number, const char*) {
  if (type != CELVANO_TYPE || number < 0) return nullptr;
  device* d = nullptr;
  try {
    d = make_record(number / 1000);
  } catch (const std::bad_alloc&) {
    delete d;
    return nullptr;
  }
  if (d) fill_slots(d);
  return d;
}

// Channel 99 describes all channels, another number just that one.
void _generate_celvano_description(device* dev, uint16_t channel, const char* address, const char*) {
  const int kind = celvano_kind_of(dev);
  for (int n = 1; n <= dev->channels; n++) {
    if (channel != 99 && channel != n) continue;
    const char* channel_type = kind == CELVANO_CAM ? cam_channel_types[n - 1] : "SYSTEM";
    uint8_t flags = 1;
    // Command channels beyond the number in use are still described, but with flags 0. With 4 in
    // use, channels 5 to 16 get 0.
    if (kind == CELVANO_COMMANDS && n > celvano_cmd_channels(static_cast<celvano_cmd_rec*>(dev))) flags = 0;
    char child[48];
    // Type 91, serial 3005 and channel 2 give "QOV9103005:2".
    std::snprintf(child, sizeof child, "QOV%02d%05d:%d", dev->type, dev->serial, n);
    put_device_description(1, child, 0, flags, static_cast<uint8_t>(n), "MV", address, "", channel_type, dev);
  }
}

// Empties the texts by kind but does not free the record itself. The serial must still be the one
// the record was created with, because it selects the cast.
void _delete_celvano_device(device* dev) {
  switch (celvano_kind_of(dev)) {
    case CELVANO_COMMANDS: {
      auto* d = static_cast<celvano_cmd_rec*>(dev);
      for (auto& channel : d->options)
        for (auto& o : channel) o.reset();
      d->cmd_exec.reset();
      break;
    }
    case CELVANO_CAM: {
      auto* d = static_cast<celvano_cam_rec*>(dev);
      d->user.reset();
      d->password.reset();
      d->host.reset();
      d->cmd_exec.reset();
      for (auto& img : d->config_cache.img) img.reset();
      for (auto& o : d->options) o.reset();
      break;
    }
    // Kinds 0 to 2 end here, as they share one record type.
    default: {
      auto* d = static_cast<celvano_msg_rec*>(dev);
      for (opt_text* t : {&d->text, &d->recipient, &d->mail_cc, &d->subject, &d->cmd_exec}) t->reset();
      for (auto& o : d->options) o.reset();
      break;
    }
  }
}
