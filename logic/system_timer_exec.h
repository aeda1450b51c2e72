// Command children of timer channels, and the timer events they share with
// the set and timer work.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "logic/system_records.h"

// Starts CMD_EXEC of a timer channel (index 0..15) in a child. EXEC_FUNC
// selects how the child runs it: 0 with its exit code as CMD_RET, 1 with its
// output as CMD_RET, 2 ("process") with every output line
// "ADDRESS.DATAPOINT VALUE" published as an event of that address.
void system_timer_exec(device* dev, uint16_t idx);

// Queues the timer events of channel ch (1..16) that its FILTER_EVENT lets
// through, in the order given (SYS_EV_* bits), for the current event target.
void put_filtered(const sys_timer_rec* t, int ch, std::initializer_list<uint8_t> order);

// One output line of a command in the "process" mode.
struct datapoint_line {
  std::string address;    // upper case
  std::string datapoint;  // upper case
  std::string value;
};
// The lines of the output that name an address, a datapoint and a value.
std::vector<datapoint_line> parse_datapoint_lines(const std::string& output);
