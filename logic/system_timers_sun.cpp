// Timers with sunrise, sunset or azimuth items are armed again once the
// controller gives its location: until then a sun item has no time, and a
// time computed earlier (or stored by an earlier run) may be for no place.
#include <cstring>

#include "core/sun.h"

#include "logic/system_records.h"
#include "logic/system_timer_exec.h"
#include "logic/system_timers.h"
#include "logic/timer_expr.h"
#include "registry/device.h"
#include "registry/events.h"

bool has_sun_item(const std::string& expr) {
  return expr.find("SRT(") != std::string::npos || expr.find("SST(") != std::string::npos ||
         expr.find("SAT(") != std::string::npos;
}

void note_sun_wait(uint16_t& bits, int idx, uint32_t next, const std::string& expr) {
  const uint16_t bit = static_cast<uint16_t>(1u << idx);
  if (next == 0 && !location_known() && has_sun_item(expr))
    bits = static_cast<uint16_t>(bits | bit);
  else
    bits = static_cast<uint16_t>(bits & ~bit);
}

namespace {

// A timer channel that is armed or repeats takes its item's time anew.
void rearm_timer_device(sys_timer_rec* t) {
  const int visible = sys_last_index(t->flags) + 1;
  bool changed = false;
  for (int ch = 1; ch <= visible; ch++) {
    const int idx = ch - 1;
    if (!has_sun_item(t->timer_expr[idx])) continue;
    const bool waits = (t->sun_wait_bits >> idx) & 1;
    if (!t->timer_next[idx] && !(t->flags & sys_channel_bit(ch)) && !waits) continue;
    int16_t word = static_cast<int16_t>(t->timer_word[idx] & ~TIMER_ITEM_MARK);
    t->timer_next[idx] = set_timer(0, t->timer_expr[idx].c_str(), &word);
    t->timer_word[idx] = static_cast<int16_t>(word & ~TIMER_ITEM_MARK);
    t->sun_wait_bits = static_cast<uint16_t>(t->sun_wait_bits & ~(1u << idx));
    make_wd(t, static_cast<uint16_t>(ch));
    put_filtered(t, ch, {SYS_EV_TIMER_GET, SYS_EV_TIMER_NUM, SYS_EV_TIMER_SEC, SYS_EV_TS});
    changed = true;
  }
  if (changed) send_rpc_events(0);
}

void rearm_command_device(sys_cmd_rec* c) {
  const int visible = sys_last_index(c->flags) + 1;
  for (int idx = 0; idx < visible; idx++) {
    const std::optional<std::string>& expr = c->timer_expr[idx];
    const bool waits = (c->sun_wait_bits >> idx) & 1;
    if (!expr || (!c->timer_next[idx] && !waits) || !has_sun_item(*expr)) continue;
    int16_t word = 0;
    c->timer_next[idx] = set_timer(0, expr->c_str(), &word);
    c->sun_wait_bits = static_cast<uint16_t>(c->sun_wait_bits & ~(1u << idx));
  }
}

}  // namespace

void rearm_sun_timers() {
  for (device* dev = device_list; dev; dev = dev->next) {
    if (sys_timer_rec* t = as_timer_rec(dev))
      rearm_timer_device(t);
    else if (sys_cmd_rec* c = as_cmd_rec(dev))
      rearm_command_device(c);
  }
}
