// EnOcean and DALI devices: what the core and the registry call.
#pragma once
#include <cstdint>

struct device;
struct serial_interface;

device* add_enocean_device(int16_t type, int32_t number, const char* control);
device* add_dali_device(int16_t type, int32_t number, const char* control, const char* options);

void init_esp2(serial_interface* iface);
void init_esp3(serial_interface* iface);
// Once a second while the port is open: the start-up steps' time limits.
void esp2_port_tick(serial_interface* iface);
void esp3_port_tick(serial_interface* iface);
int process_esp2_received(serial_interface* iface, int flag);
int process_esp3_received(serial_interface* iface, int flag);
int write_esp_hex(serial_interface* iface, const char* text, uint32_t log_flag, int8_t trace_flag);
