// Neutral bodies until the radio-stick families land.
#include "stick/stick.h"

// Supplies bodies that do nothing: the add functions return no device, the receivers answer 0 for
// a line not taken, and an FS20 command written to a stick has no effect.
device* add_qov_fs20_device(int16_t, int32_t, int, const char*) { return nullptr; }
device* add_qov_weather_device(int16_t, int32_t, int, const char*) { return nullptr; }
device* add_asksin_device(int16_t, int32_t) { return nullptr; }
int process_qov_fs20_received(const char*, serial_interface*, device*) { return 0; }
int process_qov_weather_received(const char*, serial_interface*, device*) { return 0; }
int process_qov_asksin_received(const char*, serial_interface*, device*) { return 0; }
void process_fs20_aktor(serial_interface*, const char*) {}
