// The log viewers' pages 20 to 25: title (the log menu's buttons) and the
// heading of the page, by log type (page - 20).
#pragma once

struct log_type {
  int page;
  const char* title;
  const char* heading;
};
inline constexpr log_type log_types[] = {
    {20, "QovD Syslog", "Syslog-Messages filtered by \"qovd\""},
    {21, "Full Syslog", "Syslog Messages"},
    {22, "HMServer-Log", "HMServer Messages"},
    {23, "Kernel-Log", "Kernel Messages"},
    {24, "Terminal-Log", "Terminal-Log"},
    {25, "Device-Log", "Device-Log"},
};
