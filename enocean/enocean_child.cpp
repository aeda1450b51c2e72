// The command child of the EnOcean devices.
#include "enocean/enocean_child.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "core/children.h"
#include "core/config.h"
#include "core/log.h"
#include "core/strutil.h"
#include "registry/device.h"

namespace {

// Runs a device's command in a forked process while the caller goes on. eno_run_command forks and
// records the new process; child() detaches it from inherited state, completes the command text,
// registers itself and executes it. The child does not return but exits with the command's code.
bool tracing() { return par_num(P_LOGLEVEL) > 0; }

[[noreturn]] void child(device* dev, std::string cmd, const std::vector<eno_cmd_var>& vars, const eno_child_spec& spec) {
  signal(SIGCHLD, SIG_DFL);
  setpgid(0, 0);
  close_all_fds(0);
  if (tracing()) ddprintf("%s%s", spec.trace, spec.child_trace.c_str());
  if (!cmd.empty()) {
    // Decoding works in place and may shorten the text, so the string is then cut at the new end.
    // Variable values come later and are not decoded.
    substitute_hexcodes('~', cmd.data());
    cmd.resize(std::strlen(cmd.c_str()));
  }
  for (const eno_cmd_var& v : vars) {
    if (v.env) setenv(("QOVD_" + v.name).c_str(), v.env->c_str(), 1);
    const std::string mark = "$" + v.name + "$";
    cmd = strreplace(std::move(cmd), mark.c_str(), v.text.c_str());
  }
  // Passed through "%s" so that a percent sign in the command is not read as a format.
  add_child_process(getpid(), nullptr, dev->type, static_cast<uint32_t>(dev->serial), spec.channel, nullptr, "%s",
                    cmd.c_str());
  const int code = exec_system(cmd.c_str(), spec.seconds);
  if (tracing()) ddprintf("%s: fork() finished\n", spec.trace);
  // _exit skips the exit handlers and buffered output copied from the parent.
  _exit(code);
}

}  // namespace

void eno_run_command(device* dev, const std::string& command, const std::vector<eno_cmd_var>& vars,
                     const eno_child_spec& spec) {
  if (!dev || command.empty()) return;
  const pid_t pid = fork();
  if (pid < 0) {
    write_syslog(3, "fork() %s", std::strerror(errno));
    return;
  }
  if (pid == 0) child(dev, command, vars, spec);
  add_child_process(pid, nullptr, dev->type, static_cast<uint32_t>(dev->serial), spec.parent_channel, nullptr, "%s",
                    spec.description.c_str());
  if (tracing()) ddprintf("%s fork(%d) parent\n", spec.trace, static_cast<int>(pid));
}
