// The parameter records of a device: declaring, removing and finding them.
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "registry/device.h"
#include "registry/param_defs.h"
#include "registry/param_index.h"
#include "registry/param_rec.h"

namespace {

// Each type uses its own member of the cell, so a cell must be read with the type it was converted
// for. A null text gives 0 for numbers but stays null for a string, whose pointer is taken over
// here without a copy.
param_cell convert_limit(uint32_t type, const char* text) {
  param_cell c{};
  switch (type) {
    case DP_FLOAT:
      c.f = text ? static_cast<float>(std::strtod(text, nullptr)) : 0.0f;
      break;
    case DP_STRING:
      c.s = text;
      break;
    default:
      c.i = text ? static_cast<int32_t>(std::strtol(text, nullptr, 10)) : 0;
      break;
  }
  return c;
}

void declaration_failed(const device* dev, uint16_t channel, const char* name) {
  write_syslog(3, "set_device_paramset(QOV%02d%05d:%d.%s) - malloc(%zu) failed!", dev->type, dev->serial, channel,
               name ? name : "", sizeof(param_rec));
}

// Channel 99, set kind 0 and an empty name each stand for any. A record without a name matches
// every name, which is why del_device_paramset has to look for such records separately.
bool matches(const param_rec* p, uint16_t channel, uint8_t set_kind, const char* name) {
  const char* own = param_name(p);
  return (channel == 99 || p->channel == channel) && (set_kind == 0 || param_set_kind(p) == set_kind) &&
         (!name || !*name || !own || std::strcmp(own, name) == 0);
}

}  // namespace

param_rec* set_device_paramset(device* dev, uint16_t channel, uint8_t set_kind, const char* name,
                               uint32_t type, const char* control, int16_t operations,
                               uint8_t flags, const char* min, const char* max,
                               const char* dflt, const char* unit, const char* value_list) {
  if (!dev) return nullptr;
  // The set kind is not part of the search: declaring a name again in another set moves the
  // existing record there instead of adding a second one.
  param_rec* rec = find_param(dev, channel, name);
  if (set_kind == PS_MASTER && !(operations & OP_READ)) {
    write_syslog(4, "QOV%02d%05d:%d.%s parameter was not readable!", dev->type, dev->serial,
                 channel, name ? name : "");
    // A MASTER parameter is made readable, since getParamset leaves out records without OP_READ.
    operations = static_cast<int16_t>(operations | OP_READ);
  }
  // Keeps the type within the three bits it has in rec->bits.
  type &= 7;
  param_spec d;
  // A re-declared record keeps its first name text and its hook.
  d.name = rec ? param_name(rec) : name;
  d.handler = rec ? param_handler(rec) : nullptr;
  d.control = control;
  d.unit = unit;
  d.value_list = value_list;
  d.type = type;
  d.min = convert_limit(type, min);
  d.max = convert_limit(type, max);
  d.dflt = convert_limit(type, dflt);
  // The new definition is acquired before the old one is released, because the name and hook in d
  // come from the old one. If this fails, an existing record is still intact.
  const uint32_t id = acquire_param_def(d);
  if (id == NO_PARAM_DEF) {
    declaration_failed(dev, channel, name);
    return nullptr;
  }
  if (rec) {
    release_param_def(rec->def);
    rec->def = id;
  } else if (!(rec = append_param(dev, channel, id))) {
    // No record took the definition over, so it is given back here.
    release_param_def(id);
    declaration_failed(dev, channel, name);
    return nullptr;
  }
  // Layout: operations in bits 0 to 3, flags in 4 to 11, set kind in 12 and 13, type from 14.
  // Operations 5, flags 1, kind 1 and type 2 give 5 + 16 + 4096 + 32768 = 36885.
  rec->bits = (static_cast<uint32_t>(operations) & 15) | (static_cast<uint32_t>(flags) << 4) |
              (static_cast<uint32_t>(set_kind & 3) << 12) | (type << 14);
  return rec;
}

void del_device_paramset(device* dev, uint16_t channel, uint8_t set_kind, const char* name) {
  if (!dev || !dev->param_index) return;
  if (channel != 99 && name && *name) {
    // One named record at most, plus the nameless ones of that channel.
    if (param_rec* p = find_param(dev, channel, name); p && matches(p, channel, set_kind, name)) remove_param(dev, p);
    // The name search cannot find nameless records, so the list is walked, but only if the device
    // has some.
    if (dev->param_index->unnamed) {
      for (param_rec* p = dev->params; p;) {
        param_rec* next = p->next;
        if (!param_name(p) && matches(p, channel, set_kind, name)) remove_param(dev, p);
        p = next;
      }
    }
  } else {
    bool removed = false;
    for (param_rec* p = dev->params; p;) {
      // Read before the removal, after which p must not be used.
      param_rec* next = p->next;
      if (matches(p, channel, set_kind, name)) {
        remove_param(dev, p, true);
        removed = true;
      }
      p = next;
    }
    // Completes the removals made with true, once for all of them.
    if (removed) finish_bulk_removal(dev);
  }
  compact_param_table(dev);
}

void del_device_paramset_recs(device* dev, std::span<param_rec* const> recs) {
  if (!dev || !dev->param_index || recs.empty()) return;
  // Null entries are skipped, so a caller may pass search results unchecked.
  for (param_rec* p : recs)
    if (p) remove_param(dev, p, true);
  finish_bulk_removal(dev);
  compact_param_table(dev);
}

void move_device_paramsets_to_end(device* dev, std::span<param_rec* const> recs) {
  if (!dev || !dev->param_index) return;
  // Records end up in the order given: with A B C D in the list, moving B and then A leaves C D B
  // A.
  for (param_rec* p : recs)
    if (p) move_param_to_end(dev, p);
  rebuild_param_names(dev);
}

param_rec* get_device_paramset_rec(const device* dev, int16_t channel, const char* name) {
  // Nameless records cannot be asked for: an empty name finds nothing.
  if (!dev || !name || !*name) return nullptr;
  if (channel == 99) return find_param_any_channel(dev, name);
  return find_param(dev, static_cast<uint16_t>(channel), name);
}
