// The logic layer's list of the daemon's devices: asked for after the
// registration, its FIRMWARE members become the devices' firmware texts, so
// that the devices the controller knows in an older state are announced
// again.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "core/config.h"
#include "core/log.h"
#include "core/tcp_handlers.h"
#include "registry/binrpc.h"
#include "registry/ccu_calls.h"
#include "registry/ccu_calls_internal.h"
#include "registry/device.h"

namespace {

constexpr const char* LISTDEVICES_TAG = "5|listDevices";

// What the walk of one answer remembers: the last member key and its depth,
// and the device address of the description being read with the depth of
// its key (the depth of that struct's members).
struct collect_state {
  std::string key;
  int key_depth = -1;
  std::optional<std::string> address;
  int address_depth = -1;
  bool walked = false;  // an item was seen since the last reset
};
collect_state collected;

// True while a parked call waits for the device list.
bool device_list_awaited() {
  for (int i = 0; i <= max_handle_index && i < static_cast<int>(tcphd.size()); i++) {
    const tcp_handler& slot = tcphd[static_cast<size_t>(i)];
    if (slot.fd >= 0 && slot.handler == rpc_handler && slot.data && *slot.data == LISTDEVICES_TAG) return true;
  }
  return false;
}

void take_firmware(const std::string& firmware) {
  int type = 0;
  int serial = 0;
  if (std::sscanf(collected.address->c_str(), "QOV%02d%05d", &type, &serial) == 2) {
    if (device* dev = internal_find_device(type, serial)) {
      ddprintf("version ---%s--%s\n", collected.address->c_str(), firmware.c_str());
      dev->firmware = firmware;
    }
  }
  collected.address.reset();
}

// One member value of a description struct.
void take_member(const std::string& key, const std::string& value, int key_depth) {
  if (value.find(':') != std::string::npos) return;  // a channel, not a device
  if (key == "ADDRESS") {
    // A struct nested in a description does not name the description.
    if (collected.address && key_depth > collected.address_depth) return;
    collected.address = value;
    collected.address_depth = key_depth;
  } else if (key == "FIRMWARE" && collected.address && collected.address_depth == key_depth) {
    take_firmware(value);
  }
}

}  // namespace

void reset_collect_data() {
  if (collected.walked && par_num(P_LOGLEVEL) >= 4)
    ddprintf("collect_data(rdev:%d,vdev:%d,rdevname:%s) done\n", collected.address ? 1 : 0, 0,
             collected.address ? collected.address->c_str() : "");
  collected = collect_state{};
}

void collect_data() {
  collected.walked = true;
  if (par_num(P_LOGLEVEL) >= 4)
    ddprintf("collect_data(rdev:%d,vdev:%d,rdevname:%s) adata.t:%d adata.vs:%s\n", collected.address ? 1 : 0,
             collected.key == "FIRMWARE" ? 1 : 0, collected.address ? collected.address->c_str() : "",
             static_cast<int>(adata.t),
             adata.vs ? adata.vs->c_str() : "");
  switch (adata.t) {
    case RPC_MEMBER_COUNT:
      // A struct starts; one at the level of the remembered description (or
      // above it) is the next description.
      if (collected.address && adata.depth < collected.address_depth) collected.address.reset();
      break;
    case RPC_MEMBER_KEY:
      collected.key = adata.vs.value_or("");
      collected.key_depth = adata.depth;
      return;
    default:
      break;
  }
  // A value right below its key is that member's value; it uses the key up.
  if (collected.key_depth >= 0 && adata.depth == collected.key_depth + 1) {
    if (adata.t == RPC_STRING && adata.vs) take_member(collected.key, *adata.vs, collected.key_depth);
    collected.key.clear();
    collected.key_depth = -1;
  }
}

int send_listdevices() {
  start_logic_request("listDevices", 1);
  return finish_rpc(CCU_DEST_LOGIC, LISTDEVICES_TAG, 0);
}

int get_firmware_version() {
  ddprintf("listdeviceactive=%d\n", listdeviceactive);
  listdeviceactive = 1;
  const int result = send_listdevices();
  // A call that failed, or was not sent, brings no answer.
  if (!device_list_awaited()) listdeviceactive = 0;
  return result;
}

void expire_ccu_calls(time_t now) {
  expire_tcp_handlers(now);
  if (listdeviceactive && !device_list_awaited()) {
    ddprintf("listdeviceactive=%d => 0 (no answer)\n", listdeviceactive);
    listdeviceactive = 0;
  }
}
