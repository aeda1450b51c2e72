// Neutral bodies until the gateway families land.
#include "gateways/gateways.h"

device* add_klf200_device(int16_t, int32_t) { return nullptr; }
device* add_universal_device(int16_t, int32_t, const char*, const char*) { return nullptr; }
device* add_sonic_device(int16_t, int32_t) { return nullptr; }
device* add_alpha2_device(int16_t, int32_t) { return nullptr; }
int process_universal_received(const char*, serial_interface*, device*) { return 0; }
int process_sonic_received(const char*, serial_interface*, device*) { return 0; }
int process_klf200_received(serial_interface*, int) { return 0; }
void init_klf200(serial_interface*) {}
int write_klf200_hex(serial_interface*, const char*, uint32_t, int) { return 0; }
bool klf200_reconnect() { return true; }
void klf200_interface_timer(serial_interface*) {}
void process_alpha2_cmd_values() {}
void alpha2_adr_hash(int, int, int) {}
