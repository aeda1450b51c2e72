// Bookkeeping of the processes started by command devices and power meters.
#pragma once
#include <sys/types.h>

// Called for every reaped child: clears that process from the devices that
// recorded it as running.
void delete_system_pid(pid_t pid);
