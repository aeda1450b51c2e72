// The parameter records of a device: declaring, removing and finding them.
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/log.h"
#include "registry/device.h"
#include "registry/param_rec.h"

namespace {

bool same_name(const char* a, const char* b) { return a && b && *a && std::strcmp(a, b) == 0; }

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

}  // namespace

param_rec* set_device_paramset(device* dev, uint16_t channel, uint8_t set_kind, const char* name,
                               uint32_t type, const char* control, int16_t operations,
                               uint8_t flags, const char* min, const char* max,
                               const char* dflt, const char* unit, const char* value_list) {
  if (!dev) return nullptr;
  param_rec** link = &dev->params;
  param_rec* rec = nullptr;
  for (; *link; link = &(*link)->next) {
    if ((*link)->channel == channel && same_name((*link)->name, name)) {
      rec = *link;
      break;
    }
  }
  if (!rec) {
    rec = new (std::nothrow) param_rec();
    if (!rec) {
      write_syslog(3, "set_device_paramset(QOV%02d%05d:%d.%s) - malloc(%zu) failed!", dev->type,
                   dev->serial, channel, name ? name : "", sizeof(param_rec));
      return nullptr;
    }
    rec->name = name;
    rec->channel = channel;
    *link = rec;
  }
  if (set_kind == PS_MASTER && !(operations & OP_READ)) {
    write_syslog(4, "QOV%02d%05d:%d.%s parameter was not readable!", dev->type, dev->serial,
                 channel, name ? name : "");
    operations = static_cast<int16_t>(operations | OP_READ);
  }
  rec->control = control;
  rec->unit = unit;
  rec->value_list = value_list;
  type &= 7;
  rec->bits = (static_cast<uint32_t>(operations) & 15) | (static_cast<uint32_t>(flags) << 4) |
              (static_cast<uint32_t>(set_kind & 3) << 12) | (type << 14);
  rec->min = convert_limit(type, min);
  rec->max = convert_limit(type, max);
  rec->dflt = convert_limit(type, dflt);
  return rec;
}

void del_device_paramset(device* dev, uint16_t channel, uint8_t set_kind, const char* name) {
  if (!dev) return;
  const bool any_name = !name || !*name;
  for (param_rec** link = &dev->params; *link;) {
    param_rec* p = *link;
    const bool match = (channel == 99 || p->channel == channel) &&
                       (set_kind == 0 || param_set_kind(p) == set_kind) &&
                       (any_name || !p->name || std::strcmp(p->name, name) == 0);
    if (match) {
      *link = p->next;
      delete p;
    } else {
      link = &p->next;
    }
  }
}

param_rec* get_device_paramset_rec(const device* dev, int16_t channel, const char* name) {
  if (!dev || !name || !*name) return nullptr;
  for (param_rec* p = dev->params; p; p = p->next) {
    if (channel != 99 && p->channel != static_cast<uint16_t>(channel)) continue;
    if (p->name && std::strcmp(p->name, name) == 0) return p;
  }
  return nullptr;
}
