// The log viewers' sources: a log file cut to its last n passing lines, and
// the kernel's ring buffer.
#pragma once
#include <string>

// At most this many last lines are kept for a page.
inline constexpr int LOG_LINES_MAX = 10000;

// Prints the selected lines of one file (n 0: all; negative: none), escaped.
// A line passes when it holds the ident (none or empty: any) and matches the
// pattern (a log filter, core/log_filter.h; none or empty: any; a refused
// one: no line passes).
void show_log_file(const std::string& path, int n, const char* ident, const char* pattern, bool complain);
// The same for the kernel's ring buffer.
void show_kernel_log(int n, const char* pattern);

// Where the kernel's ring buffer comes from (klogctl); tests put in their own.
extern std::string (*read_kernel_ring)();
