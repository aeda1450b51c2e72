// The command of an RPS key channel (type 33): which event a press or
// release is (press, first or second short press, long press, long
// release), counted per key pair, and the child that runs the key's
// command with the event in QOVD_ variables and $NAME$ placeholders.
#include <cstdio>
#include <string>
#include <vector>

#include "enocean/enocean_child.h"
#include "enocean/enocean_device.h"
#include "enocean/enocean_family.h"

namespace {

enum class key_event { press, first_short, second_short, long_release };

// A flag variable: "1" and the placeholder "1" in double quotes when set;
// otherwise nothing exported and an empty quoted text in the command.
eno_cmd_var flag_var(const char* name, bool set) {
  if (set) return {name, std::string("1"), "\"1\""};
  return {name, std::nullopt, "\"\""};
}

// Counts the release in the key pair's two bits of presscount.
key_event release_event(eno_rps_device* d, int k) {
  const int s = k & ~1;
  const int pair = (d->presscount >> s) & 3;
  const int pattern = (k & 1) + 1;
  int16_t bits = static_cast<int16_t>(d->presscount & ~(3 << s));
  key_event e;
  if (d->keypresstime >= d->longpresstime) {
    e = key_event::long_release;
  } else if (pair == pattern) {
    e = key_event::second_short;
  } else {
    e = key_event::first_short;
    bits = static_cast<int16_t>(bits | pattern << s);
  }
  d->presscount = bits;
  return e;
}

}  // namespace

void run_enocean_rps_command(device* dev, int16_t channel, int16_t long_press) {
  auto* d = eno_as<eno_rps_device>(dev, ENO_33);
  if (!d || channel < 1 || channel > ENO_KEYS || channel > d->channels) return;
  const int k = channel - 1;
  const int pressed = d->rocker >= 0 ? (d->db0_mode >> k) & 1 : d->state != 0;
  const key_event e = pressed ? key_event::press : release_event(d, k);
  const std::string& cmd = pressed ? d->cmd_exec_true[k] : d->cmd_exec_false[k];
  if (cmd.empty()) return;

  char address[32];
  std::snprintf(address, sizeof address, "QOV%02d%05d:%d", d->type, d->serial, channel);
  const bool shorts = e == key_event::first_short || e == key_event::second_short;
  const std::vector<eno_cmd_var> vars = {
      eno_var("CHANNEL", address),
      eno_var("KEYPRESSTIME", std::to_string(static_cast<uint32_t>(d->keypresstime) * 100u)),
      eno_var("STATE", std::to_string(pressed)),
      eno_var("DB0", std::to_string(d->state)),
      flag_var("LP", long_press != 0 || e == key_event::long_release),
      flag_var("SP", shorts),
      flag_var("SP1", e == key_event::first_short),
      flag_var("SP2", e == key_event::second_short),
  };
  eno_child_spec spec{"enocean_rps_exec", ": fork() child\n"};
  spec.channel = channel;
  spec.parent_channel = channel;
  spec.description = std::string(address) + " EnOcean-RPS.State_" + std::to_string(pressed);
  eno_run_command(d, cmd, vars, spec);
}

void enocean_rps_exec(device* dev, int16_t channel, int16_t long_press) {
  if (!dev || channel < 1) return;
  run_enocean_rps_command(dev, channel, long_press);
}
