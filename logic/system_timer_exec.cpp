// The command child of a timer channel: it runs CMD_EXEC with the timer's
// values and publishes the timer's events and the command's result itself.
#include "logic/system_timer_exec.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/children.h"
#include "core/config.h"
#include "core/log.h"
#include "core/strutil.h"
#include "logic/system_commands.h"
#include "logic/system_family.h"
#include "logic/system_subst.h"
#include "registry/events.h"
#include "registry/rpc_server.h"

namespace {

bool trace(int level) { return par_num(P_LOGLEVEL) >= level; }

// Two bits per channel: index 3 uses bits 6 and 7, so 0x80 gives 2 for it.
uint32_t exec_func_of(const sys_timer_rec* t, int idx) { return (t->exec_func_bits >> (2 * idx)) & 3u; }

const char* exec_func_name(uint32_t f) {
  // Bit 1 alone decides, so 3 counts as "process" just like 2.
  if (f & 2) return "process";
  return f == 1 ? "popen()" : "system()";
}

// Runs in the forked child and does not return. The command is run to its end first, then the
// timer events, CMD_RET and any datapoint lines are queued, and all of them are sent together
// before the exit.
[[noreturn]] void timer_child(sys_timer_rec* t, int idx) {
  const int ch = idx + 1;
  const uint32_t f = exec_func_of(t, idx);
  // True when the channel has no expression or its flag bit is clear. Without that bit the timer
  // stops after its last item instead of repeating.
  const bool working_at_end = !((t->flags & sys_channel_bit(ch)) && !t->timer_expr[idx].empty());
  system_child_setup(currentfd);
  rpc_events.clear();  // the parent's queue is the parent's to send
  if (trace(1)) ddprintf("QOV%02d%05d:%d fork() child\n", t->type, t->serial, ch);
  std::string cmd = t->exec_cmd[idx];
  // Escapes go first, so a time placeholder that was itself written with escapes is still found by
  // tsreplace.
  substitute_hexcodes_in(cmd);
  tsreplace(cmd);
  const time_t now = time(nullptr);
  // The signed 64-bit difference lets a time already past come out negative, which ONTIME then
  // reports as 0, as it does for an unarmed timer.
  const int64_t until = t->timer_next[idx] ? static_cast<int64_t>(t->timer_next[idx]) - now : 0;
  put_command_var(cmd, "CHANNEL", system_channel_address(t, ch));
  // When a timer fires, rearm has run before the fork, so STATE, NUMBER and ONTIME describe the
  // newly armed item.
  put_command_var(cmd, "STATE", std::to_string((t->state_bits >> idx) & 1));
  put_command_var(cmd, "NUMBER", std::to_string(t->timer_word[idx]));
  put_command_var(cmd, "ONTIME", std::to_string(until > 0 ? until : 0));
  if (trace(1)) ddprintf("QOV%02d%05d:%d flags(%06X) exec(%s)\n", t->type, t->serial, ch, t->flags, cmd.c_str());
  register_command_child(t, ch, t->flags, cmd);
  std::string output;
  const int code = f == 0 ? exec_system(cmd.c_str(), t->exec_timeout[idx])
                          : exec_popen(cmd.c_str(), &output, t->exec_timeout[idx]);
  make_wd(t, static_cast<uint16_t>(ch));
  put_filtered(t, ch, {SYS_EV_TIMER_GET, SYS_EV_TIMER_NUM, SYS_EV_TIMER_SEC, SYS_EV_TS});
  // Only mode 1 reports the output; "process" mode reports the exit code here and uses the output
  // below.
  execute_event_put_s("CMD_RET", f == 1 ? output.c_str() : std::to_string(code).c_str());
  if (working_at_end && (t->filter_event[idx] & SYS_EV_WORKING)) execute_event_put("WORKING");
  if (f & 2) {
    const std::vector<datapoint_line> lines = parse_datapoint_lines(output);
    int n = 0;
    for (const datapoint_line& l : lines) {
      if (trace(1))
        ddprintf("SEND (%d) QovD '%s' '%s' '%s'\n", ++n, l.address.c_str(), l.datapoint.c_str(), l.value.c_str());
      execute_event_put_dp(l.address.c_str(), l.datapoint.c_str(), l.value.c_str());
    }
  }
  // The queue lives in this process, so anything unsent at the exit would be lost.
  send_rpc_events(0);
  if (trace(1)) ddprintf("QOV%02d%05d:%d fork() finished\n", t->type, t->serial, ch);
  // _exit skips the exit handlers and the flushing of stdio buffers inherited from the parent,
  // which would otherwise run or be written twice.
  _exit(0);
}

void upcase_text(std::string& s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

}  // namespace

// The list decides both which events are considered and their order; the filter can only remove
// some. The caller must have set the event target with make_wd.
void put_filtered(const sys_timer_rec* t, int ch, std::initializer_list<uint8_t> order) {
  const uint8_t filter = t->filter_event[ch - 1];
  for (uint8_t bit : order) {
    if (!(filter & bit)) continue;
    switch (bit) {
      case SYS_EV_TIMER_GET: execute_event_put("TIMER_GET"); break;
      case SYS_EV_TIMER_NUM: execute_event_put("TIMER_NUM"); break;
      case SYS_EV_TIMER_EVENT: execute_event_put("TIMER_EVENT"); break;
      case SYS_EV_STATE: execute_event_put("STATE"); break;
      case SYS_EV_TS: execute_event_put("TS"); break;
      case SYS_EV_WORKING: execute_event_put("WORKING"); break;
      case SYS_EV_TIMER_SEC: execute_event_put("TIMER_SEC"); break;
      default: break;
    }
  }
}

// A line such as "abc:1.level 0.5 rest" gives "ABC:1", "LEVEL" and "0.5". The value keeps its
// case, and words after it are ignored.
std::vector<datapoint_line> parse_datapoint_lines(const std::string& output) {
  std::vector<datapoint_line> out;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    // The last line counts even without a line end.
    if (end == std::string::npos) end = output.size();
    size_t i = start;
    while (i < end && is_blank(output[i])) i++;
    size_t word_end = i;
    while (word_end < end && !is_blank(output[word_end])) word_end++;
    const std::string word = output.substr(i, word_end - i);
    size_t v = word_end;
    while (v < end && is_blank(output[v])) v++;
    size_t v_end = v;
    while (v_end < end && !is_blank(output[v_end])) v_end++;
    const size_t dot = word.find('.');
    // The first dot splits the word, and both sides must be non-empty. Lines that do not fit are
    // skipped silently, so a command may print other text too.
    if (dot != std::string::npos && dot > 0 && dot + 1 < word.size() && v_end > v) {
      datapoint_line l{word.substr(0, dot), word.substr(dot + 1), output.substr(v, v_end - v)};
      upcase_text(l.address);
      upcase_text(l.datapoint);
      out.push_back(std::move(l));
    }
    start = end + 1;
  }
  return out;
}

void system_timer_exec(device* dev, uint16_t idx) {
  sys_timer_rec* t = as_timer_rec(dev);
  // A channel without a command costs no fork.
  if (!t || idx >= SYS_CH || t->exec_cmd[idx].empty()) return;
  const int ch = idx + 1;
  const pid_t pid = fork();
  // The command is dropped for this firing only; a timer that was re-armed beforehand keeps its
  // next time.
  if (pid < 0) {
    write_syslog(3, "fork() %s", strerror(errno));
    return;
  }
  // timer_child ends the process itself, so only the parent goes on from here.
  if (pid == 0) timer_child(t, idx);
  // The description shows the command as stored, before escapes and placeholders are replaced,
  // since that happens in the child.
  add_child_process(pid, nullptr, t->type, static_cast<uint32_t>(t->serial), static_cast<int16_t>(ch), nullptr,
                    "QOV%02d%05d:%d Timer.%s %s", t->type, t->serial, ch, exec_func_name(exec_func_of(t, idx)),
                    t->exec_cmd[idx].c_str());
  system_fork_random();
  if (trace(1)) ddprintf("QOV%02d%05d:%d fork(%d) parent\n", t->type, t->serial, ch, pid);
}
