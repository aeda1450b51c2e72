// Answers of the EnOcean-to-DALI gateway.
#include "enocean/esp_receive.h"

int process_dali_esp_received(serial_interface*, uint32_t, int, const uint8_t*, int) { return 0; }
