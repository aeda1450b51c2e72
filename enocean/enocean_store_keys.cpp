// Store lines of the RPS transmitters (type 33), the 1BS contact (34) and
// the tracker (35.0): a first line of fields, then command lines. The key
// layout of type 33 is migrated from files that kept it in the fourth field.
#include "core/log.h"
#include "enocean/enocean_store.h"

namespace {

using R = eno_rps_device;
using C = eno_contact_device;
using T = eno_tracker_device;

// The channel count of a key layout (2 for one that names no kind).
int16_t layout_channels(int16_t r) {
  if (r >= ROCKER_SMOKE && r <= ROCKER_HANDLE) return 1;
  if (r < 0) return 2;
  return r + 1 >= ENO_KEYS ? ENO_KEYS : static_cast<int16_t>(r + 1);
}

void rps_first(enocean_device* e, store_line& l) {
  auto* d = static_cast<R*>(e);
  int16_t old_rocker = 0;
  bool have_old = false;
  store_take_iface(l, d) && store_take_id(l, d->code) && store_take(l, d->longpresstime) &&
      (have_old = store_take(l, old_rocker)) && store_take(l, d->state) && store_take(l, d->flags) &&
      store_take(l, d->db0) && store_take(l, d->rocker) && store_take(l, d->db0_mode);
  if (d->longpresstime < 0) d->longpresstime = 0;
  // Older files kept the layout in the fourth field (newer ones write -99);
  // their count n of key pairs stood for 2n + 2 keys.
  if (have_old && old_rocker >= -98 && old_rocker < 0) {
    d->rocker = old_rocker;
    d->channels = layout_channels(d->rocker);
  } else {
    if (have_old && old_rocker >= 0) d->rocker = static_cast<int16_t>(old_rocker > 16382 ? 32767 : 2 * old_rocker + 1);
    d->channels = layout_channels(d->rocker);
    if (d->channels == 1 && d->rocker == 0 && (d->db0 < 0 || d->db0 > 255)) d->db0 = 0;
  }
  // A layout that names no kind (-1, or below the smoke detector) was read
  // with two channels that nothing describes: it becomes the key switch of
  // two keys, so that the device's children are the channels it describes
  // and the commands of both channels stay.
  if (d->rocker < ROCKER_SMOKE || d->rocker == -1) {
    write_syslog(4, "QOV%02d%05d: stored key layout %d names no kind, taken as two keys", d->type, d->serial,
                 d->rocker);
    d->rocker = 1;
    d->channels = layout_channels(d->rocker);
    d->db0 = 0;  // as the constructor gives a key switch
  }
  ddprintf("o! dev:%s code:%08X lpt:%d state:%d flags:%04X db0:%d rocker:%d\n", d->iface_name,
           esp_id_number(d->code), d->longpresstime, d->state, d->flags, d->db0, d->rocker);
}

void rps_line(enocean_device* e, const std::string& key, store_line& l, eno_store_state&) {
  auto* d = static_cast<R*>(e);
  int64_t channel = 0, flag = 0;
  if (key != "SYSCMD" || !l.take(channel) || !l.take(flag)) return;
  if (channel < 1 || channel > d->channels || channel > ENO_KEYS) return;
  store_take_text(l, 3, (flag == 0 ? d->cmd_exec_false : d->cmd_exec_true)[channel - 1]);
}

void rps_save(enocean_device* e, FILE* f) {
  auto* d = static_cast<R*>(e);
  std::fprintf(f, "%s %u %d %hd %d %u %hd %hd %hhu\n", store_iface(d).c_str(), store_id(d->code), d->longpresstime,
               static_cast<int16_t>(-99), d->state, d->flags, d->db0, d->rocker, d->db0_mode);
  for (int c = 1; c <= d->channels && c <= ENO_KEYS; c++) {
    const std::string n = std::to_string(c);
    store_write_cmd(f, (" SYSCMD " + n + " 0 ").c_str(), d->cmd_exec_false[c - 1]);
    store_write_cmd(f, (" SYSCMD " + n + " 1 ").c_str(), d->cmd_exec_true[c - 1]);
  }
}

void contact_first(enocean_device* e, store_line& l) {
  auto* d = static_cast<C*>(e);
  store_take_iface(l, d) && store_take_id(l, d->code) && store_take(l, d->state) && store_take(l, d->flags) &&
      store_take(l, d->lastts);
  ddprintf("o! dev:%s code:%08X state:%d flags:%04X lastts:%d\n", d->iface_name, esp_id_number(d->code), d->state,
           d->flags, d->lastts);
}

void contact_save(enocean_device* e, FILE* f) {
  auto* d = static_cast<C*>(e);
  std::fprintf(f, "%s %u %d %u %ld\n", store_iface(d).c_str(), store_id(d->code), d->state, d->flags,
               static_cast<long>(d->lastts));
}

void tracker_first(enocean_device* e, store_line& l) {
  auto* d = static_cast<T*>(e);
  store_take_iface(l, d) && store_take_id(l, d->code) && store_take(l, d->away) && store_take(l, d->state) &&
      store_take(l, d->lastts) && store_take(l, d->longpresstime) && store_take(l, d->flags) &&
      store_take(l, d->lowbatlimit);
  ddprintf("o! dev:%s code:%08X away:%d state:%d flags:%04X\n", d->iface_name, esp_id_number(d->code), d->away,
           d->state, d->flags);
}

void tracker_line(enocean_device* e, const std::string& key, store_line& l, eno_store_state&) {
  auto* d = static_cast<T*>(e);
  int64_t channel = 0, flag = 0;
  if (key != "SYSCMD" || !l.take(channel) || !l.take(flag) || channel != 1) return;
  store_take_text(l, 3, flag == 0 ? d->cmd_exec_false : d->cmd_exec_true);
}

void tracker_save(enocean_device* e, FILE* f) {
  auto* d = static_cast<T*>(e);
  std::fprintf(f, "%s %u %d %d %ld %d %u %d\n", store_iface(d).c_str(), store_id(d->code), d->away, d->state,
               static_cast<long>(d->lastts), d->longpresstime, d->flags, d->lowbatlimit);
  store_write_cmd(f, " SYSCMD 1 0 ", d->cmd_exec_false);
  store_write_cmd(f, " SYSCMD 1 1 ", d->cmd_exec_true);
}

}  // namespace

constexpr eno_store_kind eno_store_33 = {rps_first, rps_line, nullptr, rps_save};
constexpr eno_store_kind eno_store_34 = {contact_first, nullptr, nullptr, contact_save};
constexpr eno_store_kind eno_store_35_0 = {tracker_first, tracker_line, nullptr, tracker_save};
