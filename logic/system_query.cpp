// getValue of CMD_RETS and CMD_RETL of a command device: within 9 seconds of
// CMD_QUERY_RET a child runs the channel's command and answers the request
// with its output; the daemon goes on at once.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/config.h"
#include "core/log.h"
#include "logic/system_family.h"
#include "logic/system_subst.h"
#include "logic/system_values.h"
#include "registry/rpc_methods.h"
#include "registry/rpc_server.h"

namespace {

// Seconds after CMD_QUERY_RET in which getValue runs the command.
constexpr int64_t QUERY_WINDOW = 9;

}  // namespace

// Meant for the forked child: it changes flags and the environment of the calling process, which
// in the daemon would alter the real STATE bit. An index outside 0 to 15 or a device without a
// command record gives an empty text.
std::string run_query_command(device* dev, int idx, bool long_press) {
  sys_cmd_rec* c = as_cmd_rec(dev);
  if (!c || idx < 0 || idx >= SYS_CH) return "";
  const int ch = idx + 1;
  // The child's own copy of the record.
  if (long_press) c->flags |= sys_channel_bit(ch);
  else c->flags &= ~sys_channel_bit(ch);
  std::string cmd = (long_press ? c->cmd_long[idx] : c->cmd_short[idx]).value_or("");
  param_list& values = long_press ? c->values_long[idx] : c->values_short[idx];
  // Order matters: hex codes are replaced before the parameters go in, so codes inside parameter
  // values are not touched by that step, whereas tsreplace sees the completed text.
  substitute_hexcodes_in(cmd);
  export_param_env(&values, c->value_count[idx], c->ch_param[idx], c->dev_param);
  cmd = param_subst(cmd.c_str(), &values, c->value_count[idx], c->ch_param[idx], c->dev_param).value_or("");
  tsreplace(cmd);
  setenv("QOVD_CHANNEL", system_channel_address(c, ch).c_str(), 1);
  setenv("QOVD_VALUE", long_press ? "1" : "0", 1);
  if (par_num(P_LOGLEVEL) >= 1) ddprintf("QOV%02d%05d:%d exec(%s)\n", c->type, c->serial, ch, cmd.c_str());
  // The command goes through "%s" so that percent signs in it are not read as format directives.
  add_child_process(getpid(), nullptr, c->type, static_cast<uint32_t>(c->serial), static_cast<int16_t>(ch), nullptr,
                    "%s", cmd.c_str());
  if (c->flags & SYS_SYSLOG) write_syslog(7, "QOV%02d%05d:%d %s", c->type, c->serial, ch, cmd.c_str());
  std::string output;
  exec_popen(cmd.c_str(), &output, c->exec_timeout[idx]);
  return output;
}

// Returns 1 when a child has taken over the answer, 0 when none was started. The kind test is
// needed because as_cmd_rec also accepts power meters.
uint16_t _fget_system_parameter(device* dev, int16_t channel, const char* name) {
  if (system_kind_of(dev) != SYS_KIND_CMD || !as_cmd_rec(dev) || !name) return 0;
  sys_cmd_rec* c = as_cmd_rec(dev);
  // Signed 64-bit arithmetic makes a clock that was set back show up as a negative value. With
  // query_time 1000, a call at 1009 runs the command, while 1010 and 998 are refused.
  const int64_t elapsed = static_cast<int64_t>(time(nullptr)) - static_cast<int64_t>(c->query_time);
  if (par_num(P_LOGLEVEL) >= 1)
    ddprintf("QOV%02d%05d:%d %s timer(%us)\n", c->type, c->serial, channel, name, static_cast<unsigned>(elapsed));
  if (elapsed < 0 || elapsed > QUERY_WINDOW) {
    if (rpc_ccuinit_identifier)
      write_syslog(4, "use QOV%02d%05d:%d.%s=1 to activate QOV%02d%05d:%d.%s command!", c->type, c->serial, channel,
                   "CMD_QUERY_RET", c->type, c->serial, channel, name);
    return 0;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    write_syslog(3, "fork() %s", strerror(errno));
    return 0;
  }
  if (pid == 0) {
    system_child_setup(currentfd);
    system_query_child = true;
    answer_getValue(dev, channel, name);
    // _exit skips the exit handlers and stdio buffers inherited from the daemon, which would
    // otherwise run or be written a second time.
    _exit(0);
  }
  add_child_process(pid, nullptr, c->type, static_cast<uint32_t>(c->serial), channel, nullptr,
                    "QOV%02d%05d:%d System.%s", c->type, c->serial, channel, name);
  system_fork_random();
  return 1;
}
