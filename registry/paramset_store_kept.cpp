// Store blocks that no family loaded, kept for the next save.
#include <algorithm>
#include <new>

#include "registry/device.h"
#include "registry/paramset_store.h"

std::vector<kept_store_block> kept_store_blocks;

namespace {

bool before(const kept_store_block& b, int32_t type, int32_t serial) {
  const int32_t k = sort_dev_type(b.type), key = sort_dev_type(type);
  return k < key || (k == key && b.serial <= serial);
}

}  // namespace

void keep_store_block(int32_t type, int32_t serial, std::string text) {
  // Behind every block of the same or an earlier place: a store read in
  // list order stays in its order.
  auto at = std::find_if(kept_store_blocks.begin(), kept_store_blocks.end(),
                         [&](const kept_store_block& b) { return !before(b, type, serial); });
  try {
    kept_store_blocks.insert(at, kept_store_block{type, serial, std::move(text)});
  } catch (const std::bad_alloc&) {
    // Lost at the next save, as it would have been anyway.
  }
}

void forget_store_block(int32_t type, int32_t serial) {
  std::erase_if(kept_store_blocks, [&](const kept_store_block& b) { return b.type == type && b.serial == serial; });
}
