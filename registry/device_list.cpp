// The sorted device list: keys, insertion, lookup and free numbers.
//
// The list itself stays a chain through `next` in list order (families walk
// it and rely on their devices lying next to each other); beside it an
// ordered index by (type key, type, serial) finds a device, its place on
// insertion and its predecessor on removal in O(log n).
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <tuple>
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

namespace {

using list_key = std::tuple<int32_t, int32_t, int32_t>;  // type key, type, serial

list_key key_of(int32_t type, int32_t serial) { return {sort_dev_type(type), type, serial}; }

// Devices with the same type and number (only a caller that lists a record
// twice makes them) keep the order in which they were listed.
std::multimap<list_key, device*>& index() {
  static std::multimap<list_key, device*> by_key;
  return by_key;
}

// Devices listed under each type.
std::array<uint32_t, 256> listed_of_type{};

// The last device found by type and number (events look up the same device
// many times in a row); forgotten whenever the list changes.
struct found_device {
  bool valid = false;
  int32_t type = 0, serial = 0;
  device* dev = nullptr;
} last_found;

// The first listed device of that type and number.
std::multimap<list_key, device*>::iterator find_first(int32_t type, int32_t serial) {
  auto& idx = index();
  const list_key k = key_of(type, serial);
  auto it = idx.lower_bound(k);
  return it != idx.end() && it->first == k ? it : idx.end();
}

}  // namespace

void internal_list_device(device* dev, int32_t type, int32_t serial) {
  dev->serial = serial;
  dev->type = static_cast<uint8_t>(type);
  dev->base.reset();
  dev->firmware.reset();

  // After the last device with a smaller or equal key: before the first
  // device with a greater key, or the same type and a greater number.
  auto& idx = index();
  const auto it = idx.emplace(key_of(dev->type, serial), dev);
  listed_of_type[dev->type]++;
  last_found.valid = false;
  if (it == idx.begin()) {
    dev->next = device_list;
    device_list = dev;
  } else {
    device* before = std::prev(it)->second;
    dev->next = before->next;
    before->next = dev;
  }
}

device* internal_find_device(int32_t type, int32_t serial) {
  if (last_found.valid && last_found.type == type && last_found.serial == serial) return last_found.dev;
  const auto it = find_first(type, serial);
  device* dev = it == index().end() ? nullptr : it->second;
  last_found = {true, type, serial, dev};
  return dev;
}

device* first_device_of_type(int32_t type) {
  if (type < 0 || type > 255 || listed_of_type[static_cast<size_t>(type)] == 0) return nullptr;
  auto& idx = index();
  const auto it = idx.lower_bound(key_of(type, INT32_MIN));
  return it != idx.end() && std::get<1>(it->first) == type ? it->second : nullptr;
}

device* internal_unlist_device(int32_t type, int32_t serial) {
  auto& idx = index();
  auto it = find_first(type, serial);
  if (it == idx.end()) {
    // A record whose number or type was changed after it was listed is
    // found under its old key only: the chain is walked for it (rare, and
    // what a deletion of a missing device costs anyway).
    for (auto at = idx.begin(); at != idx.end(); ++at)
      if (at->second->type == type && at->second->serial == serial) {
        it = at;
        break;
      }
    if (it == idx.end()) return nullptr;
  }
  device* dev = it->second;
  listed_of_type[static_cast<uint8_t>(std::get<1>(it->first))]--;
  last_found.valid = false;
  if (it == idx.begin())
    device_list = dev->next;
  else
    std::prev(it)->second->next = dev->next;
  idx.erase(it);
  dev->next = nullptr;
  return dev;
}

int32_t internal_get_new_dserial(int32_t type, int32_t submodel) {
  const bool block = is_block_type(type);
  const int32_t limit = block ? 1000 : 100000;
  const int64_t first = block ? int64_t(submodel) * 1000 + 1 : 1;
  if (!device_list) return 1;

  // Only the devices of this type inside the range are visited.
  std::vector<bool> taken(static_cast<size_t>(limit) + 1, false);
  auto& idx = index();
  const int32_t from = static_cast<int32_t>(std::max<int64_t>(first, INT32_MIN));
  for (auto it = idx.lower_bound(key_of(type, from)); it != idx.end(); ++it) {
    const device* d = it->second;
    if (std::get<1>(it->first) != type) break;
    const int64_t pos = int64_t(d->serial) - first + 1;
    if (pos > limit) break;
    if (pos >= 1) taken[static_cast<size_t>(pos)] = true;
  }
  for (int32_t pos = 1; pos <= limit; pos++)
    if (!taken[static_cast<size_t>(pos)]) return pos;
  return limit;
}
