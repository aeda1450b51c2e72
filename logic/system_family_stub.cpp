// Neutral body until the system family lands.
#include "logic/families.h"

device* add_system_device(int16_t, int32_t, const char*, const char*) { return nullptr; }
