// The EnOcean telegram decoder's entry; the decoding of the device family
// takes its place. Until then no device takes a telegram.
#include "enocean/esp_receive.h"

int process_enocean_received(serial_interface*, uint8_t, uint8_t, uint32_t, int, const uint8_t*, int, const uint8_t*,
                             int) {
  return 0;
}
