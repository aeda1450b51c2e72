// The EnOcean family's operation slots and the helpers the other EnOcean
// operations call.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

struct device;

// ---- Slots (installed by add_enocean_device) ----
void _generate_enocean_description(device* dev, uint16_t channel, const char* address, const char* children);
// channel 99: device level, channel 0 and every channel; 0xFFFF the device
// level alone; 0 channel 0; n channel n. part 0 MASTER and VALUES, 1 MASTER,
// 2 VALUES.
void _sync_enocean_paramsets(device* dev, uint16_t channel, int part);
// Neutral until the parameter writes are built: accepts nothing, raises nothing.
int _set_enocean_parameter(device* dev, int16_t channel, const char* name, const char* value);
// Neutral until the device timers are built.
void _check_enocean_timer(device* dev, uint32_t run_index);

// Device level channel number of the parameter records.
constexpr uint16_t ENO_DEVICE_CHANNEL = 0xFFFF;

// ---- Sender-ID offsets of the type 36 devices ----
// The first offset at or after start that no type 36 device uses; 0 when
// none is free below 128 or start lies outside 0..127.
int next_unused_enocean_id(int8_t start);
// The first offset at or after start that begins `count` free offsets, the
// run inside 0..127; 0 when there is none.
uint16_t get_unused_enocean_id(uint16_t start, uint16_t count);

// ---- Command children ----
// A command with up to three further variables (a pair with an empty name
// or no value is left out) and a time limit in seconds.
void enocean_exec(device* dev, const char* command, int seconds, const char* name1, const char* value1,
                  const char* name2, const char* value2, const char* name3, const char* value3);
// The tracker's command after a key state change (35.0).
void enocean_tracker_exec(device* dev);
// The metering switch's command after its switching state changed (37.0).
void enocean_bidi_sw_exec(device* dev);
