// Neutral body until the system device family lands.
#include "logic/system_pid.h"

void delete_system_pid(pid_t) {}
