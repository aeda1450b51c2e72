// Fixed system paths.
//
// Every fixed path of the system (/var/cache/qovd, /var/run/qovd.pid,
// /usr/local/etc/config/..., /boot/VERSION, /sys/bus/usb, /tmp/...) is reached
// through sys_path(), which puts the directory named by QOVD_SYSROOT in front.
// Unset or empty: the path as it stands. /proc/self and /dev/null stay real.
#pragma once
#include <string>

// The mapped form of an absolute system path.
std::string sys_path(const std::string& path);

// The current system root prefix ("" when none); read once per call.
std::string sys_root();
