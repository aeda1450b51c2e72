// Neutral bodies until the device upkeep lands.
#include "registry/device_upkeep.h"

// Yields to the device list's own definition once that is linked in.
__attribute__((weak)) device* device_list = nullptr;

int deviceupdate = 0;
time_t last_update_request = 0;
int device_update_pending = 0;

void check_device_timer() {}
int check_outdated_devices(device*) { return 1; }
__attribute__((weak)) void process_serial_change(serial_interface*, int16_t) {}
