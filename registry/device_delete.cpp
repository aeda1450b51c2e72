// Deleting a device: unlink, let the family free its part, free the head.
#include "core/log.h"
#include "registry/device.h"
#include "registry/paramset_store.h"

int internal_delete_device(int32_t type, int32_t serial) {
  write_syslog(6, "delete QOV%02d%05d", type, serial);
  device* dev = internal_unlist_device(type, serial);
  if (!dev) return -5;

  if (dev->_delete_device) dev->_delete_device(dev);
  forget_store_block(type, serial);  // a deleted device does not come back from the store
  // The head's destructor frees the parameter records (their texts belong
  // to the family).
  delete dev;
  return 1;
}
