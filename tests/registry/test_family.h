// A small device family for the registry tests: a constructor that fills
// some slots, and a helper that lists its records the way the factory does,
// without going through the production type switch.
#pragma once
#include <cstdint>
#include <vector>

#include "registry/device.h"
#include "registry/paramset_store.h"

struct test_device : device {
  int payload = 0;
};

inline int test_deleted = 0;

inline void _sync_test_paramsets(device*, uint16_t, int) {}
inline void _delete_test_device(device*) { ++test_deleted; }
inline void _check_test_timer(device*, uint32_t) {}

inline device* add_test_device(int16_t, int32_t) {
  auto* d = new test_device();
  d->_sync_paramsets = _sync_test_paramsets;
  d->_delete_device = _delete_test_device;
  d->_check_timer = _check_test_timer;
  d->version = "1.0";
  d->channels = 2;
  // The registry overwrites whatever a constructor leaves here.
  d->base = "from-constructor";
  d->firmware = "from-constructor";
  return d;
}

// Builds a test record and lists it as the factory lists a new record.
inline device* list_test_device(int32_t type, int32_t serial) {
  device* d = add_test_device(static_cast<int16_t>(type), serial);
  internal_list_device(d, type, serial);
  return d;
}

// Deletes every listed device.
inline void clear_device_list() {
  while (device_list) internal_delete_device(device_list->type, device_list->serial);
  kept_store_blocks.clear();  // the store's blocks that no family loaded
}

// (type, serial) pairs in list order.
inline std::vector<std::pair<int, int>> list_order() {
  std::vector<std::pair<int, int>> out;
  for (const device* d = device_list; d; d = d->next) out.emplace_back(d->type, d->serial);
  return out;
}
