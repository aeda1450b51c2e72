// Neutral body until the receive routing lands.
#include "registry/receive_routing.h"

__attribute__((weak)) int process_usb_received(const char*, serial_interface*) { return 0; }
