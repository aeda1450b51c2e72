// Registry services the wrapper family calls.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

struct device;

// read_CCU_device_info: the controller's interface, type and datapoints of an address.
#include "registry/script_queries.h"

// Empties the announced firmware text so that the device is announced to
// the controller again with its new description.
void reset_device_fw(device* dev);
