// Command children of universal channels, and the connection events: the
// set-up after start reports every channel's interface state once, the
// interface reports keep CONNECTED and the CONNECT datapoint up to date.
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/children.h"
#include "core/config.h"
#include "core/log.h"
#include "core/numeric.h"
#include "core/serial_iface.h"
#include "core/strutil.h"
#include "gateways/universal_device.h"
#include "registry/events.h"

namespace {

// Runs channel command texts in forked children and turns interface reports into CONNECT events.
// run_universal_command forks; the child fills the placeholders from its own copy of the device
// record, runs the text and exits, while the parent only registers the pid. Both connection
// handlers walk the channels, set wd.channel, put the event and then start the channel's connect
// command. _setup_universal_device sets UNIV_SETUP at its end, and until then
// _serial_universal_change only records the state.
bool trace() { return par_num(P_LOGLEVEL) >= 2; }

// QOVD_<name> = value in the environment and every $<name>$ replaced.
void put_var(std::string& cmd, const char* name, const std::string& value) {
  const std::string var = std::string("QOVD_") + name;
  // The final 1 overwrites a variable of the same name inherited from the daemon's environment.
  setenv(var.c_str(), value.c_str(), 1);
  const std::string mark = std::string("$") + name + "$";
  cmd = strreplace(std::move(cmd), mark.c_str(), value.c_str());
}

// Keeps the low 8 bits, so the result has exactly two digits: 300 (0x12C) gives "2C".
std::string hex2(unsigned v) {
  char t[8];
  std::snprintf(t, sizeof t, "%02X", v & 0xFF);
  return t;
}

// The variables of a command run for a set value (no received line).
void put_value_vars(std::string& cmd, const universal_device* d, const univ_channel& c, int direction, int runtime_ms) {
  const uint8_t kind = d->control;
  const bool invert = kind == UK_BLIND && (d->dev_flags & UNIV_INVERT);
  // Inversion mirrors the position within 0..1000, so 300 becomes 700; only blinds are mirrored,
  // even if a device of another kind has the flag.
  const int level = invert ? 1000 - c.state_level : c.state_level;
  const int old_level = invert ? 1000 - c.prev_level : c.prev_level;
  if (kind == UK_BLIND) {
    put_var(cmd, "RTDOWN", std::to_string(c.rt_top_bottom));
    put_var(cmd, "RTUP", std::to_string(c.rt_bottom_top));
    put_var(cmd, "DIR", std::to_string(direction));
    put_var(cmd, "RUNTIME", std::to_string(runtime_ms));
  }
  unsigned code = time_FS20(runtime_ms / 1000.0);
  // A code of 0 is raised to 1 only for cmd_long and cmd_short, the commands that have a
  // direction.
  if (code == 0 && direction != 0) code = 1;
  put_var(cmd, "FS20TIMER", hex2(code));
  // Scales 0..1000 to steps of 62.5, with 32 as about half a step for rounding: 0 gives "00", 500
  // gives 8.5 and so "08", 1000 gives 16.5 and so "10".
  put_var(cmd, "FS20LEVEL", hex2(static_cast<unsigned>((level + 32) / 62.5)));
  put_var(cmd, "VALUE", std::to_string(universal_has_level(kind) ? level : ((c.flags & UCH_STATE) ? 1 : 0)));
  // For kinds without a level, $OLDVALUE$ stays in the text unreplaced.
  if (universal_has_level(kind)) put_var(cmd, "OLDVALUE", std::to_string(old_level));
}

[[noreturn]] void command_child(universal_device* d, int channel, const char* datapoint, const std::string* command,
                                const char* value, int run_time) {
  // Fork copies the daemon's signal handling; with SIGCHLD ignored, a wait for a grandchild would
  // fail with ECHILD.
  signal(SIGCHLD, SIG_DFL);
  // Its own process group lets a signal reach the command and its descendants without hitting the
  // daemon.
  setpgid(0, 0);
  // No descriptor of the daemon reaches a user command, the controller's
  // connection included.
  close_all_fds(-1);
  if (trace()) ddprintf("universal_exec: fork() child\n");
  const univ_channel& c = d->chan[channel - 1];
  int direction = 0, runtime_ms = 0;
  // Compares addresses, not texts: two equal commands still get different directions, and a copy
  // of a command gets direction 0.
  if (command == &c.cmd_long || command == &c.cmd_short) {
    direction = command == &c.cmd_long ? 1 : 2;
    // Tenths of a second become milliseconds, so 25 gives 2500; a missing run time becomes 1, not
    // 0.
    runtime_ms = run_time ? run_time * 100 : 1;
  }
  std::string cmd = *command;
  // Decoded before any placeholder is filled, so a '~' inside a received value is not taken for a
  // code.
  substitute_hexcodes('~', cmd.data());
  // The decoding works on the raw buffer, so the string's length has to be cut to the first NUL
  // afterwards.
  cmd.resize(std::strlen(cmd.c_str()));
  char address[32];
  std::snprintf(address, sizeof address, "QOV%02d%05d:%d", d->type, d->serial, channel);
  put_var(cmd, "CHANNEL", address);
  put_var(cmd, "DP", datapoint ? datapoint : "NONE");
  // Connect commands also carry a value, their counter, and so get TRX 0 like received lines.
  put_var(cmd, "TRX", value ? "0" : "1");
  if (value) {
    // The variable holds the text as it came; the placeholder is one shell word.
    setenv("QOVD_VALUE", value, 1);
    // Replaced last, so a mark such as $DP$ inside the received text is not expanded.
    cmd = strreplace(std::move(cmd), "$VALUE$", shell_quote(value).c_str());
  } else {
    put_value_vars(cmd, d, c, direction, runtime_ms);
  }
  // The text goes through "%s" because a command may contain percent signs.
  add_child_process(getpid(), nullptr, d->type, static_cast<uint32_t>(d->serial), static_cast<int16_t>(channel),
                    nullptr, "%s", cmd.c_str());
  if (d->dev_flags & UNIV_SYSLOG) write_syslog(7, "QOV%02d%05d:%d %s", d->type, d->serial, channel, cmd.c_str());
  const int code = exec_system(cmd.c_str(), 180);
  if (trace()) ddprintf("universal_exec: fork() finished\n");
  // _exit skips the exit handlers and the stdio buffers copied from the daemon, which would
  // otherwise run or be flushed twice.
  _exit(code);
}

// The interface name a channel listens to: its own, else the device's.
const char* target_name(const universal_device* d, const univ_channel& c) {
  return c.channel_device[0] ? c.channel_device : d->iface_name;
}

// The datapoint name comes from the current flag, so callers update UCH_CONNECTED first.
void connect_command(universal_device* d, int channel, const char* value) {
  univ_channel& c = d->chan[channel - 1];
  if (c.cmd_connect.empty()) return;
  run_universal_command(d, channel, (c.flags & UCH_CONNECTED) ? "CONNECT" : "DISCONNECT", &c.cmd_connect, value, 0);
}

}  // namespace

void run_universal_command(universal_device* d, int channel, const char* datapoint, const std::string* command,
                           const char* value, int run_time) {
  // This check comes before the fork because the child indexes chan[channel - 1] without one.
  if (!universal_channel(d, channel) || !command) return;
  const pid_t pid = fork();
  if (pid < 0) {
    write_syslog(3, "fork() %s", std::strerror(errno));
    return;
  }
  // command_child does not return, so what follows runs in the parent only.
  if (pid == 0) command_child(d, channel, datapoint, command, value, run_time);
  add_child_process(pid, nullptr, d->type, static_cast<uint32_t>(d->serial), static_cast<int16_t>(channel), nullptr,
                    "QOV%02d%05d:%d.%s Universal.RC", d->type, d->serial, channel, datapoint ? datapoint : "NONE");
  if (trace()) ddprintf("universal_exec: fork(%d) parent\n", pid);
}

void universal_exec(device* dev, int channel_index, const char* datapoint, const char* command, const char* value,
                    int run_time) {
  universal_device* d = universal_of(dev);
  if (!d || !command || !*command) return;
  // The local copy never has the address of cmd_long or cmd_short, so these commands run with
  // direction 0 and no run time.
  const std::string text = command;
  run_universal_command(d, channel_index + 1, datapoint, &text, value, run_time);
}

int universal_send(serial_interface* iface, const char* text, uint8_t repeat) {
  if (!iface || !text) return 0;
  if (iface->type == IFACE_QOV) return send_qov_commands(iface, text, repeat, 1, " .,;:!-|", 20000);
  return write_serial_str(iface, text, 1);
}

void _setup_universal_device(device* dev) {
  universal_device* d = universal_of(dev);
  if (!d) return;
  if (par_num(P_LOGLEVEL) >= 1) ddprintf("setup_universal_device(QOV%02d%05d)\n", d->type, d->serial);
  make_wd(d, 0);
  for (int n = 1; n <= d->channels && n <= UNIV_CH; n++) {
    if (!(d->chan[n - 1].flags & UCH_ACTIVE)) continue;
    wd.channel = static_cast<uint16_t>(n);
    execute_event_put("CONNECT");
    // "-1" tells the report of the set-up from later ones, whose counter starts at 1.
    connect_command(d, n, "-1");
  }
  send_rpc_events(0);
  d->dev_flags |= UNIV_SETUP;
}

void _serial_universal_change(device* dev, serial_interface* iface, int16_t state) {
  universal_device* d = universal_of(dev);
  if (!d || !iface) return;
  make_wd(d, 0);
  for (int n = 1; n <= d->channels && n <= UNIV_CH; n++) {
    univ_channel& c = d->chan[n - 1];
    const char* name = target_name(d, c);
    if (!name[0] || !checkValidDevice(iface, name)) continue;
    const bool was = c.flags & UCH_CONNECTED;
    if (state) {
      // The counter restarts when the state flips: down, up, up reports 1, 1, 2 if the channel was
      // up before.
      if (!was) c.connect_count = 0;
      c.flags |= UCH_CONNECTED;
    } else {
      if (was) c.connect_count = 0;
      c.flags &= static_cast<uint16_t>(~UCH_CONNECTED);
    }
    wd.channel = static_cast<uint16_t>(n);
    // The flag is already updated here, so an inactive channel, or one not yet set up, still knows
    // its state, but it counts and announces nothing.
    if (!(c.flags & UCH_ACTIVE) || !(d->dev_flags & UNIV_SETUP)) continue;
    c.connect_count++;
    execute_event_put("CONNECT");
    connect_command(d, n, std::to_string(c.connect_count).c_str());
  }
  send_rpc_events(0);
}
