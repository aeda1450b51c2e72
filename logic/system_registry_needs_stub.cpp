// Neutral bodies until the RPC methods and the device upkeep land. They are
// weak, so that the owners' versions (or another family's stand-in of the
// same contract) take their place at link time.
#include <ctime>
#include <optional>
#include <string>

#include "core/config.h"
#include "core/log.h"
#include "logic/system_registry_needs.h"
#include "registry/device.h"
#include "registry/device_upkeep.h"
#include "registry/param_values.h"
#include "registry/rpc_server.h"

__attribute__((weak)) void answer_getValue(device* dev, int16_t channel, const char* datapoint) {
  const std::optional<std::string> value = get_parameter(dev, channel, datapoint, "getValue");
  send_answer_STR(value ? value->c_str() : "");
}

__attribute__((weak)) void reset_device_fw(device* dev) {
  if (!dev || !dev->firmware) return;
  if (par_num(P_LOGLEVEL) >= 1)
    ddprintf("QOV%02d%05d: (%02X) RESET VERSION\n", dev->type, dev->serial, dev->state_flags);
  dev->firmware->clear();
  deviceupdate = 0;
  last_update_request = time(nullptr);
}
