// The sorted device list: keys, insertion, lookup and free numbers.
#include <vector>

#include "registry/device.h"

device* device_list = nullptr;

int32_t sort_dev_type(int32_t type) {
  switch (type) {
    case 4: return 514;
    case 2: return 512;
    case 1: return 101;
    case 30:
    case 31:
    case 32: return type + 100;
    default: return type * 100;
  }
}

bool is_block_type(int32_t type) {
  switch (type) {
    case 19: case 25: case 28: case 29: case 35: case 36: case 37: case 38: case 39:
    case 90: case 91:
      return true;
    default:
      return false;
  }
}

void internal_list_device(device* dev, int32_t type, int32_t serial) {
  dev->serial = serial;
  dev->type = static_cast<uint8_t>(type);
  dev->base.reset();
  dev->firmware.reset();

  // Before the first device with a greater key, or the same type and a
  // greater number; else at the end.
  const int32_t key = sort_dev_type(type);
  device** link = &device_list;
  while (*link) {
    const device* d = *link;
    const int32_t k = sort_dev_type(d->type);
    if (k > key || (d->type == dev->type && d->serial > serial)) break;
    link = &(*link)->next;
  }
  dev->next = *link;
  *link = dev;
}

device* internal_find_device(int32_t type, int32_t serial) {
  for (device* d = device_list; d; d = d->next)
    if (d->type == type && d->serial == serial) return d;
  return nullptr;
}

int32_t internal_get_new_dserial(int32_t type, int32_t submodel) {
  const bool block = is_block_type(type);
  const int32_t limit = block ? 1000 : 100000;
  const int64_t first = block ? int64_t(submodel) * 1000 + 1 : 1;
  if (!device_list) return 1;

  std::vector<bool> taken(static_cast<size_t>(limit) + 1, false);
  for (const device* d = device_list; d; d = d->next) {
    if (d->type != type) continue;
    const int64_t pos = int64_t(d->serial) - first + 1;
    if (pos >= 1 && pos <= limit) taken[static_cast<size_t>(pos)] = true;
  }
  for (int32_t pos = 1; pos <= limit; pos++)
    if (!taken[static_cast<size_t>(pos)]) return pos;
  return limit;
}
