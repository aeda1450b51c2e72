// The DALI device record: construction by the factory, the kind helpers and
// the delete slot.
#include <syslog.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <new>

#include "core/log.h"
#include "core/strutil.h"
#include "enocean/dali_bus.h"
#include "enocean/dali_device.h"
#include "enocean/esp_link.h"
#include "registry/events.h"

namespace {

// A lamp created from the pages restarts the discovery unless one ran
// within this time.
constexpr int32_t DISCOVERY_REPEAT = 31;

// Builds the DALI device record, fills its slots and gives the helpers by which the other code
// recognises a DALI device and turns channel numbers into array indexes. The factory takes the
// kind from the thousands of the number, sets channel count and flags by it, and reads CHANNELS
// from the options, where a missing value counts as 1 and others are clamped to 1 to 4. Options
// that are present also take over the first gateway's ID and may restart the discovery.
int creation_channels(const char* options) {
  if (!options) return 1;
  const std::optional<std::string> v = get_param("CHANNELS", options);
  if (!v) return 1;
  return std::clamp(static_cast<int>(std::strtol(v->c_str(), nullptr, 10)), 1, DALI_MAX_CHANNELS);
}

}  // namespace

// The type number is compared before the cast, so a record of another type gives null even if its
// class would fit.
dali_device* as_dali(device* dev) { return dev && dev->type == DALI_TYPE ? dynamic_cast<dali_device*>(dev) : nullptr; }
const dali_device* as_dali(const device* dev) {
  return dev && dev->type == DALI_TYPE ? dynamic_cast<const dali_device*>(dev) : nullptr;
}

// Number 2005 gives 2, a key panel. The device type is not looked at, so callers pair this with
// as_dali.
int dali_subtype_of(const device* dev) { return dev ? dev->serial / 1000 : -1; }

// The low four bits hold the count minus 1, so 0 means one channel. Bits of 3 on a one-channel
// head still give 1.
int dali_channels_in_use(const dali_device* d) {
  const int n = static_cast<int>(d->flags & DALI_CHANNELS_MASK) + 1;
  return std::clamp(n, 1, std::clamp<int>(d->channels, 1, DALI_MAX_CHANNELS));
}

int dali_channel_index(const dali_device* d, int16_t channel) {
  const int last = std::clamp<int>(d->channels, 1, DALI_MAX_CHANNELS);
  return std::clamp<int>(channel, 1, last) - 1;
}

device* add_dali_device(int16_t type, int32_t number, const char* control, const char* options) {
  (void)control;
  const int channels = creation_channels(options);
  const int sub = number / 1000;
  // The sign needs its own test: -5 / 1000 truncates to 0 and would pass as a switch.
  if (type != DALI_TYPE || number < 0 || sub > DALI_RGBW) return nullptr;
  auto* d = new (std::nothrow) dali_device();
  if (!d) {
    write_syslog(LOG_ERR, "add QOV%02d%05d malloc(%zu) failed!", type, number, sizeof(dali_device));
    return nullptr;
  }
  d->channels = DALI_MAX_CHANNELS;
  d->version = DALI_VERSION;
  switch (sub) {
    // Key panels start with four channels in use (3 + 1) and without DALI_BIDI.
    case DALI_KEY: d->flags = 3; break;
    case DALI_RGBW:
      d->flags = DALI_BIDI;
      d->channels = 1;
      // A new colour dimmer's description is still to be fetched by the controller.
      d->meta_flags = options ? DEV_RGBW_UNFETCHED : DEV_RGBW_FETCHED;
      break;
    // CHANNELS=3 gives 2 | 0x80 = 0x82.
    default: d->flags = static_cast<uint32_t>(channels - 1) | DALI_BIDI; break;
  }
  d->_generate_description = _generate_dali_description;
  d->_sync_paramsets = _sync_dali_paramsets;
  d->_delete_device = _delete_dali_device;
  d->_save_paramset = _save_dali_paramset;
  d->_load_paramset = _load_dali_paramset;
  d->_list_paramset = _list_dali_paramset;
  d->_set_parameter = _set_dali_parameter;
  d->_get_parameter = _get_dali_parameter;
  d->_check_timer = _check_dali_timer;
  if (options) {
    if (dalibus) {
      d->code = dalibus->id;
      write_syslog(LOG_INFO, "DALI QOV%02d%05d set CODE to DEUTA(%08X)", DALI_TYPE, number, esp_id_number(d->code));
    }
    // With block_query at 1000, a lamp created at 1031 or later restarts the discovery; one
    // created at 1030 does not.
    if (block_query <= static_cast<int32_t>(time(nullptr)) - DISCOVERY_REPEAT) {
      block_query = 0;
      dev_created = true;
    }
  }
  return d;
}

void _delete_dali_device(device* dev) {
  dali_forget_device(dev);
  dali_forget_candidate(dev);
  update_dalibus = true;
}

// make_wd has to run first, because it selects the device and channel that the named event is put
// for.
void dali_publish(dali_device* d, int16_t channel, const char* name) {
  make_wd(d, static_cast<uint16_t>(channel));
  execute_event_put(name);
}
