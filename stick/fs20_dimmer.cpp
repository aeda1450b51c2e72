// Emulated FS20 dimmers: the level a command leaves the actor at, its
// schedule of four points (a rising ramp 0 -> 1, the end of an on-time at
// 2, a falling ramp 2 -> 3), the level of a running ramp, and the timer that
// advances the schedule and sends the delayed commands that program the
// real dimmer.
#include <algorithm>
#include <cmath>

#include "core/numeric.h"
#include "core/serial_iface.h"
#include "registry/events.h"
#include "stick/fs20_records.h"

namespace {

// Models a dimmer as a present level plus a schedule in ramp_ts and ramp_level, where ramp_step is
// the index of the next point to reach and 0 means no schedule. fs20_dimmer_command turns a
// received line into both, then puts the events; fs20_dimmer_timer later moves on to the points
// that are due. The notimer mode shapes both: FS20_TIMER_NO drops the schedule, FS20_TIMER_EMU
// makes the timer send the new level as a command, and otherwise the timer sets the level itself.
bool emu(const qov_fs20_dimmer* d) { return d->notimer == FS20_TIMER_EMU; }

// The old level is saved as the start before a dark dimmer is lifted to 0.01, which makes the
// tests for level > 0 see it as lit during the ramp.
void rising(qov_fs20_dimmer* d, double over, double to, time_t now) {
  d->ramp_ts[0] = static_cast<int32_t>(now);
  d->ramp_level[0] = d->level;
  d->ramp_ts[1] = fs20_due(over);
  d->ramp_level[1] = to;
  d->ramp_step = 1;
  if (d->level < 0.01) d->level = 0.01;
}

void falling(qov_fs20_dimmer* d, double over, double from, time_t now) {
  d->ramp_ts[2] = static_cast<int32_t>(now);
  d->ramp_level[2] = from;
  d->ramp_ts[3] = fs20_due(over);
  d->ramp_level[3] = 0;
  d->ramp_step = 3;
}

// The end of an on-time of `duration` after a ramp of `ramp`, with an end ramp.
void tail(qov_fs20_dimmer* d, double ramp, double duration, double end_ramp, double at) {
  // With a ramp of 2, a duration of 10 and an end ramp of 3 at time 1000, points 2 and 3 fall at
  // 1012 and 1015.
  d->ramp_ts[2] = fs20_due(ramp + duration);
  d->ramp_level[2] = at;
  d->ramp_ts[3] = fs20_due(ramp + duration + end_ramp);
  d->ramp_level[3] = 0;
  // A running rise keeps step 1, so that point 1 is reached before the on-time ends.
  if (d->ramp_step == 0) d->ramp_step = 2;
}

// Rounds down to a sixteenth, 0.3 to 0.25; the 1e-9 keeps a level that arithmetic left just under
// a step from losing that step.
double sixteenths_below(double level) { return std::floor(level * 16 + 1e-9) / 16; }

void off(qov_fs20_dimmer* d) {
  d->ramp_step = 0;
  d->level = 0;
}

// Reported times of a command (ON_TIME, RAMP_TIME).
struct reported {
  double ontime = 0;
  double ramp = 0;
};

void level_command(qov_fs20_dimmer* d, const fs20_line& l, reported& r, time_t now) {
  const uint8_t c = l.c();
  const double t = l.t(), p = d->ptime, u = d->psoftontime, w = d->psoftofftime;
  // 0x08 gives 0.5 and 0x10 gives 1.0; 0x11 returns to the level pre_step remembered.
  const double target = c == 0x11 ? d->prelevel : c / 16.0;
  double ramp = 0;
  if (l.x()) {
    r.ramp = t;
    if (t > 0) {
      rising(d, t, target, now);
      ramp = t;
    } else {
      d->level = target;
    }
  } else if (!emu(d) && (d->ramp_step == 0 || d->ramp_step == 3) && u > 0) {
    // The programmed rise applies from rest or out of a fall. During a rise or an on-time, the
    // level jumps.
    rising(d, u, target, now);
    ramp = u;
  } else {
    d->ramp_step = 0;
    d->level = target;
  }
  // Without a programmed time, point 2 is set to 0, which the timer takes as no point, so the
  // level stays after the rise.
  if (p > 0)
    tail(d, ramp, p, w > 0 ? w : 0, target);
  else
    d->ramp_ts[2] = 0;
}

void toggle_command(qov_fs20_dimmer* d, const fs20_line& l, reported& r, time_t now) {
  const double t = l.t(), p = d->ptime, u = d->psoftontime, w = d->psoftofftime;
  // 0.01 is what rising gives a dark dimmer, so it counts as off, and a toggle without a time
  // during a first rise jumps to the target.
  if (d->level > 0.01 || d->prelevel <= 0) {
    if (!l.x() && !emu(d) && (d->ramp_step == 1 || d->ramp_step == 2) && w > 0)
      falling(d, w, 0, now);
    else
      off(d);
    return;
  }
  const double target = d->prelevel;
  double ramp = 0, duration = 0;
  if (l.x()) {
    duration = t;
    r.ontime = t;
    d->level = target;
  } else if (!emu(d) && d->ramp_step != 1 && u > 0) {
    rising(d, u, target, now);
    ramp = u;
  } else {
    d->ramp_step = 0;
    d->level = target;
  }
  if (duration > 0)
    tail(d, ramp, duration, 0, target);
  else if (p > 0)
    tail(d, ramp, p, 0, target);
  else
    d->ramp_ts[2] = 0;
}

void step_command(qov_fs20_dimmer* d, const fs20_line& l, reported& r) {
  const uint8_t c = l.c();
  const double q = sixteenths_below(d->level);
  // From 0.5, up gives 0.5625. Down gives 0.4375, stops at 1/16, and from dark wraps to full.
  if (c == 0x13) d->level = std::min(q + 1.0 / 16, 1.0);
  else if (c == 0x14) d->level = q == 0 ? 1.0 : std::max(q - 1.0 / 16, 1.0 / 16);
  else d->level = std::max(q, 1.0 / 16);
  double duration = 0;
  if (l.x()) {
    duration = l.t();
    r.ontime = duration;
  } else {
    duration = d->ptime;
    if (d->ptime == 0) d->ramp_step = 0;
  }
  if (duration > 0) tail(d, 0, duration, 0, d->level);
}

void timed_command(qov_fs20_dimmer* d, const fs20_line& l, reported& r) {
  const uint8_t c = l.c();
  const double t = l.t();
  // 0x19 and 0x1E light fully, 0x1A and 0x1F at the earlier level. The end point set below is 0
  // for 0x19 and 0x1A, and prelevel for 0x1E and 0x1F.
  const double level = c == 0x19 || c == 0x1E ? 1.0 : d->prelevel;
  if (t == 0) {
    d->ramp_step = 0;
    d->level = level;
    return;
  }
  r.ontime = t;
  d->ramp_ts[2] = fs20_due(t);
  d->ramp_level[2] = c == 0x19 || c == 0x1A ? 0 : d->prelevel;
  d->ramp_ts[3] = 0;
  d->ramp_step = 2;
  d->level = level;
}

// Off for a time, then on again at the level it had.
void off_for_command(qov_fs20_dimmer* d, const fs20_line& l, reported& r) {
  const double t = l.t(), p = d->ptime, w = d->psoftofftime;
  if (!(d->level > 0 && t > 0)) {
    d->ramp_step = 0;
    return;
  }
  r.ontime = t;
  // Points 0 and 1 share one time, so the level jumps back instead of ramping. With 10 s off, a
  // programmed 30 s and an end ramp of 5 s, at 1000 the points are 1010, 1040 and 1045.
  d->ramp_ts[0] = d->ramp_ts[1] = fs20_due(t);
  d->ramp_level[0] = d->ramp_level[1] = d->level;
  d->ramp_step = 1;
  if (p > 0) {
    d->ramp_ts[2] = fs20_due(p + t);
    d->ramp_level[2] = d->level;
    d->ramp_ts[3] = fs20_due(p + t + w);
    d->ramp_level[3] = 0;
  } else {
    d->ramp_ts[2] = 0;
  }
  // Cleared last, because the points above copy the level to return to.
  d->level = 0;
}

// 0x16, 0x1C, 0x1D with a time: the programmed times, reported at once.
bool program_command(qov_fs20_dimmer* d, const fs20_line& l) {
  const uint8_t c = l.c();
  // False lets the caller go on to the level commands. 0x17, 0x1B and programming codes without a
  // time are consumed here and change no programmed time.
  if (c != 0x16 && c != 0x17 && c != 0x1B && c != 0x1C && c != 0x1D) return false;
  if (!l.x() || c == 0x17 || c == 0x1B) return true;
  double& field = c == 0x16 ? d->ptime : c == 0x1C ? d->psoftontime : d->psoftofftime;
  field = l.t();
  fs20_put(d, c == 0x16 ? "PROG_TIMER" : c == 0x1C ? "PROG_DIM_UP" : "PROG_DIM_DOWN");
  send_rpc_events(0);
  return true;
}

void pre_step(qov_fs20_dimmer* d, time_t now) {
  // Remembers the last lit level for 0x11, the toggle and the timed commands; a dimmer with none
  // remembered gets full level.
  if (d->level > 0.01)
    d->prelevel = d->level;
  else if (d->prelevel == 0)
    d->prelevel = 1.0;
  if (d->level > 0 && d->notimer == FS20_TIMER_NO && (d->ramp_step == 1 || d->ramp_step == 3))
    d->level = std::max(std::floor(fs20_ramp_level(d, now) * 64) / 64, 0.01);
}

// The delayed command or programming line due now, if any.
void delayed_commands(qov_fs20_dimmer* d, const timeval& now) {
  if (!(d->prog_flags & (FS20_PROG_TIMER | FS20_PROG_UP | FS20_PROG_DOWN | FS20_PROG_PENDING))) return;
  // The microsecond part may be negative: sent at 10.9 and now 11.6 gives 10 - 3 = 7 tenths. More
  // than 5 must have passed, which keeps the sends apart.
  const int64_t tenths = (static_cast<int64_t>(now.tv_sec) - d->sent_sec) * 10 + (now.tv_usec - d->sent_usec) / 100000;
  if (tenths <= 5) return;
  uint32_t command = 0, time_byte = 0;
  // One line goes out per call, the pending command before the programming lines. Its bit is
  // cleared first, so it is sent once.
  if (d->prog_flags & FS20_PROG_PENDING) {
    d->prog_flags &= static_cast<uint8_t>(~FS20_PROG_PENDING);
    command = d->pending_cmd;
    time_byte = time_FS20(FS20_time(d->pending_time) - static_cast<double>(tenths) / 10.0);
  } else if (d->prog_flags & FS20_PROG_TIMER) {
    d->prog_flags &= static_cast<uint8_t>(~FS20_PROG_TIMER);
    // This is 0x16 with bit 0x20 set, as the line carries a time; 0x3C and 0x3D are 0x1C and 0x1D
    // likewise.
    command = 0x36;
    time_byte = time_FS20(d->ptime);
  } else if (d->prog_flags & FS20_PROG_UP) {
    d->prog_flags &= static_cast<uint8_t>(~FS20_PROG_UP);
    command = 0x3C;
    time_byte = time_FS20(d->psoftontime);
  } else {
    d->prog_flags &= static_cast<uint8_t>(~FS20_PROG_DOWN);
    command = 0x3D;
    time_byte = time_FS20(d->psoftofftime);
  }
  fs20_send(d, d->code, command, time_byte, d->repeat);
  timeval sent{};
  fs20_clock(&sent);
  d->sent_sec = static_cast<int32_t>(sent.tv_sec);
  d->sent_usec = static_cast<int32_t>(sent.tv_usec);
}

}  // namespace

double fs20_ramp_level(const qov_fs20_dimmer* d, time_t now) {
  const int a = d->ramp_step == 3 ? 2 : 0, b = a + 1;
  const double ta = d->ramp_ts[a], tb = d->ramp_ts[b], la = d->ramp_level[a], lb = d->ramp_level[b];
  const double t = static_cast<double>(now);
  // The tests on both ends keep the division below from meeting ta equal to tb. From 0 at 1000 to
  // 0.5 at 1010, the level at 1004 is 0.2.
  if (t <= ta) return t < tb ? d->level : lb;
  if (t >= tb) return lb;
  return la + (t - ta) * (lb - la) / (tb - ta);
}

// A read also stamps level_ts. A running ramp reports at least 0.01, and other values are rounded
// to hundredths, 0.4375 to 0.44; d->level is not changed.
double fs20_dimmer_level(qov_fs20_dimmer* d) {
  const time_t now = fs20_now();
  double v = d->level;
  d->level_ts = static_cast<int32_t>(now);
  if (d->level > 0 && (d->ramp_step == 1 || d->ramp_step == 3)) {
    v = fs20_ramp_level(d, now);
    if (v < 0.01) return 0.01;
  }
  return std::trunc(v * 100 + 0.5) / 100;
}

void fs20_dimmer_command(qov_fs20_dimmer* d, const fs20_line& l) {
  const time_t now = fs20_now();
  const uint8_t c = l.c();
  // Must come before the dispatch, since the commands below read prelevel and overwrite level.
  pre_step(d, now);
  reported r;
  if (program_command(d, l)) {
    if (d->notimer == FS20_TIMER_NO) d->ramp_step = 0;
    return;
  }
  if (c == 0x00) {
    if (l.x()) {
      r.ramp = l.t();
      if (l.t() > 0) falling(d, l.t(), d->level, now);
      else d->level = 0;
    } else if (!emu(d) && (d->ramp_step == 1 || d->ramp_step == 2) && d->psoftofftime > 0) {
      // The programmed fall applies while a rise or an on-time runs; from rest, off is immediate.
      falling(d, d->psoftofftime, d->level, now);
    } else {
      off(d);
    }
  } else if (c <= 0x11) {
    level_command(d, l, r, now);
  } else if (c == 0x12) {
    toggle_command(d, l, r, now);
  } else if (c <= 0x15) {
    step_command(d, l, r);
  } else if (c == 0x18) {
    off_for_command(d, l, r);
  } else {
    timed_command(d, l, r);  // 0x19, 0x1A, 0x1E, 0x1F
  }
  if (d->notimer == FS20_TIMER_NO) d->ramp_step = 0;
  const int32_t old = d->working;
  // A working value above 1 counts as running even with no schedule left, and becomes 1.
  d->working = d->ramp_step != 0 || d->working > 1 ? 1 : 0;
  make_wd(d, 1);
  if (r.ontime > 0) execute_event_put_s_va("ON_TIME", "%.2f", r.ontime);
  if (r.ramp > 0) execute_event_put_s_va("RAMP_TIME", "%.2f", r.ramp);
  fs20_put(d, "LEVEL");
  d->level_ts = static_cast<int32_t>(now);
  if (d->working != old) fs20_put(d, "WORKING");
  send_rpc_events(0);
}

void fs20_dimmer_timer(qov_fs20_dimmer* d) {
  timeval now{};
  fs20_clock(&now);
  // Comes before the ramp_step test because programming lines can be due with no schedule running.
  delayed_commands(d, now);
  if (!d->ramp_step) return;
  if (d->notimer == FS20_TIMER_NO) {
    d->ramp_step = 0;
    return;
  }
  const int pending = std::min<int>(d->ramp_step, 3);
  if (d->ramp_ts[pending] == 0 || d->ramp_ts[pending] > now.tv_sec) return;
  // A late call skips points already past: at 1013 with points at 1002 and 1012, it goes straight
  // to point 2.
  int j = pending;
  while (j < 3 && d->ramp_ts[j + 1] != 0 && d->ramp_ts[j + 1] <= now.tv_sec) j++;
  const uint8_t stays = j < 3 && d->ramp_ts[j + 1] != 0 ? static_cast<uint8_t>(j + 1) : 0;
  double v = d->ramp_level[j];
  if (emu(d) && j == 2) v = (d->ramp_level[2] + d->ramp_level[3]) / 2;
  bool queued = false;
  if (v != d->level) {
    if (emu(d)) {
      const double times[3] = {std::trunc(d->ptime), std::trunc(d->psoftontime), std::trunc(d->psoftofftime)};
      // The programmed times are zero during the send and put back after it, so code that reads
      // them meanwhile finds none.
      d->ptime = d->psoftontime = d->psoftofftime = 0;
      if (stays) d->working = FS20_WORKING_EMU;
      fs20_send(d, d->code, static_cast<uint32_t>(std::trunc(v * 16 + 0.5)), 0, d->repeat);
      d->ptime = times[0];
      d->psoftontime = times[1];
      d->psoftofftime = times[2];
    } else {
      d->level = v;
      fs20_put(d, "LEVEL");
      queued = true;
    }
  }
  // Set after the send, so the schedule goes on from the next point whatever the send did to
  // ramp_step.
  d->ramp_step = stays;
  if (!stays && d->working != 0) {
    d->working = 0;
    fs20_put(d, "WORKING");
    queued = true;
  }
  if (queued) {
    send_rpc_events(0);
    d->level_ts = static_cast<int32_t>(now.tv_sec);
  }
}
