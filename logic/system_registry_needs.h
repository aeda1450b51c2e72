// Registry operations the system family calls that the registry does not
// offer yet; neutral bodies in system_registry_needs_stub.cpp until it does.
#pragma once
#include <cstdint>

struct device;

// Answers getValue of the datapoint on the current connection with its value
// (read through get_parameter), or with the registry's fault.
void answer_getValue(device* dev, int16_t channel, const char* datapoint);
