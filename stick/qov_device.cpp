// The qov family's constructor, its kinds, the channel descriptions and the
// deletion.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/children.h"
#include "core/weather_stat.h"
#include "registry/descriptions.h"
#include "stick/qov_family.h"
#include "stick/stick.h"

namespace {

// Wraps time() in a function without arguments, the signature the qov_clock pointer needs.
time_t system_clock_now() { return time(nullptr); }

// Channel types of a kind: channel 1, channel 2, channels 3 to 8.
struct kind_channels {
  int type;
  const char* first;
  const char* second;
  const char* rest;
};
// Every type that is_qov_type accepts has a row. A type added there but not here would get no
// channel descriptions, because a null text makes _generate_qov_description skip the channel.
constexpr kind_channels channel_types[] = {
    {6, "POWERMETER_IGL", "SENSOR", nullptr},
    {27, "POWERMETER_IGL", "SENSOR", nullptr},
    {7, "CLIMATECONTROL_VENT_DRIVE", nullptr, nullptr},
    {8, "WEATHER", "CLIMATECONTROL_REGULATOR", nullptr},
    {9, "DIMMER", "DIMMER", "DIMMER"},
    {10, "SHUTTER_CONTACT", "SHUTTER_CONTACT", nullptr},
    {12, "WEATHER", nullptr, nullptr},
    {13, "WEATHER", nullptr, nullptr},
    {14, "SENSOR", nullptr, nullptr},
    {15, "SENSOR", nullptr, nullptr},
    {16, "SHUTTER_CONTACT", nullptr, nullptr},
    {18, "SENSOR", nullptr, nullptr},
    {20, "SENSOR", nullptr, nullptr},
    {26, "SENSOR", nullptr, nullptr},
};

const char* channel_type(int type, int channel) {
  for (const kind_channels& k : channel_types)
    if (k.type == type) return channel == 1 ? k.first : channel == 2 ? k.second : k.rest;
  return nullptr;
}

// The option text as a number (0 without one).
long option_number(const char* control) { return control ? std::strtol(control, nullptr, 10) : 0; }

// Without an option the meter type and code keep the record's initial values and rds stays 1.
device* new_em(const char* control) {
  auto* d = new (std::nothrow) qov_em();
  if (!d) return nullptr;
  d->version = "2.12";
  d->flags = QOV_CYCLIC;
  d->rds = 1;
  d->channels = 2;
  d->lastuse = static_cast<int32_t>(qov_clock());
  if (control) {
    d->meter_type = static_cast<int32_t>(option_number(control));
    // Option "1" gives code 0101 and rds 75, "3" gives 0309 and 100, while "2" sets 0205 and
    // leaves rds at 1. Any other number is still stored as the meter type, with code 0000.
    switch (d->meter_type) {
      case 1: std::strcpy(d->code, "0101"), d->rds = 75; break;
      case 2: std::strcpy(d->code, "0205"); break;
      case 3: std::strcpy(d->code, "0309"), d->rds = 100; break;
      default: std::strcpy(d->code, "0000"); break;
    }
  }
  return d;
}

device* new_fht80b(const char* control) {
  auto* d = new (std::nothrow) qov_fht80b();
  if (!d) return nullptr;
  d->version = "1.0";
  std::strcpy(d->code, "0000");
  d->channels = 2;
  d->flags = QOV_CYCLIC;
  // A nonzero flag makes send_slots append date and time to a synchronisation; with 0 it would
  // append 66FF.
  d->clksynflg = 1;
  d->control = static_cast<uint32_t>(option_number(control));
  // Any nonzero option creates the statistics block, which the record then owns until
  // _delete_qov_device frees it.
  if (d->control) d->stat = init_weather_stat(nullptr, 1);
  return d;
}

device* new_hms(int16_t type, const char* control) {
  auto* d = new (std::nothrow) qov_hms();
  if (!d) return nullptr;
  d->version = "2.11";
  std::strcpy(d->code, "0000");
  d->control = static_cast<int32_t>(option_number(control));
  // The type is passed on because d->type is not set until add_qov_device. It selects the kind of
  // block: types 12 and 13 get one, the others keep the pointer as it was.
  if (d->control) d->stat = init_weather_stat_qov(d->stat, static_cast<int8_t>(type));
  return d;
}

// The code's length must equal qov_code_digits of the type, since the frame index leaves out
// devices whose code has another length. It must also fit T's array, as strcpy checks no bound.
template <class T>
device* new_simple(const char* version, const char* code, int16_t channels) {
  auto* d = new (std::nothrow) T();
  if (!d) return nullptr;
  d->version = version;
  std::strcpy(d->code, code);
  d->channels = channels;
  return d;
}

// Null means either a type outside the family or a failed allocation; the caller treats both
// alike.
device* new_record(int16_t type, const char* control) {
  switch (type) {
    case 6: return new_em(control);
    // The 0 channels given here become 1 in add_qov_device.
    case 7: return new_simple<qov_fht8v>("1.0", "000000", 0);
    case 8: return new_fht80b(control);
    case 9: return new_simple<qov_fht8v_drv>("1.0", "0000", 8);
    case 10: return new_simple<qov_fht_contact>("1.0", "000000", 2);
    case 27: {
      device* d = new_simple<qov_esa>("2.12", "00000000", 2);
      if (d) {
        static_cast<qov_esa*>(d)->flags = QOV_CYCLIC;
        static_cast<qov_esa*>(d)->lastuse = static_cast<int32_t>(qov_clock());
      }
      return d;
    }
    default: return is_hms_type(type) ? new_hms(type, control) : nullptr;
  }
}

}  // namespace

// The family reads the time through this pointer, so replacing it shifts timestamps, gaps between
// frames and clock synchronisation together.
time_t (*qov_clock)() = system_clock_now;

// localtime_r fills a local struct returned by value, so no caller shares the library's static
// buffer.
struct tm qov_localtime(time_t t) {
  struct tm out {};
  localtime_r(&t, &out);
  return out;
}

bool is_hms_type(int type) {
  return (type >= 12 && type <= 16) || type == 18 || type == 20 || type == 26;
}

bool is_qov_type(int type) { return (type >= 6 && type <= 10) || is_hms_type(type) || type == 27; }

// 0 marks a type outside the family. The index compares this count with the stored code before it
// enters a device.
int qov_code_digits(int type) {
  if (type == 7 || type == 10) return 6;
  if (type == 27) return 8;
  return is_qov_type(type) ? 4 : 0;
}

// The type number alone is not enough: the sync slot marks the record as built by add_qov_device,
// which is what makes the static_casts of the as_ functions valid. Replacing that slot would make
// all of them return null.
bool is_qov_device(const device* dev) {
  return dev && is_qov_type(dev->type) && dev->_sync_paramsets == _sync_qov_paramsets;
}

qov_em* as_em(device* dev) { return is_qov_device(dev) && dev->type == 6 ? static_cast<qov_em*>(dev) : nullptr; }
qov_fht8v* as_fht8v(device* dev) {
  return is_qov_device(dev) && dev->type == 7 ? static_cast<qov_fht8v*>(dev) : nullptr;
}
qov_fht80b* as_fht80b(device* dev) {
  return is_qov_device(dev) && dev->type == 8 ? static_cast<qov_fht80b*>(dev) : nullptr;
}
qov_fht8v_drv* as_fht8v_drv(device* dev) {
  return is_qov_device(dev) && dev->type == 9 ? static_cast<qov_fht8v_drv*>(dev) : nullptr;
}
qov_fht_contact* as_contact(device* dev) {
  return is_qov_device(dev) && dev->type == 10 ? static_cast<qov_fht_contact*>(dev) : nullptr;
}
qov_hms* as_hms(device* dev) {
  return is_qov_device(dev) && is_hms_type(dev->type) ? static_cast<qov_hms*>(dev) : nullptr;
}
qov_esa* as_esa(device* dev) { return is_qov_device(dev) && dev->type == 27 ? static_cast<qov_esa*>(dev) : nullptr; }

// Returns the record's own buffer, valid only as long as the record. After a write through it the
// index still holds the old key until qov_index_stale is called.
char* qov_code(device* dev) {
  if (!is_qov_device(dev)) return nullptr;
  switch (dev->type) {
    case 6: return static_cast<qov_em*>(dev)->code;
    case 7: return static_cast<qov_fht8v*>(dev)->code;
    case 8: return static_cast<qov_fht80b*>(dev)->code;
    case 9: return static_cast<qov_fht8v_drv*>(dev)->code;
    case 10: return static_cast<qov_fht_contact*>(dev)->code;
    case 27: return static_cast<qov_esa*>(dev)->code;
    // Only HMS types are left here, because the check above has excluded everything outside the
    // family.
    default: return static_cast<qov_hms*>(dev)->code;
  }
}

// Builds the record and fills its slots but does not link it into the device list. Until both the
// type and the sync slot are set, is_qov_device is false and the as_ casts return null.
device* add_qov_device(int16_t type, int32_t, int, const char* control) {
  device* d = new_record(type, control);
  if (!d) return nullptr;
  // The record's type is needed by the slots before the registry lists it.
  d->type = static_cast<uint8_t>(type);
  if (d->channels == 0) d->channels = 1;
  d->_generate_description = _generate_qov_description;
  // This slot doubles as the family mark that is_qov_device tests.
  d->_sync_paramsets = _sync_qov_paramsets;
  d->_delete_device = _delete_qov_device;
  d->_save_paramset = _save_qov_paramset;
  d->_load_paramset = _load_qov_paramset;
  d->_list_paramset = _list_qov_paramset;
  d->_set_parameter = _set_qov_parameter;
  d->_get_parameter = _get_qov_parameter;
  d->_check_timer = _check_qov_timer;
  return d;
}

// Puts one description for each matching channel. QOV_ALL_CHANNELS takes them all, so a type 9
// record with 8 channels yields eight DIMMER entries; a channel number beyond the record's count
// yields none.
void _generate_qov_description(device* dev, uint16_t channel, const char* address, const char*) {
  if (!is_qov_device(dev) || !address) return;
  for (int n = 1; n <= dev->channels; n++) {
    if (channel != QOV_ALL_CHANNELS && channel != n) continue;
    const char* kind = channel_type(dev->type, n);
    if (!kind) continue;
    put_device_description(1, create_child_str(dev->type, static_cast<uint32_t>(dev->serial), static_cast<int16_t>(n)),
                           0, 1, static_cast<uint8_t>(n), "MV", address, "", kind, dev);
  }
}

// Releases only the statistics block, not the record itself; other kinds need nothing here.
// Clearing the pointer makes a repeated call harmless, since free accepts null, and turns QC_STAT
// false.
void _delete_qov_device(device* dev) {
  if (qov_fht80b* t = as_fht80b(dev)) {
    std::free(t->stat);
    t->stat = nullptr;
  } else if (qov_hms* h = as_hms(dev)) {
    std::free(h->stat);
    h->stat = nullptr;
  }
}
