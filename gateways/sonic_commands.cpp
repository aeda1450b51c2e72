// Command children of ultrasonic sensors (the query and the trigger), their
// exit handler and the polling timer.
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/children.h"
#include "core/config.h"
#include "core/log.h"
#include "core/strutil.h"
#include "gateways/sonic_device.h"
#include "registry/events.h"

namespace {

// Hands a value to the command in two ways: as an environment variable and in place of the marker
// in the text. PARAM1 becomes QOVD_PARAM1 and replaces $PARAM1$. It is called in the forked child,
// so the daemon's own environment stays as it was.
void put_var(std::string& cmd, const char* name, const std::string& value) {
  setenv((std::string("QOVD_") + name).c_str(), value.c_str(), 1);
  cmd = strreplace(std::move(cmd), (std::string("$") + name + "$").c_str(), value.c_str());
}

[[noreturn]] void command_child(sonic_device* d, const std::string& command, int seconds, int channel) {
  // The signal disposition is inherited over fork(); the default one keeps a handler of the daemon
  // from running here when the command ends.
  signal(SIGCHLD, SIG_DFL);
  // The child reports its start itself, with nothing else of the daemon's queue.
  rpc_events.clear();
  make_wd(d, static_cast<uint16_t>(channel));
  execute_event_put_s("WORKING", "1");
  send_rpc_events(0);
  // With a process group of its own, the child and what it starts can be signalled together
  // without reaching the daemon's group.
  setpgid(0, 0);
  close_all_fds(-1);
  if (par_num(P_LOGLEVEL) >= 2) ddprintf("sonic_exec: fork() child\n");
  std::string cmd = command;
  // The codes are decoded in the string's own buffer, so the length is set again from the NUL
  // afterwards. This comes before the parameters are put in: a "~22" inside a parameter value
  // stays as it is.
  substitute_hexcodes('~', cmd.data());
  cmd.resize(std::strlen(cmd.c_str()));
  char address[16];
  std::snprintf(address, sizeof address, "QOV%02d%05d", d->type, d->serial);
  put_var(cmd, "DEVICE", address);
  for (int n = 0; n < 3; n++) {
    const std::string name = "PARAM" + std::to_string(n + 1);
    // An unset parameter is put in as empty text, so its marker does not stay in the command.
    put_var(cmd, name.c_str(), d->param_values[n].value_or(""));
  }
  // No exit handler here: the parent registers exec_handler_sonic for this pid in
  // run_sonic_command.
  add_child_process(getpid(), nullptr, d->type, static_cast<uint32_t>(d->serial), static_cast<int16_t>(channel),
                    nullptr, "%s", cmd.c_str());
  if (d->flags & SONIC_SYSLOG) write_syslog(7, "QOV%02d%05d:%d %s", d->type, d->serial, channel, cmd.c_str());
  const int code = exec_popen2(cmd.c_str(), seconds);
  if (par_num(P_LOGLEVEL) >= 2) ddprintf("sonic_exec: fork() finished\n");
  // _exit() skips the exit handlers and the stdio buffers copied from the daemon, which would
  // otherwise be run or written twice.
  _exit(code);
}

// The first line of a command's output, at most 511 characters.
std::string first_line(const char* path) {
  // A null or empty path and a file that cannot be opened both give an empty line, from which
  // parse_sonic_rcv reads no field.
  FILE* f = path && *path ? std::fopen(path, "r") : nullptr;
  if (!f) return "";
  char line[512] = {};
  if (!std::fgets(line, sizeof line, f)) line[0] = 0;
  std::fclose(f);
  line[std::strcspn(line, "\r\n")] = 0;
  return line;
}

}  // namespace

int run_sonic_command(sonic_device* d, const std::string& command, int seconds, int kind) {
  const int channel = kind ? 2 : 1;
  const uint8_t bit = kind ? SONIC_TRIGGER_RUNS : SONIC_QUERY_RUNS;
  // Set before fork() and taken back when that fails; otherwise exec_handler_sonic clears it when
  // the child ends.
  d->cmd_running |= bit;
  const pid_t pid = fork();
  if (pid < 0) {
    write_syslog(3, "fork() %s", std::strerror(errno));
    d->cmd_running &= static_cast<uint8_t>(~bit);
    return 1;
  }
  if (pid == 0) command_child(d, command, seconds, channel);
  add_child_process(pid, exec_handler_sonic, d->type, static_cast<uint32_t>(d->serial), static_cast<int16_t>(channel),
                    nullptr, "QOV%02d%05d:%d sonic.%s_cmd", d->type, d->serial, channel, kind ? "trigger" : "query");
  if (par_num(P_LOGLEVEL) >= 2) ddprintf("sonic_exec: fork(%d) parent\n", pid);
  return 1;
}

int sonic_exec(device* dev, const char* command, int seconds, int kind) {
  sonic_device* d = sonic_of(dev);
  if (!d || !command || !*command) return 0;
  return run_sonic_command(d, command, seconds, kind);
}

void exec_handler_sonic(int16_t type, uint32_t number, int16_t channel, int status, child_data*, const char* outpath) {
  if (par_num(P_LOGLEVEL) > 0)
    ddprintf("exec_handler_sonic(%02d%05d:%d) %d:%s\n", type, number, channel, status, outpath ? outpath : "");
  // The device is looked up again by type and serial, because it may have been deleted while the
  // command ran.
  sonic_device* d = sonic_of(internal_find_device(type, static_cast<int32_t>(number)));
  if (!d) return;
  make_wd(d, static_cast<uint16_t>(channel));
  d->cmd_running &= static_cast<uint8_t>(~(channel == 2 ? SONIC_TRIGGER_RUNS : SONIC_QUERY_RUNS));
  execute_event_put("WORKING");
  // A failure sets both flags, a success clears SONIC_UNREACH alone. The sticky flag stays until
  // STICKY_UNREACH is set on channel 0.
  if (status != 0) {
    d->flags |= SONIC_UNREACH | SONIC_STICKY;
  } else {
    d->flags &= ~SONIC_UNREACH;
    const std::string line = first_line(outpath);
    if (par_num(P_LOGLEVEL) > 0) ddprintf("%s: %s\n", outpath ? outpath : "", line.c_str());
    // A query's output is itself the record. A trigger's is not, so the next query is moved to 5
    // seconds from now to fetch the new measurement.
    if (channel == 1)
      sonic_record_events(parse_sonic_rcv(d, line.c_str()));
    else
      d->qtimer = static_cast<int32_t>(sonic_clock() + 5);
  }
  // UNREACH and STICKY_UNREACH belong to channel 0, while make_wd was called for the command's
  // channel.
  wd.channel = 0;
  execute_event_put("UNREACH");
  if (d->flags & SONIC_UNREACH) execute_event_put("STICKY_UNREACH");
  send_rpc_events(0);
}

void _check_sonic_timer(device* dev, uint32_t) {
  sonic_device* d = sonic_of(dev);
  // Polling belongs to the network sensors (mode 1) only.
  if (!d || !(d->flags & SONIC_MODE1) || !d->qtimer) return;
  const time_t now = sonic_clock();
  if (d->qtimer > now) return;
  if (!d->cmd_query.empty()) run_sonic_command(d, d->cmd_query, 180, 0);
  // Counted from now and not from the missed due time, so a late check causes no burst of queries.
  // An interval of 15 gives now + 900; an interval of 0 or an empty query command stops the
  // polling.
  d->qtimer = !d->cmd_query.empty() && d->tpreset ? static_cast<int32_t>(now + d->tpreset * 60L) : 0;
}
