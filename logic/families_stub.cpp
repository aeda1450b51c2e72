// Neutral bodies until the logic families land.
#include "logic/families.h"

device* add_system_device(int16_t, int32_t, const char*, const char*) { return nullptr; }
device* add_wrapper_device(int16_t, int32_t) { return nullptr; }
device* add_celvano_device(int16_t, int32_t, const char*) { return nullptr; }
