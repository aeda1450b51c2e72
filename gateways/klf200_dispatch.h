// The dispatcher of received KLF 200 frames: trace and text routing, the
// gateway's error answers in the log, and the run-status, session,
// position, status and limitation notifications applied to the devices.
#pragma once
#include <cstdint>

struct serial_interface;
struct klf200_device;

// The routing's count for the frame's text (0 without trace) plus 1 for
// each device that took it. The packet holds L bytes at least.
int klf200_dispatch_packet(serial_interface* iface, const uint8_t* packet, int trace_mark);
// A remote device's share of a frame: 1 when it took it.
int klf200_remote_frame(klf200_device* d, const uint8_t* packet);
// A node device's share of a frame: 1 when it took it.
int klf200_node_frame(serial_interface* iface, klf200_device* d, const uint8_t* packet);
