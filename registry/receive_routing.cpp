// process_usb_received: the entry of every received text line.
#include "registry/receive_routing.h"

#include <cstring>

#include "core/serial_iface.h"

// Chooses one path by port type: weather records are expanded into stick lines, stick lines
// beginning with "b" go whole to wmbus_hex, and the rest go to process_received.
int process_usb_received(const char* line, serial_interface* iface) {
  if (!line || !iface) return 0;
  if (iface->type == IFACE_WDE1) {
    if (iface->flags & IFACE_MAPLE)
      while (*line == '*') line++;
    // Adds up per stick line, so a device taking two of them counts twice.
    int sum = 0;
    for (const std::string& stick_line : wde1_stick_lines(line)) sum += process_received(stick_line.c_str(), iface);
    return sum;
  }
  if (iface->type == IFACE_QOV && line[0] == 'b')
    return line_receivers.wmbus_hex ? line_receivers.wmbus_hex(iface, line) : 0;
  return process_received(line, iface);
}
