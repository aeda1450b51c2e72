// The KLF 200 family's record: constructor, channel descriptions and the
// session bookkeeping that the dispatcher and the commands share.
#include <cstdio>
#include <cstring>
#include <new>

#include "core/children.h"
#include "gateways/gateways.h"
#include "gateways/klf200_device.h"
#include "gateways/klf200_link.h"
#include "registry/descriptions.h"

namespace {

// A kind without a node channel gives nullptr, and the description code then puts nothing.
const char* node_channel_type(int kind) {
  switch (kind) {
    case KLF_BLIND: return "BLIND";
    case KLF_WINDOW: return "WINMATIC";
    case KLF_SWITCH: return "SWITCH";
    case KLF_DIMMER: return "DIMMER";
    default: return nullptr;
  }
}

void init_remote(klf200_device* d) {
  std::memset(d->priority, 5, sizeof d->priority);
  d->dev_flags = 7;
}

void init_node(klf200_device* d, int kind) {
  // Until a node is assigned, klf200_node_frame passes only session ends to the device.
  d->node_id = KLF_NO_NODE;
  d->priority[0] = 5;
  d->dev_flags = KLF_CYCLIC_INFO_MSG | 0x100;  // SPEED_PARAMETER 1
  // Starts the 600-second silence that after_position measures at creation rather than at time 0.
  d->contact_time = klf200_clock();
  d->ontime_level = 0xFFFF;
  d->mp = kind == KLF_WINDOW ? MP_CLOSED : MP_OPEN;
  d->pli[0] = 0xFFFF;
  d->mp_min = d->mp_max = MP_UNKNOWN;
  // Makes the first position report put its direction and level events, and those for valid
  // functional parameters, even where the values match these defaults.
  d->klf_flags = KF_FORCE_LEVEL | KF_FORCE_DIRECTION | KF_FORCE_FP;
  std::memset(d->nodes_set, KLF_NO_NODE, sizeof d->nodes_set);
  std::memset(d->nodes_now, KLF_NO_NODE, sizeof d->nodes_now);
  d->group = d->group_now = -1;
  for (int n = 0; n < 4; n++) d->fp[n] = d->fp_min[n] = d->fp_max[n] = MP_UNKNOWN;
}

}  // namespace

// Gives nullptr for a null pointer or another type, so callers can pass any entry of device_list
// and test the result.
klf200_device* as_klf200(device* dev) {
  return dev && dev->type == KLF200_TYPE ? dynamic_cast<klf200_device*>(dev) : nullptr;
}

std::string klf200_address(const device* dev) {
  char text[16];
  // Type 19 with serial 1003 gives QOV1901003.
  std::snprintf(text, sizeof text, "QOV%02d%05d", dev->type, dev->serial);
  return text;
}

device* add_klf200_device(int16_t type, int32_t number) {
  if (type != KLF200_TYPE) return nullptr;
  // Value-initialised: the family's fields start as one zero-filled block.
  klf200_device* d = new (std::nothrow) klf200_device();
  if (!d) return nullptr;
  d->_generate_description = _klf200_generate_description;
  d->_sync_paramsets = _klf200_sync_paramsets;
  d->_save_paramset = _klf200_save_paramset;
  d->_load_paramset = _klf200_load_paramset;
  d->_list_paramset = _klf200_list_paramset;
  d->_set_parameter = _klf200_set_parameter;
  d->_get_parameter = _klf200_get_parameter;
  d->_check_timer = _klf200_device_timer;
  // The thousands of the number choose the kind: 2005 gives kind 2. Kinds above KLF_DIMMER get the
  // handlers but neither initialiser, so their other fields keep their starting values.
  const int kind = number / 1000;
  d->version = kind == KLF_REMOTE ? "2.8" : "2.12";
  d->channels = kind == KLF_REMOTE ? 16 : 1;
  if (kind == KLF_REMOTE)
    init_remote(d);
  else if (kind <= KLF_DIMMER)
    init_node(d, kind);
  return d;
}

void _klf200_generate_description(device* dev, uint16_t channel, const char* address, const char*) {
  klf200_device* d = as_klf200(dev);
  if (!d || !address) return;
  const int kind = klf200_kind_of(d);
  const char* type = kind == KLF_REMOTE ? "KEY" : node_channel_type(kind);
  if (!type) return;
  const int last = kind == KLF_REMOTE ? 16 : 1;
  for (int n = 1; n <= last; n++) {
    // Channel 99 stands for all channels; any other number describes just that one, and nothing if
    // the device has no such channel.
    if (channel != 99 && channel != n) continue;
    put_device_description(1, create_child_str(d->type, d->serial, static_cast<int16_t>(n)), 2, 1,
                           static_cast<uint8_t>(n), "MV", address, "", type, d);
  }
}

int activeSessions(const klf200_device* d) {
  int busy = 0;
  for (int s = 0; s < KLF_SLOTS; s++) busy += d->session[s] != 0;
  return busy;
}

// Tells whether any node device holds the session in its level or mode slot. It walks the whole
// device list on each call, and the answer turns false once session_finished has freed the slot.
bool isCmdSession(uint16_t session) {
  if (session == 0) return false;  // a free slot holds 0
  for (device* dev = device_list; dev; dev = dev->next) {
    const klf200_device* d = as_klf200(dev);
    if (d && klf200_is_node(d) && (d->session[SLOT_LEVEL - 1] == session || d->session[SLOT_MODE - 1] == session))
      return true;
  }
  return false;
}
