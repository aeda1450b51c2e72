// Neutral bodies until the gateway families land.
#include "gateways/gateways.h"

device* add_wmod_device(int16_t, int32_t) { return nullptr; }
device* add_universal_device(int16_t, int32_t, const char*, const char*) { return nullptr; }
device* add_sonic_device(int16_t, int32_t) { return nullptr; }
device* add_alpha2_device(int16_t, int32_t) { return nullptr; }
int process_universal_received(const char*, serial_interface*, device*) { return 0; }
int process_sonic_received(const char*, serial_interface*, device*) { return 0; }
int process_wmbus_hex_received(serial_interface*, const char*) { return 0; }
int process_wmod_received(serial_interface*, int) { return 0; }
void init_wmod(serial_interface*) {}
int write_wmod_hex(serial_interface*, const char*, uint32_t, int8_t) { return 0; }
void process_alpha2_cmd_values() {}
void alpha2_adr_hash(int, int, int) {}
