// Emulated FS20 switches: the state a command leaves the actor in, the small
// schedule of its timers (step 1: on again after an off-for-a-time, step 2:
// the end of an on-time) and the timer that advances it.
#include "core/serial_iface.h"
#include "registry/events.h"
#include "stick/fs20_records.h"

namespace {

void no_step(qov_fs20_switch* s) { s->timer_step = 0; }

// Step 2 due after d seconds (none for d 0).
void end_after(qov_fs20_switch* s, double d) {
  if (d > 0) {
    s->timer_ts[2] = fs20_due(d);
    s->timer_state[2] = 0;
    s->timer_step = 2;
  } else {
    no_step(s);
  }
}

bool is_programming(uint8_t c) { return c >= 0x16 && c <= 0x1D && c != 0x18 && c != 0x19 && c != 0x1A; }

}  // namespace

void fs20_switch_command(qov_fs20_switch* s, const fs20_line& l) {
  const uint8_t c = l.c();
  const double t = l.t();
  const double p = s->ptime;
  double reported = 0;
  make_wd(s, 1);
  switch (c) {
    case 0x00:
    case 0x14:
      s->state = 0;
      no_step(s);
      break;
    case 0x12:
    case 0x15:
      s->timer_state[2] = 0;
      s->state = !s->state;
      if (s->state) {
        if (l.x()) reported = t;
        end_after(s, l.x() ? t : p);
      } else {
        no_step(s);
      }
      break;
    case 0x13: case 0x19: case 0x1A: case 0x1E: case 0x1F:
      s->state = 1;
      if (l.x()) reported = t;
      end_after(s, l.x() ? t : p);
      break;
    case 0x18: {
      const double d = l.x() && s->state == 1 ? t : 0;
      reported = d;
      if (d > 0) {
        s->timer_ts[1] = fs20_due(d);
        s->timer_state[1] = 1;
        s->timer_step = 1;
        if (p > 0) {
          s->timer_ts[2] = fs20_due(p + d);
          s->timer_state[2] = 0;
        } else {
          s->timer_ts[2] = 0;
        }
      } else {
        no_step(s);
      }
      s->state = 0;
      break;
    }
    case 0x16:
      if (l.x()) {
        s->ptime = t;
        fs20_put(s, "PROG_TIMER");
        send_rpc_events(0);
      }
      break;
    default:
      if (c <= 0x11) {  // 0x01 .. 0x11
        s->state = 1;
        end_after(s, p);
      }
      break;
  }
  if (s->notimer == FS20_TIMER_NO) no_step(s);
  if (is_programming(c)) return;
  const int32_t old = s->working;
  s->working = s->timer_step != 0 || s->working > 1 ? 1 : 0;
  make_wd(s, 1);
  if (reported > 0) execute_event_put_s_va("ON_TIME", "%.2f", reported);
  fs20_put(s, "STATE");
  if (s->working != old) fs20_put(s, "WORKING");
  send_rpc_events(0);
}

void fs20_switch_timer(qov_fs20_switch* s) {
  if (!s->timer_step) return;
  if (s->notimer == FS20_TIMER_NO) {
    s->timer_step = 0;
    return;
  }
  const time_t now = fs20_now();
  const int pending = s->timer_step > 2 ? 2 : s->timer_step;
  if (s->timer_ts[pending] == 0 || s->timer_ts[pending] > now) return;
  int j = pending;
  if (j == 1 && s->timer_ts[2] && s->timer_ts[2] <= now) j = 2;
  const uint8_t stays = j == 1 && s->timer_ts[2] > now ? 2 : 0;
  bool queued = false;
  if (s->timer_state[j] != s->state) {
    if (s->notimer == FS20_TIMER_EMU) {
      const double ptime = s->ptime;
      s->ptime = 0;
      if (stays) s->working = FS20_WORKING_EMU;
      // The schedule's states are the actor's own (INVERT acts on what is
      // read and written), so the command follows the state alone.
      fs20_send(s, s->code, s->timer_state[j] != 0 ? 0x11 : 0x00, 0, s->repeat);
      s->timer_step = stays;
      s->ptime = static_cast<double>(static_cast<long>(ptime));
    } else {
      s->state = s->timer_state[j];
      fs20_put(s, "STATE");
      queued = true;
    }
  }
  s->timer_step = stays;
  if (!stays && s->working != 0) {
    s->working = 0;
    fs20_put(s, "WORKING");
    queued = true;
  }
  if (queued) send_rpc_events(0);
}
