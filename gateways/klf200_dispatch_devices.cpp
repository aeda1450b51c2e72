// What the gateway's notifications do to the type-19 devices: scene sessions
// of the remotes; limitations, session ends, status replies, run status and
// position changes of the node devices. Events carry what the device's
// reader gives at that moment.
#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "gateways/klf200_device.h"
#include "gateways/klf200_dispatch.h"
#include "gateways/klf200_link.h"
#include "registry/events.h"

namespace {

// Events only for parameters the device has (a switch has no DIRECTION).
void event(klf200_device* d, int channel, const char* name) {
  if (!get_device_paramset_rec(d, static_cast<int16_t>(channel), name)) return;
  make_wd(d, static_cast<uint16_t>(channel));
  execute_event_put(name);
}

// The caller hands in the value because the reader may not give it: the reader answers MY_STATUS
// with a constant "0", so an event that read it back would lose the outcome.
void event_value(klf200_device* d, int channel, const char* name, const char* fmt, int value) {
  if (!get_device_paramset_rec(d, static_cast<int16_t>(channel), name)) return;
  make_wd(d, static_cast<uint16_t>(channel));
  char text[16];
  std::snprintf(text, sizeof text, fmt, value);
  execute_event_put_s(name, text);
}

const char* level_name(const klf200_device* d) { return klf200_kind_of(d) == KLF_SWITCH ? "STATE" : "LEVEL"; }

// Slots count from 1 and the array from 0. A free slot holds 0, so a frame with session 0 must
// match nothing.
bool in_slot(const klf200_device* d, int slot, uint16_t session) {
  return session != 0 && d->session[slot - 1] == session;
}

void fp_event(klf200_device* d, int n, const char* suffix) {
  char name[12];
  std::snprintf(name, sizeof name, "FP%d%s", n, suffix);
  event(d, 1, name);
}

// Both bits are set before the events because the reader takes their values from dev_flags. A
// later position report clears only KLF_UNREACH and leaves the sticky bit standing.
void unreachable(klf200_device* d) {
  d->dev_flags |= KLF_UNREACH | KLF_STICKY_UNREACH;
  event(d, 0, "UNREACH");
  event(d, 0, "STICKY_UNREACH");
}

// ---- N1: GW_LIMITATION_STATUS_NTF ----
int limitation_status(klf200_device* d, const uint8_t* p) {
  const uint16_t session = klf200_u16(p, 3);
  const int param = p[6];
  const uint16_t min = klf200_u16(p, 7), max = klf200_u16(p, 9);
  const bool s4 = in_slot(d, SLOT_SET_LIMIT, session), s5 = in_slot(d, SLOT_LIMIT_MIN, session),
             s6 = in_slot(d, SLOT_LIMIT_MAX, session);
  bool force_min = false, force_max = false;
  // Finds which limits the request asked for. SLOT_SET_LIMIT alone forces both, SLOT_LIMIT_MIN
  // alone the minimum and SLOT_LIMIT_MAX alone the maximum; a session in both of the latter forces
  // only the maximum.
  if (s4 && !s5) {
    force_max = true;
    force_min = !s6;
  } else if (s5) {
    force_min = !s6;
    force_max = s6;
  } else if (s6) {
    force_max = true;
  } else if (param != 0) {
    return 0;  // an answer to nobody's request: only MP counts
  }
  // An answer to one of the device's requests brings what was asked for;
  // any other answer only its changes.
  const bool asked = s4 || s5 || s6;
  // A forced value passes even when it equals the stored one, so a request gets its event without
  // a change. Values above MP_CLOSED are never stored.
  auto take = [asked](bool forced, uint16_t value, uint16_t stored) {
    return value <= MP_CLOSED && (asked ? forced : value != stored);
  };
  const time_t now = klf200_clock();
  if (param >= 1 && param <= 4) {
    const int i = param - 1;
    if (take(force_min, min, d->fp_min[i])) {
      d->fp_min[i] = min;
      fp_event(d, param, "_MIN");
    }
    if (take(force_max, max, d->fp_max[i])) {
      d->fp_max[i] = max;
      fp_event(d, param, "_MAX");
    }
  } else if (param == 0) {
    if (take(force_min, min, d->mp_min)) {
      // Must be worked out before mp_min is overwritten. A repeated minimum still puts its event
      // but doesn't bring the check forward.
      const bool changed = min != d->mp_min;
      d->mp_min = min;
      d->mp_poll_time = d->poll_mp ? now : 0;
      event(d, 1, "MP_MIN");
      // The last known position now lies below the new minimum, so the check falls due at once.
      if (changed && d->mp < d->mp_min) d->check_time = now;
    }
    if (take(force_max, max, d->mp_max)) {
      d->mp_max = max;
      event(d, 1, "MP_MAX");
    }
  }
  return 1;
}

// ---- N2: GW_SESSION_FINISHED_NTF ----
void session_finished(klf200_device* d, const uint8_t* p) {
  const uint16_t session = klf200_u16(p, 3);
  // Has to come before the loop, which zeroes the slot that in_slot looks for. Once the slot is
  // free, isCmdSession no longer finds the session through it.
  if (in_slot(d, SLOT_LEVEL, session) || in_slot(d, SLOT_MODE, session)) d->check_time = klf200_clock() + 1;
  for (int slot = 1; slot <= KLF_SLOTS; slot++)
    if (in_slot(d, slot, session)) {
      d->session[slot - 1] = 0;
      break;
    }
}

// ---- N3: GW_STATUS_REQUEST_NTF ----
int status_reply(serial_interface* iface, klf200_device* d, const uint8_t* p) {
  const time_t now = klf200_clock();
  if (d->ontime_end != 0) {
    const uint16_t position = klf200_u16(p, 12);
    const bool no_address = !p[16] && !p[17] && !p[18] && !p[19];
    const uint8_t originator = p[20];
    const char* word;
    // Here the on-time either ends or moves. With a restore position of 0xC800, a reply of 0xC800
    // ends it, while 0x6400 becomes the new target and the end time stays.
    if (no_address && originator == 2) {
      if (position == d->ontime_restore) {
        d->ontime_end = 0;
        word = "stop2";
      } else {
        d->ontime_target = position;
        word = "update";
      }
    } else if (position == d->ontime_target && originator == 8) {
      word = "check";
    } else {
      // Logged before ontime_end is cleared, since the message works out the remaining seconds
      // from it.
      write_syslog(LOG_INFO, "KLF200(%s) QOV%02d%05d level changed on node(%d), abort ON_TIME(%ds)", iface->tty,
                   d->type, d->serial, d->node_id, static_cast<int>(d->ontime_end - now));
      d->ontime_end = 0;
      word = "stop";
    }
    if (port_trace_level() > 0)
      ddprintf("KLF200:ONTIME node(%d) %s %u %04X %04X %04X\n", d->node_id, word,
               static_cast<unsigned>(d->ontime_end), d->ontime_target, d->ontime_restore, position);
  }
  const uint8_t reply = p[8];
  const bool changed = reply != d->status[0];
  d->status[0] = reply;
  // With 1 in this byte STATUS goes out even if unchanged, and a waiting MY_STATUS is answered
  // with its negated value, so 5 becomes -5. Other replies put STATUS only on a change.
  if (p[7] == 1) {
    event(d, 1, "STATUS");
    if ((d->klf_flags & KF_MY_STATUS) && d->my_status_set != 0) {
      event_value(d, 1, "MY_STATUS", "%hd", -d->my_status_set);
      d->my_status_set = 0;
    }
    d->klf_flags &= 0x0F;
  } else if (changed) {
    event(d, 1, "STATUS");
  }
  return 1;
}

// Callers pass the set value for success and its negative for failure, after checking that it
// isn't 0. Zeroing it here keeps a later frame from reporting the same request twice.
void my_status(klf200_device* d, int value) {
  event_value(d, 1, "MY_STATUS", "%hd", value);
  d->my_status_set = 0;
}

// ---- N4: GW_COMMAND_RUN_STATUS_NTF ----
int run_status(serial_interface* iface, klf200_device* d, const uint8_t* p) {
  const uint16_t session = klf200_u16(p, 3);
  const int param = p[7];
  const uint16_t value = klf200_u16(p, 8);
  const uint8_t run = p[10], reply = p[11];
  const time_t now = klf200_clock();
  // A running command only raises WORKING, once. It returns before position, status and sessions
  // are touched, and the frame doesn't count as taken.
  if (run == 2) {  // still running
    if (!d->working) {
      d->working = 1;
      event(d, 1, "WORKING");
    }
    return 0;
  }
  // isCmdSession searches the level and mode slots of all node devices, not just this one, so
  // values from other kinds of session don't reach mp or fp.
  if (isCmdSession(session) && value <= MP_CLOSED && reply != 0) {
    if (param == 0) {
      if (value != d->mp) {
        d->mp = value;
        event(d, 1, level_name(d));
        event(d, 1, "MP");
      }
      // ontime_armed holds a duration in seconds that starts to run only when the target is
      // reached. Armed with 60 at time 1000, it gives an ontime_end of 1060 and a check at 1057;
      // durations up to 5 leave check_time alone.
      if (d->ontime_armed) {
        // The position where the rain limit stopped the node becomes the target, so the comparison
        // below succeeds and the on-time still starts.
        if (reply == 0xE3) d->ontime_target = d->mp;  // LIMITATION_BY_RAIN
        if (d->mp == d->ontime_target) {
          d->ontime_end = now + d->ontime_armed;
          if (port_trace_level() > 0)
            ddprintf("KLF200:ONTIME node(%d) start %u %04X %04X %04X\n", d->node_id,
                     static_cast<unsigned>(d->ontime_end), d->ontime_target, d->ontime_restore, d->mp);
          if (d->ontime_armed > 5) d->check_time = d->ontime_end - 3;
        } else {
          write_syslog(LOG_INFO, "KLF200(%s) QOV%02d%05d level not reached, abort ON_TIME(%ds)", iface->tty, d->type,
                       d->serial, static_cast<int>(d->ontime_armed));
        }
        d->ontime_armed = 0;
      }
    } else if (param <= 4 && value != d->fp[param - 1]) {
      d->fp[param - 1] = value;
      fp_event(d, param, "");
    }
  }
  // Stored before the STATUS event, which reads it back.
  d->status[0] = reply;
  bool ours = false;
  for (int slot = 1; slot <= 6; slot++) ours = ours || in_slot(d, slot, session);
  if (ours) {
    d->status_time = now;
    event(d, 1, "STATUS");
    // Only reply 1 counts as success. This also zeroes my_status_set, so the overruled branch
    // below reports only a value still waiting.
    if (d->my_status_set != 0) my_status(d, reply == 1 ? d->my_status_set : -d->my_status_set);
  }
  if (d->working) {
    if (reply == 29) {  // COMMAND_OVERRULED: still moving
      if (d->my_status_set != 0) my_status(d, -d->my_status_set);
    } else {
      d->working = 0;
      event(d, 1, "WORKING");
    }
  }
  if (reply == 2) unreachable(d);  // NO_CONTACT
  return 1;
}

// ---- N5: GW_NODE_STATE_POSITION_CHANGED_NTF ----
int direction_of(uint16_t from, uint16_t to) { return to < from ? 1 : to > from ? 2 : 0; }

void take_position(klf200_device* d, const uint8_t* p) {
  const uint16_t current = klf200_u16(p, 5), target = klf200_u16(p, 7);
  // Taken before pos_from and pos_to change, as the event depends on comparing the old direction
  // with the new one.
  const int old_direction = direction_of(d->pos_from, d->pos_to);
  bool changed = false;
  if (current <= MP_CLOSED) {
    changed = current != d->mp;
    d->pos_from = current;
    d->mp = current;
  }
  // A target above MP_CLOSED is no position, so the previous one stays and still counts for the
  // direction.
  if (target <= MP_CLOSED) d->pos_to = target;
  // From rest at 0, a target of 51200 turns the direction from 0 to 2 and puts an event; arriving
  // there turns it back to 0 and puts another. INVERT is applied by the reader, not here.
  if (direction_of(d->pos_from, d->pos_to) != old_direction || (d->klf_flags & KF_FORCE_DIRECTION))
    event(d, 1, "DIRECTION");
  if ((d->klf_flags & KF_FORCE_LEVEL) || changed) {
    if (port_trace_level() > 0)
      ddprintf("KLF200: id(%hhu) flag(%02X) MP(%04X,%04X)\n", p[3], d->klf_flags, current, d->mp);
    event(d, 1, level_name(d));
  }
  // Carries the reported word itself, which may lie above MP_CLOSED while d->mp keeps the last
  // real position.
  event_value(d, 1, "MP", "%hu", current);
  for (int n = 1; n <= 4; n++) {
    // The four words lie at offsets 9, 11, 13 and 15, just before the remaining time at 17.
    const uint16_t v = klf200_u16(p, 9 + 2 * (n - 1));
    if (v == d->fp[n - 1] && !(d->klf_flags & KF_FORCE_FP)) continue;
    if (port_trace_level() > 0)
      ddprintf("KLF200: id(%hhu) flag(%02X) FP%d(%04X,%04X)\n", p[3], d->klf_flags, n, v, d->fp[n - 1]);
    // Values above MP_CLOSED are stored too, without an event, so the next real value counts as a
    // change.
    d->fp[n - 1] = v;
    if (v <= MP_CLOSED) fp_event(d, n, "");
  }
}

void after_position(klf200_device* d, const uint8_t* p, int state, time_t now) {
  // Applies only while an on-time runs. A node off its target is checked at once, otherwise three
  // seconds before the end. This overrides the check_time position_changed has just set, so it
  // must run after it.
  if (!d->ontime_armed && d->ontime_end != 0 && d->mp <= MP_CLOSED) {
    if (d->mp != d->ontime_target)
      d->check_time = now;
    else if (d->ontime_end - 3 > now)
      d->check_time = d->ontime_end - 3;
  }
  // The force flags last for one position report. take_position has used them by now.
  d->klf_flags &= static_cast<uint8_t>(~(KF_FORCE_LEVEL | KF_FORCE_DIRECTION | KF_FORCE_FP));
  if (state != 5) return;
  if (d->klf_flags & KF_MY_STATUS) {
    if (d->my_status_set != 0) my_status(d, d->my_status_set);
    d->klf_flags &= static_cast<uint8_t>(~KF_MY_STATUS);
  }
  // Measures the silence before this frame, so position_changed may renew contact_time only after
  // this call.
  if (klf200_u16(p, 5) == MP_UNKNOWN && klf200_u16(p, 7) == MP_UNKNOWN && now - d->contact_time > 600)
    d->klf_flags |= KF_REFRESH;
}

int position_changed(klf200_device* d, const uint8_t* p) {
  const int state = p[4] & 7;
  const uint16_t remaining = klf200_u16(p, 17);
  const time_t now = klf200_clock();
  bool position = false;
  if (state == 3 || state == 4) {  // waiting for power, executing
    if (!d->working) {
      d->working = 1;
      event(d, 1, "WORKING");
    }
    if (state == 4) {
      // Allows the remaining time plus one second and a tenth: 25 seconds remaining puts the check
      // 28 seconds ahead.
      d->check_time = now + remaining + 1 + remaining / 10;
      if (remaining > 5) {
        d->move_start = now;
        d->move_end = now + remaining;
        // Makes take_position below put the level event for this frame even if the position hasn't
        // changed.
        if (!(d->dev_flags & KLF_NO_LEVEL_UPDATE)) d->klf_flags |= KF_FORCE_LEVEL;
      }
      position = true;
    }
  } else if (state == 1 || state == 5) {  // error, done
    if (d->working) {
      d->working = 0;
      event(d, 1, "WORKING");
    }
    d->check_time = 0;
    position = true;
  }
  if (position) {
    take_position(d, p);
    after_position(d, p, state, now);
  }
  // Any state counts as contact, even one that brings no position.
  d->contact_time = now;
  d->status_time = now;
  if (d->dev_flags & KLF_UNREACH) {
    d->dev_flags &= ~KLF_UNREACH;
    event(d, 0, "UNREACH");
  }
  return 1;
}

}  // namespace

int klf200_remote_frame(klf200_device* d, const uint8_t* p) {
  const uint16_t command = klf200_command(p);
  const uint8_t L = p[0];
  uint16_t session;
  // In these confirmations byte 3 is the result, tested below, so the session starts one byte
  // later than in the notifications.
  if ((command == GW_ACTIVATE_SCENE_CFM || command == GW_STOP_SCENE_CFM) && L == 6)
    session = klf200_u16(p, 4);
  else if ((command == GW_SESSION_FINISHED_NTF && L == 5) || (command == GW_COMMAND_RUN_STATUS_NTF && L == 16))
    session = klf200_u16(p, 3);
  else
    return 0;
  // Free channels hold 0 and would all match.
  if (session == 0) return 0;
  int taken = 0;
  for (int ch = 1; ch <= klf200_channels(d); ch++) {
    if (d->session[ch - 1] != session) continue;
    taken++;
    if (command == GW_SESSION_FINISHED_NTF) {
      // Cleared before the event, because the reader derives WORKING from the session being
      // nonzero.
      d->session[ch - 1] = 0;
      event(d, ch, "WORKING");
    } else if (command == GW_COMMAND_RUN_STATUS_NTF) {
      d->status[ch - 1] = p[11];
      if (p[10] <= 1) event(d, ch, "STATUS");
    } else if (p[3] == 0) {
      event(d, ch, "WORKING");
    } else {
      // The scene command was refused: the channel is freed without an event.
      d->session[ch - 1] = 0;
    }
  }
  return taken;
}

int klf200_node_frame(serial_interface* iface, klf200_device* d, const uint8_t* p) {
  const uint8_t L = p[0];
  // Session ends concern every device; the rest names a node, which a
  // device without one never is.
  if (d->node_id == KLF_NO_NODE && klf200_command(p) != GW_SESSION_FINISHED_NTF) return 0;
  switch (klf200_command(p)) {
    case GW_LIMITATION_STATUS_NTF:
      return L == 13 && p[5] == d->node_id ? limitation_status(d, p) : 0;
    case GW_SESSION_FINISHED_NTF:
      // Returns 0 although slots may have been freed, so a session end never counts as taken by a
      // node device.
      if (L == 5) session_finished(d, p);
      return 0;
    case GW_STATUS_REQUEST_NTF:
      if (((L == 21 && p[9] == 3) || L == 62) && p[6] == d->node_id) return status_reply(iface, d, p);
      return 0;
    case GW_COMMAND_RUN_STATUS_NTF:
      return L == 16 && p[6] == d->node_id ? run_status(iface, d, p) : 0;
    case GW_NODE_STATE_POSITION_CHANGED_NTF:
      return L == 23 && p[3] == d->node_id ? position_changed(d, p) : 0;
    default: return 0;
  }
}
