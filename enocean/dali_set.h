// What the DALI setter's files share.
#pragma once
#include <cstdint>

struct dali_bus;
struct dali_device;

// A parameter value: "true" and "false" as 1 and 0, else the number.
double dali_value(const char* text);
// The channel's command address: alt_address when set, else its own.
uint8_t dali_command_address(const dali_device* d, int index);
// The frames that take several steps (fade, ramp, colour); -1 when the
// name is not one of them, else the result.
int dali_set_sequence(dali_device* d, int index, dali_bus* bus, const char* name, const char* value);
// One-frame commands; -1 when the name is not one of them, else the result.
int dali_set_command(dali_device* d, int index, dali_bus* bus, const char* name, const char* value);
// A SEND text of raw frames; SET_REFUSED when a frame found the ring full.
int dali_set_send(dali_device* d, int index, dali_bus* bus, const char* name, const char* value);
