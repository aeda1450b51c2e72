// The per-device storage and index of the parameter records.
#include "registry/param_index.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "registry/device.h"
#include "registry/param_defs.h"

// The program's own image: its static tables and texts never change, so a
// name there is indexed once. The symbols are the linker's.
extern char image_start __asm__("__executable_start");
extern char image_end __asm__("end");

namespace {

param_rec* at(const param_table& t, uint16_t slot) {
  return &t.blocks[slot / PARAM_BLOCK][slot % PARAM_BLOCK];
}

bool named(const char* name) { return name && *name; }

bool in_static_storage(const char* p) { return p >= &image_start && p < &image_end; }

// The text a record is indexed by: what its name held when it was indexed.
const char* indexed_name(const param_table& t, const param_rec* p) {
  if (p->slot < t.volatile_of_slot.size() && t.volatile_of_slot[p->slot])
    return t.volatile_names[t.volatile_of_slot[p->slot] - 1u].indexed.c_str();
  return param_name(p);
}

// Keeps the record's name text as it is now; false when memory is short.
bool add_volatile_name(param_table& t, uint16_t slot, const char* name) {
  try {
    if (t.volatile_of_slot.size() <= slot) t.volatile_of_slot.resize(slot + 1u, 0);
    t.volatile_names.push_back({slot, name});
  } catch (const std::bad_alloc&) {
    return false;
  }
  t.volatile_of_slot[slot] = static_cast<uint16_t>(t.volatile_names.size());
  return true;
}

// Forgets the kept text of the record in that slot, if any: the last entry
// takes its place.
void drop_volatile_name(param_table& t, uint16_t slot) {
  if (slot >= t.volatile_of_slot.size() || !t.volatile_of_slot[slot]) return;
  const size_t i = t.volatile_of_slot[slot] - 1u;
  t.volatile_of_slot[slot] = 0;
  if (i + 1 != t.volatile_names.size()) {
    t.volatile_names[i] = std::move(t.volatile_names.back());
    t.volatile_of_slot[t.volatile_names[i].slot] = static_cast<uint16_t>(i + 1);
  }
  t.volatile_names.pop_back();
}

uint64_t key_hash(uint16_t channel, const char* name) { return text_hash(name, uint64_t(channel) + 1); }
uint64_t name_hash(const char* name) { return text_hash(name); }

struct key_of_slot {
  const param_table* t;
  uint64_t operator()(uint16_t slot) const {
    const param_rec* p = at(*t, slot);
    return key_hash(p->channel, indexed_name(*t, p));
  }
};
struct name_of_slot {
  const param_table* t;
  uint64_t operator()(uint16_t slot) const { return name_hash(indexed_name(*t, at(*t, slot))); }
};

void rebuild_names(device* dev);

// Every change of any table; a remembered lookup holds only while it stays.
uint64_t table_changes = 0;

// The last record found by channel and name: an event asks for the same
// parameter twice in a row (its value, then its type).
struct found_param {
  const param_table* table = nullptr;
  uint64_t changes = 0;
  param_rec* p = nullptr;
} last_found;

// Names that the family rewrote since they were indexed are indexed anew
// under what they hold now; a name that is empty now leaves the index.
void refresh_volatile_names(device* dev) {
  param_table& t = *dev->param_index;
  bool changed = false;
  for (param_volatile_name& v : t.volatile_names) {
    const param_rec* p = at(t, v.slot);
    const char* now = param_name(p);
    if (std::strcmp(now ? now : "", v.indexed.c_str()) == 0) continue;
    if (!v.indexed.empty()) t.by_key.erase(v.slot, key_hash(p->channel, v.indexed.c_str()), key_of_slot{&t});
    v.indexed = now ? now : "";
    if (!v.indexed.empty()) t.by_key.insert(v.slot, key_hash(p->channel, v.indexed.c_str()), key_of_slot{&t});
    changed = true;
  }
  if (changed) {
    table_changes++;
    rebuild_names(dev);
  }
}

// The device whose family promised to rewrite none of its names for now
// (param_names_steady), and how many such promises are open.
// A device deleted while promised ends the promise (its epoch with it).
const device* steady_device = nullptr;
int steady_depth = 0;
uint64_t steady_epoch = 0;

param_table* refreshed(const device* dev) {
  param_table* t = dev ? dev->param_index : nullptr;
  if (t && !t->volatile_names.empty() && dev != steady_device) refresh_volatile_names(const_cast<device*>(dev));
  return t;
}

param_table* table_of(device* dev) {
  if (!dev->param_index) dev->param_index = new (std::nothrow) param_table();
  return dev->param_index;
}

// A slot for a new record: a freed one, or the next of the last block (a
// new block when it is full); NO_PARAM_SLOT when there is none.
uint16_t take_slot(param_table& t) {
  if (!t.free_slots.empty()) {
    const uint16_t s = t.free_slots.back();
    t.free_slots.pop_back();
    return s;
  }
  if (t.slots_made >= PARAM_RECORDS_LIMIT) return NO_PARAM_SLOT;
  if (t.slots_made == t.blocks.size() * PARAM_BLOCK) {
    try {
      t.blocks.emplace_back(new param_rec[PARAM_BLOCK]);
    } catch (const std::bad_alloc&) {
      return NO_PARAM_SLOT;
    }
  }
  return static_cast<uint16_t>(t.slots_made++);
}

// Puts the first record after `from` that bears the name into the index of
// first names.
void index_next_of_name(param_table& t, const param_rec* from, const char* name) {
  for (const param_rec* q = from; q; q = q->next) {
    const char* own = indexed_name(t, q);
    if (std::strcmp(own ? own : "", name) != 0) continue;
    t.by_name.insert(q->slot, name_hash(name), name_of_slot{&t});
    return;
  }
}

}  // namespace

namespace {

param_rec* find_in(const param_table& t, uint16_t channel, const char* name) {
  const auto matches = [&](const param_rec* p) {
    return p->channel == channel && std::strcmp(indexed_name(t, p), name) == 0;
  };
  if (last_found.table == &t && last_found.changes == table_changes && matches(last_found.p)) return last_found.p;
  auto slot = t.by_key.find(key_hash(channel, name), [&](uint16_t s) { return matches(at(t, s)); });
  if (!slot) return nullptr;
  last_found = {&t, table_changes, at(t, *slot)};
  return last_found.p;
}

param_rec* find_first_in(const param_table& t, const char* name) {
  auto slot =
      t.by_name.find(name_hash(name), [&](uint16_t s) { return std::strcmp(indexed_name(t, at(t, s)), name) == 0; });
  return slot ? at(t, *slot) : nullptr;
}

void rebuild_names(device* dev) {
  table_changes++;
  param_table& t = *dev->param_index;
  t.first_names_lost = false;
  t.by_name.clear();
  for (const param_rec* p = dev->params; p; p = p->next) {
    const char* name = indexed_name(t, p);
    if (named(name) && !find_first_in(t, name)) t.by_name.insert(p->slot, name_hash(name), name_of_slot{&t});
  }
}

}  // namespace

param_rec* find_param(const device* dev, uint16_t channel, const char* name) {
  if (!named(name)) return nullptr;
  const param_table* t = refreshed(dev);
  return t ? find_in(*t, channel, name) : nullptr;
}

param_rec* find_param_any_channel(const device* dev, const char* name) {
  if (!named(name)) return nullptr;
  const param_table* t = refreshed(dev);
  return t ? find_first_in(*t, name) : nullptr;
}

namespace {

// The list's back links and end, made again from its forward links: a list
// that was relinked behind the registry's back is taken as it stands.
void repair_links(device* dev) {
  param_table& t = *dev->param_index;
  uint16_t prev = NO_PARAM_SLOT;
  for (param_rec* q = dev->params; q; q = q->next) {
    q->prev = prev;
    prev = q->slot;
  }
  t.tail = prev;
  rebuild_names(dev);
}

bool links_hold(const device* dev, const param_table& t, const param_rec* p) {
  return p->prev == NO_PARAM_SLOT ? dev->params == p : at(t, p->prev)->next == p;
}

void unlink(device* dev, param_table& t, param_rec* p) {
  if (!links_hold(dev, t, p)) repair_links(dev);
  param_rec* before = p->prev == NO_PARAM_SLOT ? nullptr : at(t, p->prev);
  param_rec* after = p->next;
  if (before)
    before->next = after;
  else
    dev->params = after;
  if (after)
    after->prev = p->prev;
  else
    t.tail = p->prev;
}

void link_last(device* dev, param_table& t, param_rec* p) {
  if (t.tail == NO_PARAM_SLOT ? dev->params != nullptr : at(t, t.tail)->next != nullptr) repair_links(dev);
  p->next = nullptr;
  p->prev = t.tail;
  if (t.tail == NO_PARAM_SLOT)
    dev->params = p;
  else
    at(t, t.tail)->next = p;
  t.tail = p->slot;
}

}  // namespace

param_rec* append_param(device* dev, uint16_t channel, uint32_t def) {
  param_table* t = table_of(dev);
  if (!t) return nullptr;
  refreshed(dev);
  table_changes++;
  const uint16_t slot = take_slot(*t);
  if (slot == NO_PARAM_SLOT) return nullptr;
  param_rec* p = at(*t, slot);
  *p = param_rec{};
  p->def = def;
  p->channel = channel;
  p->slot = slot;
  const char* name = param_name(p);
  if (named(name) && !in_static_storage(name)) {
    if (!add_volatile_name(*t, slot, name)) {
      *p = param_rec{};
      if (slot + 1u == t->slots_made)
        t->slots_made--;
      else
        t->free_slots.push_back(slot);
      return nullptr;
    }
  }
  if (named(name)) {
    if (!t->by_key.insert(slot, key_hash(channel, name), key_of_slot{t})) {
      if (!in_static_storage(name)) drop_volatile_name(*t, slot);
      *p = param_rec{};
      if (slot + 1u == t->slots_made)
        t->slots_made--;
      else
        t->free_slots.push_back(slot);  // it came from there: the room is left
      return nullptr;
    }
    if (!find_first_in(*t, name)) t->by_name.insert(slot, name_hash(name), name_of_slot{t});
  } else if (!name) {
    t->unnamed++;
  }
  link_last(dev, *t, p);
  t->count++;
  return p;
}

void move_param_to_end(device* dev, param_rec* p) {
  param_table& t = *refreshed(dev);
  table_changes++;
  unlink(dev, t, p);
  link_last(dev, t, p);
}

void remove_param(device* dev, param_rec* p, bool bulk) {
  param_table& t = *refreshed(dev);
  table_changes++;
  param_rec* after = p->next;
  unlink(dev, t, p);

  const std::string name_text = indexed_name(t, p) ? indexed_name(t, p) : "";
  const char* name = param_name(p) ? name_text.c_str() : nullptr;
  if (named(name)) {
    t.by_key.erase(p->slot, key_hash(p->channel, name), key_of_slot{&t});
    if (find_first_in(t, name) == p) {
      t.by_name.erase(p->slot, name_hash(name), name_of_slot{&t});
      if (bulk)
        t.first_names_lost = true;
      else
        index_next_of_name(t, after, name);
    }
  } else if (!name) {
    t.unnamed--;
  }
  drop_volatile_name(t, p->slot);
  for (size_t i = 0; i < t.levels.size(); i++) {
    if (t.levels[i].slot != p->slot) continue;
    t.levels[i] = t.levels.back();
    t.levels.pop_back();
    break;
  }
  release_param_def(p->def);
  const uint16_t slot = p->slot;
  *p = param_rec{};
  t.count--;
  try {
    t.free_slots.push_back(slot);
  } catch (const std::bad_alloc&) {
    // The slot stays unused.
  }
}

void rebuild_param_names(device* dev) {
  if (dev->param_index) rebuild_names(dev);
}

void finish_bulk_removal(device* dev) {
  // A record that was not the first of its name leaves the first where it
  // was: the index of first names needs no change.
  if (dev->param_index && dev->param_index->first_names_lost) rebuild_names(dev);
}

void compact_param_table(device* dev) {
  if (dev->param_index && dev->param_index->count == 0) free_param_table(dev);
}

void free_param_table(device* dev) {
  table_changes++;
  for (param_rec* p = dev->params; p; p = p->next) release_param_def(p->def);
  dev->params = nullptr;
  delete dev->param_index;
  dev->param_index = nullptr;
}

param_levels* param_level_memory(device* dev, const param_rec* p) {
  if (!dev || !p || !dev->param_index) return nullptr;
  param_table& t = *dev->param_index;
  for (param_level_entry& e : t.levels)
    if (e.slot == p->slot) return &e.levels;
  try {
    t.levels.push_back(param_level_entry{p->slot, {}});
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return &t.levels.back().levels;
}

param_names_steady::param_names_steady(device* dev) {
  if (!dev || (steady_device && steady_device != dev)) return;
  if (!steady_device) {
    refreshed(dev);
    steady_device = dev;
    steady_epoch++;
  }
  steady_depth++;
  epoch_ = steady_epoch;
}

param_names_steady::~param_names_steady() {
  if (epoch_ && epoch_ == steady_epoch && steady_device && --steady_depth == 0) steady_device = nullptr;
}

device::~device() {
  if (steady_device == this) {
    steady_device = nullptr;
    steady_depth = 0;
  }
  free_param_table(this);
}
