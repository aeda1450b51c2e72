// Parameter writes of the EnOcean devices. Until the setters of the kinds
// are in place a write changes nothing and raises no event.
#include "enocean/enocean_family.h"

int _set_enocean_parameter(device*, int16_t, const char*, const char*) { return 1; }
