// Neutral bodies until the gateway families land.
#include "gateways/gateways.h"

// Gives the KLF 200 entry points bodies without effect: no device, zero results and a reconnect
// that is always allowed.
device* add_klf200_device(int16_t, int32_t) { return nullptr; }
int process_klf200_received(serial_interface*, int) { return 0; }
void init_klf200(serial_interface*) {}
int write_klf200_hex(serial_interface*, const char*, uint32_t, int) { return 0; }
bool klf200_reconnect() { return true; }
void klf200_interface_timer(serial_interface*) {}
