// Events to and from the controller: what the main loop uses.
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

// The current device channel of the event operations: serial, type and
// channel (0xFFFF = the device itself).
struct rpc_wd {
  uint32_t serial = 0;
  uint16_t type = 0;
  uint16_t channel = 0xFFFF;
};
extern rpc_wd wd;

// Copies of sent event multicalls waiting to be replayed to the daemon's own
// request processing: new ones go to the front, the loop takes the back one.
extern std::deque<std::vector<unsigned char>> eventbuffer;
// Number of buffers in `eventbuffer`.
extern int eventbuffer_len;

// Offers one (address, datapoint, value) to the device-value log and to every
// device that watches datapoints.
void check_subscribed_device(const char* address, const char* datapoint, const char* value);
