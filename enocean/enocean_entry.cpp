// Neutral bodies until the EnOcean family lands.
#include "enocean/enocean.h"

device* add_enocean_device(int16_t, int32_t, const char*) { return nullptr; }
