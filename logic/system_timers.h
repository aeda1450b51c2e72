// The periodic work of the system devices by kind (the slot itself is
// _check_system_timer in logic/system_family.h).
#pragma once
#include <cstdint>
#include <string>

#include "logic/system_records.h"

// Command devices and power meters: declarations after a MODE change, the
// deferred RGBW commands and the command timers. now in seconds.
void check_command_device(sys_cmd_rec* c, uint32_t now);
// Host watches: probes by ICMP echo or TCP connect and their outcome; now_ms
// on the millisecond clock.
void check_host_watch(sys_ping_rec* p, uint32_t now_ms);
// Publishes INFO, IP and UNREACH_CTR of a host-watch channel (1..16); when
// the reachable state its counter gives (UNREACH_CTR at most THRESHOLD - 1)
// differs from the recorded one, changes it, publishes STATE and runs the
// channel's command for the new state.
void ping_publish_outcome(sys_ping_rec* p, int ch);
// Once the controller's location is known: every timer and command timer
// with a sun item that is armed (or repeats) is armed again.
void rearm_sun_timers();
// Whether the expression holds a sunrise, sunset or azimuth item.
bool has_sun_item(const std::string& expr);
// After arming a channel (index 0..15): notes whether it got no time only
// because the location is not known yet.
void note_sun_wait(uint16_t& bits, int idx, uint32_t next, const std::string& expr);
