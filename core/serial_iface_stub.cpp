// Neutral bodies until the port discovery and the receive step land.
#include "core/serial_iface.h"

serial_interface* usbroot = nullptr;
time_t usbcheck = 0;
uint8_t qovinitialized = 0;

int checkusb() { return 0; }
void delusb(serial_interface*, int16_t) {}
serial_interface* get_interface(uint8_t, const char*) { return nullptr; }
void check_interface_timer() {}
void interface_receive_step(serial_interface*) {}
