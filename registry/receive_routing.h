// Receive routing: every text line read from a serial or USB port is offered
// to the device families here.
#pragma once

struct serial_interface;

// Routes one received line of a port; the number of devices that took it.
int process_usb_received(const char* line, serial_interface* iface);
