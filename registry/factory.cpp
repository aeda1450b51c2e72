// The device factory: the one switch from a device type to its family.
#include <new>

#include "core/config.h"
#include "core/log.h"
#include "enocean/enocean.h"
#include "gateways/gateways.h"
#include "logic/families.h"
#include "registry/device.h"
#include "stick/stick.h"

namespace {

// A record for (type, serial) from its family's constructor; a bare head for
// a type without a family; none when the family refuses or memory is short.
device* create_device(int32_t type, int32_t serial, int flag, const char* control,
                      const char* options) {
  const auto t = static_cast<int16_t>(type);
  switch (type) {
    case 1: case 30: case 31: case 32:
      return add_qov_weather_device(t, serial, flag, control);
    case 2: case 3: case 4: case 5:
      return add_qov_fs20_device(t, serial, flag, control);
    case 6: case 7: case 8: case 9: case 10: case 12: case 13: case 14: case 15: case 16:
    case 18: case 20: case 26: case 27:
      return add_qov_device(t, serial, flag, control);
    case 11: return add_sonic_device(t, serial);
    case 19: return add_klf200_device(t, serial);
    case 25: return add_wmod_device(t, serial);
    case 28: return add_system_device(t, serial, control, options);
    case 29: return add_asksin_device(t, serial);
    case 33: case 34: case 35: case 36: case 37:
      return add_enocean_device(t, serial, control);
    case 38: return add_alpha2_device(t, serial);
    case 39: return add_dali_device(t, serial, control, options);
    case 40: return add_universal_device(t, serial, control, options);
    case 90: return add_wrapper_device(t, serial);
    case 91: return add_celvano_device(t, serial, control);
    default: {
      device* bare = new (std::nothrow) device();
      if (bare) write_syslog(4, "add unsupported device QOV%02d%05d", type, serial);
      return bare;
    }
  }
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
