// FS20 devices by code: for every code of every switch, dimmer, relay and
// sender, the devices that listen to it, in device-list order. A telegram
// reaches exactly the devices of its code without a walk over the list.
//
// The index is made from the device list when it is next used after a
// change: the family marks it stale when it creates or deletes a device
// and when a code is written or loaded.
#pragma once
#include <cstdint>

struct device;

// A device or a code changed: the next lookup makes the index anew.
void fs20_index_stale();

// Calls take (device, context) for each device with that six-character
// code, in list order. A device deleted or re-coded by an earlier call of
// the same walk is passed over.
void fs20_for_code(const char* code, void (*take)(device* dev, void* context), void* context);
