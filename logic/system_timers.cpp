// The periodic work of the system devices, once a second: the entry, the
// timers of timer devices (kind 0) and the start-up signal (kind 5).
// Command devices and power meters are in system_timers_cmd.cpp, host
// watches in system_timers_ping.cpp.
#include "logic/system_timers.h"

#include <sys/time.h>

#include "core/config.h"
#include "core/log.h"
#include "core/strutil.h"
#include "logic/system_family.h"
#include "logic/system_timer_exec.h"
#include "logic/timer_expr.h"
#include "registry/ccu_calls.h"
#include "registry/events.h"

namespace {

// Marks of a channel that fires in this call: with its command, without.
constexpr uint32_t FIRE_WITH_COMMAND = 0xFFFFFFFE;
constexpr uint32_t FIRE_WITHOUT_COMMAND = 0xFFFFFFFF;

bool inhibited(const sys_timer_rec* t, int idx) { return (t->inhibit_bits >> idx) & 1; }

void put_state(sys_timer_rec* t, int idx, bool on) {
  if (on) t->state_bits = static_cast<uint16_t>(t->state_bits | (1u << idx));
  else t->state_bits = static_cast<uint16_t>(t->state_bits & ~(1u << idx));
}

// Arms a fired channel for its next item; the state word of that item
// (with the "!" mark when it has one). The item index decides STATE: odd
// next items switch on, even ones off; a single item always switches on.
int16_t rearm(sys_timer_rec* t, int idx) {
  const int16_t old = t->timer_word[idx];
  t->timer_word[idx] = static_cast<int16_t>(old + 1);
  t->timer_next[idx] = set_timer(0, t->timer_expr[idx].c_str(), &t->timer_word[idx]);
  note_sun_wait(t->sun_wait_bits, idx, t->timer_next[idx], t->timer_expr[idx]);
  const int16_t w = t->timer_word[idx];
  t->timer_word[idx] = static_cast<int16_t>(w & ~TIMER_ITEM_MARK);
  const int16_t next = static_cast<int16_t>(w & ~TIMER_ITEM_MARK);
  put_state(t, idx, (w & 1) || (old == 0 && next == 0));
  if (next <= old && !(t->flags & sys_channel_bit(idx + 1))) t->timer_next[idx] = 0;
  return w;
}

void fire_without_command(sys_timer_rec* t, int ch) {
  const int idx = ch - 1;
  const uint8_t filter = t->filter_event[idx];
  make_wd(t, static_cast<uint16_t>(ch));
  if (t->timer_expr[idx].empty()) {
    t->timer_next[idx] = 0;
    if (filter & SYS_EV_WORKING) execute_event_put("WORKING");
  } else {
    const int16_t w = rearm(t, idx);
    if (inhibited(t, idx)) {
      if (filter & SYS_EV_WORKING) execute_event_put("WORKING");
    } else if (w & TIMER_ITEM_MARK) {
      put_filtered(t, ch, {SYS_EV_TIMER_GET, SYS_EV_TIMER_NUM, SYS_EV_TIMER_SEC, SYS_EV_TS, SYS_EV_WORKING});
    } else {
      if (filter & SYS_EV_TIMER_GET) {
        // The firing shows 0 s; the real time follows at the next quiet second.
        execute_event_put_s("TIMER_GET", "0");
        if (t->timer_next[idx]) t->pending_bits = static_cast<uint16_t>(t->pending_bits | (1u << idx));
      }
      put_filtered(t, ch,
                   {SYS_EV_TIMER_NUM, SYS_EV_TIMER_SEC, SYS_EV_TIMER_EVENT, SYS_EV_STATE, SYS_EV_TS, SYS_EV_WORKING});
    }
  }
  if (t->timer_next[idx] == 0) t->timer_set_time[idx] = 0;
}

void fire_with_command(sys_timer_rec* t, int ch) {
  const int idx = ch - 1;
  if (t->timer_expr[idx].empty()) {
    t->timer_next[idx] = 0;
    return;
  }
  const int16_t w = rearm(t, idx);
  if (inhibited(t, idx)) return;
  if (w & TIMER_ITEM_MARK) {
    make_wd(t, static_cast<uint16_t>(ch));
    put_filtered(t, ch, {SYS_EV_TIMER_GET, SYS_EV_TIMER_NUM, SYS_EV_TIMER_SEC, SYS_EV_TS});
    send_rpc_events(0);
  } else {
    system_timer_exec(t, static_cast<uint16_t>(idx));
  }
}

void check_timer_device(sys_timer_rec* t, uint32_t now) {
  const int visible = sys_last_index(t->flags) + 1;
  bool fresh[SYS_CH + 1] = {};
  int due = 0;
  for (int n = 1; n <= visible; n++)
    if (t->timer_next[n - 1] && t->timer_next[n - 1] <= now) {
      fresh[n] = true;
      due++;
    }
  if (!due) {
    if (!t->pending_bits) return;
    make_wd(t, 0xFFFF);
    for (int n = 1; n <= visible; n++)
      if (t->pending_bits & (1u << (n - 1))) {
        make_wd(t, static_cast<uint16_t>(n));
        execute_event_put("TIMER_GET");
      }
    t->pending_bits = 0;
    send_rpc_events(0);
    return;
  }
  // The queue: channels already waiting keep their places (with a hold-off
  // time), then the newly due ones in channel order.
  int q = 0;
  if (t->holdoff_time) {
    for (int s = 0; s < visible; s++) {
      const int ch = t->holdoff_queue[s];
      if (ch >= 1 && ch <= visible && fresh[ch]) {
        t->holdoff_queue[q++] = static_cast<uint8_t>(ch);
        fresh[ch] = false;
      }
    }
  }
  for (int n = 1; n <= visible; n++)
    if (fresh[n]) t->holdoff_queue[q++] = static_cast<uint8_t>(n);
  // A clock set back does not hold the timers up.
  if (t->holdoff_time > 0 && now >= t->holdoff_last &&
      static_cast<int64_t>(now) < static_cast<int64_t>(t->holdoff_last) + t->holdoff_time)
    return;
  const int firing = t->holdoff_time ? 1 : q;
  for (int s = 0; s < firing; s++) {
    const int idx = t->holdoff_queue[s] - 1;
    t->timer_next[idx] = t->exec_cmd[idx].empty() ? FIRE_WITHOUT_COMMAND : FIRE_WITH_COMMAND;
  }
  t->holdoff_last = now;
  for (int n = 1; n <= visible; n++)
    if (t->timer_next[n - 1] == FIRE_WITHOUT_COMMAND) fire_without_command(t, n);
  send_rpc_events(0);
  for (int n = 1; n <= visible; n++)
    if (t->timer_next[n - 1] == FIRE_WITH_COMMAND) fire_with_command(t, n);
}

void check_boot_device(sys_boot_rec* b, uint32_t now) {
  if (!canconnecthm || (b->flags & SYS_BOOT_SENT)) return;
  if (static_cast<int64_t>(now) - static_cast<int64_t>(canconnecthm) < b->offset) return;
  b->flags |= SYS_BOOT_SENT;
  make_wd(b, 1);
  execute_event_put("REBOOT");
  write_syslog(6, "QOV%02d%05d:%d.%s=%d", b->type, b->serial, 1, "REBOOT", 0);
  send_rpc_events(0);
}

}  // namespace

void _check_system_timer(device* dev, uint32_t) {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  const uint32_t now = static_cast<uint32_t>(tv.tv_sec);
  const uint32_t now_ms = milliseconds(tv.tv_sec, tv.tv_usec);
  switch (system_kind_of(dev)) {
    case SYS_KIND_TIMER:
      if (sys_timer_rec* t = as_timer_rec(dev)) check_timer_device(t, now);
      break;
    case SYS_KIND_CMD:
    case SYS_KIND_POWER:
      if (sys_cmd_rec* c = as_cmd_rec(dev)) check_command_device(c, now);
      break;
    case SYS_KIND_PING:
      if (sys_ping_rec* p = as_ping_rec(dev)) check_host_watch(p, now_ms);
      break;
    case SYS_KIND_BOOT:
      if (sys_boot_rec* b = as_boot_rec(dev)) check_boot_device(b, now);
      break;
    default:  // multi-dimmers have no periodic work
      break;
  }
}
