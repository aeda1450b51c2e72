// System values: readers of /proc and of file system statistics, and the
// status-page sections for kernel, CPU, radio duty cycle and file systems.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

// Seconds since boot, 0 when unreadable.
long get_uptime();
// Start time of the process in seconds after boot; 0 for pid 0 or unreadable.
long get_starttime_pid(pid_t pid);
// Text of the three load averages (text flag set), or none.
std::optional<std::string> get_loadavg(int16_t text_flag, float* m1, float* m5, float* m15, uint16_t* procs);
// Bit set of the values found: 1 total, 2 free, 4 cached, 8 available (kB).
int get_mem_status(uint32_t* total, uint32_t* free_kb, uint32_t* cached, uint32_t* available);
// CPU load in tenths of a percent; bit 15 marks a new value (at most one
// every 10 s). 65534: /proc/stat unreadable, 65535: no "cpu " line.
uint16_t get_cpu_load();
// Entries of the folder whose name does not begin with '.'; 0 when unreadable.
int count_dirfiles(const char* path);
// Usage text of the file system holding the path; empty when unknown.
std::string get_fs_stat(const char* path);
void write_linuxversion(int sock);
void write_cpuinfo(int sock);
void write_dutycycle(int sock);
void write_df(int sock);
// Asks the kernel to drop its page, dentry and inode caches.
void free_linux_cache();

// The same readers on a named file (the functions above use the fixed /proc
// files).
struct cpu_sample {
  uint64_t counters[8] = {};  // user, nice, system, idle, iowait, irq, softirq, steal
  time_t time = 0;
  uint16_t last = 0;
};
uint16_t cpu_load_sample(cpu_sample& sample, const char* stat_path, time_t now);
long read_starttime(const char* stat_path);
std::optional<std::string> read_loadavg(const char* path, int16_t text_flag, float* m1, float* m5, float* m15,
                                        uint16_t* procs);
int read_mem_status(const char* path, uint32_t* total, uint32_t* free_kb, uint32_t* cached, uint32_t* available);
void write_cpuinfo_from(int sock, const char* path);
void write_df_from(int sock, const char* path);
// The usage text for a file system of that fragment size and block counts.
std::string format_fs_stat(unsigned long block_size, uint64_t blocks, uint64_t blocks_avail);

// Calls fn with each line of the file (line end removed) until fn returns
// false; false when the file cannot be opened.
bool read_file_lines(const char* path, const std::function<bool(std::string& line)>& fn);
