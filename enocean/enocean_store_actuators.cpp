// Store lines of the actuators with own sender IDs (type 36).
#include <algorithm>

#include "core/log.h"
#include "core/strutil.h"
#include "enocean/enocean_family.h"
#include "enocean/enocean_store.h"
#include "registry/paramset_store.h"
#include "registry/script_text.h"

namespace {

using A = eno_actuator_device;
using G = eno_intesis_device;
using V = eno_valve_device;
using S = eno_sender_device;

// PARAM has to come before the CHANNEL lines: it sets the channel count and marks the offsets of
// all open channels as missing in id_unset, and a CHANNEL line that brings an offset then takes
// its mark away.
void act_line(enocean_device* e, const std::string& key, store_line& l, eno_store_state&) {
  auto* d = static_cast<A*>(e);
  if (key == "PARAM") {
    // The && chain stops at the first word that is missing or no number; fields before it are
    // already stored, those behind it keep their values.
    store_take_iface(l, d) && store_take_id(l, d->id_base) && store_take(l, d->flags) && store_take(l, d->inhibit);
    // Bits 4 to 6 hold the channel count less one: flags 0x30 gives 4 channels, 0x70 gives 8.
    const int16_t opened = static_cast<int16_t>(((d->flags >> 4) & 7) + 1);
    // Channels the record was not made with get the offsets they would
    // have been made with; the chain passes over the offsets of the
    // channels it has.
    if (opened > d->channels) eno_chain_channel_offsets(d, d->channels, opened);
    d->channels = opened;
    // A channel whose CHANNEL line brings no offset keeps that one when
    // nobody holds it once the whole store is read.
    d->id_unset = static_cast<uint8_t>((1u << d->channels) - 1);
    ddprintf("o! dev:%s baseid:%08X flags:%04X inhibit:%02X\n", d->iface_name, esp_id_number(d->id_base), d->flags,
             d->inhibit);
    return;
  }
  if (key != "CHANNEL") return;
  int64_t n = 0;
  if (!l.take(n)) return;
  // Clamped before it becomes an index, so 0 lands on channel 1 and a too large number on the last
  // array slot. The open channel count is not checked here; act_save leaves out what lies above
  // it.
  const int c = static_cast<int>(std::clamp<int64_t>(n, 1, ENO_ACT_CHANNELS)) - 1;
  if (!store_take(l, d->id[c])) return;
  // Cleared as soon as the offset is read, even when the rest of the line is cut short.
  d->id_unset = static_cast<uint8_t>(d->id_unset & ~(1u << c));
  const bool ok = store_take(l, d->state[c]) && store_take(l, d->offtime[c]) &&
                  store_take(l, d->target[c]) && store_take_id(l, d->code[c]) && store_take(l, d->lastts[c]) &&
                  store_take(l, d->manuf[c]) && store_take(l, d->func[c]) && store_take(l, d->eeptype[c]);
  if (!ok) return;
  // The same two words are running times for kind 36.2 and power and energy for the other kinds,
  // as act_save writes them.
  const bool pair = d->kind == ENO_36_2 ? store_take(l, d->rt_down[c]) && store_take(l, d->rt_up[c])
                                        : store_take(l, d->power[c]) && store_take(l, d->energy[c]);
  if (pair) store_take(l, d->refcount[c]) && store_take(l, d->cflags[c]) && store_take(l, d->runs[c]);
}

void act_save(enocean_device* e, FILE* f) {
  auto* d = static_cast<A*>(e);
  std::fprintf(f, " PARAM %s %u %u %u\n", store_iface(d).c_str(), store_id(d->id_base), d->flags, d->inhibit);
  const bool blind = d->kind == ENO_36_2;
  for (int c = 0; c < d->channels && c < ENO_ACT_CHANNELS; c++)
    std::fprintf(f, " CHANNEL %hd %d %d %ld %d %u %ld %hu %hhu %hhu %u %u %hu %d %hu\n", static_cast<int16_t>(c + 1),
                 d->id[c], d->state[c], static_cast<long>(d->offtime[c]), d->target[c], store_id(d->code[c]),
                 static_cast<long>(d->lastts[c]), d->manuf[c], d->func[c], d->eeptype[c],
                 blind ? d->rt_down[c] : d->power[c], blind ? d->rt_up[c] : d->energy[c], d->refcount[c],
                 d->cflags[c], d->runs[c]);
}

void ac_line(enocean_device* e, const std::string& key, store_line& l, eno_store_state&) {
  auto* d = static_cast<G*>(e);
  // ac_save writes two words as 0 behind the ID in PARAMA; they must be read and dropped, or error
  // and the codes would take the wrong words.
  int64_t skip = 0;
  if (key == "PARAM")
    store_take_iface(l, d) && store_take_id(l, d->id_base) && store_take(l, d->flags);
  else if (key == "PARAMA")
    store_take(l, d->id) && l.take(skip) && l.take(skip) && store_take(l, d->error) && store_take_id(l, d->code[0]) &&
        store_take_id(l, d->code[1]) && store_take_id(l, d->code[2]) && store_take(l, d->lastts);
}

void ac_save(enocean_device* e, FILE* f) {
  auto* d = static_cast<G*>(e);
  std::fprintf(f, " PARAM %s %u %u\n", store_iface(d).c_str(), store_id(d->id_base), d->flags);
  std::fprintf(f, " PARAMA %d 0 0 %u %u %u %u %ld\n", d->id, d->error, store_id(d->code[0]), store_id(d->code[1]),
               store_id(d->code[2]), static_cast<long>(d->lastts));
}

// A linked address: kept only as a controller address, cut to 50 characters.
void link_word(V* d, const std::string& word, std::optional<std::string>& address) {
  // An empty link is stored as two quotes, a word of length 2. It leaves the address as it is.
  if (word.size() <= 2) return;
  char text[51];
  clean_string(text, word.c_str(), 50);
  if (!*text) return;
  if (!is_ccu_address(text)) {
    write_syslog(4, "QOV%02d%05d: stored link '%s' is no controller address, dropped", d->type, d->serial,
                 printable_text(text).c_str());
    return;
  }
  address = text;
}

void valve_line(enocean_device* e, const std::string& key, store_line& l, eno_store_state&) {
  auto* d = static_cast<V*>(e);
  if (key == "LINK") {
    if (l.more()) link_word(d, l.words[l.next++], d->hmaddress);
    if (l.more()) link_word(d, l.words[l.next++], d->hmaddress1);
  } else if (key == "PARAM") {
    store_take_iface(l, d) && store_take_id(l, d->id_base) && store_take(l, d->flags) && store_take(l, d->eepfunc) &&
        store_take(l, d->eeptype);
    // A function of 0 is replaced by 0x20 together with type 1, whatever type the line gave.
    if (d->eepfunc == 0) {
      d->eepfunc = 0x20;
      d->eeptype = 1;
    }
  } else if (key == "PARAMA") {
    // The valve byte is written signed: 200 stands in the file as -56. Read straight into an
    // unsigned byte it would be clamped to 0; through int8_t it comes back as 200. The assignment
    // is the last link of the chain, so a missing word leaves valve alone.
    int8_t valve = 0;
    store_take(l, d->id) && store_take_id(l, d->code) && store_take(l, d->lastts) && store_take(l, d->setpoint) &&
        store_take(l, d->tempoffset) && store_take(l, d->temperature) && store_take(l, valve) &&
        ((d->valve = static_cast<uint8_t>(valve)), true);
  } else if (key == "PARPI") {
    store_take(l, d->tn) && store_take(l, d->xp) && store_take(l, d->last_ctrl) && store_take(l, d->i) &&
        store_take(l, d->tz) && store_take(l, d->h);
  }
}

void valve_save(enocean_device* e, FILE* f) {
  auto* d = static_cast<V*>(e);
  std::fprintf(f, " LINK '%s' '%s'\n", d->hmaddress.value_or("").c_str(), d->hmaddress1.value_or("").c_str());
  std::fprintf(f, " PARAM %s %u %u %hhu %hhu\n", store_iface(d).c_str(), store_id(d->id_base), d->flags, d->eepfunc,
               d->eeptype);
  std::fprintf(f, " PARAMA %d %u %ld %d %d %d %d\n", d->id, store_id(d->code), static_cast<long>(d->lastts),
               d->setpoint, d->tempoffset, d->temperature, static_cast<int8_t>(d->valve));
  // xp is written with three decimals and i with six, so finer digits are lost on a save.
  std::fprintf(f, " PARPI %hu %.3f %ld %f %hu %d\n", d->tn, static_cast<double>(d->xp), static_cast<long>(d->last_ctrl),
               static_cast<double>(d->i), d->tz, d->h);
}

void sender_line(enocean_device* e, const std::string& key, store_line& l, eno_store_state&) {
  auto* d = static_cast<S*>(e);
  if (key == "PARAM") {
    store_take_iface(l, d) && store_take_id(l, d->id_base) && store_take(l, d->flags) && store_take(l, d->id);
  } else if (key == "COMMAND") {
    // Each command is written as a signed number; its bytes are what counts.
    int32_t v = 0;
    // 0xFFFFFFFF is written as -1; the signed read returns it whole, where an unsigned one would
    // clamp it to 0. The line does not carry the channel count, so channels must be set before,
    // and a short line leaves the remaining commands as they were.
    for (int c = 0; c < d->channels && c < ENO_SENDER_CHANNELS && store_take(l, v); c++)
      d->command[c] = static_cast<uint32_t>(v);
  }
}

void sender_save(enocean_device* e, FILE* f) {
  auto* d = static_cast<S*>(e);
  std::fprintf(f, " PARAM %s %u %u %hhd\n", store_iface(d).c_str(), store_id(d->id_base), d->flags,
               static_cast<int8_t>(d->id));
  std::fprintf(f, " COMMAND");
  for (int c = 0; c < d->channels && c < ENO_SENDER_CHANNELS; c++) std::fprintf(f, " %d", static_cast<int32_t>(d->command[c]));
  std::fprintf(f, "\n");
}

}  // namespace

// The members are first, line, end and save; these kinds have no reader for a first line and no
// step at the block's end. The extern declarations in the header give the constants external
// linkage.
constexpr eno_store_kind eno_store_36_act = {nullptr, act_line, nullptr, act_save};
constexpr eno_store_kind eno_store_36_3 = {nullptr, ac_line, nullptr, ac_save};
constexpr eno_store_kind eno_store_36_4 = {nullptr, valve_line, nullptr, valve_save};
constexpr eno_store_kind eno_store_36_5 = {nullptr, sender_line, nullptr, sender_save};
