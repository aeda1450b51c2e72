// The device methods: getDeviceDescription, listReplaceableDevices and
// replaceDevice, and the paramset key as a kind.
#include <cstdio>

#include "core/config.h"
#include "core/log.h"
#include "registry/binrpc.h"
#include "registry/ccu_calls.h"
#include "registry/descriptions.h"
#include "registry/device.h"
#include "registry/rpc_methods.h"
#include "registry/rpc_methods_dispatch.h"
#include "registry/rpc_server.h"

namespace {

// Devices that can stand in for each other: same type, same thousand block.
bool replaceable(const device* a, const device* b) {
  return a != b && a->type == b->type && a->serial / 1000 == b->serial / 1000;
}

}  // namespace

void process_getDeviceDescription(device* dev, int16_t channel) {
  if (!dev) {
    send_answer_FAIL(-2, "Unknown instance");
    return;
  }
  init_rpc(0);
  generate_devicedescription(dev, channel);
  // A device without descriptions still gets an answer that holds a value.
  if (is_empty_rpc()) putstructnum(0);
  finish_rpc(CCU_DEST_ANSWER, nullptr, 0);
  if (par_num(P_LOGLEVEL) >= 5)
    ddprintf("end process_getDeviceDescription(QOV%02d%05d:%d)\n", dev->type, dev->serial, channel);
}

void process_listReplaceableDevices(device* dev) {
  bool any = false;
  if (dev)
    for (const device* d = device_list; d && !any; d = d->next) any = replaceable(dev, d);
  if (!any) {
    send_answer_FAIL(-2, "Unknown instance");
    return;
  }
  init_rpc(0);
  putarraynum(0);
  // The count is what was written: channel count + 2 per device with
  // descriptions.
  const uint32_t count_at = rpc_count_offset();
  const uint32_t before = descriptions_written();
  for (device* d = device_list; d; d = d->next)
    if (replaceable(dev, d)) generate_devicedescription(d, 99);
  patch_rpc_count(count_at, descriptions_written() - before);
  finish_rpc(CCU_DEST_ANSWER, nullptr, 0);
  if (par_num(P_LOGLEVEL) >= 5)
    ddprintf("end process_listReplaceableDevices(QOV%02d%05d)\n", dev->type, dev->serial);
}

void process_replaceDevice(const char* old_address, const char* new_address) {
  write_syslog(6, "replaceDevice(%s,%s)", old_address ? old_address : "", new_address ? new_address : "");
  if (!old_address || !*old_address || !new_address || !*new_address) return;
  short type = 0;
  int serial = 0;
  if (std::sscanf(new_address, "QOV%02hd%05d", &type, &serial) != 2) return;
  device* dev = internal_find_device(type, serial);
  if (!dev) return;
  dev->state_flags |= DEV_DELETE_REQUESTED;
  send_replace_device(old_address, new_address);
}

uint8_t get_int_paramset(const char* key) { return paramset_kind_of(key); }
