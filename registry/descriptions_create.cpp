// Devices created from the pages, and their announcement to the logic layer
// with newDevices.
#include <cstdio>
#include <string>

#include "core/ccu_interfaces.h"
#include "core/config.h"
#include "core/log.h"
#include "registry/binrpc.h"
#include "registry/ccu_calls.h"
#include "registry/descriptions.h"
#include "registry/device.h"
#include "registry/rpc_methods.h"

// Writes the request with an open description array and fills in its length last. The loop runs
// from -1 (the device itself) over 0 (MAINTENANCE) to the last channel, so two channels give four
// calls. The length is the growth of the description counter rather than the number of calls,
// since a family's slot decides by itself how many structs it writes for a channel.
bool build_new_devices(device* dev) {
  if (!dev || dev->channels <= 0) return false;
  init_rpc(1);
  putstringonly("newDevices");
  putlongonly(2);
  putstring(rpc_ccuinit_identifier ? *rpc_ccuinit_identifier : std::string());
  putarraynum(0);
  const uint32_t count_at = rpc_count_offset();
  const uint32_t before = descriptions_written();
  for (int channel = -1; channel <= dev->channels; channel++)
    generate_devicedescription(dev, static_cast<int16_t>(channel));
  patch_rpc_count(count_at, descriptions_written() - before);
  return true;
}

void send_new_devices(device* dev) {
  if (!dev) return;
  if (build_new_devices(dev)) {
    char tag[40];
    std::snprintf(tag, sizeof tag, "2|QOV%02d%05d|newDevices", dev->type, dev->serial);
    finish_rpc(1, tag, 0);
  }
  // Reached as well when the device has no channels and nothing was sent.
  delete_autoconf();
}

int execute_create_device(int32_t type, int32_t serial, const char* name, const char* base,
                          int flag, const char* control, const char* options) {
  if (post_create_pending) return CREATE_PENDING;
  if (serial == 0) return -2;
  device* dev = internal_add_device(type, serial, base, flag, control, options);
  if (par_num(P_LOGLEVEL) >= 2)
    ddprintf("execute_create_device(%02d%05d) name:'%s' base:'%s' control:'%s' (%s)\n", type,
             serial, name ? name : "", base ? base : "", control ? control : "",
             dev ? "ok" : "fail");
  if (!dev) return -4;
  // A family without this slot counts as unsupported, so the record is deleted again and the
  // caller gets -4.
  if (dev->_sync_paramsets) {
    // The sync comes before the announcement, so that newDevices describes the device as the
    // family left it.
    dev->_sync_paramsets(dev, 99, 0);
    send_new_devices(dev);
    return 0;
  }
  internal_delete_device(type, serial);
  return -4;
}
