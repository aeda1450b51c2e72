// FS20 relays: a received telegram, translated by TRANS1..5, becomes a short
// script for one channel of a controller device, or a parameter write on one
// of the daemon's own devices; a held blind is stopped by the timer.
#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "core/config.h"
#include "core/http_client.h"
#include "core/log.h"
#include "core/loop_later.h"
#include "core/numeric.h"
#include "core/tcp_handlers.h"
#include "registry/events.h"
#include "registry/script_calls.h"
#include "registry/script_queries.h"
#include "stick/fs20_records.h"

namespace {

// A telegram's command passes through the translation pairs, becomes a level value and goes to one
// of four drivers, chosen by the target's address and channel type. Levels from 0 to 1 are real
// positions; values outside that range are marks for actions such as toggle or one step up, and
// each driver reads them in its own way. Scripts are posted without waiting, so whatever runs
// later finds the relay again by its serial. The blind driver and the timer share `hold_until`:
// the driver sets it, and the timer clears it and sends the stop.
bool one_of(const char* type, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (std::strcmp(type, n) == 0) return true;
  return false;
}

bool blind_group(const char* t) {
  return one_of(t, {"BLIND", "JALOUSIE", "WINMATIC", "SHUTTER_VIRTUAL_RECEIVER", "BLIND_VIRTUAL_RECEIVER"});
}
bool dimmer_group(const char* t) { return one_of(t, {"DIMMER", "DIMMER_VIRTUAL_RECEIVER"}); }

// A relay's script waits for the engine once, at most 5 s; the loop goes on
// meanwhile. The answer itself is not needed.
constexpr script_call_limits relay_limits{SENDSCRIPT_IO_TIMEOUT_MS, 1};

// An empty answer counts as silence just as a missing one does; either way the command is only
// logged, not queued again here.
void note_silence(int32_t serial, const std::optional<std::string>& reply) {
  if (!reply || reply->empty())
    write_syslog(4, "QOV%02d%05d: script engine %s:%hu gave no answer, relay command given up", FS20_RELAY, serial,
                 par(P_HM_HOST), hm_scriptport);
}

void post(const qov_fs20_relay* r, const std::string& script) {
  // The serial is copied because the relay may be deleted before the answer arrives; the callback
  // must not hold `r`.
  const int32_t serial = r->serial;
  post_script_call(par(P_HM_HOST), hm_scriptport, script,
                   [serial](std::optional<std::string> reply) { note_silence(serial, reply); }, relay_limits);
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  // Text beyond 511 characters is cut without notice, so a longer script has to be joined from
  // several calls.
  char text[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  return text;
}

// One of the daemon's own devices as the target: its parameters are written
// 100 ms after the telegram, as a step of the loop (the loop goes on
// meanwhile). The relay and the target are looked up again then: either may
// have been deleted.
constexpr long OWN_DEVICE_PAUSE_MS = 100;

void write_own_device(int32_t relay_serial, double level, double v, int32_t mode, double time) {
  const qov_fs20_relay* r = as_fs20_relay(internal_find_device(FS20_RELAY, relay_serial));
  if (!r) return;
  device* target = internal_find_device(r->target[0], r->target[1]);
  if (!target || !target->_set_parameter) return;
  // `make_wd` points the shared `wd` at the target; the caller's value is put back at the end, so
  // every return after this point must restore it.
  const wd_rec saved = wd;
  const auto channel = static_cast<int16_t>(r->target[2]);
  make_wd(target, static_cast<uint16_t>(channel));
  auto set = [&](const char* name, const std::string& value) { target->_set_parameter(target, channel, name, value.c_str()); };
  // Times go first: an actor's on-time is one-shot and is used up by the next STATE or TOGGLE
  // write.
  if (mode == 2) set("RAMP_TIME", format("%.2f", time));
  if (mode == 1) set("ON_TIME", format("%.2f", time));
  if (target->type == FS20_SWITCH) {
    if (v < 0) set("TOGGLE", "1");
    else set("STATE", v > 0 ? "1" : "0");
  } else if (target->type == FS20_DIMMER) {
    const qov_fs20_dimmer* d = as_fs20_dimmer(target);
    const double current = d ? d->level : 0;
    // The order of the tests matters: marks 4, 3 and 2 arrive with `v` already limited to 1 or 0,
    // so they must be caught through `level` before the plain write. One step is 1/16: from 0.5,
    // mark 4 writes 0.5625.
    if (v == -1.0) set("TOGGLE", "1");
    else if (v == -2.0) {
    } else if (level == 4.0) set("LEVEL", format("%f", current + 0.0625));
    else if (level == 3.0) set("LEVEL", format("%f", current - 0.0625));
    else if (level == 2.0) set("OLD_LEVEL", "1");
    else set("LEVEL", format("%f", v));
  } else {
    set("STATE", format("%f", v));
  }
  wd = saved;
}

void drive_own_device(const qov_fs20_relay* r, double level, double v, int32_t mode, double time) {
  const device* target = internal_find_device(r->target[0], r->target[1]);
  if (!target || !target->_set_parameter) return;
  const int32_t serial = r->serial;
  if (!tcp_io_deferred()) {  // no loop serves the steps (a forked child, a test)
    usleep(OWN_DEVICE_PAUSE_MS * 1000);
    write_own_device(serial, level, v, mode, time);
    return;
  }
  // Everything is captured by value, the relay by its serial, since `r` may be gone when the step
  // runs.
  run_later(OWN_DEVICE_PAUSE_MS, [=] { write_own_device(serial, level, v, mode, time); });
}

// The written flag becomes the relay's toggle_flag when the engine answers
// (a relay deleted meanwhile is left alone).
void toggle_script(qov_fs20_relay* r, int level_id) {
  // A moving blind is stopped and the flag comes back unchanged. At rest, an end position decides
  // the direction (0 goes to 1, 1 goes to 0), and anywhere between the carried flag does. The
  // answer is the opposite of the level just set: after a run from 0 to 1 it is 0, so a blind
  // stopped half way next goes to 0.
  const std::string script = format(
      "integer flag=%d;if (dom.GetObject(%d).State()) {dom.GetObject(%d).State(1);}else{var level=dom.GetObject(%d);"
      "real state=level.State();if (state==0) {flag=1;}if (state==1) {flag=0;}level.State(flag);flag=!flag;}"
      "Write(flag);",
      r->toggle_flag, r->target[4], r->target[3], level_id);
  const int32_t serial = r->serial;
  get_CCU_dev_state_s_then(
      par(P_HM_HOST), hm_scriptport, script,
      [serial](double flag) {
        if (qov_fs20_relay* now = as_fs20_relay(internal_find_device(FS20_RELAY, serial)))
          now->toggle_flag = static_cast<int>(flag);
      },
      relay_limits.tries);
}

// Marks 3, 4 and -2 move the blind only while the sender keeps repeating: each telegram puts the
// stop off to two seconds from now, and the timer then calls in with level 5.
void drive_blind(qov_fs20_relay* r, double level, double v, int level_id) {
  const int32_t now = static_cast<int32_t>(fs20_now());
  if (v == -1.0) {
    toggle_script(r, level_id);
    r->hold_until = 0;
    return;
  }
  if (v == -2.0) {
    // A repeat during the hold only moves the stop time; toggling again would halt the blind or
    // turn it round.
    if (r->hold_until) {
      r->hold_until = now + 2;
      return;
    }
    toggle_script(r, level_id);
    r->hold_until = now + 2;
    return;
  }
  if (level == 5.0 && r->target[3]) {
    post(r, format("dom.GetObject(%d).State(1);", r->target[3]));
    return;
  }
  if (level == 5.0) v = 1.0;
  // The running movement goes on, so no second script is sent.
  if ((level == 3.0 || level == 4.0) && r->hold_until) {
    r->hold_until = now + 2;
    return;
  }
  // The same level a second time works as a stop: the script halts a blind that is still moving
  // and otherwise writes the level again. A different level is written at once, even during a
  // movement.
  if (r->last_level == v) {
    post(r, format("if(dom.GetObject(%d).State()){dom.GetObject(%d).State(1);}else{dom.GetObject(%d).State(%.2f);}",
                r->target[4], r->target[3], level_id, v));
  } else {
    post(r, format("dom.GetObject(%d).State(%.2f);", level_id, v));
    r->last_level = v;
  }
  // A plain level clears the hold, so the blind runs to its position without being stopped by the
  // timer.
  r->hold_until = level == 3.0 || level == 4.0 ? now + 2 : 0;
}

void drive_dimmer(qov_fs20_relay* r, double level, double v, int32_t mode, double time, int level_id) {
  if (!level_id) return;
  std::string script;
  // The time stands ahead of the level in the same script, so it is set before the level write
  // that uses it. Without a datapoint id for it, the time is dropped.
  if (mode == 1 && r->target[2]) script += format("dom.GetObject(%d).State(%.2f);", r->target[2], time);
  if (mode == 2 && r->target[4]) script += format("dom.GetObject(%d).State(%.2f);", r->target[4], time);
  if (v == -1.0) {
    script += r->target[3] ? format("var o=dom.GetObject(%d);if(o.Value()){o.State(0);}else{dom.GetObject(%d).State(1);}",
                                    level_id, r->target[3])
                           : format("var o=dom.GetObject(%d);if(o.Value()){o.State(0);}else{o.State(1);}", level_id);
  } else if (v == -2.0) {
  } else if (level == 4.0) {
    // The engine adds the step to its own current value, so the relay needs no record of the
    // dimmer's level.
    script += format("var o=dom.GetObject(%d);o.State(o.Value()+0.0625)", level_id);
  } else if (level == 3.0) {
    // The step down works the same way, one sixteenth below the engine's value.
    script += format("var o=dom.GetObject(%d);o.State(o.Value()-0.0625)", level_id);
  } else if (level == 2.0 && r->target[3]) {
    // Without an OLD_LEVEL id, mark 2 falls through to the plain write, where `v` is 1, full
    // level.
    script += format("dom.GetObject(%d).State(1);", r->target[3]);
  } else {
    script += format("dom.GetObject(%d).State(%.2f);", level_id, v);
  }
  post(r, script);
}

void drive_switch(qov_fs20_relay* r, double v, int32_t mode, double time, int id) {
  if (!id) return;
  std::string script;
  if (mode == 1 && r->target[2]) script += format("dom.GetObject(%d).State(%.2f);", r->target[2], time);
  if (v < 0)
    script += format("var o=dom.GetObject(%d);if(o.Value()){o.State(0);}else{o.State(1);}", id);
  else
    script += format("dom.GetObject(%d).State(%d);", id, static_cast<int>(v));
  post(r, script);
}

// The level value of a command; false for the commands that do nothing here.
bool level_of(uint8_t m, double& level) {
  // Commands 0 to 0x10 are sixteenths: 0x08 gives 0.5 and 0x10 gives 1.0. The marks below lie
  // outside 0 to 1, so they can't be mistaken for a level.
  if (m <= 0x10) level = m / 16.0;
  else if (m == 0x11 || m == 0x1A || m == 0x1F) level = 2.0;
  else if (m == 0x12) level = -1.0;
  else if (m == 0x13) level = 4.0;
  else if (m == 0x14) level = 3.0;
  else if (m == 0x15) level = -2.0;
  else if (m == 0x18) level = 0.0;
  else if (m == 0x19 || m == 0x1E) level = 1.0;
  else return false;
  return true;
}

}  // namespace

void process_relais(device* relay, double level, int32_t mode, double time) {
  qov_fs20_relay* r = as_fs20_relay(relay);
  if (!r) return;
  // `v` is the value to write, while `level` keeps the mark. Marks 2, 4 and 5 become 1, mark 3
  // becomes 0, and the negative marks stay as they are.
  double v = level > 1.0 ? 1.0 : level;
  if (level == 3.0) v = 0;
  // This must come before any use of `target` as datapoint ids: for the daemon's own devices the
  // array holds type, serial and channel.
  if (std::strncmp(r->ccud, "QOV", 3) == 0) {
    drive_own_device(r, level, v, mode, time);
    return;
  }
  // Without a level or state datapoint, the channel's own id is used.
  const int level_id = r->target[1] ? r->target[1] : r->target[0];
  if (blind_group(r->hss_type)) drive_blind(r, level, v, level_id);
  else if (dimmer_group(r->hss_type)) drive_dimmer(r, level, v, mode, time, level_id);
  else drive_switch(r, v, mode, time, level_id);
}

int fs20_relay_received(qov_fs20_relay* r, const fs20_line& l) {
  // With no known target or with STATE 0 the telegram is not taken, and the result 0 keeps it out
  // of the caller's count.
  if (r->target[0] == 0 || r->enabled == 0) return 0;
  const uint8_t c = l.c();
  uint8_t m = c, time_byte = l.extension;
  // Mode 0 means no time, 1 an on-time, 2 a ramp time. A time sent with a command up to 0x11 is a
  // ramp.
  int32_t mode = l.x() ? (c <= 0x11 ? 2 : 1) : 0;
  bool translated = false;
  // The first pair whose `from` matches decides; later pairs for the same command have no effect.
  for (const fs20_trans& t : r->trans) {
    if (!(t.from & FS20_TRANS_DEFINED) || (t.from & 0x1F) != c) continue;
    if (!(t.to & FS20_TRANS_DEFINED)) return 1;  // swallowed
    translated = true;
    m = static_cast<uint8_t>(t.to & 0x1F);
    // A `to` of 0x1471 gives command 0x11 with time byte 0x14, that is 4 * 2 * 0.25 = 2 s, as a
    // ramp. Without the time bit, the telegram's own time is dropped too.
    if (t.to & FS20_TRANS_TIME) {
      time_byte = static_cast<uint8_t>((t.to >> 8) & 0xFF);
      mode = m <= 0x11 ? 2 : 1;
    } else {
      time_byte = 0;
      mode = 0;
    }
    break;
  }
  double level = 0;
  // A command without a level still counts as taken, but it raises no event and drives nothing.
  if (!level_of(m, level)) return 1;
  const double seconds = mode ? FS20_time(time_byte) : 0;
  make_wd(r, 1);
  // VALUE reports the command as received; the translated one appears only in TRANS.
  execute_event_put_s_va("VALUE", "%d", c);
  if (translated) execute_event_put_s_va("TRANS", "%d", m);
  if (mode == 1) execute_event_put_s_va("ON_TIME", "%.2f", seconds);
  if (mode == 2) execute_event_put_s_va("RAMP_TIME", "%.2f", seconds);
  send_rpc_events(0);
  process_relais(r, level, mode, seconds);
  return 1;
}

void fs20_relay_timer(qov_fs20_relay* r) {
  if (!r->hold_until || fs20_now() < r->hold_until) return;
  // Cleared before the stop is sent: the STOP branch of the blind driver returns without touching
  // it, and a value left here would send the stop again on every timer run.
  r->hold_until = 0;
  process_relais(r, 5.0, 0, 0);
}
