// The table of shared parameter definitions.
#include "registry/param_defs.h"

#include <cstring>
#include <new>
#include <memory>
#include <vector>

#include "registry/id_hash.h"

namespace {

struct decl_entry {
  param_spec d;
  uint32_t users = 0;
};

// The entries in blocks of a fixed size: every entry stays in place while
// the table grows, and an id finds its entry with a shift and a mask (every
// parameter lookup goes through here).
class entry_table {
 public:
  static constexpr uint32_t BLOCK_BITS = 8;
  static constexpr uint32_t BLOCK = 1u << BLOCK_BITS;

  size_t size() const { return count_; }
  decl_entry& operator[](uint32_t id) { return blocks_[id >> BLOCK_BITS][id & (BLOCK - 1)]; }
  const decl_entry& operator[](uint32_t id) const { return blocks_[id >> BLOCK_BITS][id & (BLOCK - 1)]; }
  // Throws std::bad_alloc when a new block cannot be had.
  void push_back(const decl_entry& e) {
    if (count_ == blocks_.size() * BLOCK) {
      blocks_.reserve(blocks_.size() + 1);
      blocks_.push_back(std::make_unique<decl_entry[]>(BLOCK));
    }
    blocks_[count_ >> BLOCK_BITS][count_ & (BLOCK - 1)] = e;
    count_++;
  }
  void pop_back() { (*this)[static_cast<uint32_t>(--count_)] = decl_entry{}; }

 private:
  std::vector<std::unique_ptr<decl_entry[]>> blocks_;
  size_t count_ = 0;
};

// Entry 0 is the empty definition; freed entries are reused.
entry_table& entries() {
  static entry_table all = [] {
    entry_table t;
    t.push_back(decl_entry{});
    return t;
  }();
  return all;
}
std::vector<uint32_t> free_ids;
id_hash<uint32_t> decl_index;

bool same_cell(param_cell a, param_cell b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool same(const param_spec& a, const param_spec& b) {
  return a.name == b.name && a.control == b.control && a.unit == b.unit && a.value_list == b.value_list &&
         a.handler == b.handler && a.type == b.type && same_cell(a.min, b.min) && same_cell(a.max, b.max) &&
         same_cell(a.dflt, b.dflt);
}

uint64_t mix(uint64_t h, uint64_t v) { return (h ^ v) * 0x100000001b3ull; }
uint64_t cell_bits(param_cell c) {
  uint64_t v = 0;
  std::memcpy(&v, &c, sizeof c < sizeof v ? sizeof c : sizeof v);
  return v;
}

// The texts are compared by reference, as the records keep them.
uint64_t hash_of(const param_spec& d) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (const void* p : {static_cast<const void*>(d.name), static_cast<const void*>(d.control),
                        static_cast<const void*>(d.unit), static_cast<const void*>(d.value_list)})
    h = mix(h, reinterpret_cast<uintptr_t>(p));
  h = mix(h, reinterpret_cast<uintptr_t>(d.handler));
  h = mix(mix(mix(mix(h, d.type), cell_bits(d.min)), cell_bits(d.max)), cell_bits(d.dflt));
  return h ^ (h >> 31);
}

uint64_t hash_of_id(uint32_t id) { return hash_of(entries()[id].d); }

}  // namespace

uint32_t acquire_param_def(const param_spec& d) {
  entry_table& all = entries();
  const uint64_t h = hash_of(d);
  if (auto found = decl_index.find(h, [&](uint32_t id) { return same(all[id].d, d); })) {
    all[*found].users++;
    return *found;
  }
  const bool reused = !free_ids.empty();
  uint32_t id;
  if (reused) {
    id = free_ids.back();
  } else {
    try {
      all.push_back(decl_entry{});
    } catch (const std::bad_alloc&) {
      return NO_PARAM_DEF;
    }
    id = static_cast<uint32_t>(all.size() - 1);
  }
  all[id] = decl_entry{d, 1};
  if (!decl_index.insert(id, h, hash_of_id)) {
    all[id] = decl_entry{};
    if (!reused) all.pop_back();
    return NO_PARAM_DEF;
  }
  if (reused) free_ids.pop_back();
  return id;
}

void release_param_def(uint32_t id) {
  entry_table& all = entries();
  if (id == EMPTY_PARAM_DEF || id >= all.size() || all[id].users == 0) return;
  if (--all[id].users) return;
  decl_index.erase(id, hash_of(all[id].d), hash_of_id);
  all[id] = decl_entry{};
  try {
    free_ids.push_back(id);
  } catch (const std::bad_alloc&) {
    // The entry stays unused; nothing else is lost.
  }
}

const param_spec& param_def_of(uint32_t id) {
  const entry_table& all = entries();
  return id < all.size() ? all[id].d : all[EMPTY_PARAM_DEF].d;
}

size_t param_defs_in_use() { return decl_index.size(); }

const param_spec& param_definition(const param_rec* p) {
  return param_def_of(p ? p->def : EMPTY_PARAM_DEF);
}

bool set_param_handler(param_rec* p, param_handler_fn handler) {
  if (!p) return false;
  param_spec d = param_definition(p);
  d.handler = handler;
  const uint32_t id = acquire_param_def(d);
  if (id == NO_PARAM_DEF) return false;
  release_param_def(p->def);
  p->def = id;
  return true;
}
