// Neutral bodies of the registry services in logic/wrapper_registry_needs.h
// until their owners' versions land.
#include <ctime>

#include "core/config.h"
#include "core/log.h"
#include "logic/wrapper_registry_needs.h"
#include "registry/device.h"
#include "registry/device_upkeep.h"

// Answers each source query with no interface, type or datapoints, clearing whatever the caller's
// strings held, and empties a device's firmware text on request.
void read_CCU_device_info(const char*, uint16_t, const device*, int32_t, const char*,
                          std::optional<std::string>& interface, std::optional<std::string>& type,
                          std::optional<std::string>& datapoints) {
  interface.reset();
  type.reset();
  datapoints.reset();
}

void reset_device_fw(device* dev) {
  // Without a firmware text nothing happens at all: no log line, and deviceupdate and
  // last_update_request keep their values.
  if (!dev || !dev->firmware) return;
  if (par_num(P_LOGLEVEL) >= 1)
    ddprintf("QOV%02d%05d: (%02X) RESET VERSION\n", dev->type, dev->serial, dev->state_flags);
  dev->firmware->clear();
  deviceupdate = 0;
  last_update_request = time(nullptr);
}
