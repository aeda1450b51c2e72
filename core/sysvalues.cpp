// Neutral bodies until the system value readers land.
#include "core/sysvalues.h"

long get_uptime() { return 0; }
long get_starttime_pid(pid_t) { return 0; }
std::optional<std::string> get_loadavg(int16_t, float*, float*, float*, uint16_t*) { return std::nullopt; }
int get_mem_status(uint32_t*, uint32_t*, uint32_t*, uint32_t*) { return 0; }
uint16_t get_cpu_load() { return 0; }
