// Neutral bodies until the EnOcean and DALI families land.
#include "enocean/enocean.h"

device* add_dali_device(int16_t, int32_t, const char*, const char*) { return nullptr; }
void init_esp2(serial_interface*) {}
void init_esp3(serial_interface*) {}
int process_esp2_received(serial_interface*, int) { return 0; }
int process_esp3_received(serial_interface*, int) { return 0; }
int write_esp_hex(serial_interface*, const char*, uint32_t, int8_t) { return 0; }
