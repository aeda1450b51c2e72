// The declaration engine: walks a kind's table for the requested channels
// and parts. MASTER first (device level, then the channels in ascending
// order), then VALUES (channel 0, then the channels); within a channel in
// table order. set_device_paramset updates a record in place and keeps its
// values, so a second pass changes declarations without losing anything.
//
// A channel whose rows begin with the removal row keeps only the MASTER
// parameters its state wants now. The records that stay keep their place in
// memory (a caller may hold the record being written), the others are
// removed, and the channel's MASTER records are put at the end of the list
// in table order, as if they had all been declared anew.
#include <algorithm>
#include <vector>

#include "enocean/enocean_decl.h"
#include "enocean/enocean_family.h"

namespace {

bool row_on(const eno_decl& r, uint16_t channel) {
  return r.channel == channel || (r.channel == ENO_ROW_EACH && channel >= 1 && channel != ENO_ROW_DEV);
}

// The channel's MASTER records that this pass did not declare go.
void drop_undeclared(device* d, uint16_t channel, const std::vector<param_rec*>& kept) {
  for (bool again = true; again;) {
    again = false;
    for (param_rec* p = d->params; p; p = p->next) {
      if (p->channel != channel || param_set_kind(p) != PS_MASTER) continue;
      if (std::find(kept.begin(), kept.end(), p) != kept.end()) continue;
      del_device_paramset(d, channel, PS_MASTER, param_name(p));
      again = true;
      break;
    }
  }
}

void declare(enocean_device* d, const eno_decl_table& t, uint8_t set, uint16_t channel) {
  std::vector<param_rec*> got;
  bool regroup = false;
  for (size_t i = 0; i < t.count; i++) {
    const eno_decl& r = t.rows[i];
    if (!row_on(r, channel)) continue;
    if (r.p == &ENO_CLEAR_MASTER) {
      regroup = regroup || set == PS_MASTER;
      continue;
    }
    if (r.p->set != set) continue;
    const int ch = channel == ENO_ROW_DEV ? -1 : channel;
    const uint8_t flags = r.shown ? r.shown(d, ch) : r.p->flags;
    if (!flags) continue;
    const char* unit = r.unit ? r.unit(d, ch) : r.p->unit;
    param_rec* rec = set_device_paramset(d, channel, set, r.p->name, r.p->type, r.p->control, r.p->ops, flags,
                                         r.p->min, r.p->max, r.p->dflt, unit, r.p->list);
    if (rec) got.push_back(rec);
  }
  if (!regroup) return;
  drop_undeclared(d, channel, got);
  move_device_paramsets_to_end(d, got);
}

}  // namespace

void _sync_enocean_paramsets(device* dev, uint16_t channel, int part) {
  enocean_device* d = enocean_of(dev);
  if (!d) return;
  const eno_decl_table* t = eno_decls(d->kind);
  if (!t) return;
  const bool all = channel == 99;
  if (part < 2) {
    if (all || channel == ENO_DEVICE_CHANNEL) declare(d, *t, PS_MASTER, ENO_ROW_DEV);
    for (int c = 1; c <= d->channels; c++)
      if (all || channel == c) declare(d, *t, PS_MASTER, static_cast<uint16_t>(c));
  }
  if ((part & ~2) == 0) {
    if (all || channel == 0) declare(d, *t, PS_VALUES, 0);
    for (int c = 1; c <= d->channels; c++)
      if (all || channel == c) declare(d, *t, PS_VALUES, static_cast<uint16_t>(c));
  }
}
