// The setters of universal devices, shared between the option and state
// setters and the switching commands with the blind position model.
#pragma once
#include <string>

#include "gateways/universal_device.h"

struct serial_interface;

// One setter call: the device, the request's channel and its record.
struct univ_request {
  universal_device* d;
  int channel;
  univ_channel& c;
  const char* name;
};

// The interface a channel's commands go to: its own name, else the device's,
// else the default QOV stick.
serial_interface* universal_target(const universal_device* d, const univ_channel& c);

// SET_STATE (the device reports its own state); 1, or 0 for an inactive
// channel.
int universal_set_state(const univ_request& r, const char* value);
// STOP and OPEN.
int universal_stop(const univ_request& r);
// PRESS_SHORT, PRESS_LONG, STATE, LEVEL, OLD_LEVEL.
int universal_switch(const univ_request& r, const char* value);
// The events of a changed state by kind ("on" is the STATE bit or the result).
void universal_state_events(const univ_request& r, bool on);
