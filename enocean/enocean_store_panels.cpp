// Store lines of the 4BS devices 35.6 to 35.10: PARAM, commands, the
// statistics block of the room panel and the meter's channels in use.
#include <algorithm>

#include "enocean/enocean_store.h"

namespace {

using K6 = eno_panel_device;
using K7 = eno_multi_device;
using K8 = eno_dimkey_device;
using K9 = eno_meter_device;
using K10 = eno_gas_device;

// Reads what k6_save writes. PARAM has to come before the statistics lines, because its flag
// creates the block they fill.
void k6_line(enocean_device* e, const std::string& key, store_line& l, eno_store_state&) {
  auto* d = static_cast<K6*>(e);
  if (key == "PARAM") {
    int64_t stat = 0;
    int16_t setpoint = 0, raw = 0, range = 0, step = 0;
    // The words are known by position only, so this order must match the one in k6_save. The chain
    // stops at the first word that is missing or unreadable, and the fields behind it keep the
    // values they had.
    bool ok = store_take_iface(l, d) && store_take_id(l, d->code) && store_take(l, d->flags) &&
              store_take(l, d->eep) && store_take(l, d->lastts) && store_take(l, d->temp) && l.take(stat) &&
              store_take(l, d->tempoffset);
    // The set-point fields are unsigned but stored as signed 16-bit numbers, so each goes through
    // a local and is limited before it is assigned. ok carries the result on: once a word fails,
    // neither this field nor a later one is touched. A stored -5 becomes 0 here.
    if (ok && (ok = store_take(l, setpoint))) d->setpoint = static_cast<uint16_t>(std::max<int16_t>(setpoint, 0));
    // Kept within 0 to 255, so 300 is taken as 255 and -1 as 0.
    if (ok && (ok = store_take(l, raw))) d->setpoint_raw = static_cast<uint16_t>(std::clamp<int16_t>(raw, 0, 255));
    if (ok && (ok = store_take(l, range))) d->setpoint_range = static_cast<uint16_t>(std::max<int16_t>(range, 0));
    // A step of 0 would divide by zero in the set-point offset.
    if (ok && (ok = store_take(l, step))) d->setpoint_step = static_cast<uint16_t>(step <= 0 ? 50 : step);
    ok && store_take(l, d->fan) && store_take(l, d->hum) && store_take(l, d->humoffset);
    // Runs even if the chain stopped early, so the device does not leave a PARAM line with profile
    // 0.
    if (d->eep == 0) d->eep = 5;
    // Kind 2 gives the block humidity rows besides the temperature rows. If the line ended before
    // the flag, stat is still 0 and a block that exists is dropped.
    store_stat_flag(d->stat, 2, stat);
    return;
  }
  if (key == "SYSCMD") {
    int64_t channel = 0, flag = 0;
    // The command text starts behind the third word: keyword, channel, flag. Flag 0 selects the
    // false command and any other number the true one. A channel other than 1 is ignored.
    if (l.take(channel) && l.take(flag) && channel == 1)
      store_take_text(l, 3, flag == 0 ? d->cmd_exec_false : d->cmd_exec_true);
    return;
  }
  // Without a block the pointer is null and the values are skipped.
  store_stat_line(d->stat.get(), 2, key, l);
}

void k6_save(enocean_device* e, FILE* f) {
  auto* d = static_cast<K6*>(e);
  // The casts to int16_t give the signed form that k6_line reads back. The block itself is stored
  // only as 1 or 0 here, and its rows follow at the end.
  std::fprintf(f, " PARAM %s %u %u %u %ld %hd %d %hd %hd %hd %hd %hd %u %hd %hd\n", store_iface(d).c_str(),
               store_id(d->code), d->flags, d->eep, static_cast<long>(d->lastts), d->temp, d->stat ? 1 : 0,
               d->tempoffset, static_cast<int16_t>(d->setpoint), static_cast<int16_t>(d->setpoint_raw),
               static_cast<int16_t>(d->setpoint_range), static_cast<int16_t>(d->setpoint_step), d->fan, d->hum,
               d->humoffset);
  // An empty command writes no line, so on loading the device keeps the command text it already
  // has.
  store_write_cmd(f, " SYSCMD 1 0 ", d->cmd_exec_false);
  store_write_cmd(f, " SYSCMD 1 1 ", d->cmd_exec_true);
  store_write_stat(f, d->stat.get(), 2);
}

// The kinds with one command: the word in front of the text is not read.
bool one_command(const std::string& key, store_line& l, std::string& cmd) {
  // The keyword is word 1 and the unread word is word 2, so " SYSCMD 0 on" gives "on". With
  // nothing behind the keyword, cmd stays as it is.
  if (key != "SYSCMD" || !l.more()) return false;
  store_take_text(l, 2, cmd);
  return true;
}

// A keyword other than PARAM goes to one_command, which ignores what is not SYSCMD. The PARAM
// words must stand in the order of k7_save.
void k7_line(enocean_device* e, const std::string& key, store_line& l, eno_store_state&) {
  auto* d = static_cast<K7*>(e);
  if (key == "PARAM")
    store_take_iface(l, d) && store_take_id(l, d->code) && store_take(l, d->flags) && store_take(l, d->eep) &&
        store_take(l, d->lastts) && store_take(l, d->lowbatlimit) && store_take(l, d->state) &&
        store_take(l, d->voltage) && store_take(l, d->illumination) && store_take(l, d->old_state);
  else
    one_command(key, l, d->cmd_exec);
}

void k7_save(enocean_device* e, FILE* f) {
  auto* d = static_cast<K7*>(e);
  std::fprintf(f, " PARAM %s %u %u %u %ld %hhu %hhu %hhu %hu %hhu\n", store_iface(d).c_str(), store_id(d->code),
               d->flags, d->eep, static_cast<long>(d->lastts), d->lowbatlimit, d->state, d->voltage, d->illumination,
               d->old_state);
  store_write_cmd(f, " SYSCMD 0 ", d->cmd_exec);
}

// Unlike its neighbours, this kind stores no profile number: the time follows directly on the
// flags.
void k8_line(enocean_device* e, const std::string& key, store_line& l, eno_store_state&) {
  auto* d = static_cast<K8*>(e);
  if (key == "PARAM")
    store_take_iface(l, d) && store_take_id(l, d->code) && store_take(l, d->flags) && store_take(l, d->lastts) &&
        store_take(l, d->level);
  else
    one_command(key, l, d->cmd_exec);
}

void k8_save(enocean_device* e, FILE* f) {
  auto* d = static_cast<K8*>(e);
  std::fprintf(f, " PARAM %s %u %u %ld %hu\n", store_iface(d).c_str(), store_id(d->code), d->flags,
               static_cast<long>(d->lastts), d->level);
  store_write_cmd(f, " SYSCMD 0 ", d->cmd_exec);
}

// A meter channel's number, 1..channels, else none.
eno_meter_channel* meter_channel(K9* d, store_line& l) {
  // Taking the number moves the line on to the channel's first value. Both limits matter: channels
  // is the device's own count and ENO_METER_CHANNELS bounds the index. Channel 1 is ch[0]; 0 or a
  // word that is no number gives null, and the caller skips the line.
  int64_t c = 0;
  if (!l.take(c) || c < 1 || c > d->channels || c > ENO_METER_CHANNELS) return nullptr;
  return &d->ch[c - 1];
}

// CHANNEL and DSUM each carry their own channel number, so neither depends on the line before it.
void k9_line(enocean_device* e, const std::string& key, store_line& l, eno_store_state&) {
  auto* d = static_cast<K9*>(e);
  if (key == "PARAM") {
    store_take_iface(l, d) && store_take_id(l, d->code) && store_take(l, d->flags) && store_take(l, d->eep) &&
        store_take(l, d->lastts);
  } else if (key == "CHANNEL") {
    eno_meter_channel* c = meter_channel(d, l);
    if (!c) return;
    // Read wide and wrapped to 0..23 below, so that a stored 24 becomes hour 0. If the line ends
    // before this word, the hour is set to 0.
    int64_t hidx = 0;
    store_take(l, c->num1) && store_take(l, c->div1) && store_take(l, c->num2) && store_take(l, c->div2) &&
        store_take(l, c->meter) && l.take(hidx) && store_take(l, c->timerhh) && store_take(l, c->osum) &&
        store_take(l, c->hhsum);
    c->hidx = store_hour(hidx);
    // Neither div1 nor div2 is left at 0 after a CHANNEL line, even one that stopped early.
    if (c->div1 == 0) c->div1 = 1;
    if (c->div2 == 0) c->div2 = 1;
  } else if (key == "DSUM") {
    if (eno_meter_channel* c = meter_channel(d, l)) store_take_list(l, c->dsum, 24);
  }
}

void k9_save(enocean_device* e, FILE* f) {
  auto* d = static_cast<K9*>(e);
  std::fprintf(f, " PARAM %s %u %u %hhu %ld\n", store_iface(d).c_str(), store_id(d->code), d->flags, d->eep,
               static_cast<long>(d->lastts));
  for (int c = 1; c <= d->channels && c <= ENO_METER_CHANNELS; c++) {
    // Channel c is written only if bit c + 3 of the flags is set: 0x10 for channel 1, 0x20 for
    // channel 2. The flags are in the PARAM line, but the values of a channel left out here are
    // not stored.
    if (!(d->flags & (1u << (c + 3)))) continue;
    const eno_meter_channel& m = d->ch[c - 1];
    // The meter value is stored with three decimals, so 12.3456 comes back as 12.346.
    std::fprintf(f, " CHANNEL %hd %u %hu %u %hu %.3lf %hhu %ld %u %u\n", static_cast<int16_t>(c), m.num1, m.div1,
                 m.num2, m.div2, m.meter, m.hidx, static_cast<long>(m.timerhh), m.osum, m.hhsum);
    std::fprintf(f, " DSUM %hd", static_cast<int16_t>(c));
    for (uint32_t v : m.dsum) std::fprintf(f, " %u", v);
    std::fprintf(f, "\n");
  }
}

// PARAM is the only keyword of this kind. Other lines pass without a word being taken.
void k10_line(enocean_device* e, const std::string& key, store_line& l, eno_store_state&) {
  auto* d = static_cast<K10*>(e);
  if (key == "PARAM")
    store_take_iface(l, d) && store_take_id(l, d->code) && store_take(l, d->flags) && store_take(l, d->eep) &&
        store_take(l, d->dps) && store_take(l, d->lastts) && store_take(l, d->tempoffset) &&
        store_take(l, d->humoffset) && store_take(l, d->lowbat) && store_take(l, d->valuefilter) &&
        store_take(l, d->unit);
}

void k10_save(enocean_device* e, FILE* f) {
  auto* d = static_cast<K10*>(e);
  // The value filter is the one signed byte in this line; the other byte fields are written
  // unsigned.
  std::fprintf(f, " PARAM %s %u %u %hhu %hhu %ld %hd %hd %hhu %hhd %hhu\n", store_iface(d).c_str(),
               store_id(d->code), d->flags, d->eep, d->dps, static_cast<long>(d->lastts), d->tempoffset,
               d->humoffset, d->lowbat, d->valuefilter, d->unit);
}

}  // namespace

// The first entry is null, so the loader reads no first line for these kinds and goes straight to
// the keyword lines. The third would be a step after the last line, which none of them needs.
constexpr eno_store_kind eno_store_35_6 = {nullptr, k6_line, nullptr, k6_save};
constexpr eno_store_kind eno_store_35_7 = {nullptr, k7_line, nullptr, k7_save};
constexpr eno_store_kind eno_store_35_8 = {nullptr, k8_line, nullptr, k8_save};
constexpr eno_store_kind eno_store_35_9 = {nullptr, k9_line, nullptr, k9_save};
constexpr eno_store_kind eno_store_35_10 = {nullptr, k10_line, nullptr, k10_save};
