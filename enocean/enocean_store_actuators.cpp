// Store lines of the actuators with own sender IDs (type 36).
#include "core/log.h"
#include "enocean/enocean_store.h"

void read_actuator_line(enocean_device* e, const std::string& key, store_line& l, const char*) {
  auto* d = static_cast<eno_actuator_device*>(e);
  if (key == "PARAM") {
    store_take_iface(l, d) && store_take_id(l, d->id_base) && store_take(l, d->flags) && store_take(l, d->inhibit);
    d->channels = static_cast<int16_t>(((d->flags >> 4) & 7) + 1);
    ddprintf("o! dev:%s baseid:%08X flags:%04X inhibit:%02X\n", d->iface_name, eno_id_value(d->id_base), d->flags,
             d->inhibit);
    return;
  }
  if (key != "CHANNEL") return;
  int64_t n = 0;
  if (!l.take(n)) return;
  const int c = static_cast<int>(n < 1 ? 1 : n > ENO_ACT_CHANNELS ? ENO_ACT_CHANNELS : n) - 1;
  const bool ok = store_take(l, d->id[c]) && store_take(l, d->state[c]) && store_take(l, d->offtime[c]) &&
                  store_take(l, d->target[c]) && store_take_id(l, d->code[c]) && store_take(l, d->lastts[c]) &&
                  store_take(l, d->manuf[c]) && store_take(l, d->func[c]) && store_take(l, d->eeptype[c]);
  if (!ok) return;
  const bool pair = d->kind == ENO_36_2 ? store_take(l, d->rt_down[c]) && store_take(l, d->rt_up[c])
                                        : store_take(l, d->power[c]) && store_take(l, d->energy[c]);
  if (pair) store_take(l, d->refcount[c]) && store_take(l, d->cflags[c]) && store_take(l, d->runs[c]);
}
