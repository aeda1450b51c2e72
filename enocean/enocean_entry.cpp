// Neutral bodies until the EnOcean and DALI families land.
#include "enocean/enocean.h"

device* add_enocean_device(int16_t, int32_t, const char*) { return nullptr; }
device* add_dali_device(int16_t, int32_t, const char*, const char*) { return nullptr; }
