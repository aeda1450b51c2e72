// What the Celvano family needs of the device upkeep that is not declared
// there yet.
#pragma once

struct device;

// Empties the device's announced firmware text so that the controller is
// told of its changed description at the next check.
void reset_device_fw(device* dev);
