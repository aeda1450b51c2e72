// The periodic work of command devices and power meters: the paramsets
// after a MODE change, deferred RGBW commands, and the command timers (one
// timer command per device at a time).
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/children.h"
#include "core/config.h"
#include "core/log.h"
#include "logic/system_commands.h"
#include "logic/system_family.h"
#include "registry/device_upkeep.h"
#include "logic/system_timers.h"
#include "logic/timer_expr.h"

namespace {

// Bits 20-23 of flags: the channel index at which the next scan of the
// command timers starts.
constexpr int SCAN_SHIFT = 20;
// Four bits hold positions 0 to 15. set_scan replaces only these bits, so the other flags survive.
constexpr uint32_t SCAN_MASK = 0xFu << SCAN_SHIFT;

bool inhibited(const sys_cmd_rec* c, int idx) { return (c->inhibit_bits >> idx) & 1; }

bool has_text(const std::optional<std::string>& s) { return s && !s->empty(); }

void set_scan(sys_cmd_rec* c, int position) {
  c->flags = (c->flags & ~SCAN_MASK) | (static_cast<uint32_t>(position & 0xF) << SCAN_SHIFT);
}

// Starts from state 0, so the first non-empty item is taken each time and the chosen index is
// dropped. The expression must be present: callers test has_text first.
uint32_t rearmed(const sys_cmd_rec* c, int idx) {
  int16_t word = 0;
  return set_timer(0, c->timer_expr[idx]->c_str(), &word);
}

// Deferred commands of RGBW channels, for channels with no command recorded.
void run_deferred(sys_cmd_rec* c) {
  const int visible = sys_last_index(c->flags) + 1;
  for (int idx = 0; idx < visible; idx++) {
    // A recorded child leaves the change mark standing, so a later call deals with the channel.
    if (c->child_pid[idx][SYS_PID_SHORT] || c->child_pid[idx][SYS_PID_LONG]) continue;
    if (c->changed[idx] && !inhibited(c, idx)) {
      const bool restore = c->changed_dp[idx] == "OLD_LEVEL";
      const std::optional<std::string>& command = restore ? c->cmd_short[idx] : c->cmd_long[idx];
      param_list& values = restore ? c->values_short[idx] : c->values_long[idx];
      if (has_text(command))
        run_system_channel_command(c, static_cast<uint16_t>(idx), c->changed_dp[idx].c_str(), 1, command->c_str(),
                                   &values, c->level[idx], c->old_level[idx], c->slats[idx]);
    }
    // Reached also when the channel is inhibited or has no command: the change is then dropped,
    // not kept for later.
    c->changed_dp[idx].clear();
    c->changed[idx] = 0;
  }
}

void fire_command_timer(sys_cmd_rec* c, int ch) {
  const int idx = ch - 1;
  // Cleared before the fork, so the child's copy of the record shows no pending time either.
  c->timer_next[idx] = 0;
  const pid_t pid = fork();
  if (pid < 0) {
    write_syslog(3, "fork() %s", strerror(errno));
  } else if (pid == 0) {
    run_plain_command_child(c, ch, c->timer_cmd[idx]->c_str());
  } else {
    // check_command_device tests this pid and starts no further timer command while it is above 0.
    c->dev_pid = pid;
    add_child_process(pid, exec_handler_system, c->type, static_cast<uint32_t>(c->serial), static_cast<int16_t>(ch),
                      nullptr, "QOV%02d%05d:%d EXEC.TIMER() %s", c->type, c->serial, ch, c->timer_cmd[idx]->c_str());
    system_fork_random();
  }
  if (par_num(P_LOGLEVEL) >= 1) ddprintf("QOV%02d%05d:%d fork(%d) parent\n", c->type, c->serial, ch, pid);
  // A failed fork comes through here as well: this turn's command is lost, but a repeating timer
  // gets its next time.
  if (has_text(c->timer_expr[idx])) c->timer_next[idx] = rearmed(c, idx);
}

void run_command_timers(sys_cmd_rec* c, uint32_t now) {
  const int last = sys_last_index(c->flags);
  const int position = static_cast<int>((c->flags & SCAN_MASK) >> SCAN_SHIFT);
  // The stored position can lie beyond the last channel when the channel count has shrunk.
  if (position > last) {
    set_scan(c, 0);
    return;
  }
  // The position is an index, so position 2 starts at channel 3. Once that channel fires, 3 is
  // stored and the next scan starts at channel 4, which keeps an early channel from holding back
  // later ones.
  for (int ch = position + 1; ch <= last + 1; ch++) {
    const int idx = ch - 1;
    if (!c->timer_next[idx] || c->timer_next[idx] > now) continue;
    if (has_text(c->timer_cmd[idx]) && !inhibited(c, idx)) {
      fire_command_timer(c, ch);
      set_scan(c, ch > last ? 0 : ch);
      return;
    }
    // Due but inhibited or without a command: the turn is skipped. Without an expression the stamp
    // stays due.
    if (has_text(c->timer_expr[idx])) c->timer_next[idx] = rearmed(c, idx);
  }
  set_scan(c, 0);
}

}  // namespace

void check_command_device(sys_cmd_rec* c, uint32_t now) {
  if (c->mode & SYS_MODE_REDECLARE) {
    c->mode = static_cast<uint8_t>(c->mode & ~SYS_MODE_REDECLARE);
    _sync_system_paramsets(c, 99, 0);
    reset_device_fw(c);
  }
  // Runs ahead of the pid test, so a timer command in progress does not hold up deferred commands.
  run_deferred(c);
  if (c->dev_pid > 0) return;
  run_command_timers(c, now);
}
