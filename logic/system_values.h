// Value read-out of the system devices.
#pragma once
#include <cstdint>
#include <string>

#include "registry/device.h"

// value / maximum with as many decimal places as maximum - 1 has digits
// (0.33 for 33 of 100, 0.502 for 128 of 255); 0 for a maximum of 0.
double calc_level(uint32_t value, uint32_t maximum);

// The value text of a parameter of a system device, empty when the name does
// not apply to the kind or channel (channel -1: the device level).
std::string system_parameter_value(device* dev, int16_t channel, const char* name);

// Set only in the child that answers getValue of CMD_RETS / CMD_RETL: only
// there does the read-out of those two run the channel's command. Everywhere
// else (getParamset, the web pages) they read as the empty text, so the main
// loop never waits for a command.
extern bool system_query_child;

// The command behind CMD_RETS (long 0) or CMD_RETL (long 1) of a command
// device channel (index 0..15), run in the calling child; its output.
std::string run_query_command(device* dev, int idx, bool long_press);
