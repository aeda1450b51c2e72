// Neutral bodies until the calls to the controller land.
#include "registry/device_hooks.h"

int listdeviceactive = 0;
void collect_data() {}
