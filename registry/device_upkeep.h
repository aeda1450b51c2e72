// Device upkeep: the per-second timer pass over all devices (which also ages
// the address list and schedules the controller's RGBW metadata update), the
// reset of a device's announced firmware text, the announcement of outdated
// devices, and the up or down state of a port told to the devices.
#pragma once
#include <cstdint>
#include <ctime>

struct device;
struct serial_interface;

// Head of the device list (registry/device.h).
extern device* device_list;

// 0 = some device may need to be announced; the main loop sets it to the
// result of check_outdated_devices.
extern int deviceupdate;
// Time of the last reset or announcement check; the main loop waits at least
// 2 s after it before the next check.
extern time_t last_update_request;
// 2 after a device was announced.
extern int device_update_pending;
// Last minute mark of the address list counters.
extern time_t address_counter_mark;
// When the controller last fetched an RGBW description; 0 = nothing pending.
extern time_t rgbw_fetch_mark;

// Every device's timer operation, once a second; the address list's minute
// marks and the RGBW metadata script.
void check_device_timer();
// Empties the device's announced firmware text, so that it is announced again.
void reset_device_fw(device* dev);
// Announces the first device from `first` on whose firmware text is missing,
// empty or not its version: 0 after one was announced, 1 when none needs it.
int check_outdated_devices(device* first);
// A port came up (state 1) or went down (0): every device with a serial
// change operation is told.
void process_serial_change(serial_interface* iface, int16_t state);
