// Commands of the blind actuators (kind 36.2): LEVEL and STOP with the
// position estimated from the running times, reference runs, an on-time or
// second run, in the channel's telegram style; the learn telegram of the
// "4BS-Eltako" style. Positions are 0 closed to 100 open.
#include <sys/time.h>

#include <algorithm>
#include <cstring>

#include "core/numeric.h"
#include "enocean/enocean_set_actuator.h"
#include "enocean/esp_send.h"
#include "registry/events.h"

namespace {

using A = eno_actuator_device;

// Direction codes in the lowest two bits of bdir; 0 there means standing. Mask with 3, since bit
// value 4 is used for changed running times.
constexpr int OPENING = 1, CLOSING = 2;

// Where a running blind is now (the stored position while it stands).
int position(const A& d, int c, int32_t now) {
  const int dir = d.bdir[c] & 3;
  int p = d.state[c];
  if (!dir || !d.startts[c]) return p;
  const bool opening = dir == OPENING;
  const bool inverted = d.flags & ACT_BLIND_INVERT;
  // An inverted blind opens with the down time and closes with the up time.
  const int travel = opening != inverted ? d.rt_up[c] : d.rt_down[c];
  // Without a running time nothing can be estimated, so the blind counts as already at the end it
  // runs to.
  if (!travel) return opening ? 100 : 0;
  // Opening from 20 with a running time of 50 seconds, after 10 seconds: 10 * 100 / 50 = 20, so
  // position 40. The product is 64 bits wide so that a long-past start cannot overflow it.
  const long long moved = static_cast<long long>(now - d.startts[c]) * 100 / travel;
  return static_cast<int>(eno_clamp(opening ? p + moved : p - moved, 0, 100));
}

// One 4BS telegram of the blind.
struct blind_telegram {
  uint8_t db3, db2, db1, db0;
  bool timed;      // it carries a run time
  bool carries_r;  // it carries the second run itself (A5 07 S R)
};

uint8_t byte_of(long long v) { return static_cast<uint8_t>(eno_clamp(v, 0, 255)); }

// A run of t tenths towards the final target in a 4BS style.
blind_telegram run_telegram(const A& d, int c, int dir, int32_t t, int target, int ramp) {
  const uint32_t style = eno_style(d);
  const bool inhibited = d.inhibit & (1u << c);
  const bool dev_timer = d.flags & ACT_DEV_TIMER;
  // S holds whole seconds in one byte. Runs of 1 to 4 tenths would round to 0, which means no time
  // limit, so they are raised to 5 and become 1 second. Runs above 2550 tenths do not fit and
  // become an untimed run.
  if (!dev_timer) {
    if (t >= 1 && t <= 4) t = 5;
    if (t > 2550) t = 0;
  }
  const uint8_t S = byte_of((static_cast<long long>(t) + 5) / 10);
  const uint8_t d_byte = dir == OPENING ? 1 : 2;
  if (style == BL_ELTAKO) {
    const uint8_t i = inhibited ? 2 : 0;
    const int32_t tt = std::min<int32_t>(t, 65535);
    // With the device timer the time goes out in tenths over two bytes: 300 tenths are 0x01 and
    // 0x2C.
    if (dev_timer)
      return {static_cast<uint8_t>(tt >> 8), static_cast<uint8_t>(tt), d_byte, static_cast<uint8_t>(0x0A | i), t > 0,
              false};
    return {0, S, d_byte, static_cast<uint8_t>(0x08 | i), t > 0, false};
  }
  const uint8_t i = inhibited ? 1 : 0;
  const uint8_t timed = dir == OPENING ? 0x5A : 0x6A, full = dir == OPENING ? 0x28 : 0x38;
  // A second run or an on-time needs the form with S and R, whatever the 4BS style, and is tested
  // before the full run.
  if (ramp || d.ontime[c]) return {0x07, S, byte_of(ramp), static_cast<uint8_t>(timed | i), true, true};
  if (t == 0) return {0x07, 0, 0, static_cast<uint8_t>(full | i), false, false};
  if (style == BL_4BS_38_08) return {0x07, S, 0, static_cast<uint8_t>(timed | i), true, false};
  // Style 2 goes to a position, or to an end.
  if ((dir == OPENING && target >= 100) || (dir == CLOSING && target <= 0))
    return {0x07, 0, 0, static_cast<uint8_t>(full | i), false, false};
  // The position byte counts the other way round: target 30 is sent as 70.
  return {0x07, byte_of(100 - target), 0, static_cast<uint8_t>(0x48 | i), false, false};
}

int send(const eno_act_cmd& k, const blind_telegram& t) {
  return eno_act_send(k, ESP_SEND_4BS, t.db3, t.db2, t.db1, t.db0);
}

int32_t now_usec() {
  timeval tv{};
  enocean_clock(&tv);
  return static_cast<int32_t>(tv.tv_usec);
}

// LEVEL, DIRECTION and WORKING of the channel.
int report(A& d, int c, bool level_changed) {
  // The events are put between make_wd and eno_send. LEVEL is left out when the stored position
  // did not change, while DIRECTION and WORKING are reported either way. The channel number counts
  // from 1 again.
  make_wd(&d, static_cast<uint16_t>(c + 1));
  if (level_changed) execute_event_put("LEVEL");
  execute_event_put("DIRECTION");
  execute_event_put("WORKING");
  eno_send();
  return 1;
}

int stop(eno_act_cmd& k, int p) {
  A& d = k.d;
  const int c = k.c;
  const uint32_t style = eno_style(d);
  const bool inhibited = d.inhibit & (1u << c);
  const int running = d.bdir[c] & 3;
  // A stop also cancels the ramp time, the pending second run and the level kept for after a
  // reference run; otherwise the blind could start again.
  d.ramptime[c] = 0;
  d.nextrun[c] = 0;
  d.cflags[c] = 0;
  // Without a code the position is an estimate, so each stop between the ends counts towards the
  // next reference run, and a stop at an end resets the count.
  if (!d.code[c]) d.runs[c] = p == 0 || p == 100 ? 0 : static_cast<uint16_t>(d.runs[c] + 1);
  int sent;
  if (style == BL_RPS) {
    // This style stops by pressing the rocker of the running direction once more, so a standing
    // blind gets no press.
    if (!running) return 1;
    sent = eno_act_press(k, static_cast<uint8_t>(2 * (c % 4) + (running == OPENING ? 1 : 0)));
    if (sent) eno_act_release(k);
    // The release has already gone out, so none may remain pending.
    if (sent) d.offtime[c] = 0;
  } else if (style == BL_ELTAKO) {
    sent = send(k, {0, 0, 0, static_cast<uint8_t>(0x08 | (inhibited ? 2 : 0)), false, false});
  } else {
    sent = send(k, {0x07, 0, 0, static_cast<uint8_t>(0x18 | (inhibited ? 1 : 0)), false, false});
  }
  if (!sent) return eno_refuse(&d, k.a, "the gateway did not take the telegram");
  const uint8_t before = d.state[c];
  // With a code set, state and direction are left alone here; without one the estimate from before
  // the stop is stored.
  if (!d.code[c]) {
    d.bdir[c] &= ~3;
    d.state[c] = static_cast<uint8_t>(p);
    d.startts[c] = 0;
  }
  d.flags &= ~eno_teach_bit(c);
  d.ontime[c] = 0;
  return report(d, c, d.state[c] != before);
}

}  // namespace

int eno_blind_command(eno_act_cmd& k) {
  A& d = k.d;
  const int c = k.c;
  const uint32_t style = eno_style(d);
  if (std::strcmp(k.a.name, "LEARN") == 0) {
    eno_act_send(k, ESP_SEND_4BS, 0, 0, 0, 0x28);
    return 0;
  }
  // Taken before anything is changed, since it depends on the state, direction and start time that
  // both commands overwrite.
  const int p = position(d, c, k.now);
  if (std::strcmp(k.a.name, "STOP") == 0) return stop(k, p);

  const bool inverted = d.flags & ACT_BLIND_INVERT;
  // The level is written as 0 to 1: 0.5 becomes 50.
  int g = static_cast<int>(eno_clamp(eno_trunc(k.a.real * 100), 0, 100));
  int ramp = 0;
  // With a count of 10 and 10 runs made, level 0.3 keeps 30 in cflags and first runs to 0; from 50
  // on the run goes to 100. An on-time or a level at an end needs no reference run.
  if (d.refcount[c] && d.runs[c] >= d.refcount[c] && !d.ontime[c] && g > 0 && g < 100) {
    // A reference run to the nearer end first; the level follows it.
    d.cflags[c] = static_cast<uint8_t>(g);
    g = g < 50 ? 0 : 100;
  } else {
    d.cflags[c] = 0;
    ramp = static_cast<int>(eno_clamp(d.ramptime[c], 0, 255));
  }
  // The ramp time serves one command only.
  d.ramptime[c] = 0;
  if (inverted) g = 100 - g;
  int runtime = d.ontime[c];
  // Takes g and runtime by address and can change both, so target must be read after this call.
  // Direction 0 means there is nothing to run.
  const int dir = calculate_blindparams(&g, &runtime, p, inverted, d.rt_down[c], d.rt_up[c]);
  const int target = g;
  d.nextrun[c] = ramp;

  const uint8_t before = d.state[c];
  bool timed = false, carries_r = false;
  int32_t t = runtime;
  if (!dir) {
    // Already there: nothing to send.
    if (!d.code[c]) d.state[c] = static_cast<uint8_t>(target);
    d.nextrun[c] = 0;
    return report(d, c, d.state[c] != before);
  }
  if (style == BL_RPS) {
    // An earlier press still waiting for its release is ended first, so that two presses do not
    // follow each other.
    if (d.offtime[c]) eno_act_release(k);
    if (!eno_act_press(k, static_cast<uint8_t>(2 * (c % 4) + (dir == OPENING ? 1 : 0)))) return eno_refuse(&d, k.a, "the gateway did not take the telegram");
    // The release is not sent now; a nonzero offtime, with its microseconds, marks it as due two
    // seconds from here.
    d.offtime[c] = k.now + 2;
    d.offtime_us[c] = now_usec();
    d.endts[c] = k.now + (runtime + 5) / 10;
    d.target[c] = static_cast<uint8_t>(target);
    d.state[c] = static_cast<uint8_t>(p);
    timed = true;
  } else {
    const blind_telegram tg = run_telegram(d, c, dir, runtime, target, ramp);
    if (!send(k, tg)) return eno_refuse(&d, k.a, "the gateway did not take the telegram");
    timed = tg.timed;
    carries_r = tg.carries_r;
    // The telegram already holds the second run, so it must not be started again from here.
    if (carries_r) d.nextrun[c] = 0;
    // Repeats the limits of run_telegram so that the expected end matches the time sent; change
    // both together.
    if (!(d.flags & ACT_DEV_TIMER)) t = runtime >= 1 && runtime <= 4 ? 5 : runtime > 2550 ? 0 : runtime;
  }
  if (!d.code[c]) {
    d.bdir[c] &= ~3;
    if (timed) {
      d.target[c] = static_cast<uint8_t>(target);
      d.state[c] = static_cast<uint8_t>(p);
      // A second run inside the telegram lengthens the movement: 100 tenths plus 20 end after 12
      // seconds.
      d.endts[c] = k.now + (t + (carries_r ? ramp : 0) + 5) / 10;
      d.bdir[c] |= static_cast<uint8_t>(dir);
      d.startts[c] = k.now;
    } else {
      // Without a run time there is nothing to interpolate, so the target is stored at once. A
      // timed run keeps its starting position in state, from which position works on.
      d.state[c] = static_cast<uint8_t>(target);
      d.startts[c] = 0;
    }
  }
  if (d.nextrun[c]) {
    // The second run waits two seconds after the first should have ended: 100 tenths give 12
    // seconds from now.
    d.nextrun_ts[c] = k.now + t / 10 + 2;
    d.nextrun_dir[c] = static_cast<uint8_t>(dir);
  }
  d.flags &= ~eno_teach_bit(c);
  d.ontime[c] = 0;
  return report(d, c, d.state[c] != before);
}
