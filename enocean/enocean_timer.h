// What the once-a-second work of the EnOcean kinds shares: one reading of
// the clock per run, ages and tenths that cannot overflow, whatever the
// stored time stamps hold, the reachability test of the receiving kinds,
// the hour sums of the meters, and values set through the setter with a few
// fields changed for the call.
#pragma once
#include <cstdint>

#include "enocean/enocean_device.h"

struct serial_interface;

// "Now" of one run: seconds and microseconds.
struct eno_tick {
  int32_t now;
  int32_t usec;
};

// Seconds from then to now (negative for a time stamp in the future).
inline int64_t eno_age(const eno_tick& t, int32_t then) { return int64_t{t.now} - then; }
// Tenths of a second from (seconds, microseconds) to now, truncated.
int64_t eno_tenths_since(const eno_tick& t, int32_t seconds, int32_t usec);
// True when a time stamp is set and not in the future.
inline bool eno_due(const eno_tick& t, int32_t when) { return when != 0 && when <= t.now; }

// The reachability test of the kinds that only send: with CYCLIC_INFO_MSG
// on and UNREACH not yet reported (bits 1-2 of flags equal 2), a device
// silent for more than `limit` seconds is reported unreachable once (bit 2)
// with UNREACH on channel 0. `send` 0 leaves the event queued. True when it
// was reported now.
bool eno_silence(device* d, uint32_t& flags, int32_t lastts, const eno_tick& t, int64_t limit, bool send = true);

// One meter's hour sums: the counter's difference since the last full hour
// goes into the slot of the hour now (UTC) and SUM_1H; hours without a report
// count 0. The sums of 24 hours.
struct eno_hour_sums {
  uint32_t& hhsum;
  uint32_t* dsum;  // [24]
  uint8_t& hidx;
  uint32_t& osum;
  int32_t& timerhh;
};
// Files the counter's difference; the hour filled.
int eno_file_hour(const eno_tick& t, const eno_hour_sums& s, uint32_t counter);

// UNREACH of the bidirectional VLD devices: silent for more than 1800 s
// with CYCLIC_INFO_MSG on, or a request unanswered for more than 10 s. The
// line, bits 2 and 20, UNREACH and STICKY_UNREACH queued; the caller adds
// its own events and sends. True when it was reported now.
bool eno_vld_unreach(device* d, uint32_t& flags, int32_t lastts, int32_t& reqts, const eno_tick& t);

// Sets a value through the family's setter as the controller would; the
// caller has changed the fields it names for the call and restores them.
void eno_set_through(device* d, int channel, const char* name, const char* value);

// The kinds' work.
void eno_timer_keys(enocean_device* d, const eno_tick& t);       // 33, 34
void eno_timer_sensors(enocean_device* d, const eno_tick& t);    // 35
void eno_timer_actuators(enocean_device* d, const eno_tick& t);  // 36.0-36.2
void eno_timer_gateway(enocean_device* d, const eno_tick& t);    // 36.3
void eno_timer_valve(enocean_device* d, const eno_tick& t);      // 36.4
void eno_timer_vld_switch(enocean_device* d, const eno_tick& t); // 37.0
void eno_timer_vld_actuators(enocean_device* d, const eno_tick& t);  // 37.2-37.4
void eno_timer_vld_sensors(enocean_device* d, const eno_tick& t);    // 37.1, 37.5, 37.7

// ---- The blind channels of kind 36.2 ----
// The blind's own work on channel index c before the common steps: running
// times, key release, end of a run, second run. True when it ended the
// channel's work for this run.
bool eno_timer_blind_channel(eno_actuator_device& d, int c, serial_interface* iface, const eno_tick& t);
