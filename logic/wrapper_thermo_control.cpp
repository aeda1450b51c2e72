// Kind 2 once a second: UNREACH watch, dew point and absolute humidity, the
// controller step (two-point or PI), the pulse-width output and the
// commands of the regulator and the pulse output.
#include <cmath>
#include <cstdlib>
#include <utility>

#include "core/config.h"
#include "core/log.h"
#include "core/numeric.h"
#include "core/strutil.h"
#include "logic/wrapper_common.h"
#include "registry/events.h"

namespace {

// Each timer call carries a reading through to the outputs: pending input is turned into dew point
// and absolute humidity, wrap_calc_level derives direction and level from setpoint and actual
// value, and pulse_width turns that level into an on or off state. All steps share the
// thermo_wrapper record, whose flags hold the current states and whose changed bits collect what
// happened since the last pass. The level has to be settled before the pulse step, and the changed
// bits are cleared last because the steps themselves add to them.
bool has(const thermo_wrapper* t, uint32_t bit) { return (t->flags & bit) != 0; }
int mode2(const thermo_wrapper* t) { return static_cast<int>((t->flags >> TH_MODE2_SHIFT) & 3); }

// Setpoint, offset and hysteresis are compared with this value in hundredths, whichever quantity
// is selected. The unused selection 3 reads as 0.
int32_t actual_value(const thermo_wrapper* t) {
  switch (mode2(t)) {
    case 0: return t->temperature;
    case 1: return t->humidity;
    case 2: return t->abs_humidity;
    default: return 0;
  }
}

// OFFSET with the sign of the inversion (+ inverted, - not); the setpoint
// moves with it.
void align_offset(thermo_wrapper* t) {
  // An offset of -32768 has the magnitude 32768, which does not fit int16_t, so it is capped at
  // 32767.
  const int16_t magnitude = static_cast<int16_t>(std::abs(static_cast<int>(t->offset)) > INT16_MAX
                                                     ? INT16_MAX
                                                     : std::abs(static_cast<int>(t->offset)));
  const int16_t wanted = has(t, TH_INVERT) ? magnitude : static_cast<int16_t>(-magnitude);
  if (wanted == t->offset) return;
  // The old offset is taken out before the new one goes in, so the setpoint without offset stays
  // the same. Setpoint 2050 with offset 50 becomes 1950 with offset -50 when not inverted. The
  // early return above keeps repeated calls from shifting it again.
  t->setpoint = static_cast<int32_t>(static_cast<long long>(t->setpoint) - t->offset + wanted);
  t->offset = wanted;
  t->changed |= TH_CH_SETPOINT;
}

std::string value_text(const thermo_wrapper* t) {
  if (!has(t, TH_CONTROLLER)) return has(t, TH_STATE) ? "1" : "0";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(t->level));
  trim_float(text, 0);
  return text;
}

void thermo_wrapper_exec(thermo_wrapper* t) {
  if (t->cmd_exec.empty()) return;
  char device_text[16], diff[32], invert[4], description[64], note[48];
  std::snprintf(device_text, sizeof device_text, "QOV%02d%05d", t->type, t->serial);
  std::snprintf(diff, sizeof diff, "%.2f", (static_cast<double>(t->setpoint) - t->temperature) / 100.0);
  const bool inverted = has(t, TH_INVERT);
  std::snprintf(invert, sizeof invert, "%d", inverted ? 1 : 0);
  std::snprintf(description, sizeof description, "QOV%02d%05d:2 Wrapper.Regulator", t->type, t->serial);
  std::snprintf(note, sizeof note, " pival(%.3f)", static_cast<double>(t->level));
  const std::string value = value_text(t);
  // INV0VAL carries the value while not inverted and INV1VAL while inverted; the other one is "0",
  // so a command using both drives one direction at a time.
  const std::vector<wrap_var> vars = {
      {"QOVD_DEVICE", "$DEVICE$", device_text, std::nullopt},
      {"QOVD_VALUE", "$VALUE$", value, std::nullopt},
      {"QOVD_INV0VAL", "$INV0VAL$", inverted ? "0" : value, std::nullopt},
      {"QOVD_INV1VAL", "$INV1VAL$", inverted ? value : "0", std::nullopt},
      {"QOVD_DIFF", "$DIFF$", diff, std::nullopt},
      {"QOVD_INVERT", "$INVERT$", invert, std::nullopt},
  };
  run_wrapper_command(t, 2, t->cmd_exec, vars, "CMD_EXEC", has(t, TH_SYSLOG), "thermo_wrapper_exec", description,
                      note);
}

void thermo_wrapper_pwm_exec(thermo_wrapper* t) {
  const bool on = has(t, TH_PWM_STATE);
  const std::string& cmd = on ? t->cmd_true : t->cmd_false;
  if (cmd.empty()) return;
  // The time announced is that of the phase now starting: with a cycle of 600 and an on-time of
  // 150 it is 150 for on and 450 for off. A phase filling the whole cycle is doubled to 1200, so
  // it reaches past the start of the next cycle.
  int time = on ? t->pwm_on : t->pwm_cycle - t->pwm_on;
  if (time == t->pwm_cycle) time *= 2;
  char device_text[16], state[4], ontime[16], description[64];
  std::snprintf(device_text, sizeof device_text, "QOV%02d%05d", t->type, t->serial);
  std::snprintf(state, sizeof state, "%d", on ? 1 : 0);
  std::snprintf(ontime, sizeof ontime, "%d", time);
  std::snprintf(description, sizeof description, "QOV%02d%05d:3 Wrapper.PWM", t->type, t->serial);
  const std::vector<wrap_var> vars = {
      {"QOVD_DEVICE", nullptr, device_text, std::nullopt},
      {"QOVD_STATE", "$STATE$", state, std::nullopt},
      {"QOVD_ONTIME", "$ONTIME$", ontime, std::nullopt},
  };
  run_wrapper_command(t, 3, cmd, vars, on ? "CMD_EXEC_TRUE" : "CMD_EXEC_FALSE", has(t, TH_SYSLOG),
                      "thermo_wrapper_pwm_exec", description);
}

// The on-time of a new cycle: at least MIN on and MIN off, else none or all.
int pulse_on_time(thermo_wrapper* t) {
  const int cycle = t->pwm_cycle;
  // A minimum longer than the cycle could never be met; half the cycle replaces it in the record
  // itself.
  if (t->pwm_min > cycle) t->pwm_min = static_cast<uint16_t>(cycle / 2);
  const int min = t->pwm_min;
  const double share = t->max_val > 0 ? static_cast<double>(t->level) / t->max_val : 0.0;
  long long on = std::llround(cycle * share);
  if (on < 0) on = 0;
  if (on > cycle) on = cycle;
  // Short phases are rounded to the nearer permitted value. With cycle 600 and minimum 60, 20
  // becomes 0 and 40 becomes 60, while 550 becomes 540 and 580 becomes 600.
  if (on < min) on = on > min / 2 ? min : 0;
  if (on > cycle - min) on = on > cycle - min / 2 ? cycle : cycle - min;
  return static_cast<int>(on);
}

// The pulse-width output; true when the output switched.
bool pulse_width(thermo_wrapper* t, int32_t now, bool output_changed) {
  const int cycle = t->pwm_cycle;
  // A switched two-point output ends the running cycle at once, since the window test below then
  // fails. A controller's new level waits for the next cycle.
  if (output_changed && !has(t, TH_CONTROLLER)) t->t_cycle = now - cycle;
  const bool was_on = has(t, TH_PWM_STATE);
  // Inside a cycle the output can only go off, once its on-time is over. A clock set back before
  // t_cycle also fails this test and starts a new cycle.
  if (now >= t->t_cycle && static_cast<long long>(now) < static_cast<long long>(t->t_cycle) + cycle) {
    if (was_on && static_cast<long long>(now) >= static_cast<long long>(t->t_cycle) + t->pwm_on) {
      t->flags &= ~TH_PWM_STATE;
      thermo_wrapper_pwm_exec(t);
      return true;
    }
    return false;
  }
  const int on = pulse_on_time(t);
  t->t_cycle = now;
  t->pwm_on = static_cast<uint16_t>(on);
  if (on > 0)
    t->flags |= TH_PWM_STATE;
  else
    t->flags &= ~TH_PWM_STATE;
  const bool switched = was_on != (on > 0);
  // With TH_ON_TIME the command runs at each cycle start to pass on the new time, but the return
  // value still reports only real switching.
  if (switched || has(t, TH_ON_TIME)) thermo_wrapper_pwm_exec(t);
  return switched;
}

}  // namespace

// Returns 1 when the direction, the state or the level changed, which makes the timer raise the
// events and run the command.
int wrap_calc_level(thermo_wrapper* t) {
  const int32_t now = now32();
  const int32_t actual = actual_value(t);
  int result = 0;
  if (has(t, TH_AUTO_INVERT)) {
    // The offset opens a dead band around the base setpoint. With base 2000 and offset 50,
    // inversion starts above 2050 and ends below 1950; at exactly zero the direction stays as it
    // was.
    const long long d = static_cast<long long>(t->setpoint) - actual - 2LL * t->offset;
    const bool was = has(t, TH_INVERT);
    const bool inv = d < 0 ? true : d > 0 ? false : was;
    if (inv != was) {
      if (inv)
        t->flags |= TH_INVERT;
      else
        t->flags &= ~TH_INVERT;
      // The controller sums belong to the old direction and are dropped. align_offset then moves
      // the setpoint, so the code below must read it only afterwards.
      t->i_val = t->op_val = 0;
      align_offset(t);
      result = 1;
    }
  }
  const bool inverted = has(t, TH_INVERT);
  if (!has(t, TH_CONTROLLER)) {
    // Between the two thresholds the state is kept: setpoint 2100 with hysteresis 50 switches at
    // 2075 and 2125.
    const long long h = t->hysteresis / 2, s = t->setpoint;
    bool on = has(t, TH_STATE);
    const bool was = on;
    if (!inverted) {
      if (actual <= s - h) on = true;
      else if (actual >= s + h) on = false;
    } else {
      if (actual >= s + h) on = true;
      else if (actual <= s - h) on = false;
    }
    // As a level of 0 or max_val the state also suits pulse_on_time, which then yields no on-time
    // or the full cycle.
    t->level = on ? t->max_val : 0.0f;
    if (on)
      t->flags |= TH_STATE;
    else
      t->flags &= ~TH_STATE;
    if (on != was) result = 1;
  } else {
    int dt = t->tz;
    // Without a fixed sampling time the step covers the time since the previous one, held to 1 to
    // 86400 seconds; the very first step keeps 0.
    if (t->tz == 0 && t->last_ctrl) dt = static_cast<int>(clamp_ll(elapsed(now, t->last_ctrl, 1), 1, 86400));
    float x = static_cast<float>(actual / 100.0), w = static_cast<float>(t->setpoint / 100.0);
    // Swapping actual value and setpoint reverses the sign of the control error, so the same
    // controller serves both directions.
    if (inverted) std::swap(x, w);
    const float y = pid_controller(&t->i_val, &t->op_val, dt, t->xp, t->tn, t->tv, x, w, t->min_y, t->max_y);
    const float level = round_pival(y * t->max_val / 100.0f, t->hysteresis, 0.01f, t->max_val);
    if (level != t->level) result = 1;
    t->level = level;
  }
  t->last_ctrl = now;
  if (par_num(P_LOGLEVEL) >= 1) {
    ddprintf("QOV%02d%05d:2 wrap_calc_level(s:%.2f,a:%.2f) inv(%d) ofs(%.2f) h(%.2f)", t->type, t->serial,
             t->setpoint / 100.0, actual / 100.0, inverted ? 1 : 0, t->offset / 100.0, t->hysteresis / 100.0);
    if (!has(t, TH_CONTROLLER))
      ddprintf(" => s(%d)", has(t, TH_STATE) ? 1 : 0);
    else
      ddprintf(" => p(%.2f)", static_cast<double>(t->level));
    ddprintf(" %d\n", result);
  }
  return result;
}

void thermo_wrapper_timer(thermo_wrapper* t) {
  const int32_t now = now32();
  // The flag is part of the condition, so a silence of over an hour is reported once, not every
  // second.
  if (has(t, TH_CYCLIC_INFO) && !has(t, TH_UNREACH) && t->t_rx && elapsed(now, t->t_rx, 0) > 3600) {
    if (par_num(P_LOGLEVEL) >= 1)
      ddprintf("QOV%02d%05d:0.UNREACH after %ds\n", t->type, t->serial, static_cast<int>(elapsed(now, t->t_rx, 0)));
    t->flags |= TH_UNREACH;
    make_wd(t, 0);
    execute_event_put("UNREACH");
  }
  bool dew = false;
  if (t->pending) {
    if (t->mode == 0 || t->mode == 2) {
      t->changed |= TH_CH_INPUT;
      // Unless pending is 3, the calculation waits until the clock has left the second of t_rx, so
      // values received within that second enter it together.
      t->pending = 0;
    } else if (t->pending == 3 || now != t->t_rx) {
      if (has(t, TH_ABS_KG))
        calc_tp_kg(t->temperature, t->humidity, &t->dew_point, &t->abs_humidity);
      else
        calc_tp_m3(t->temperature, t->humidity, &t->dew_point, &t->abs_humidity);
      t->changed |= TH_CH_INPUT;
      t->pending = 0;
      dew = true;
    }
  }
  if (dew) {
    make_wd(t, 1);
    execute_event_put("DEW_POINT");
    execute_event_put("ABS_HUMIDITY");
  }
  // An inactive regulator keeps its changed bits for when it is active again; modes below 2 have
  // no controller step and drop them.
  if (t->mode < 2 || has(t, TH_INACTIVE)) {
    if (t->mode < 2) t->changed = 0;
    send_rpc_events(0);
    return;
  }
  if (t->changed & TH_CH_AUTOINV) align_offset(t);
  bool run;
  // With a sampling time the controller runs on the clock alone; otherwise any changed bit starts
  // a step.
  if (has(t, TH_CONTROLLER) && t->tz) {
    if (now < t->last_ctrl) t->last_ctrl = now;  // the clock stepped back
    run = static_cast<long long>(now) - t->last_ctrl >= t->tz;
  } else {
    run = t->changed != 0;
  }
  const bool output = run && wrap_calc_level(t);
  // This runs even without a controller step, because the end of the on-time depends only on the
  // clock.
  const bool pulse = t->pwm_cycle && pulse_width(t, now, output);
  // Tested after the controller step, since a change of direction there can move the setpoint too.
  if (t->changed & TH_CH_SETPOINT) {
    make_wd(t, 2);
    execute_event_put("SETPOINT");
  }
  if (output) {
    make_wd(t, 2);
    execute_event_put("SET_INVERT");
    execute_event_put(has(t, TH_CONTROLLER) ? "LEVEL" : "STATE");
    execute_event_put("OP_VAL");
    execute_event_put("I_VAL");
  }
  if (pulse) {
    make_wd(t, 3);
    execute_event_put("STATE");
  }
  send_rpc_events(0);
  if (output) thermo_wrapper_exec(t);
  t->changed = 0;
}
