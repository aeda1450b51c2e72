// The EnOcean devices' once-a-second work. Until the kinds' timers are in
// place there is nothing to do.
#include "enocean/enocean_family.h"

void _check_enocean_timer(device*, uint32_t) {}
