// Follow-ups of devices at the controller's logic layer: deletion,
// change, replacement, and the name of a device created from the web pages.
#include <cstdio>
#include <string>

#include "core/config.h"
#include "core/log.h"
#include "registry/binrpc.h"
#include "registry/ccu_calls.h"
#include "registry/ccu_calls_internal.h"
#include "registry/device.h"
#include "registry/rpc_methods.h"
#include "registry/script_queries.h"

void start_logic_request(const char* method, uint32_t parameters_count) {
  init_rpc(1);
  putstringonly(method);
  putlongonly(parameters_count);
  // With no registered id an empty string still goes out, so the number of parameters matches the
  // count announced above.
  putstring(rpc_ccuinit_identifier ? *rpc_ccuinit_identifier : std::string());
}

std::string device_address(int32_t type, int32_t serial) {
  char address[24];
  // The widths are minimums with zero padding: type 7 and serial 42 give "QOV0700042". A larger
  // number lengthens the address, and snprintf cuts it at 23 characters.
  std::snprintf(address, sizeof address, "QOV%02d%05d", type, serial);
  return address;
}

int process_deleteDevice(device* dev) {
  // Checked before the null test, so while a creation is pending even a null device yields -10,
  // and nothing is flagged or sent.
  if (post_create_pending) return -10;
  if (!dev) return 0;
  dev->state_flags |= DEV_DELETE_REQUESTED;
  const std::string address = device_address(dev->type, dev->serial);
  const int channels = dev->channels > 0 ? dev->channels : 0;
  start_logic_request("deleteDevices", 2);
  // The count has to match the strings that follow: the device address plus channels 0 to
  // `channels` inclusive. A device with 3 channels sends 5 strings, the address and ":0" to ":3";
  // one with none still sends its address and ":0".
  putarraynum(static_cast<uint32_t>(channels) + 2);
  putstring(address);
  for (int channel = 0; channel <= channels; channel++) putstring(address + ":" + std::to_string(channel));
  finish_rpc(CCU_DEST_LOGIC, ("3|" + address + "|deleteDevices").c_str(), 0);
  return 0;
}

int execute_delete_device(int32_t type, int32_t serial) {
  if (post_create_pending) return -10;
  // An unknown device arrives as null and gives 0, so 0 alone does not tell that a deletion was
  // requested.
  return process_deleteDevice(internal_find_device(type, serial));
}

int send_update_device(int32_t type, int32_t serial) {
  if (post_create_pending) return -10;
  const std::string address = device_address(type, serial);
  ddprintf("send_update_device(%s)\n", address.c_str());
  start_logic_request("updateDevice", 3);
  putstring(address);
  putlong(0);
  finish_rpc(CCU_DEST_LOGIC, ("4|" + address + "|updateDevice").c_str(), 0);
  return 0;
}

int send_replace_device(const char* old_address, const char* new_address) {
  // Null becomes an empty text because a std::string must not be built from a null pointer; the
  // request is sent either way.
  const std::string old_text = old_address ? old_address : "";
  const std::string new_text = new_address ? new_address : "";
  start_logic_request("replaceDevice", 3);
  putstring(old_text);
  putstring(new_text);
  // The result of the call reaches the caller here, whereas deletion and update drop it and return
  // 0.
  return finish_rpc(CCU_DEST_LOGIC, ("6|" + old_text + "|" + new_text + "|replaceDevice").c_str(), 0);
}

void execute_post_create_device(int16_t type, int32_t serial, const char* name) {
  ddprintf("........execute_post_create\n");
  const std::string address = device_address(type, serial);
  // Without a name only the naming is skipped; the channels' function assignments are cleared in
  // both cases.
  if (name && *name) post_CCU_dcname(par(P_HM_HOST), hm_scriptport, address.c_str(), name);
  post_CCU_clear_channelfunctions(par(P_HM_HOST), hm_scriptport, address.c_str());
}
