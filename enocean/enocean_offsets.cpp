// Sender-ID offsets of the type 36 devices: one 128-bit map over the device
// list, each offset 0..127 used by at most one device.
#include <bitset>

#include "core/log.h"
#include "enocean/enocean_device.h"
#include "enocean/enocean_family.h"

namespace {

using offset_map = std::bitset<128>;

void mark(offset_map& m, int offset) {
  if (offset >= 0 && offset < 128) m.set(static_cast<size_t>(offset));
}

// Every offset a type 36 device of the list sends with. The 16-channel
// sender is entered too, so that no later device takes its offset.
offset_map build_map() {
  offset_map m;
  for (device* d = device_list; d; d = d->next) {
    enocean_device* e = enocean_of(d);
    if (!e) continue;
    switch (e->kind) {
      case ENO_36_0:
      case ENO_36_1:
      case ENO_36_2: {
        const auto* a = static_cast<eno_actuator_device*>(e);
        for (int c = 0; c < a->channels && c < ENO_ACT_CHANNELS; c++) mark(m, a->id[c]);
        break;
      }
      case ENO_36_3: {
        const int id = static_cast<eno_intesis_device*>(e)->id;
        mark(m, id);
        mark(m, id + 1);
        mark(m, id + 2);
        break;
      }
      case ENO_36_4: mark(m, static_cast<eno_valve_device*>(e)->id); break;
      case ENO_36_5: mark(m, static_cast<eno_sender_device*>(e)->id); break;
      default: break;
    }
  }
  return m;
}

}  // namespace

int next_unused_enocean_id(int8_t start) {
  if (start < 0) return 0;
  const offset_map m = build_map();
  for (int o = start; o < 128; o++)
    if (!m.test(static_cast<size_t>(o))) return o;
  write_syslog(4, "EnOcean: no free sender ID offset from %d to 127, 0 used", start);
  return 0;
}

uint16_t get_unused_enocean_id(uint16_t start, uint16_t count) {
  if (count == 0 || count > 128) return 0;
  const offset_map m = build_map();
  for (int o = start; o + count <= 128; o++) {
    int free = 0;
    while (free < count && !m.test(static_cast<size_t>(o + free))) free++;
    if (free == count) return static_cast<uint16_t>(o);
  }
  write_syslog(4, "EnOcean: no %u free sender ID offsets from %u, 0 used", count, start);
  return 0;
}
