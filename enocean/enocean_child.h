// The one way an EnOcean command runs: a forked child in its own process
// group with the device's values as QOVD_ variables and as $NAME$
// placeholders, registered with the core's child list in both processes.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct device;

// One variable of a command: QOVD_<name> is set to `env` when there is one,
// and every $<name>$ of the command becomes `text`.
struct eno_cmd_var {
  std::string name;
  std::optional<std::string> env;
  std::string text;
};
// The usual variable: the same value in the environment and the command.
inline eno_cmd_var eno_var(std::string name, std::string value) {
  return {std::move(name), value, value};
}

struct eno_child_spec {
  const char* trace = "";     // name in the debug traces
  std::string child_trace{};  // trace line of the child, after the name
  int16_t channel = 0;        // channel the child registers itself with
  int16_t parent_channel = 0; // channel of the parent's record
  std::string description{};  // the parent's record
  int seconds = 180;
};

// Starts the command (nothing for an empty one). "~XX" escapes are decoded
// in the child before the variables are put in, in their order. A failed
// fork is logged; the parent does not wait.
void eno_run_command(device* dev, const std::string& command, const std::vector<eno_cmd_var>& vars,
                     const eno_child_spec& spec);
