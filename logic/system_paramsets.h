// Pieces shared by the paramset declarations of the system family.
#pragma once
#include <cstddef>
#include <cstdint>

#include "logic/system_records.h"
#include "registry/param_decl.h"

// The channel of the device's own MASTER parameters.
constexpr uint16_t SYS_DEVICE_LEVEL = PD_DEVICE_LEVEL;
// "All channels" in requests.
constexpr uint16_t SYS_ALL_CHANNELS = PD_ALL_CHANNELS;

// Shorthands of the declaration tables.
namespace sys_decl {
constexpr uint16_t DEV = SYS_DEVICE_LEVEL, EACH = PD_EACH;
constexpr uint8_t M = PS_MASTER, VALUES = PS_VALUES;
}  // namespace sys_decl

// Does the request (channel, what) ask for this channel / this set?
inline bool ps_wants(uint16_t request, int channel) { return request == SYS_ALL_CHANNELS || request == channel; }
inline bool ps_master(int what) { return what == 0 || what == 1; }
inline bool ps_values(int what) { return what == 0 || what == 2; }

// Removes MASTER and VALUES of the channels from..to that the request covers.
void ps_delete_hidden(device* dev, uint16_t request, int from, int to);

// The static names PARAMETER_S_n / PARAMETER_L_n (list 'S' or 'L', n 1..99),
// CH_PARAMn and PARAMn (n 1..9); none outside the ranges.
const char* system_value_name(char list, int n);
const char* system_ch_param_name(int n);
const char* system_dev_param_name(int n);

// The declarations of the command devices (kind 1) and power meters (kind 4).
void sync_command_paramsets(sys_cmd_rec* c, uint16_t channel, int what);
void sync_power_paramsets(sys_cmd_rec* c, uint16_t channel, int what);
