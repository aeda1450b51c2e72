// Store lines of the RPS transmitters (type 33): the first line with the
// key layout, migrated from files that kept the layout in the fourth field,
// and one SYSCMD line per channel command.
#include "core/log.h"
#include "enocean/enocean_store.h"
#include "registry/paramset_store.h"

namespace {

// The channel count of a key layout.
int16_t layout_channels(int16_t r) {
  if (r >= ROCKER_SMOKE && r <= ROCKER_HANDLE) return 1;
  if (r < 0) return 2;
  return r + 1 >= ENO_KEYS ? ENO_KEYS : static_cast<int16_t>(r + 1);
}

}  // namespace

void read_rps_first(enocean_device* e, store_line& l) {
  auto* d = static_cast<eno_rps_device*>(e);
  int16_t old_rocker = 0;
  bool have_old = false;
  store_take_iface(l, d) && store_take_id(l, d->code) && store_take(l, d->longpresstime) &&
      (have_old = store_take(l, old_rocker)) && store_take(l, d->state) && store_take(l, d->flags) &&
      store_take(l, d->db0) && store_take(l, d->rocker) && store_take(l, d->db0_mode);
  if (d->longpresstime < 0) d->longpresstime = 0;
  // Older files kept the layout in the fourth field (-99 in newer ones);
  // their key count n stood for 2n + 2 keys.
  if (have_old && old_rocker >= -98) {
    if (old_rocker < 0) {
      d->rocker = old_rocker;
      d->channels = layout_channels(d->rocker);
    } else {
      d->rocker = static_cast<int16_t>(old_rocker > 16382 ? 32767 : 2 * old_rocker + 1);
    }
  }
  if (!have_old || old_rocker < -98 || old_rocker >= 0) {
    d->channels = layout_channels(d->rocker);
    if (d->channels == 1 && d->rocker == 0 && (d->db0 < 0 || d->db0 > 255)) d->db0 = 0;
  }
  if (d->rocker < ROCKER_SMOKE || d->rocker == -1)
    write_syslog(4, "QOV%02d%05d: stored key layout %d unknown, no channel is described", d->type, d->serial,
                 d->rocker);
  ddprintf("o! dev:%s code:%08X lpt:%d state:%d flags:%04X db0:%d rocker:%d\n", d->iface_name,
           eno_id_value(d->code), d->longpresstime, d->state, d->flags, d->db0, d->rocker);
}

void read_rps_line(enocean_device* e, const std::string& key, store_line& l, const char*) {
  auto* d = static_cast<eno_rps_device*>(e);
  if (key != "SYSCMD") return;
  int64_t channel = 0, flag = 0;
  if (!l.take(channel) || !l.take(flag)) return;
  if (channel < 1 || channel > d->channels || channel > ENO_KEYS) return;
  const std::string text = store_unescape_text(l.rest_after(3));
  if (text.empty()) return;
  (flag == 0 ? d->cmd_exec_false : d->cmd_exec_true)[channel - 1] = text;
}
