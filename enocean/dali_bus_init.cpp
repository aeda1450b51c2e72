// The DALI buses at an ESP3 start-up.
#include "enocean/dali_bus.h"

void init_dali() {}
