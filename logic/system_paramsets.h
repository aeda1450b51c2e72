// Pieces shared by the paramset declarations of the system family.
#pragma once
#include <cstddef>
#include <cstdint>

#include "logic/system_records.h"
#include "registry/param_rec.h"

// The channel of the device's own MASTER parameters.
constexpr uint16_t SYS_DEVICE_LEVEL = 0xFFFF;
// "All channels" in requests.
constexpr uint16_t SYS_ALL_CHANNELS = 99;

// One declared parameter: name, type, operations, flags, minimum, maximum,
// default, unit, control, value list (texts; "" for an empty cell).
struct ps_decl {
  const char* name;
  uint32_t type;
  int16_t ops;
  uint8_t flags;
  const char* min;
  const char* max;
  const char* dflt;
  const char* unit;
  const char* control;
  const char* values;
};

// Declares one parameter; the record, or none when it could not be made.
param_rec* ps_declare(device* dev, uint16_t channel, uint8_t set, const ps_decl& d);
// Declares a table in order.
template <size_t N>
void ps_declare_all(device* dev, uint16_t channel, uint8_t set, const ps_decl (&table)[N]) {
  for (const ps_decl& d : table) ps_declare(dev, channel, set, d);
}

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
