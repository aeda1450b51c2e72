// The announcement state of the devices: a device whose announced firmware
// text is missing, empty or not its version is described to the controller
// again (newDevices, and updateDevice when its version changed).
#include <ctime>
#include <new>
#include <string>

#include "core/config.h"
#include "core/log.h"
#include "registry/ccu_calls.h"
#include "registry/descriptions.h"
#include "registry/device.h"
#include "registry/device_upkeep.h"

int deviceupdate = 0;
time_t last_update_request = 0;
int device_update_pending = 0;

namespace {

enum outdated_reason { FW_NONE = 1, FW_EMPTY = 2, FW_OTHER_VERSION = 3 };

const char* version_of(const device* dev) { return dev->version ? dev->version : DEVICE_FALLBACK_VERSION; }

// Why the device must be announced, 0 when it need not.
int outdated_reason_of(const device* dev) {
  if (!dev->firmware) return FW_NONE;
  if (dev->firmware->empty()) return FW_EMPTY;
  return *dev->firmware != version_of(dev) ? FW_OTHER_VERSION : 0;
}

}  // namespace

void reset_device_fw(device* dev) {
  if (!dev || !dev->firmware) return;
  ddprintf("QOV%02d%05d: (%02X) RESET VERSION\n", dev->type, dev->serial, dev->state_flags);
  dev->firmware->clear();
  deviceupdate = 0;
  last_update_request = time(nullptr);
}

int check_outdated_devices(device* first) {
  device* dev = first;
  int reason = 0;
  for (; dev; dev = dev->next) {
    if (!dev->_sync_paramsets) continue;
    if ((reason = outdated_reason_of(dev)) != 0) break;
  }
  if (!dev) return 1;

  const char* old_fw = dev->firmware ? dev->firmware->c_str() : "(null)";
  const char* version = version_of(dev);
  ddprintf("check_outdated_devices(QOV%02d%05d) (%02X) '%s' '%s' (%d)\n", dev->type, dev->serial,
           dev->state_flags, old_fw, version, reason);
  if (reason == FW_OTHER_VERSION || par_num(P_INTERNAL) != 0) {
    if (dev->state_flags & DEV_NOT_IN_CCU) {
      dev->state_flags &= static_cast<uint16_t>(~DEV_NOT_IN_CCU);
      write_syslog(4, "QOV%02d%05d create device", dev->type, dev->serial);
    } else {
      write_syslog(6, "QOV%02d%05d device update from (%s) to (%s)", dev->type, dev->serial, old_fw, version);
    }
  }

  try {
    dev->firmware = std::string(version);
  } catch (const std::bad_alloc&) {
    dev->firmware.reset();  // still outdated: announced again at the next check
  }
  send_new_devices(dev);
  if (reason == FW_OTHER_VERSION) send_update_device(dev->type, dev->serial);
  device_update_pending = 2;
  return 0;
}
