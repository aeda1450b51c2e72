// Neutral body until the wrapper family lands.
#include "logic/families.h"

device* add_wrapper_device(int16_t, int32_t) { return nullptr; }
