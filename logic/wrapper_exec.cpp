// Commands of the wrapper devices, run in registered children.
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/children.h"
#include "core/config.h"
#include "core/log.h"
#include "core/strutil.h"
#include "logic/wrapper_common.h"

// Runs a wrapper device's command in a forked child, so the caller goes on without waiting for it.
// The child decodes the "~" escapes, exports the variables, fills the placeholders, runs the text
// through exec_system and exits with the result. The variables are set after the fork, so the
// parent's environment stays unchanged.
void run_wrapper_command(wrapper_device* d, int16_t channel, const std::string& command,
                         const std::vector<wrap_var>& vars, const char* param_name, bool syslog7,
                         const char* trace_name, const std::string& description, const std::string& child_note) {
  if (command.empty()) return;
  const bool trace = par_num(P_LOGLEVEL) >= 1;
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGCHLD, SIG_DFL);
    setpgid(0, 0);
    close_all_fds(-1);
    if (trace) ddprintf("%s: fork() child%s\n", trace_name, child_note.c_str());
    std::vector<char> text(command.begin(), command.end());
    // substitute_hexcodes works in place on a C string, hence the writable copy with its own
    // terminator.
    text.push_back('\0');
    substitute_hexcodes('~', text.data());
    std::string cmd = text.data();
    // Values go in after the decoding, so a "~" inside a value stays as it is.
    for (const wrap_var& v : vars) {
      setenv(v.env, (v.env_value ? *v.env_value : v.value).c_str(), 1);
      if (v.placeholder) cmd = strreplace(cmd, v.placeholder, v.value.c_str());
    }
    add_child_process(getpid(), nullptr, d->type, static_cast<uint32_t>(d->serial), channel, nullptr, "%s",
                      description.c_str());
    if (syslog7) write_syslog(LOG_DEBUG, "QOV%02d%05d:%d.%s %s", d->type, d->serial, channel, param_name, cmd.c_str());
    const int rc = exec_system(cmd.c_str(), 180);
    if (trace) ddprintf("%s: fork() finished\n", trace_name);
    // _exit skips the exit handlers and stdio buffers inherited from the parent.
    _exit(rc);
  }
  if (pid < 0) {
    write_syslog(LOG_ERR, "fork() %s", std::strerror(errno));
  } else {
    add_child_process(pid, nullptr, d->type, static_cast<uint32_t>(d->serial), channel, nullptr, "%s",
                      description.c_str());
  }
  if (trace) ddprintf("%s: fork(%d) parent\n", trace_name, static_cast<int>(pid));
}
