// Gateway device families: what the core and the registry call.
#pragma once
#include <cstdint>

// Declares the entry points through which devices are added, received data is processed and the
// interfaces of the gateway families are started and kept up. Both structs are only declared,
// which is enough for pointers; code that reads their members needs the full definitions.
struct device;
struct serial_interface;

device* add_wmod_device(int16_t type, int32_t number);
device* add_klf200_device(int16_t type, int32_t number);
device* add_universal_device(int16_t type, int32_t number, const char* control, const char* options);
device* add_sonic_device(int16_t type, int32_t number);
device* add_alpha2_device(int16_t type, int32_t number);

// Mind the argument order: here and in the next function the text comes first, while the other
// receive functions take the interface first.
int process_universal_received(const char* line, serial_interface* iface, device* dev);
int process_sonic_received(const char* line, serial_interface* iface, device* dev);
int process_wmbus_hex_received(serial_interface* iface, const char* line);
int process_wmod_received(serial_interface* iface, int flag);
int process_klf200_received(serial_interface* iface, int flag);

void init_wmod(serial_interface* iface);
// Once a second while the module port is open: the start-up steps' time limits.
void wmod_port_tick(serial_interface* iface);
// A null interface is ignored, here and in klf200_interface_timer.
void init_klf200(serial_interface* iface);
int write_wmod_hex(serial_interface* iface, const char* text, uint32_t log_flag, int8_t trace_flag);
int write_klf200_hex(serial_interface* iface, const char* text, uint32_t log_flag, int queue_flag);
bool klf200_reconnect();
void klf200_interface_timer(serial_interface* iface);
void process_alpha2_cmd_values();
void alpha2_adr_hash(int a, int b, int c);
