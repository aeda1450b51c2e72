// The wrapper devices' text on the status page's device list.
#include "core/strutil.h"
#include "logic/wrapper_common.h"

namespace {

constexpr int SOCK = 1;  // write_st to a socket

bool unset(int32_t v) { return v == WRAP_UNSET || v == -WRAP_UNSET; }

}  // namespace

void list_stat(stat_wrapper* d, int sock) {
  write_st(SOCK, sock, "\t");
  if (!(d->flags & STAT_NO_HMDATAPT))
    write_st(SOCK, sock, "CCU(%s,'%s.%s')", text_of(d->src_type), text_of(d->src_address), text_of(d->src_datapoint));
  else
    write_st(SOCK, sock, "%s", d->target_dp);
  if (d->history_size > 1) {
    write_st(SOCK, sock, "->H(%d", d->history_size);
    if (d->flags & STAT_WEIGHTED)
      write_st(SOCK, sock, ":weighted %us %us", d->history_len * 60u, d->history_update * 60u);
    write_st(SOCK, sock, ")");
  }
  if (d->hysteresis) write_st(SOCK, sock, "->hyst(%.2f)", d->hysteresis / 100.0);
  write_st(SOCK, sock, "->dp('%s') samples(%hu)", d->target_dp, d->samples);
  if (d->hide_dps) write_st(SOCK, sock, " HIDE");
  for (size_t i = 0; i < d->points.size() && i < d->samples; i++) {
    const sample_point& p = d->points[i];
    if (unset(p.x)) continue;
    write_st(SOCK, sock, "\n\t\t\t%.2f ->", p.x / 1000.0);
    if (!unset(p.y)) write_st(SOCK, sock, " %.2f", p.y / 1000.0);
  }
}

void list_switch(switch_wrapper* d, int sock) {
  write_st(SOCK, sock, "\t");
  if (!(d->flags & SW_NO_HMDATAPT)) {
    write_st(SOCK, sock, "CCU(%s,'%s.%s')", text_of(d->src_type), text_of(d->src_address), text_of(d->src_datapoint));
    write_st(SOCK, sock, " trigger(%d:%.3f)", d->trigger_cmp, static_cast<double>(d->trigger_set));
  } else {
    write_st(SOCK, sock, "STATE");
  }
  if (d->timer_set > 0) write_st(SOCK, sock, " ->T(%ds)", d->timer_set);
  if (d->on_event_set) write_st(SOCK, sock, " event_on(%ds)", d->on_event_set);
  if (d->off_event_set) write_st(SOCK, sock, " event_off(%ds)", d->off_event_set);
  const char* inhibit = (d->flags & SW_INHIBIT) ? "X-" : "";
  if (!d->cmd_true.empty()) write_st(SOCK, sock, "\n\t\t\t-%s> CMD-true(%s)", inhibit, d->cmd_true.c_str());
  if (!d->cmd_false.empty()) write_st(SOCK, sock, "\n\t\t\t-%s> CMD-false(%s)", inhibit, d->cmd_false.c_str());
}

void list_thermo(thermo_wrapper* d, int sock) {
  write_st(SOCK, sock, "\tmode(%d)", d->mode);
  if (d->flags & TH_CONTROLLER)
    write_st(SOCK, sock, " <b>pid</b>(xp:%.2f tn:%ds tv:%ds tz:%ds -&gt; i:%.2f op:%.2f min:%.2f%% max:%.2f%%)",
             static_cast<double>(d->xp), d->tn, d->tv, d->tz, static_cast<double>(d->i_val),
             static_cast<double>(d->op_val), d->min_y / 100.0, d->max_y / 100.0);
  if (d->flags & TH_AUTO_INVERT) write_st(SOCK, sock, " AUTO_INVERT");
  if (d->flags & TH_INVERT) write_st(SOCK, sock, " INVERT");
  static const char* const quantity[] = {" T", " rH", " aH", " aH"};
  write_st(SOCK, sock, "%s", quantity[(d->flags >> TH_MODE2_SHIFT) & 3]);
  if (d->hysteresis) write_st(SOCK, sock, " h(%.2f)", d->hysteresis / 100.0);
  write_st(SOCK, sock, "\n\tQOV%02d%05d:1\t", d->type, d->serial);
  if (!(d->flags & TH_NO_HMDATAPT1))
    write_st(SOCK, sock, "CCU(%s,'%s')", text_of(d->src_type), text_of(d->src_address));
  else
    write_st(SOCK, sock, "SET");
  if (d->flags & TH_STATISTIC) write_st(SOCK, sock, " STAT");
  if (d->flags & TH_CYCLIC_INFO) write_st(SOCK, sock, " CHECK");
  const char* disabled = (d->flags & TH_INACTIVE) ? "disabled " : "";
  write_st(SOCK, sock, "\n\tQOV%02d%05d:2\t%s", d->type, d->serial, disabled);
  if (!(d->flags & TH_NO_HMDATAPT2)) {
    write_st(SOCK, sock, "CCU(%s,'%s')", text_of(d->src2_type), text_of(d->src2_address));
    if (d->flags & TH_INVERT_SETPOINT) write_st(SOCK, sock, " INVERT");
  } else {
    write_st(SOCK, sock, "SET");
  }
  if (d->offset) write_st(SOCK, sock, " OFFSET(%.2f)", d->offset / 100.0);
  if (!d->cmd_exec.empty()) write_st(SOCK, sock, "\n\t\t\tCMD(%s)", d->cmd_exec.c_str());
  if (d->pwm_cycle) {
    write_st(SOCK, sock, "\n\tQOV%02d%05d:3\t%stz(%d) min(%d)", d->type, d->serial, disabled, d->pwm_cycle, d->pwm_min);
    if (!d->cmd_true.empty()) write_st(SOCK, sock, "\n\t\t\tCMD-true(%s)", d->cmd_true.c_str());
    if (!d->cmd_false.empty()) write_st(SOCK, sock, "\n\t\t\tCMD-false(%s)", d->cmd_false.c_str());
  }
}

void list_keys(keys_wrapper* d, int sock) {
  write_st(SOCK, sock, "\tCCU(%s,'%s')", text_of(d->src_type), text_of(d->src_address));
  if (!d->src_type || !d->src_address) return;
  char leds[24];
  int n = 0;
  leds[n++] = ' ';
  for (int ch = 1; ch <= KEY_CHANNELS; ch++) {
    leds[n++] = "-rgo"[(d->leds >> (2 * (ch - 1))) & 3];
    if (ch % 4 == 0 && ch < KEY_CHANNELS) leds[n++] = ' ';
  }
  leds[n] = '\0';
  write_st(SOCK, sock, "%s", leds);
}
