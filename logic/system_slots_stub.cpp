// Neutral bodies of the system family's store, status, set and timer slots
// until those land. A device keeps its defaults across a restart (its store
// header is written and read back, no family lines), reports nothing in the
// device list, takes no values and has no periodic work.
#include "logic/system_family.h"

void _save_system_paramset(device*, FILE*) {}

int _load_system_paramset(device*, FILE*, std::string*, const char*) { return 0; }

void _list_system_paramset(device*, int) {}

int _set_system_parameter(device*, int16_t, const char*, const char*) { return 1; }

void _check_system_timer(device*, uint32_t) {}
