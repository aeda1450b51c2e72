// The controller's records of the daemon's devices, as the script of
// block 21 answers them, linked to the devices for one page.
#pragma once
#include <string>
#include <unordered_map>

#include "webpages/device_line.h"

// The records linked to the devices for one page, and the length of the
// longest (the width the lines are aligned to).
struct linked_records {
  std::unordered_map<const device*, std::string> by_device;
  size_t width = 0;
  // The record of the device, or none.
  const std::string* of(const device* d) const {
    auto it = by_device.find(d);
    return it == by_device.end() ? nullptr : &it->second;
  }
};

// Takes the records out of the script engine's reply (its body after the
// first blank line, records ending with CR LF); each names a device of the
// daemon, found or created on the spot (internal_add_device); the last
// record of a device counts. None linked when the reply holds no records.
// page: 2 for the device list, 1 for the plain list (the debug line names it).
linked_records link_ccu_records(const std::string& reply, int page);
