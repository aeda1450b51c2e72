// The index of FS20 devices by code.
#include "stick/fs20_index.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "stick/fs20_records.h"

namespace {

// A code's six characters as one number (the codes compare case-sensitively).
uint64_t code_key(const char* code) {
  uint64_t key = 0;
  std::memcpy(&key, code, 6);
  return key;
}

struct code_index {
  std::unordered_map<uint64_t, std::vector<device*>> devices;
  bool stale = true;
  uint64_t generation = 0;  // grows with every rebuild
};
// Never destroyed: records freed at exit still mark it stale.
code_index& codes = *new code_index;

void add_code(device* dev, const char* code) {
  if (std::strlen(code) != 6) return;  // a code field that is not full matches no line
  std::vector<device*>& list = codes.devices[code_key(code)];
  if (list.empty() || list.back() != dev) list.push_back(dev);
}

void rebuild() {
  codes.devices.clear();
  for (device* dev = device_list; dev; dev = dev->next) {
    if (!is_fs20_type(dev->type)) continue;
    if (const fs20_codes* c = fs20_codes_of(dev)) {
      for (const char* code : {c->code, c->code1, c->code2, c->code3}) add_code(dev, code);
    } else if (const qov_fs20_sender* s = as_fs20_sender(dev)) {
      add_code(dev, s->code);
    }
  }
  codes.stale = false;
  codes.generation++;
}

const std::vector<device*>* devices_of(uint64_t key) {
  if (codes.stale) rebuild();
  const auto found = codes.devices.find(key);
  return found == codes.devices.end() ? nullptr : &found->second;
}

}  // namespace

void fs20_index_stale() { codes.stale = true; }

void fs20_for_code(const char* code, void (*take)(device* dev, void* context), void* context) {
  if (!code || std::strlen(code) != 6 || !take) return;
  const uint64_t key = code_key(code);
  const std::vector<device*>* found = devices_of(key);
  if (!found || found->empty()) return;
  // The devices as they are now: what a device does with the telegram may
  // change the list or a code (and so the index) under the walk.
  std::array<device*, 8> few;
  std::vector<device*> many;
  device* const* list = few.data();
  const size_t n = found->size();
  if (n <= few.size()) {
    std::copy(found->begin(), found->end(), few.begin());
  } else {
    many = *found;
    list = many.data();
  }
  const uint64_t generation = codes.generation;
  for (size_t i = 0; i < n; i++) {
    device* dev = list[i];
    if (codes.stale || codes.generation != generation) {
      const std::vector<device*>* now = devices_of(key);
      if (!now || std::find(now->begin(), now->end(), dev) == now->end()) continue;
    }
    take(dev, context);
  }
}
