// Command children of the EnOcean devices: the generic one with up to three
// variables, the tracker's key command and the metering switch's command.
#include <cstdio>
#include <string>
#include <vector>

#include "enocean/enocean_child.h"
#include "enocean/enocean_device.h"
#include "enocean/enocean_family.h"

namespace {

// Turns a device's state into named variables and hands them, with a command text and a child
// description, to eno_run_command. The generic entry takes command and variables from its caller,
// while the tracker and switch entries choose both from the device record. Each entry returns
// early without a device or with an empty command, so no child is requested then.
std::string address_of(const device* dev) {
  char a[24];
  std::snprintf(a, sizeof a, "QOV%02d%05d", dev->type, dev->serial);
  return a;
}

// A null pointer for %s is undefined in snprintf, so absent names and values become empty text for
// the trace.
const char* shown(const char* s) { return s ? s : ""; }

}  // namespace

void enocean_exec(device* dev, const char* command, int seconds, const char* name1, const char* value1,
                  const char* name2, const char* value2, const char* name3, const char* value3) {
  if (!dev || !command || !*command) return;
  std::vector<eno_cmd_var> vars = {eno_var("DEVICE", address_of(dev))};
  const char* names[] = {name1, name2, name3};
  const char* values[] = {value1, value2, value3};
  // An empty value is still passed on; a null one drops the pair.
  for (int i = 0; i < 3; i++)
    if (names[i] && *names[i] && values[i]) vars.push_back(eno_var(names[i], values[i]));
  // snprintf cuts the trace at 255 characters; the variables in vars keep their full length.
  char trace[256];
  std::snprintf(trace, sizeof trace, "(%s=%s,%s=%s,%s=%s): fork() child\n", shown(name1), shown(value1), shown(name2),
                shown(value2), shown(name3), shown(value3));
  eno_child_spec spec{"enocean_exec", trace};
  spec.seconds = seconds;
  spec.description = address_of(dev) + " EnOcean-Exec(" + command + ")";
  eno_run_command(dev, command, vars, spec);
}

void enocean_tracker_exec(device* dev) {
  auto* t = eno_as<eno_tracker_device>(dev, ENO_35_0);
  if (!t) return;
  // Bit 2 of state selects the branch: set gives cmd_exec_false with STATE 0, clear gives
  // cmd_exec_true with STATE 1.
  const bool held = t->state & 4;
  // A press state fires only after a long press.
  if (held && t->keypresstime < t->longpresstime) return;
  const std::string& cmd = held ? t->cmd_exec_false : t->cmd_exec_true;
  if (cmd.empty()) return;
  const int state = held ? 0 : 1;
  const std::vector<eno_cmd_var> vars = {eno_var("DEVICE", address_of(t)),
                                         eno_var("KEYPRESSTIME", std::to_string(t->keypresstime * 100)),
                                         eno_var("STATE", std::to_string(state))};
  eno_child_spec spec{"enocean_tracker_exec", ": fork() child\n"};
  spec.description = address_of(t) + " EnOcean-Tracker.State_" + std::to_string(state);
  eno_run_command(t, cmd, vars, spec);
}

void enocean_bidi_sw_exec(device* dev) {
  auto* s = eno_as<eno_vld_switch_device>(dev, ENO_37_0);
  if (!s || s->cmd_exec.empty()) return;
  // Bit 14 of flags holds the switching state that is reported as VALUE.
  const int value = s->flags & (1u << 14) ? 1 : 0;
  const std::vector<eno_cmd_var> vars = {eno_var("DEVICE", address_of(s)), eno_var("VALUE", std::to_string(value))};
  eno_child_spec spec{"enocean_bidi_sw_exec", ": fork() child value(" + std::to_string(value) + ")\n"};
  spec.description = address_of(s) + " EnOcean.BiDi.Switch";
  eno_run_command(s, s->cmd_exec, vars, spec);
}
