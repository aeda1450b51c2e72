// One device as the device lists show it: its address, the controller's
// state mark and name, and what the device's family tells about it.
#pragma once
#include <string>

struct device;

// Characters of a controller record that are kept: "QOV%02d%05d\t" (type,
// number), the state character at position 11 ('?' while the device waits
// in the controller's inbox), a separator, the name from position 13.
inline constexpr size_t CCU_RECORD_KEPT = 255;
// The details of the device's family (" dev(...)", " code(...)", " dp(...)",
// a kind word), already HTML-escaped.
std::string device_details(const device* d);
// The line of a device (write_device_param): width is the longest record
// on the page.
std::string device_line(const device* d, const std::string& record, size_t width);
