// The device side of a received telegram: the meters and the power device
// that take it.
#pragma once
#include "gateways/wmbus_family.h"
#include "gateways/wmbus_telegram.h"

struct serial_interface;

// A meter's handling of a telegram with a record area: 1 when it took it.
// *learned is set when the meter learned its number from it (the telegram
// then goes to no further device).
int take_meter_telegram(wmod_meter* d, serial_interface* port, const wmbus_telegram& t, bool* learned);
// The power device's handling: 1 when it took a data telegram.
int take_power_telegram(wmod_power* d, serial_interface* port, const wmbus_telegram& t);
// What every taken telegram reports on channel 0 (UNREACH after silence or
// at the first telegram, RSSI_PEER when known); the events are sent.
void report_taken(device* dev, uint32_t& flags, bool first, const wmbus_telegram& t);
