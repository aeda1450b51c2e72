// The set work of multi-dimmers (kind 2), host watches (kind 3) and
// start-up devices (kind 5).
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/config.h"
#include "core/log.h"
#include "core/strutil.h"
#include "logic/system_commands.h"
#include "logic/system_family.h"
#include "registry/device_upkeep.h"
#include "logic/system_set.h"
#include "registry/events.h"

namespace {

// Applies one named value to a multi-dimmer, host watch or start-up record. The set functions at
// the end split by channel, with -1 for device-wide settings, and check the range so that the
// helpers can index the record's arrays directly. A new dimmer level passes through mdim_level
// before it is stored, and the hold flag can keep the change from running the command. A changed
// host or port resets the channel's probe state in one shared helper. Paths that put events return
// 1, plain settings return 0, and make_wd comes before the events of its channel.
bool trace(int level) { return par_num(P_LOGLEVEL) >= level; }

// ---- Kind 2 ------------------------------------------------------------------

// The level of a written fraction for dimmer entry idx; records the level
// that OLD_LEVEL restores.
uint16_t mdim_level(sys_mdim_rec* m, int idx, double v) {
  const uint16_t level = level_steps(v, m->max_val[idx]);
  // Must run before the caller overwrites level[idx], because a result of 0 saves the level still
  // stored there. With 60 stored, going to 0 records 60 as the old level, which OLD_LEVEL later
  // brings back.
  if (level == 0) {
    if (m->level[idx]) m->old_level[idx] = m->level[idx];
  } else {
    m->old_level[idx] = level;
  }
  return level;
}

// Hold suppresses the run even when the channel's change bit is set; it lasts until STATE or
// SUBMIT on channel 1 goes through mdim_exec_all.
bool mdim_runs_on_change(const sys_mdim_rec* m, int ch) {
  return (m->flags & sys_mdim_change_bit(ch)) && !(m->flags & SYS_MDIM_HOLD);
}

void mdim_exec_all(sys_mdim_rec* m) {
  m->flags &= ~SYS_MDIM_HOLD;
  if (trace(1)) ddprintf("QOV%02d%05d: exec\n", m->type, m->serial);
  mdim_system_exec(m, 1);
}

// SUBMIT: fractions for the dimmer channels 2, 3, ... in order; an empty
// position leaves its channel alone.
int mdim_submit(sys_mdim_rec* m, const char* value) {
  // Dimmer channels start at 2, so a last index of 0 makes channel 2 the last one.
  const int last = sys_last_index(m->flags) + 2;
  int ch = 2;
  // Only a comma moves on to the next channel: "0.5,,1" sets channels 2 and 4, while "0.5 0.7"
  // writes channel 2 twice and the second number stays. Numbers beyond the last visible channel
  // are dropped.
  for (const char* p = value; *p && ch <= last;) {
    if (*p == ',') {
      ch++;
      p++;
      continue;
    }
    if (is_blank(*p)) {
      p++;
      continue;
    }
    char* end = nullptr;
    double v = std::strtod(p, &end);
    if (end == p) {  // not a number: skipped like a blank
      p++;
      continue;
    }
    if (v != v) v = 0;  // NaN
    m->level[ch - 2] = mdim_level(m, ch - 2, v);
    make_wd(m, static_cast<uint16_t>(ch));
    execute_event_put("LEVEL");
    p = end;
  }
  // One send and one command run serve the whole list. Both happen even when it held no number,
  // and the run releases a hold.
  send_rpc_events(0);
  mdim_exec_all(m);
  return 1;
}

int mdim_dimmer(sys_mdim_rec* m, int ch, const char* name, const char* value) {
  const int idx = ch - 2;
  if (is_name(name, "MAX_VAL")) {
    // The lower limit of 1 matters to OLD_LEVEL, which falls back to this maximum and would
    // otherwise restore 0.
    m->max_val[idx] = static_cast<uint16_t>(clamp_long(value_long(value), 1, 65535));
    return 0;
  }
  if (is_name(name, "EXEC_ON_CHANGE")) {
    if (value_on(value)) m->flags |= sys_mdim_change_bit(ch);
    else m->flags &= ~sys_mdim_change_bit(ch);
    return 0;
  }
  // MAX_VAL and EXEC_ON_CHANGE above are taken for hidden channels too; from here on the channel
  // must be visible.
  if (ch > sys_last_index(m->flags) + 2) return 0;
  if (is_name(name, "LEVEL")) {
    const uint16_t level = mdim_level(m, idx, value_double(value));
    if (trace(2)) ddprintf("QOV%02d%05d:%d dim(%d,%d)\n", m->type, m->serial, ch, idx, level);
    const int64_t since = static_cast<int64_t>(sys_now()) - m->level_time[idx];
    // A repeat of the same level within 2 seconds does not run the command again. A negative
    // difference means the clock went back and counts as a new request. Since level_time is
    // renewed even for a suppressed repeat, the same level sent every 2 seconds stays suppressed.
    if (since > 2 || since < 0 || level != m->level[idx]) {
      m->level[idx] = level;
      if (mdim_runs_on_change(m, ch)) {
        if (trace(1)) ddprintf("QOV%02d%05d: --> exec\n", m->type, m->serial);
        mdim_system_exec(m, static_cast<uint16_t>(ch));
      }
    }
    m->level_time[idx] = sys_now();
    return 0;
  }
  if (is_name(name, "OLD_LEVEL")) {
    // A dimmer that is on only has its level remembered: no change, no event, no command.
    if (m->level[idx] != 0) {
      m->old_level[idx] = m->level[idx];
      return 0;
    }
    // With nothing remembered yet, the maximum serves as the level to restore.
    if (m->old_level[idx] == 0) m->old_level[idx] = m->max_val[idx];
    m->level[idx] = m->old_level[idx];
    if (trace(2)) ddprintf("QOV%02d%05d:%d oldlevel(%d,%d)\n", m->type, m->serial, ch, idx, m->level[idx]);
    make_wd(m, static_cast<uint16_t>(ch));
    execute_event("LEVEL");
    if (mdim_runs_on_change(m, ch)) mdim_system_exec(m, static_cast<uint16_t>(ch));
    return 1;
  }
  if (is_name(name, "SET_STATE")) {
    // The level is stored and reported, but unlike LEVEL this branch does not call
    // mdim_system_exec.
    m->level[idx] = mdim_level(m, idx, value_double(value));
    make_wd(m, static_cast<uint16_t>(ch));
    execute_event("LEVEL");
    return 1;
  }
  return 0;
}

// ---- Kind 3 ------------------------------------------------------------------

// A new host or port: the channel starts over as unreachable and is probed
// at the next tick.
int ping_target_changed(sys_ping_rec* p, int ch) {
  const int idx = ch - 1;
  p->chan_flags[idx] &= SYS_PING_ACTIVE;
  // Closed before the slot is overwritten, or the descriptor would be lost; a negative number
  // marks a slot without a socket.
  if (p->socket[idx] >= 0) close(p->socket[idx]);
  p->socket[idx] = -1;
  p->probe_wait[idx] = 0;
  p->unreach_ctr[idx] = 0;
  p->next_probe[idx] = 0;
  make_wd(p, static_cast<uint16_t>(ch));
  for (const char* dp : {"INFO", "IP", "UNREACH_CTR", "STATE"}) execute_event_put(dp);
  send_rpc_events(0);
  // Takes the zero-based index, whereas make_wd above takes the channel number.
  ping_system_exec(p, static_cast<uint16_t>(idx));
  return 1;
}

int ping_channel(sys_ping_rec* p, int ch, const char* name, const char* value) {
  const int idx = ch - 1;
  const bool on = value_on(value);
  if (is_name(name, "INHIBIT")) {
    if (on) p->inhibit_bits = static_cast<uint16_t>(p->inhibit_bits | (1u << idx));
    else p->inhibit_bits = static_cast<uint16_t>(p->inhibit_bits & ~(1u << idx));
    return 0;
  }
  if (is_name(name, "ACTIVE")) {
    // Both sides are reduced to true or false, so repeating the present setting changes nothing. A
    // real switch assigns the whole word and thereby drops its other flags.
    if (((p->chan_flags[idx] & SYS_PING_ACTIVE) != 0) != on) {
      p->chan_flags[idx] = on ? SYS_PING_ACTIVE : 0;
      p->flags |= SYS_PING_ACTIVE_CHANGED;
      // An inactive channel is not looked at again: no connect stays open.
      if (!on) {
        if (p->socket[idx] >= 0) close(p->socket[idx]);
        p->socket[idx] = -1;
        p->probe_wait[idx] = 0;
      }
    }
  } else if (is_name(name, "IP_DNS_ADR")) {
    std::string host = value;
    // Blanks go before the comparison, so the same host written with blanks does not restart the
    // probe.
    remove_blanks(host);
    if (host != p->host[idx]) {
      p->host[idx] = host;
      // The address belonged to the former host; a port change keeps it.
      p->ip_addr[idx] = 0;
      return ping_target_changed(p, ch);
    }
  } else if (is_name(name, "PORT")) {
    const uint16_t port = static_cast<uint16_t>(clamp_long(value_long(value), 0, 65535));
    if (port != p->port[idx]) {
      p->port[idx] = port;
      return ping_target_changed(p, ch);
    }
  } else if (is_name(name, "INTERVAL_ALIVE")) {
    p->interval_alive[idx] = static_cast<uint16_t>(clamp_long(value_long(value), 15, 3600));
  } else if (is_name(name, "INTERVAL_FAIL")) {
    p->interval_fail[idx] = static_cast<uint16_t>(clamp_long(value_long(value), 15, 3600));
  } else if (is_name(name, "MAX_RETRY")) {
    p->max_retry[idx] = static_cast<int8_t>(clamp_long(value_long(value), 0, 5));
  } else if (is_name(name, "THRESHOLD")) {
    // Kept as the threshold minus one: 1..255 becomes 0..254, so 5 is stored as 4 and the status
    // text adds the 1 back.
    p->threshold_m1[idx] = static_cast<uint16_t>(clamp_long(value_long(value), 1, 255) - 1);
  } else if (is_name(name, "CMD_EXEC_FALSE")) {
    p->cmd_false[idx] = value;
    trace_text_set(p, ch, name);
  } else if (is_name(name, "CMD_EXEC_TRUE")) {
    p->cmd_true[idx] = value;
    trace_text_set(p, ch, name);
  }
  return 0;
}

}  // namespace

int set_mdim_parameter(sys_mdim_rec* m, int16_t channel, const char* name, const char* value) {
  if (channel == -1) {
    if (is_name(name, "SYSLOG")) {
      if (value_on(value)) m->flags |= SYS_SYSLOG;
      else m->flags &= ~SYS_SYSLOG;
    } else if (is_name(name, "CHANNELS")) {
      const int last = static_cast<int>(clamp_long(value_long(value), 1, SYS_CH)) - 1;
      // An unchanged count leaves the levels alone, while a new one zeroes all of them. A value of
      // 4 gives last index 3, put in after the former index bits are cleared.
      if (last != sys_last_index(m->flags)) {
        m->flags = (m->flags & ~SYS_LAST_INDEX_MASK) | static_cast<uint32_t>(last);
        _sync_system_paramsets(m, 99, 0);
        for (int i = 0; i < SYS_CH; i++) m->level[i] = m->old_level[i] = 0;
        wd.channel = 17;
        reset_device_fw(m);
      }
    } else if (is_name(name, "CMD_EXEC")) {
      m->exec_cmd = value;
    }
    return 0;
  }
  // Channel 1 acts on the whole device; STATE and HOLD do their work whatever the value says.
  if (channel == 1) {
    if (is_name(name, "STATE")) {
      mdim_exec_all(m);
      return 1;
    }
    if (is_name(name, "HOLD")) {
      m->flags |= SYS_MDIM_HOLD;
      return 0;
    }
    if (is_name(name, "SUBMIT")) return mdim_submit(m, value);
    return 0;
  }
  // Channels 2..SYS_CH+1 map to the array places 0..SYS_CH-1.
  if (channel >= 2 && channel <= SYS_CH + 1) return mdim_dimmer(m, channel, name, value);
  return 0;
}

int set_ping_parameter(sys_ping_rec* p, int16_t channel, const char* name, const char* value) {
  if (channel == -1) {
    if (is_name(name, "SYSLOG")) {
      if (value_on(value)) p->flags |= SYS_SYSLOG;
      else p->flags &= ~SYS_SYSLOG;
    }
    return 0;
  }
  const int n_max = p->channels > SYS_CH ? SYS_CH : p->channels;
  if (channel < 1 || channel > n_max) return 0;
  return ping_channel(p, channel, name, value);
}

int set_boot_parameter(sys_boot_rec* b, int16_t, const char* name, const char* value) {
  // The channel is not looked at; the limits are those the store reader applies to the offset.
  if (is_name(name, "OFFSET")) b->offset = static_cast<uint16_t>(clamp_long(value_long(value), 0, 3600));
  return 0;
}
