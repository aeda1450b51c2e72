// Stand-in body until the device upkeep provides reset_device_fw; it does
// what that operation does (weak, so the real one takes its place).
#include <ctime>

#include "core/config.h"
#include "core/log.h"
#include "logic/celvano_registry_needs.h"
#include "registry/device.h"
#include "registry/device_upkeep.h"

__attribute__((weak)) void reset_device_fw(device* dev) {
  if (!dev || !dev->firmware) return;
  if (par_num(P_LOGLEVEL) >= 1)
    ddprintf("QOV%02d%05d: (%02X) RESET VERSION\n", dev->type, dev->serial, dev->state_flags);
  dev->firmware->clear();
  deviceupdate = 0;
  last_update_request = time(nullptr);
}
