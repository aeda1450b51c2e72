// The table of shared parameter definitions.
#include "registry/param_defs.h"

#include <cstring>
#include <new>
#include <deque>
#include <vector>

#include "registry/id_hash.h"

namespace {

struct decl_entry {
  param_spec d;
  uint32_t users = 0;
};

// Entry 0 is the empty definition; freed entries are reused. A deque keeps
// every entry in place while the table grows.
std::deque<decl_entry>& entries() {
  static std::deque<decl_entry> all(1);
  return all;
}
// Each entry's place by id, for the reads of every lookup and description
// (a walk through the deque's blocks on each read cost more than the rest).
std::vector<const param_spec*>& spec_by_id() {
  static std::vector<const param_spec*> by_id{&entries()[EMPTY_PARAM_DEF].d};
  return by_id;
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
  std::deque<decl_entry>& all = entries();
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
      spec_by_id().reserve(all.size() + 1);
      all.push_back(decl_entry{});
    } catch (const std::bad_alloc&) {
      return NO_PARAM_DEF;
    }
    id = static_cast<uint32_t>(all.size() - 1);
    spec_by_id().push_back(&all[id].d);  // room reserved above
  }
  all[id] = decl_entry{d, 1};
  if (!decl_index.insert(id, h, hash_of_id)) {
    all[id] = decl_entry{};
    if (!reused) {
      all.pop_back();
      spec_by_id().pop_back();
    }
    return NO_PARAM_DEF;
  }
  if (reused) free_ids.pop_back();
  return id;
}

void release_param_def(uint32_t id) {
  std::deque<decl_entry>& all = entries();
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
  const std::vector<const param_spec*>& by_id = spec_by_id();
  return *(id < by_id.size() ? by_id[id] : by_id[EMPTY_PARAM_DEF]);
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
