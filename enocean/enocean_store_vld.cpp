// Store lines of the VLD devices and the Smart-Ack client (type 37).
#include <algorithm>
#include <ctime>

#include "enocean/enocean_store.h"

namespace {

using M = eno_vld_switch_device;
using H = eno_handle_device;
using W = eno_vld_actuator_device;
using B = eno_vld_blind_device;
using S5 = eno_multisensor_device;
using K = eno_d203_device;
using Q = eno_smartack_device;

// Each key names one line of the switch's store block, and its fields are taken strictly in the
// order switch_save prints them. The && chains stop at the first take that fails, so the fields
// behind a missing one are not read. An unknown key changes nothing.
void switch_line(enocean_device* e, const std::string& key, store_line& l, eno_store_state&) {
  auto* d = static_cast<M*>(e);
  if (key == "PARAM") {
    // Set before the chain, because a devtype found on the line has to overwrite it.
    d->devtype = 2;  // what a line without it meant
    // Read in 16 bits and seeded with the present id, since the assignment below runs even when
    // the chain stops early.
    uint16_t io = d->id;
    store_take_iface(l, d) && store_take_id(l, d->code) && store_take(l, d->flags) && store_take(l, d->devtype) &&
        store_take(l, io);
    // The limit is applied before narrowing: a stored 300 becomes 30, whereas a plain cast to 8
    // bits would give 44.
    d->id = static_cast<uint8_t>(std::min<uint16_t>(io, 30));
  } else if (key == "SWITCH") {
    store_take(l, d->state) && store_take(l, d->timer) && store_take(l, d->timerstate);
  } else if (key == "POWER") {
    store_take(l, d->last) && store_take(l, d->sum) && store_take(l, d->levelon) && store_take(l, d->leveloff) &&
        store_take(l, d->power_ts) && store_take(l, d->energy_ts) && store_take(l, d->status_ts);
  } else if (key == "SIDX") {
    int64_t hidx = 0;
    // The hour index goes through a wide integer and store_hour before it reaches the field. If it
    // can't be taken, hidx stays as it was.
    if (l.take(hidx)) d->hidx = store_hour(hidx);
    store_take(l, d->timerhh) && store_take(l, d->osum) && store_take(l, d->hhsum);
  } else if (key == "DSUM") {
    // The 24 hour slots stand on a line of their own, in index order, as switch_save's loop writes
    // them.
    store_take_list(l, d->dsum, 24);
  } else if (key == "SYSCMD" && l.more()) {
    // A SYSCMD line with nothing behind the key leaves cmd_exec untouched.
    store_take_text(l, 2, d->cmd_exec);
  }
}

// A switch that is taught in waits before its first queries.
void switch_end(enocean_device* e) {
  // Needs the code that PARAM brought in, so it has to run after the lines are read. statusts is a
  // different field from the stored status_ts: it is not saved, and a device with code 0 keeps its
  // old value.
  auto* d = static_cast<M*>(e);
  if (d->code) d->statusts = static_cast<int32_t>(time(nullptr));
}

// The field order here is the format that switch_line reads back. A new field belongs at the end
// of its line, because one put in the middle would shift all values behind it when an older store
// is read.
void switch_save(enocean_device* e, FILE* f) {
  auto* d = static_cast<M*>(e);
  std::fprintf(f, " PARAM %s %u %u %hu %u\n", store_iface(d).c_str(), store_id(d->code), d->flags, d->devtype, d->id);
  // Time stamps are cast to long so that the argument matches %ld whatever the width of the field.
  std::fprintf(f, " SWITCH %d %ld %d\n", d->state, static_cast<long>(d->timer), d->timerstate);
  std::fprintf(f, " POWER %u %u %u %u %ld %ld %ld\n", d->last, d->sum, d->levelon, d->leveloff,
               static_cast<long>(d->power_ts), static_cast<long>(d->energy_ts), static_cast<long>(d->status_ts));
  std::fprintf(f, " SIDX %d %ld %u %u\n", d->hidx, static_cast<long>(d->timerhh), d->osum, d->hhsum);
  std::fprintf(f, " DSUM");
  for (uint32_t v : d->dsum) std::fprintf(f, " %u", v);
  std::fprintf(f, "\n");
  store_write_cmd(f, " SYSCMD 0 ", d->cmd_exec);
}

// Restores the handle's settings and last readings. Besides reading, PARAM changes two fields so
// that the stored state is not taken as current.
void handle_line(enocean_device* e, const std::string& key, store_line& l, eno_store_state&) {
  auto* d = static_cast<H*>(e);
  if (key == "PARAM") {
    store_take_iface(l, d) && store_take_id(l, d->code) && store_take(l, d->flags) && store_take(l, d->devtype) &&
        store_take(l, d->lastts);
    // The configuration goes to the handle again; it reports its values anew.
    d->flags |= 8;
    // The stored devtype is dropped on purpose. It still has to be taken above, because lastts
    // stands behind it on the line.
    d->devtype = 0xFFFF;
  } else if (key == "SENSOR") {
    // Both offsets come before the readings here, unlike in the multisensor's SENSOR line, where
    // they come last.
    store_take(l, d->tempoffset) && store_take(l, d->humoffset) && store_take(l, d->temperature) &&
        store_take(l, d->humidity) && store_take(l, d->illu) && store_take(l, d->rhs) && store_take(l, d->vm);
  } else if (key == "KEYS") {
    // The wanted intervals follow the long-press times (older stores end
    // before them).
    store_take(l, d->longpresstime0) && store_take(l, d->longpresstime1) && store_take(l, d->want_interval) &&
        store_take(l, d->want_blink);
  }
}

// devtype is written although handle_line discards it, which keeps lastts in its place as the
// fifth value of PARAM.
void handle_save(enocean_device* e, FILE* f) {
  auto* d = static_cast<H*>(e);
  std::fprintf(f, " PARAM %s %u %u %hu %ld\n", store_iface(d).c_str(), store_id(d->code), d->flags, d->devtype,
               static_cast<long>(d->lastts));
  std::fprintf(f, " SENSOR %hd %hd %hd %hd %hu %hu %hu\n", d->tempoffset, d->humoffset, d->temperature, d->humidity,
               d->illu, d->rhs, d->vm);
  std::fprintf(f, " KEYS %hu %hu %hu %hu\n", d->longpresstime0, d->longpresstime1, d->want_interval, d->want_blink);
}

// PARAM of the actuators: the channel count held to the kind's limit.
template <class T>
void actuator_param(T* d, store_line& l, int16_t limit) {
  // A local copy takes the stored count, so the clamp also covers a line that ends early. A stored
  // 0 becomes 1 and a count above limit becomes limit, which keeps later channel indexes inside
  // the arrays. The limit itself must be at least 1.
  int16_t channels = d->channels;
  store_take_iface(l, d) && store_take_id(l, d->code) && store_take(l, d->flags) && store_take(l, channels) &&
      store_take(l, d->lastts);
  d->channels = std::clamp<int16_t>(channels, 1, limit);
}
// The channel of a CHANNEL line (index), none outside 1..channels.
int line_channel(const enocean_device* d, store_line& l) {
  // Compared in 64 bits before narrowing, so a huge number cannot wrap into the valid range. The
  // store counts from 1 and the arrays from 0: with 4 channels, 1 gives index 0, 4 gives 3, and 0
  // or 5 gives -1.
  int64_t c = 0;
  return l.take(c) && c >= 1 && c <= d->channels ? static_cast<int>(c) - 1 : -1;
}

// PARAM must come before the CHANNEL lines, because line_channel checks each number against the
// channel count that PARAM sets.
void actuator_line(enocean_device* e, const std::string& key, store_line& l, eno_store_state&) {
  auto* d = static_cast<W*>(e);
  if (key == "PARAM") {
    actuator_param(d, l, ENO_ACT_CHANNELS);
  } else if (key == "CHANNEL") {
    const int c = line_channel(d, l);
    // A line for a channel outside the count is skipped whole, and none of its values reach the
    // arrays.
    if (c >= 0)
      store_take(l, d->state[c]) && store_take(l, d->timer[c]) && store_take(l, d->timerstate[c]) &&
          store_take(l, d->laststate[c]) && store_take(l, d->iomap[c]);
  }
}

void actuator_save(enocean_device* e, FILE* f) {
  auto* d = static_cast<W*>(e);
  std::fprintf(f, " PARAM %s %u %u %hd %ld\n", store_iface(d).c_str(), store_id(d->code), d->flags, d->channels,
               static_cast<long>(d->lastts));
  // Bounded by the array size as well as by the count, so a count too large cannot read past the
  // arrays. Channels are printed from 1, as line_channel expects.
  for (int c = 0; c < d->channels && c < ENO_ACT_CHANNELS; c++)
    std::fprintf(f, " CHANNEL %hd %hhu %ld %hhu %hhu %hhu\n", static_cast<int16_t>(c + 1), d->state[c],
                 static_cast<long>(d->timer[c]), d->timerstate[c], d->laststate[c], d->iomap[c]);
}

// Follows the actuators' scheme with its own channel limit and per-channel fields, so PARAM has to
// come first here too.
void blind_line(enocean_device* e, const std::string& key, store_line& l, eno_store_state&) {
  auto* d = static_cast<B*>(e);
  if (key == "PARAM") {
    actuator_param(d, l, ENO_BLIND_CHANNELS);
  } else if (key == "CHANNEL") {
    const int c = line_channel(d, l);
    if (c >= 0)
      store_take(l, d->level[c]) && store_take(l, d->level_slats[c]) && store_take(l, d->set_vt[c]) &&
          store_take(l, d->set_rot[c]) && store_take(l, d->cflags[c]) && store_take(l, d->iomap[c]);
  }
}

void blind_save(enocean_device* e, FILE* f) {
  auto* d = static_cast<B*>(e);
  std::fprintf(f, " PARAM %s %u %u %hd %ld\n", store_iface(d).c_str(), store_id(d->code), d->flags, d->channels,
               static_cast<long>(d->lastts));
  // The six values after the channel number must keep the order of the chain in blind_line.
  for (int c = 0; c < d->channels && c < ENO_BLIND_CHANNELS; c++)
    std::fprintf(f, " CHANNEL %hd %hhu %hhu %hu %hhu %hhu %hhu\n", static_cast<int16_t>(c + 1), d->level[c],
                 d->level_slats[c], d->set_vt[c], d->set_rot[c], d->cflags[c], d->iomap[c]);
}

// PARAM carries the eep where the actuators have a channel count, so no clamp is needed and no
// CHANNEL lines follow.
void multisensor_line(enocean_device* e, const std::string& key, store_line& l, eno_store_state&) {
  auto* d = static_cast<S5*>(e);
  if (key == "PARAM")
    store_take_iface(l, d) && store_take_id(l, d->code) && store_take(l, d->flags) && store_take(l, d->eep) &&
        store_take(l, d->lastts);
  else if (key == "SENSOR")
    // The offsets follow the readings (older stores end before them).
    store_take(l, d->temp) && store_take(l, d->hum) && store_take(l, d->illu) && store_take(l, d->acc_x) &&
        store_take(l, d->acc_y) && store_take(l, d->acc_z) && store_take(l, d->energy) &&
        store_take(l, d->tempoffset) && store_take(l, d->humoffset);
}

void multisensor_save(enocean_device* e, FILE* f) {
  auto* d = static_cast<S5*>(e);
  std::fprintf(f, " PARAM %s %u %u %hhu %ld\n", store_iface(d).c_str(), store_id(d->code), d->flags, d->eep,
               static_cast<long>(d->lastts));
  // illu is printed with %u here but with %hu for the handle, as the two fields differ in width.
  std::fprintf(f, " SENSOR %hd %hd %u %hd %hd %hd %hhu %hd %hd\n", d->temp, d->hum, d->illu, d->acc_x, d->acc_y,
               d->acc_z, d->energy, d->tempoffset, d->humoffset);
}

// SENSOR holds just the low-battery state. The pending command text is kept on SYSCMD, as for the
// switch.
void key_line(enocean_device* e, const std::string& key, store_line& l, eno_store_state&) {
  auto* d = static_cast<K*>(e);
  if (key == "PARAM")
    store_take_iface(l, d) && store_take_id(l, d->code) && store_take(l, d->flags) && store_take(l, d->eep) &&
        store_take(l, d->lastts);
  else if (key == "SENSOR")
    store_take(l, d->lowbat);
  else if (key == "SYSCMD" && l.more())
    store_take_text(l, 2, d->cmd_exec);
}

void key_save(enocean_device* e, FILE* f) {
  auto* d = static_cast<K*>(e);
  std::fprintf(f, " PARAM %s %u %u %hhu %ld\n", store_iface(d).c_str(), store_id(d->code), d->flags, d->eep,
               static_cast<long>(d->lastts));
  std::fprintf(f, " SENSOR %hhu\n", d->lowbat);
  store_write_cmd(f, " SYSCMD 0 ", d->cmd_exec);
}

// The client has a single line, and other keys are ignored. postmaster is read and written as a
// device ID, like code. The flag is set even when the line ends early.
void client_line(enocean_device* e, const std::string& key, store_line& l, eno_store_state&) {
  auto* d = static_cast<Q*>(e);
  if (key != "PARAM") return;
  store_take_iface(l, d) && store_take_id(l, d->code) && store_take(l, d->flags) && store_take(l, d->lastts) &&
      store_take_id(l, d->postmaster) && store_take(l, d->lowbatlimit) && store_take(l, d->bs);
  d->flags |= 1u << 5;  // the configuration goes to the client again
}

void client_save(enocean_device* e, FILE* f) {
  auto* d = static_cast<Q*>(e);
  std::fprintf(f, " PARAM %s %u %u %ld %u %hhu %hhu\n", store_iface(d).c_str(), store_id(d->code), d->flags,
               static_cast<long>(d->lastts), store_id(d->postmaster), d->lowbatlimit, d->bs);
}

}  // namespace

// The slots used here are the line reader, the step after reading and the writer. Of these records
// only the switch's has a step after reading, and the others leave it null. Reader and writer must
// be changed as a pair.
constexpr eno_store_kind eno_store_37_0 = {nullptr, switch_line, switch_end, switch_save};
constexpr eno_store_kind eno_store_37_1 = {nullptr, handle_line, nullptr, handle_save};
constexpr eno_store_kind eno_store_37_act = {nullptr, actuator_line, nullptr, actuator_save};
constexpr eno_store_kind eno_store_37_4 = {nullptr, blind_line, nullptr, blind_save};
constexpr eno_store_kind eno_store_37_5 = {nullptr, multisensor_line, nullptr, multisensor_save};
constexpr eno_store_kind eno_store_37_6 = {nullptr, key_line, nullptr, key_save};
constexpr eno_store_kind eno_store_37_7 = {nullptr, client_line, nullptr, client_save};
