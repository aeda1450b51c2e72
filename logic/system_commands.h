// Command children of the system devices: the channel commands of command
// devices and power meters with their exit callback, the command of a
// multi-dimmer and the commands of a host watch.
//
// Every command runs through /bin/sh in a forked child with a time limit.
// Values that reach a command (levels, the datapoint, value lists and the
// user's parameters) are in its environment as QOVD_ variables, so that a
// command can quote them, and replace the command's placeholders.
#pragma once
#include <cstdint>

#include "core/children.h"
#include "logic/system_records.h"

// Starts one channel command of a kind 1 or 4 device (channel index 0..15,
// press 0 short / 1 long) and registers exec_handler_system as its exit
// callback; the datapoint may be none. values is the press kind's value list
// (may be none).
void run_system_channel_command(device* dev, uint16_t idx, const char* datapoint, int16_t press,
                                const char* command, param_list* values, uint16_t new_level,
                                uint16_t old_level, uint16_t new_slats);
// The same, only for a non-empty command.
void process_system_exec(device* dev, uint16_t idx, const char* datapoint, int16_t press, const char* command,
                         param_list* values, uint16_t new_level, uint16_t old_level, uint16_t new_slats);

// Exit callback of channel commands and command-timer children: takes the
// new state over and publishes it, the exit status as CMD_RETS / CMD_RETL,
// WORKING, and UNREACH by the device's UNREACH setting.
void exec_handler_system(int16_t type, uint32_t number, int16_t channel, int status, child_data* data,
                         const char* outpath);

// Starts the command of a multi-dimmer with every level (triggering channel
// 1..17).
void mdim_system_exec(device* dev, uint16_t trigger_channel);
// Starts CMD_EXEC_TRUE or CMD_EXEC_FALSE of a host-watch channel (index
// 0..15) by its reachable bit.
void ping_system_exec(device* dev, uint16_t idx);

// Time limit of multi-dimmer and host-watch commands, seconds.
constexpr int SYS_AUX_CMD_TIMEOUT = 180;
