// Neutral bodies until the gateway families land.
#include "gateways/gateways.h"

device* add_wmod_device(int16_t, int32_t) { return nullptr; }
device* add_klf200_device(int16_t, int32_t) { return nullptr; }
int process_wmbus_hex_received(serial_interface*, const char*) { return 0; }
int process_wmod_received(serial_interface*, int) { return 0; }
int process_klf200_received(serial_interface*, int) { return 0; }
void init_wmod(serial_interface*) {}
void init_klf200(serial_interface*) {}
int write_wmod_hex(serial_interface*, const char*, uint32_t, int8_t) { return 0; }
int write_klf200_hex(serial_interface*, const char*, uint32_t, int) { return 0; }
bool klf200_reconnect() { return true; }
void klf200_interface_timer(serial_interface*) {}
