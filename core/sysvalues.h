// System values read from /proc.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

long get_uptime();
long get_starttime_pid(pid_t pid);
// Text of the three load averages (text flag set), or none.
std::optional<std::string> get_loadavg(int16_t text_flag, float* m1, float* m5, float* m15, uint16_t* procs);
// Bit set of the values found: 1 total, 2 free, 4 cached, 8 available (kB).
int get_mem_status(uint32_t* total, uint32_t* free_kb, uint32_t* cached, uint32_t* available);
// CPU load in tenths of a percent; bit 15 marks a new value.
uint16_t get_cpu_load();
