// What the port code hands on to the layers above it. The core reads and
// writes the ports; what a line or a packet means is the registry's and the
// families' business. These tables start empty and are filled once at
// start-up (daemon/families.cpp); an empty entry does nothing and answers 0.
#pragma once
#include <cstdint>

struct serial_interface;

// The protocol of a raw port type (ESP2, ESP3, wM-Bus module, KLF200).
struct port_protocol {
  // Start-up of a freshly connected port (version and base ID queries, log-in).
  void (*start)(serial_interface* iface) = nullptr;
  // Reads what the receive ring holds; flag as the port code passes it.
  int (*read_raw)(serial_interface* iface, int flag) = nullptr;
  // Sends a hex text (terminal lines, commands as text); 1 when sent.
  int (*write_hex)(serial_interface* iface, const char* text, uint32_t log_flag, int8_t trace_flag) = nullptr;
  // Once a second while the port is open.
  void (*tick)(serial_interface* iface) = nullptr;
  // Whether a port that came back may be connected again now (none: yes).
  bool (*may_reconnect)() = nullptr;
};

// Indexed by the port type (IFACE_NONE .. IFACE_NC).
constexpr int PORT_TYPE_COUNT = 11;
extern port_protocol port_protocols[PORT_TYPE_COUNT];
// The protocol entry of a port type; none outside the table.
const port_protocol* protocol_of(uint8_t type);

struct port_hook_table {
  // A text line read from a port; the number of devices that took it.
  int (*line_received)(const char* line, serial_interface* iface) = nullptr;
  // A port went up (1) or down (0).
  void (*link_change)(serial_interface* iface, int16_t state) = nullptr;
  // A stick's FHT send-buffer answer (none, none: the once-a-second call).
  void (*fht_buffer)(const char* buffer, serial_interface* iface) = nullptr;
  // An FS20 command a stick accepted for sending.
  void (*fs20_sent)(serial_interface* iface, const char* command) = nullptr;
};
extern port_hook_table port_hooks;
