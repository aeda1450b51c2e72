// FS20 senders: a received telegram becomes the sender's state, its events,
// a command child and the command of a linked emulated actor; the timer
// lets the state fall back.
#include <cstdio>
#include <cstdlib>

#include "core/config.h"
#include "core/log.h"
#include "registry/events.h"
#include "stick/fs20_records.h"

namespace {

// A toggle flips what the sender shows, and the codes that return state leave it alone; the rest
// count as on. 0x18 gives 0 at once, and start_timer may bring the old state back later.
int32_t new_state(uint8_t c, int32_t state) {
  switch (c) {
    case 0x00: case 0x14: case 0x18: return 0;
    case 0x12: case 0x15: return !state;
    case 0x16: case 0x17: case 0x1B: case 0x1C: case 0x1D: return state;
    default: return 1;  // 0x01..0x11, 0x13, 0x19, 0x1A, 0x1E, 0x1F
  }
}

bool is_programming(uint8_t c) { return c == 0x16 || c == 0x17 || c == 0x1B || c == 0x1C || c == 0x1D; }

const char* state_name(const qov_fs20_sender* s) { return s->control == 5 ? "MOTION" : "STATE"; }

// The on-time the command child gets; starts or clears the fall-back timer.
double start_timer(qov_fs20_sender* s, const fs20_line& l, int32_t old, time_t now) {
  // Clearing first means a new telegram ends the running fall-back, even when none of the cases
  // below starts another.
  s->timer_end = 0;
  const uint8_t c = l.c();
  const double t = l.t();
  // A received time wins over timer_set once it is enabled and above 0, even for a code that
  // starts no timer: 0x11 with 60 s returns 60 and leaves timer_end at 0.
  if (l.x() && (s->timercmd & FS20_TIMER_RCV) && t > 0) {
    const int32_t end = fs20_due(t);
    if ((c == 0x12 || c == 0x13 || c == 0x15 || c == 0x19 || c == 0x1A) && s->state == 1) {
      s->timer_end = end;
      s->timer_state = 0;
    } else if ((c == 0x18 || c == 0x1E || c == 0x1F) && s->state != old) {
      // After 0x18 the old state was on, so the sender goes back on; after 0x1E it was off, so it
      // goes off again.
      s->timer_end = end;
      s->timer_state = old;
    }
    return t;
  }
  if (s->timer_set > 0 && s->state == 1) {
    s->timer_state = 0;
    s->timer_end = static_cast<int32_t>(now + s->timer_set);
  }
  return 0;
}

}  // namespace

device* fs20_linked_actor(qov_fs20_sender* s) {
  const long link = std::strtol(s->linktoaktor, nullptr, 10);
  if (link <= 0) return nullptr;
  // Type and serial share one number: 1200345 gives type 12, serial 345.
  const int type = static_cast<int>(link / 100000), serial = static_cast<int>(link % 100000);
  device* actor = internal_find_device(type, serial);
  if (actor && is_fs20_actor(actor->type)) {
    if (par_num(P_LOGLEVEL) > 1)
      ddprintf("QOV%02d%05d -> %s -> QOV%02d%05d\n", s->type, s->serial, "LINK_FS20_AKTOR", type, serial);
    return actor;
  }
  write_syslog(3, "QOV%02d%05d -> %s -> QOV%02d%05d not found!", s->type, s->serial, "LINK_FS20_AKTOR", type, serial);
  return nullptr;
}

void fs20_sender_received(qov_fs20_sender* s, const fs20_line& l, const char* text) {
  const time_t now = fs20_now();
  const int32_t old = s->state;
  const uint8_t c = l.c();
  s->state = new_state(c, s->state);
  bool filtered = false;
  if (s->pfilter > 0) {
    // Dropped telegrams don't move filter_end: with a pfilter of 10 s and one telegram taken at
    // 100, one at 109 is dropped and one at 110 taken.
    if (now < s->filter_end) {
      s->state = old;
      filtered = true;
    } else {
      s->filter_end = static_cast<int32_t>(now + s->pfilter);
    }
  }
  if (!filtered) {
    double ontime = 0;
    if (!is_programming(c)) {
      ontime = start_timer(s, l, old, now);
      s->ctr = s->ctr < 999999999 ? s->ctr + 1 : 0;
      for (const char* name : {"WORKING", "EVENTCTR", state_name(s)}) fs20_put(s, name);
      make_wd(s, 1);
      execute_event_put_s_va("VALUE", "%d", c);
      if (l.x()) execute_event_put_s_va("ON_TIME", "%.2f", l.t());
      send_rpc_events(0);
    }
    if (!(s->timercmd & FS20_INHIBIT) && s->cmd_exec)
      fs20_exec(s, s->cmd_exec->c_str(), static_cast<int16_t>(s->state), c, ontime);
  }
  // The linked actor gets the line even when the filter held it back from the sender's own events.
  if (std::strtol(s->linktoaktor, nullptr, 10) > 0)
    if (device* actor = fs20_linked_actor(s)) process_fs20_aktor_dev(actor, l, text);
}

void fs20_sender_timer(qov_fs20_sender* s) {
  // A timer_end of 0 means no fall-back is running.
  if (!s->timer_end || fs20_now() < s->timer_end) return;
  s->timer_end = 0;
  s->state = s->timer_state;
  fs20_put(s, state_name(s));
  fs20_put(s, "WORKING");
  send_rpc_events(0);
}
