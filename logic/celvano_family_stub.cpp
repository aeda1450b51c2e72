// Neutral body until the celvano family lands.
#include "logic/families.h"

device* add_celvano_device(int16_t, int32_t, const char*) { return nullptr; }
