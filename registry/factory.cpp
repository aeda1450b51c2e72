// The device factory: from a device type to its family's constructor.
#include <new>

#include "core/config.h"
#include "core/log.h"
#include "registry/device.h"
#include "registry/family_table.h"

device_constructor device_constructors[DEVICE_TYPE_COUNT] = {};

bool is_family_type(int32_t type) {
  return (type >= 1 && type <= 16) || (type >= 18 && type <= 20) || (type >= 25 && type <= 40) ||
         type == 90 || type == 91;
}

bool families_installed() {
  for (device_constructor c : device_constructors)
    if (c) return true;
  return false;
}

namespace {

// A record for (type, serial) from its family's constructor; a bare head for
// a type without a family; none when the family refuses, is not installed or
// memory is short.
device* create_device(int32_t type, int32_t serial, int flag, const char* control,
                      const char* options) {
  if (is_family_type(type)) {
    device_constructor make = device_constructors[type];
    return make ? make(static_cast<int16_t>(type), serial, flag, control, options) : nullptr;
  }
  device* bare = new (std::nothrow) device();
  if (bare) write_syslog(4, "add unsupported device QOV%02d%05d", type, serial);
  return bare;
}

const char* text_or_null(const char* s) { return s ? s : "(null)"; }

}  // namespace

device* internal_add_device(int32_t type, int32_t serial, const char* base, int flag,
                            const char* control, const char* options) {
  const long loglevel = par_num(P_LOGLEVEL);
  device* dev = internal_find_device(type, serial);
  if (loglevel >= 2)
    ddprintf("internal_add_device(QOV%02d%05d base:%s control:%s): found(%d)\n", type, serial,
             text_or_null(base), text_or_null(control), dev ? 1 : 0);

  if (!dev) {
    // The record's type field holds one byte.
    if (type < 0 || type > 255) {
      write_syslog(4, "add unsupported device QOV%02d%05d", type, serial);
      return nullptr;
    }
    dev = create_device(type, serial, flag, control, options);
    if (!dev) return nullptr;
    internal_list_device(dev, type, serial);
  }

  if (base && *base && !(dev->base && dev->base->c_str() == base)) {
    const char* old_base = dev->base ? dev->base->c_str() : "(null)";
    if (loglevel >= 3)
      ddprintf("internal_add_device(QOV%02d%05d) base '%s' '%s'\n", type, serial, base, old_base);
    try {
      dev->base = std::string(base);
    } catch (const std::bad_alloc&) {
      dev->base.reset();
    }
    if (loglevel >= 3)
      ddprintf("internal_add_device(QOV%02d%05d) base '%s' '%s'\n", type, serial, base,
               dev->base ? dev->base->c_str() : "(null)");
  }
  return dev;
}
