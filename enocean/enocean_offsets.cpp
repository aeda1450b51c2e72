// Sender-ID offsets of the type 36 devices: one 128-bit map over the device
// list, each offset 0..127 used by at most one device.
#include <bitset>
#include <string>
#include <vector>

#include "core/log.h"
#include "enocean/enocean_device.h"
#include "enocean/enocean_family.h"

namespace {

using offset_map = std::bitset<128>;

void mark(offset_map& m, int offset) {
  if (offset >= 0 && offset < 128) m.set(static_cast<size_t>(offset));
}

// The offsets of one device: `count` consecutive ones from `first` (the
// air-conditioning gateway sends from three).
struct offset_run {
  int first;
  int count;
};

bool run_free(const offset_map& m, offset_run r) {
  if (r.first < 0 || r.first + r.count > 128) return false;
  for (int o = r.first; o < r.first + r.count; o++)
    if (m.test(static_cast<size_t>(o))) return false;
  return true;
}

void mark_run(offset_map& m, offset_run r) {
  for (int o = r.first; o < r.first + r.count; o++) mark(m, o);
}

// The lowest start of `count` free offsets; -1 when there is none.
int lowest_free(const offset_map& m, int count) {
  for (int o = 0; o + count <= 128; o++)
    if (run_free(m, {o, count})) return o;
  return -1;
}

// One sender offset field of a type 36 device.
struct offset_slot {
  enocean_device* e;
  int channel;       // 1..8 for the actuators' channels, 0 for the device's own
  int value;
  int count;         // consecutive offsets it stands for
  bool unset;        // the store held none for it
  bool refused = false;
};

// The offset fields of the type 36 devices in list order (the 16-channel
// sender too, so that no later device takes its offset).
std::vector<offset_slot> offset_slots() {
  std::vector<offset_slot> slots;
  for (device* d = device_list; d; d = d->next) {
    enocean_device* e = enocean_of(d);
    if (!e) continue;
    switch (e->kind) {
      case ENO_36_0:
      case ENO_36_1:
      case ENO_36_2: {
        auto* a = static_cast<eno_actuator_device*>(e);
        for (int c = 0; c < a->channels && c < ENO_ACT_CHANNELS; c++)
          slots.push_back({e, c + 1, a->id[c], 1, (a->id_unset >> c & 1) != 0});
        break;
      }
      case ENO_36_3: slots.push_back({e, 0, static_cast<eno_intesis_device*>(e)->id, 3, false}); break;
      case ENO_36_4: slots.push_back({e, 0, static_cast<eno_valve_device*>(e)->id, 1, false}); break;
      case ENO_36_5: slots.push_back({e, 0, static_cast<eno_sender_device*>(e)->id, 1, false}); break;
      default: break;
    }
  }
  return slots;
}

// Every offset a type 36 device of the list sends with.
offset_map build_map() {
  offset_map m;
  for (const offset_slot& s : offset_slots()) mark_run(m, {s.value, s.count});
  return m;
}

void put_slot(const offset_slot& s, int value) {
  switch (s.e->kind) {
    case ENO_36_0:
    case ENO_36_1:
    case ENO_36_2: static_cast<eno_actuator_device*>(s.e)->id[s.channel - 1] = static_cast<uint8_t>(value); break;
    case ENO_36_3: static_cast<eno_intesis_device*>(s.e)->id = static_cast<int8_t>(value); break;
    case ENO_36_4: static_cast<eno_valve_device*>(s.e)->id = static_cast<int8_t>(value); break;
    case ENO_36_5: static_cast<eno_sender_device*>(s.e)->id = static_cast<uint8_t>(value); break;
    default: break;
  }
}

void note(std::string& changes, const offset_slot& s, int to) {
  if (!changes.empty()) changes += ", ";
  changes += "ID";
  if (s.channel) changes += " of channel " + std::to_string(s.channel);
  const bool outside = s.value < 0 || s.value + s.count > 128;
  changes += s.unset     ? std::string(" none stored")
             : outside ? " " + std::to_string(s.value) + " outside 0.." + std::to_string(128 - s.count)
                       : " " + std::to_string(s.value) + " in use";
  changes += to < 0 ? std::string(", no free offset, 0 used") : " -> " + std::to_string(to);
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

void eno_chain_channel_offsets(eno_actuator_device* d, int from, int to) {
  if (!d || from < 0) return;
  int prev = from > 0 ? d->id[from - 1] : -1;
  for (int c = from; c < to && c < ENO_ACT_CHANNELS; c++) {
    prev = next_unused_enocean_id(static_cast<int8_t>(prev + 1));
    d->id[c] = static_cast<uint8_t>(prev);
  }
}

void eno_settle_loaded_offsets() {
  std::vector<offset_slot> slots = offset_slots();
  for (const offset_slot& s : slots)
    if (s.channel) static_cast<eno_actuator_device*>(s.e)->id_unset = 0;
  // A stored offset stays with the first device (and channel) in the list
  // that holds it; a later holder is refused. Then a channel without a
  // stored offset keeps the one it was made with when nobody holds it, so
  // that an actuator taught on it still hears it.
  offset_map used;
  for (const bool unset : {false, true})
    for (offset_slot& s : slots) {
      if (s.unset != unset) continue;
      if (run_free(used, {s.value, s.count}))
        mark_run(used, {s.value, s.count});
      else
        s.refused = true;
    }
  // The refused get the lowest free offsets, in list order.
  std::string changes;
  for (size_t i = 0; i < slots.size(); i++) {
    offset_slot& s = slots[i];
    if (s.refused) {
      const int to = lowest_free(used, s.count);
      put_slot(s, to < 0 ? 0 : to);
      if (to >= 0) mark_run(used, {to, s.count});
      note(changes, s, to);
    }
    const bool last_of_device = i + 1 == slots.size() || slots[i + 1].e != s.e;
    if (last_of_device && !changes.empty()) {
      write_syslog(4, "QOV%02d%05d: stored sender ID offsets settled: %s", s.e->type, s.e->serial, changes.c_str());
      changes.clear();
    }
  }
}
