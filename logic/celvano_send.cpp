// SEND of the Celvano messages and command channels.
#include "logic/celvano_send.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <vector>

#include "core/children.h"
#include "core/strutil.h"
#include "logic/celvano_quote.h"
#include "logic/celvano_trace.h"
#include "registry/events.h"
#include "registry/rpc_server.h"

namespace {

// The text with its "~XX" escapes decoded; a decoded NUL ends it.
std::string decoded(const std::string& text) {
  std::vector<char> buf(text.begin(), text.end());
  // The hex decoder rewrites a C string in place, so it gets a writable copy, and the copy needs
  // its own terminator because the string's iterators stop before it.
  buf.push_back('\0');
  substitute_hexcodes('~', buf.data());
  return std::string(buf.data());
}

// Appends one word such as " p2=..." to both lines. The shown line keeps the URL-encoded value,
// the run line gets it decoded again and quoted, so the two differ in form but carry the same
// parameter.
void add_value(celvano_command_line& line, char letter, int n, const std::string& value, bool secret) {
  const std::string encoded = url_encode(value.c_str());
  const std::string prefix = std::string(" ") + letter + std::to_string(n) + "=";
  if (secret) {
    line.shown += prefix + trace_value("APIKEY", encoded.c_str());
    line.secret = decoded(encoded);
    // Double quotes let the shell expand the variable and still keep the key one word; in single
    // quotes the add-on would receive the variable's name instead.
    line.run += prefix + "\"$" + CELVANO_SECRET_ENV + "\"";
    return;
  }
  line.shown += prefix + encoded;
  line.run += prefix + shell_single_quote(decoded(encoded));
}

// Must not return: the code after the fork in celvano_send is meant for the parent alone.
[[noreturn]] void run_child(device* dev, int16_t channel, int16_t child_channel, const celvano_command_line& line) {
  // A forked child inherits signal handlers; the default action keeps one of the server's from
  // running in here.
  signal(SIGCHLD, SIG_DFL);
  setpgid(0, 0);
  close_all_fds(currentfd);
  celvano_trace(1, "QOV%02d%05d:%d fork() child start\n", dev->type, dev->serial, channel);
  // Events of a command device go to the channel that was written, those of a message device to
  // channel 1, although message children are registered under channel 0.
  make_wd(dev, static_cast<uint16_t>(celvano_kind_of(dev) == CELVANO_COMMANDS ? channel : 1));
  execute_event_put_s("WORKING", "1");
  send_rpc_events(0);
  add_child_process(getpid(), nullptr, dev->type, static_cast<uint32_t>(dev->serial), child_channel, nullptr, "%s",
                    line.shown.c_str());
  // Set after the fork, so the key enters only this child's environment, and before exec_system,
  // whose command expands it.
  if (!line.secret.empty()) setenv(CELVANO_SECRET_ENV, line.secret.c_str(), 1);
  const int code = exec_system(line.run.c_str(), CELVANO_SEND_SECONDS);
  execute_event_put("SEND");
  execute_event_put("WORKING");
  execute_event_put_s_va("RETURN", "%d", code);
  send_rpc_events(0);
  celvano_trace(1, "QOV%02d%05d:%d fork() child exit\n", dev->type, dev->serial, channel);
  _exit(code);
}

}  // namespace

celvano_command_line build_celvano_command_line(const celvano_message& m) {
  celvano_command_line line;
  const std::string cmd = m.cmd_exec && *m.cmd_exec ? **m.cmd_exec : std::string();
  char head[80];
  // The add-on counts kinds from 1: kind 1 with itp 4, 2, 0 gives " 2 itp=4,2,0".
  std::snprintf(head, sizeof head, " %d itp=%d,%d,%d", m.kind + 1, m.itp[0], m.itp[1], m.itp[2]);
  line.shown = cmd + head;
  line.run = decoded(cmd) + head;
  if (m.kind != CELVANO_COMMANDS)
    for (int n = 1; n <= 4; n++)
      if (m.params[n - 1] && !text_empty(*m.params[n - 1]))
        add_value(line, 'p', n, **m.params[n - 1], m.kind == CELVANO_PUSH && n == 2);
  // Empty options are left out but the numbers stay: with only the third one set, the line gets "
  // o3=" and nothing else.
  for (int n = 1; n <= CELVANO_OPTIONS; n++)
    if (m.options && !text_empty(m.options[n - 1])) add_value(line, 'o', n, *m.options[n - 1], false);
  return line;
}

int celvano_send(device* dev, int16_t channel, const celvano_message& m) {
  if (!m.cmd_exec || text_empty(*m.cmd_exec)) return 0;
  celvano_command_line line;
  // The line is built before the fork, so running out of memory ends the send in the server, with
  // no child started.
  try {
    line = build_celvano_command_line(m);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  celvano_trace(1, "QOV%02d%05d:%d send(%s)\n", dev->type, dev->serial, channel, line.shown.c_str());
  const int16_t child_channel = m.kind == CELVANO_COMMANDS ? channel : 0;
  const pid_t pid = fork();
  if (pid < 0) {
    write_syslog(3, "fork() %s", std::strerror(errno));
    return 0;
  }
  if (pid == 0) run_child(dev, channel, child_channel, line);
  if (m.kind == CELVANO_COMMANDS)
    add_child_process(pid, nullptr, dev->type, static_cast<uint32_t>(dev->serial), channel, nullptr,
                      "QOV%02d%05d:%d Celvano(cloud)", dev->type, dev->serial, channel);
  else
    add_child_process(pid, nullptr, dev->type, static_cast<uint32_t>(dev->serial), 0, nullptr,
                      "QOV%02d%05d Celvano(%d)", dev->type, dev->serial, m.kind + 1);
  celvano_trace(1, "QOV%02d%05d:%d fork(%d) parent\n", dev->type, dev->serial, channel, static_cast<int>(pid));
  return 0;
}
