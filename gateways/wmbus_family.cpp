// The wM-Bus family's constructor and channel descriptions.
#include <new>

#include "core/children.h"
#include "gateways/gateways.h"
#include "gateways/wmbus_family.h"
#include "registry/descriptions.h"

namespace {

// `types` needs at least `channels` entries, because the description loop reads types[ch - 1] for
// each channel up to that count.
struct channel_kind {
  const char* const* types;  // channel types from channel 1 on
  int16_t channels;
  const char* version;
};
const char* const meter_channels[] = {"SENSOR"};
const char* const power_channels[] = {"POWERMETER", "POWERMETER", "SWITCH"};
// Indexed directly by sub-type, so the rows must stay in the order of wmbus_subtype: meter 0,
// power device 1.
const channel_kind kinds[] = {{meter_channels, 1, "2.0"}, {power_channels, 3, "2.3"}};

void install_slots(device* d) {
  d->_generate_description = _generate_wmod_description;
  d->_sync_paramsets = _sync_wmod_paramsets;
  d->_save_paramset = _save_wmod_paramset;
  d->_load_paramset = _load_wmod_paramset;
  d->_list_paramset = _list_wmod_paramset;
  d->_set_parameter = _set_wmod_parameter;
  d->_get_parameter = _get_wmod_parameter;
  d->_check_timer = _check_wmod_timer;
}

}  // namespace

device* add_wmod_device(int16_t type, int32_t number) {
  // Negative numbers must go here, since division truncates toward zero: -5 / 1000 is 0 and would
  // pass as a meter. Number 1005 gives sub-type 1.
  if (type != WMBUS_TYPE || number < 0) return nullptr;
  device* d = nullptr;
  const int sub = number / 1000;
  switch (sub) {
    case WMBUS_METER: d = new (std::nothrow) wmod_meter(); break;
    case WMBUS_POWER: d = new (std::nothrow) wmod_power(); break;
    default: return nullptr;
  }
  if (!d) return nullptr;
  d->channels = kinds[sub].channels;
  d->version = kinds[sub].version;
  // The slots find the sub-type again from d->serial, which is not set here; it must hold the
  // number before they are called.
  install_slots(d);
  return d;
}

void _generate_wmod_description(device* dev, uint16_t channel, const char* address, const char*) {
  const int sub = wmbus_subtype_of(dev);
  if (sub != WMBUS_METER && sub != WMBUS_POWER) return;
  const channel_kind& k = kinds[sub];
  for (int16_t ch = 1; ch <= k.channels; ch++) {
    // 99 stands for all channels; any other value describes just the channel with that number.
    if (channel != 99 && channel != ch) continue;
    const char* child = create_child_str(static_cast<int16_t>(dev->type), static_cast<uint32_t>(dev->serial), ch);
    put_device_description(1, child, 0, 1, static_cast<uint8_t>(ch), "MV", address, "", k.types[ch - 1], dev);
  }
}

// The family keeps nothing outside its record.
void _delete_wmod_device(device*) {}
