// Neutral bodies until the radio-stick families land.
#include "stick/stick.h"

device* add_qov_device(int16_t, int32_t, int, const char*) { return nullptr; }
int process_qov_received(const char*, serial_interface*, device*) { return 0; }
void check_fhtb_devices(const char*, serial_interface*) {}
