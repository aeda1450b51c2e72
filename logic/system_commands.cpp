// Command children of the system devices and the exit callback of the
// channel commands.
#include "logic/system_commands.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/config.h"
#include "core/log.h"
#include "core/strutil.h"
#include "logic/system_family.h"
#include "logic/system_subst.h"
#include "registry/events.h"
#include "registry/rpc_server.h"

namespace {

bool trace(int level) { return par_num(P_LOGLEVEL) >= level; }

// QOVD_<name> = value in the environment, and every "$<name>$" of the
// command replaced by it.
void put_var(std::string& cmd, const char* name, const std::string& value) {
  const std::string var = std::string("QOVD_") + name;
  // All callers run in a forked child, so the server's own environment stays unchanged. For the
  // name "DP" this sets QOVD_DP and fills "$DP$".
  setenv(var.c_str(), value.c_str(), 1);
  const std::string mark = std::string("$") + name + "$";
  cmd = strreplace(std::move(cmd), mark.c_str(), value.c_str());
}

std::string numtext(long v) { return std::to_string(v); }

// The end of every command child: it names itself in its own copy of the
// child registry (so that a time-out can be reported with the device), logs
// the command when the device's SYSLOG is set and runs it.
int run_registered(const device* dev, int channel, uint32_t flags, const std::string& cmd, int seconds) {
  add_child_process(getpid(), nullptr, dev->type, static_cast<uint32_t>(dev->serial),
                    static_cast<int16_t>(channel), nullptr, "%s", cmd.c_str());
  if (flags & SYS_SYSLOG) write_syslog(7, "QOV%02d%05d:%d %s", dev->type, dev->serial, channel, cmd.c_str());
  return exec_system(cmd.c_str(), seconds);
}

// Reads errno, so it has to be called directly after the failed fork, before another call can
// change it.
void fork_failed() { write_syslog(3, "fork() %s", strerror(errno)); }

void trace_fork(const device* dev, int channel, pid_t pid) {
  if (trace(1)) ddprintf("QOV%02d%05d:%d fork(%d) parent\n", dev->type, dev->serial, channel, pid);
}

// The child of a channel command; never returns.
[[noreturn]] void channel_child(sys_cmd_rec* c, uint16_t idx, const char* datapoint, int16_t press,
                                const char* command, param_list* values, uint16_t new_level,
                                uint16_t old_level, uint16_t new_slats) {
  // Record arrays count from 0, while the channel numbers in addresses, traces and the child
  // registry count from 1.
  const int ch = idx + 1;
  system_child_setup(-1);
  if (trace(1)) ddprintf("QOV%02d%05d:%d fork() child\n", c->type, c->serial, ch);
  // The child's own copy of the record serves its environment.
  c->level[idx] = new_level;
  c->slats[idx] = new_slats;
  // These changes stay in the child. The server's record takes the new state over in
  // exec_handler_system, and only when the command ended with status 0.
  if (press) c->flags |= sys_channel_bit(ch);
  else c->flags &= ~sys_channel_bit(ch);

  const uint8_t t = c->channel_type;
  const bool blind = sys_is_blind(t);
  const bool invert = blind && (c->flags & SYS_INVERT);
  const int max = c->max_val[idx];
  std::string cmd = command ? command : "";
  // Escapes are decoded before any mark is filled, so "~XX" inside a value put in below is not
  // decoded by this step.
  substitute_hexcodes_in(cmd);
  put_var(cmd, "CHANNEL", system_channel_address(c, ch));
  put_var(cmd, "DP", datapoint && *datapoint ? datapoint : "UNKNOWN");
  if (blind) {
    const int up = new_level > old_level ? 1 : 0;
    const int diff = new_level > old_level ? new_level - old_level : old_level - new_level;
    const int run_time = up ? c->rt_bottom_top[idx] : c->rt_top_bottom[idx];
    // The full run time scaled by the part of the range to be moved: from level 50 to 150 with max
    // 200 and a run time of 300, 100 * 300 * 10 / 200 = 1500, times 100 gives 150000. The division
    // comes before the last factor, so results are multiples of 100; max 0 gives 0.
    const long runtime = max > 0 ? (static_cast<long>(diff) * run_time * 10 / max) * 100 : 0;
    put_var(cmd, "RTDOWN", numtext(c->rt_top_bottom[idx]));
    put_var(cmd, "RTUP", numtext(c->rt_bottom_top[idx]));
    // 0 without a change, 1 for a rising level, 2 for a falling one, judged by the stored levels
    // before any inversion.
    put_var(cmd, "DIR", numtext(new_level == old_level ? 0 : (up ? 1 : 2)));
    put_var(cmd, "RUNTIME", numtext(runtime));
  }
  if (t == SYS_CT_WINMATIC) put_var(cmd, "LOCK", numtext((c->chan_flags[idx] & SYS_CF_LOCK) ? 1 : 0));
  if (t == SYS_CT_JALOUSIE) put_var(cmd, "SLATS", numtext(new_slats));
  // An inverted blind hands out the distance from the other end: with max 200, a stored level of
  // 50 becomes 150.
  put_var(cmd, "OLDVALUE", numtext(invert ? max - old_level : old_level));
  // Relies on the numeric order of the channel types: those below SYS_CT_BLIND get 1 or 0 for a
  // long or short press, the others their level.
  put_var(cmd, "VALUE", numtext(t >= SYS_CT_BLIND ? (invert ? max - new_level : new_level) : (press ? 1 : 0)));
  put_var(cmd, "STOP", numtext(datapoint && std::strcmp(datapoint, "STOP") == 0 ? 1 : 0));
  put_var(cmd, "MAXVALUE", numtext(max));
  std::string rgbw, white, changed;
  if (t == SYS_CT_RGBW) {
    // Four bytes packed with the first one highest: 0xFF800010 becomes "255,128,0,16".
    const uint32_t v = c->rgbw[idx];
    char text[24];
    std::snprintf(text, sizeof text, "%u,%u,%u,%u", (v >> 24) & 255, (v >> 16) & 255, (v >> 8) & 255, v & 255);
    rgbw = text;
    white = numtext(c->white[idx]);
    changed = numtext(c->changed[idx]);
  }
  // Called for every channel type: without RGBW the texts are empty, so the marks vanish from the
  // command instead of reaching the shell.
  put_var(cmd, "RGBW", rgbw);
  put_var(cmd, "WHITE", white);
  put_var(cmd, "CHANGED", changed);
  export_param_env(values, c->value_count[idx], c->ch_param[idx], c->dev_param);
  const std::optional<std::string> filled =
      param_subst(cmd.c_str(), values, c->value_count[idx], c->ch_param[idx], c->dev_param);
  cmd = filled.value_or("");
  tsreplace(cmd);
  if (trace(1)) ddprintf("QOV%02d%05d:%d flags(%06X) exec(%s)\n", c->type, c->serial, ch, c->flags, cmd.c_str());
  // The command's result becomes the child's exit code; _exit leaves out exit handlers and
  // buffered output inherited from the server.
  _exit(run_registered(c, ch, c->flags, cmd, c->exec_timeout[idx]));
}

void put_if(bool cond, const char* datapoint) {
  if (cond) execute_event_put(datapoint);
}

}  // namespace

void run_system_channel_command(device* dev, uint16_t idx, const char* datapoint, int16_t press,
                                const char* command, param_list* values, uint16_t new_level,
                                uint16_t old_level, uint16_t new_slats) {
  sys_cmd_rec* c = as_cmd_rec(dev);
  if (!c || idx >= SYS_CH) return;
  // Brought to 0 or 1 because it also serves as an index into child_pid.
  press = press ? 1 : 0;
  const int ch = idx + 1;
  // A command still running is neither stopped nor waited for; it is logged, and the new pid
  // replaces the old one in the slot.
  if (c->child_pid[idx][press] > 0)
    write_syslog(4, "QOV%02d%05d:%d [%d] - pid(%d) already running -> new pid!", c->type, c->serial, ch, press,
                 c->child_pid[idx][press]);
  const pid_t pid = fork();
  if (pid < 0) {
    fork_failed();
    return;
  }
  if (pid == 0) channel_child(c, idx, datapoint, press, command, values, new_level, old_level, new_slats);

  c->child_pid[idx][press] = pid;
  // Carries what the exit callback needs to take the state over. The record's level stays as it is
  // until then, and the child registry owns this data once it is moved in.
  auto run = std::make_unique<cmd_run_rec>();
  run->datapoint = std::string(datapoint ? datapoint : "").substr(0, 31);
  run->press = press;
  run->value = new_level;
  run->slats = new_slats;
  add_child_process(pid, exec_handler_system, c->type, static_cast<uint32_t>(c->serial), static_cast<int16_t>(ch),
                    std::move(run), "QOV%02d%05d:%d.%s System.CMD_RUN %s", c->type, c->serial, ch,
                    datapoint ? datapoint : "", command ? command : "");
  system_fork_random();
  trace_fork(c, ch, pid);
  make_wd(c, static_cast<uint16_t>(ch));
  const std::string dp = datapoint ? datapoint : "";
  // Only these two datapoints are published at the start; level events wait in the callback until
  // the command has succeeded.
  put_if(dp == "STOP", "STOP");
  put_if(dp == "OLD_LEVEL", "OLD_LEVEL");
  execute_event_put("WORKING");
  send_rpc_events(0);
}

// Does nothing without a command; otherwise it is the same as run_system_channel_command.
void process_system_exec(device* dev, uint16_t idx, const char* datapoint, int16_t press, const char* command,
                         param_list* values, uint16_t new_level, uint16_t old_level, uint16_t new_slats) {
  if (!command || !*command) return;
  run_system_channel_command(dev, idx, datapoint, press, command, values, new_level, old_level, new_slats);
}

void exec_handler_system(int16_t type, uint32_t number, int16_t channel, int status, child_data* data,
                         const char* outpath) {
  if (trace(2))
    ddprintf("exec_handler_system(%02d%05d:%d) %d:%s\n", type, number, channel, status, outpath ? outpath : "");
  // The device is looked up again by type and number, because it may have been removed while the
  // command ran; a pointer kept since the fork could be stale.
  device* dev = internal_find_device(type, static_cast<int32_t>(number));
  sys_cmd_rec* c = as_cmd_rec(dev);
  if (!c || channel <= 0 || channel > SYS_CH) return;
  const int idx = channel - 1;
  make_wd(c, static_cast<uint16_t>(channel));
  // Null when the child carried no command data. Level, press and CMD_RET events are then skipped,
  // but the check for UNREACH still takes place.
  const auto* run = dynamic_cast<const cmd_run_rec*>(data);
  if (run && status == 0) {
    // Bit 0x01 marks a level written since then whose command was deferred. That newer level is
    // already in the record and must not be overwritten by the one this command was started with.
    if (!(c->changed[idx] & 0x01)) c->level[idx] = run->value;
    if (c->channel_type == SYS_CT_JALOUSIE) c->slats[idx] = run->slats;
    if (run->press) c->flags |= sys_channel_bit(channel);
    else c->flags &= ~sys_channel_bit(channel);
    const std::string& dp = run->datapoint;
    if (c->channel_type == SYS_CT_KEY) {
      execute_event_put(run->press ? "PRESS_LONG" : "PRESS_SHORT");
    } else if (!(c->chan_flags[idx] & SYS_CF_BIDI) && dp != "STOP") {
      if (dp == "LEVEL_COMBINED") {
        execute_event_put("LEVEL");
        execute_event_put("LEVEL_SLATS");
      } else if (dp == "OLD_LEVEL") {
        execute_event_put("LEVEL");
      } else if (!dp.empty()) {
        execute_event_put(dp.c_str());
        put_if(dp == "LEVEL", "SET_STATE");
      }
    }
  }
  if (run) {
    // Published for failed commands as well, so the status reaches the controller even when the
    // state was not taken over.
    execute_event_put_s_va(run->press ? "CMD_RETL" : "CMD_RETS", "%d", status);
    for (int s : {SYS_PID_SHORT, SYS_PID_LONG})
      if (c->child_pid[idx][s] < 0) c->child_pid[idx][s] = 0;
    // WORKING is published only when no slot holds a pid any more; if the short command ends while
    // the long one still runs, the event is left to the later exit.
    if (!c->child_pid[idx][SYS_PID_SHORT] && !c->child_pid[idx][SYS_PID_LONG] && !c->child_pid[idx][SYS_PID_WORKING])
      execute_event_put("WORKING");
  }
  if (c->unreach_code != 0) {
    const bool was = (c->flags & SYS_UNREACH) != 0;
    // With code -1 any failing status counts as unreachable, otherwise only the exact one: with
    // code 5, status 5 sets the flag while 0 or 1 clears it. Code 0 turns the check off.
    const bool now = status != 0 && (status == c->unreach_code || c->unreach_code == -1);
    if (now) c->flags |= SYS_UNREACH;
    else c->flags &= ~SYS_UNREACH;
    // Published at every exit while unreachable and once more on recovery. The event context moves
    // to channel 0 first, as UNREACH belongs to the device.
    if (now || was) {
      make_wd(c, 0);
      execute_event_put("UNREACH");
      if (now && (c->flags & SYS_STICKY_SETTING)) {
        // Set here but not cleared on recovery, so it outlasts the UNREACH flag.
        c->flags |= SYS_STICKY_STATE;
        execute_event_put("STICKY_UNREACH");
      }
    }
  }
  send_rpc_events(0);
}

void mdim_system_exec(device* dev, uint16_t trigger_channel) {
  sys_mdim_rec* m = as_mdim_rec(dev);
  if (!m || !m->exec_cmd || m->exec_cmd->empty()) return;
  const pid_t pid = fork();
  if (pid < 0) {
    fork_failed();
    return;
  }
  if (pid == 0) {
    // The child keeps the connection of the request being answered.
    system_child_setup(currentfd);
    if (trace(1)) ddprintf("QOV%02d%05d:%d fork() child\n", m->type, m->serial, trigger_channel);
    std::string cmd = *m->exec_cmd;
    substitute_hexcodes_in(cmd);
    char address[24];
    std::snprintf(address, sizeof address, "QOV%02d%05d", m->type, m->serial);
    put_var(cmd, "DEVICE", address);
    put_var(cmd, "TRIGGER_CH", numtext(trigger_channel));
    // The last channel index in use, counted from 0: with 2, the marks of channels 1 to 3 get
    // their values and those of the higher channels get 0.
    const int n = sys_last_index(m->flags);
    for (int i = 1; i <= SYS_CH; i++) {
      const std::string value_mark = "$" + numtext(i) + "$";
      const std::string max_mark = "$m" + numtext(i) + "$";
      if (i - 1 <= n) {
        const std::string level = numtext(m->level[i - 1]);
        const std::string max = numtext(m->max_val[i - 1]);
        cmd = strreplace(std::move(cmd), value_mark.c_str(), level.c_str());
        cmd = strreplace(std::move(cmd), max_mark.c_str(), max.c_str());
        setenv(("QOVD_VALUE" + numtext(i + 1)).c_str(), level.c_str(), 1);
        setenv(("QOVD_MAXVALUE" + numtext(i + 1)).c_str(), max.c_str(), 1);
      } else {
        cmd = strreplace(std::move(cmd), value_mark.c_str(), "0");
        cmd = strreplace(std::move(cmd), max_mark.c_str(), "0");
      }
    }
    run_registered(m, 0, m->flags, cmd, SYS_AUX_CMD_TIMEOUT);
    // Runs after the command whatever its result, and the child then exits with 0, so a failure of
    // the command does not show in the exit code.
    make_wd(m, 1);
    execute_event("STATE");
    _exit(0);
  }
  // Registered without a callback, so the end of this command changes nothing in the record.
  add_child_process(pid, nullptr, m->type, static_cast<uint32_t>(m->serial), 0, nullptr,
                    "QOV%02d%05d System.Multi-DIM-EXEC", m->type, m->serial);
  system_fork_random();
  trace_fork(m, 0, pid);
}

void ping_system_exec(device* dev, uint16_t idx) {
  sys_ping_rec* p = as_ping_rec(dev);
  // Both limits are needed: SYS_CH bounds the arrays, channels the part of them this device uses.
  if (!p || idx >= SYS_CH || idx >= p->channels) return;
  // The reachable flag picks one of two commands, and an empty one means nothing is to be done for
  // that state.
  const std::string& command = (p->chan_flags[idx] & SYS_PING_REACHABLE) ? p->cmd_true[idx] : p->cmd_false[idx];
  if (command.empty()) return;
  const int ch = idx + 1;
  const pid_t pid = fork();
  if (pid < 0) {
    fork_failed();
    return;
  }
  if (pid == 0) {
    system_child_setup(-1);
    if (trace(1)) ddprintf("QOV%02d%05d:%d fork() child\n", p->type, p->serial, ch);
    std::string cmd = command;
    substitute_hexcodes_in(cmd);
    put_var(cmd, "CHANNEL", system_channel_address(p, ch));
    put_var(cmd, "VALUE", numtext(p->unreach_ctr[idx]));
    _exit(run_registered(p, ch, p->flags, cmd, SYS_AUX_CMD_TIMEOUT));
  }
  // No callback here either: the command's result does not alter the channel's reachability.
  add_child_process(pid, nullptr, p->type, static_cast<uint32_t>(p->serial), static_cast<int16_t>(ch), nullptr,
                    "QOV%02d%05d:%d System.PING-EXEC", p->type, p->serial, ch);
  system_fork_random();
  trace_fork(p, ch, pid);
}
