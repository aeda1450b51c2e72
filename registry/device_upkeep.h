// Device upkeep: the per-second timer pass and the announcement of outdated
// devices.
#pragma once
#include <cstdint>
#include <ctime>

struct device;
struct serial_interface;

// Head of the device list (defined with the device list).
extern device* device_list;

// 0 = some device may need to be announced.
extern int deviceupdate;
// Time of the last reset or announcement check.
extern time_t last_update_request;
// 2 after a device was announced.
extern int device_update_pending;

// Every device's timer operation, once a second.
void check_device_timer();
// 1 when no device needs an announcement, 0 after one was announced.
int check_outdated_devices(device* first);
// A port came up (state 1) or went down (0): every device with a serial
// change operation is told.
void process_serial_change(serial_interface* iface, int16_t state);
