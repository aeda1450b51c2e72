// SEND of the Celvano messages and command channels: the command line for
// the add-on, run in a child that reports WORKING, SEND and RETURN.
#pragma once
#include <cstdint>
#include <string>

#include "logic/celvano_records.h"

// Seconds the add-on may run.
constexpr int CELVANO_SEND_SECONDS = 300;

// What one SEND hands to the add-on.
struct celvano_message {
  int kind = 0;                                 // 0..3
  const opt_text* cmd_exec = nullptr;
  int32_t itp[3] = {};                          // template, type, priority (0 for kind 3)
  const opt_text* params[4] = {};               // p1..p4, none for kind 3
  const opt_text* options = nullptr;            // o1..o5
};

// The command line: as it is traced (escapes not decoded, the API key of a
// push message masked), and as it runs (escapes decoded, every p and o
// value one single-quoted shell word). The API key reaches the command
// through the environment variable named in `secret_env`, so that the line
// that the command runners log does not hold it.
struct celvano_command_line {
  std::string shown;
  std::string run;
  std::string secret;  // the decoded API key, empty when none
};
constexpr const char* CELVANO_SECRET_ENV = "QOVD_CELVANO_APIKEY";
celvano_command_line build_celvano_command_line(const celvano_message& m);

// Runs the command line in a child; nothing for an empty CMD_EXEC. Result 0.
int celvano_send(device* dev, int16_t channel, const celvano_message& m);
