// Receive routing: every text line read from a serial or USB port is offered
// to the device families here.
//
// `process_usb_received` is the entry of the core (and of the terminal page
// and the protocol layers that re-inject lines): it turns the USB weather
// receiver's records into stick lines and hands wireless M-Bus hex lines of
// a stick to their family. `process_received` offers a line to every device
// of the list (a line may be taken by several devices), applies the stick's
// reception strength to the devices that took it and records the sender in
// the address list (registry/address_list.h).
#pragma once
#include <optional>
#include <string>
#include <vector>

struct device;
struct serial_interface;

// Routes one received line of a port; the number of devices that took it.
int process_usb_received(const char* line, serial_interface* iface);
// Offers one line to every device; the number of devices that took it.
int process_received(const char* line, serial_interface* iface);

// A family receiver: looks at that one device only and returns 1 when the
// line was the device's and has been handled, else 0.
using line_receiver_fn = int (*)(const char* line, serial_interface* iface, device* dev);
// The whole-line receiver of wireless M-Bus hex lines: the number of devices
// that took the telegram.
using hex_line_receiver_fn = int (*)(serial_interface* iface, const char* line);
// A family's receiver of a whole line: it finds the devices the line is for
// itself, calls took (device, context) for each that took it and returns
// their number.
using family_line_receiver_fn = int (*)(const char* line, serial_interface* iface,
                                        void (*took)(device* dev, void* context), void* context);

// The receivers the routing calls: empty until the daemon installs the
// families' receivers at start-up (an empty entry takes nothing); tests put
// recording ones in their place.
struct routing_receivers {
  line_receiver_fn stick;      // stick sensor devices (types 0, 6 and up)
  line_receiver_fn fs20;       // types 2 to 5
  line_receiver_fn weather;    // types 1 and 30 to 32
  line_receiver_fn asksin;     // "A" lines of more than 20 characters
  line_receiver_fn universal;  // type 40, any interface
  line_receiver_fn sonic;      // type 11, by the interface rule
  hex_line_receiver_fn wmbus_hex;  // stick lines beginning with "b"
  // Types 2 to 5 once per stick line; when set, `fs20` is not called.
  family_line_receiver_fn fs20_line;
  // The stick sensor devices once per stick line; when set, `stick` is not called.
  family_line_receiver_fn stick_line;
};
extern routing_receivers line_receivers;
// Sets `line_receivers` and remembers them as the families' own.
void install_line_receivers(const routing_receivers& receivers);
// The families' own receivers, as installed.
routing_receivers family_receivers();

// Reception strength of a stick line in dBm: only for a stick that appends
// its RSSI (stick state bit 0x40) and a line of more than 8 characters whose
// last two characters are a hex byte b: (b >= 128 ? (b - 256) / 2 : b / 2) - 74.
std::optional<int> stick_line_rssi(const char* line, const serial_interface* iface);

// The weather receiver's record "$1;1;;..." as stick lines: one 9-character
// "K" line per usable sensor 1 to 8 and a 15-character "K" line for the
// combined sensor. None for other lines (MAPLE '*' are the caller's).
std::vector<std::string> wde1_stick_lines(const char* record);
