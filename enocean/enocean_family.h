// The EnOcean family's operation slots and the helpers the other EnOcean
// operations call.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

struct device;
struct eno_actuator_device;
struct serial_interface;

// ---- Slots (installed by add_enocean_device) ----
void _generate_enocean_description(device* dev, uint16_t channel, const char* address, const char* children);
// channel 99: device level, channel 0 and every channel; 0xFFFF the device
// level alone; 0 channel 0; n channel n. part 0 MASTER and VALUES, 1 MASTER,
// 2 VALUES.
void _sync_enocean_paramsets(device* dev, uint16_t channel, int part);
// The value text of a parameter, built from the record (slot 10).
char* _get_enocean_parameter(device* dev, int16_t channel, const char* name, char* text, int size);
// The device's settings text on the status page (slot 7).
void _list_enocean_paramset(device* dev, int sock);
// Upkeep (slots 3, 4 and 13): deletion, the valve's links looked up at the
// controller, and the linked values the controller reports.
void _delete_enocean_device(device* dev);
void _setup_enocean_device(device* dev);
// A valve's link n (1 or 2) looked up at the controller: its interface, type
// and datapoints are filled when the controller has answered.
struct eno_valve_device;
void eno_read_valve_link(eno_valve_device* v, int link, const std::optional<std::string>& address);
void _check_enocean_device(device* dev, const char* address, const char* datapoint, const char* value);
// Before a getValue of STATE of the metering switch: its status query (slot 9).
void _enocean_parameter_request(device* dev, int16_t channel, const char* name);
// Parameter writes (slot 8): 0 asks the caller to echo the value as an
// event, 1 when the family sent its events itself or wants none.
int _set_enocean_parameter(device* dev, int16_t channel, const char* name, const char* value);
// The status query of a 37.0 device for STATE, from the gateway given; its
// result, 0 for another device or name.
int send_esp_parameter_request(serial_interface* iface, device* dev, int16_t channel, const char* name);
// A one-byte VLD telegram D2 value to the destination; 0 without either.
int send_D20611_set(serial_interface* iface, uint32_t destination, uint8_t value);
// The once-a-second work of every kind (slot 12).
void _check_enocean_timer(device* dev, uint32_t run_index);

// Device level channel number of the parameter records.
constexpr uint16_t ENO_DEVICE_CHANNEL = 0xFFFF;

struct eno_smartack_device;
// Signs a Smart-Ack client off at its post master (when it has both IDs and
// its ESP3 gateway is there).
void eno_sign_off_client(eno_smartack_device* d);

// ---- Sender-ID offsets of the type 36 devices ----
// The first offset at or after start that no type 36 device uses; 0 when
// none is free below 128 or start lies outside 0..127.
int next_unused_enocean_id(int8_t start);
// The first offset at or after start that begins `count` free offsets, the
// run inside 0..127; 0 when there is none.
uint16_t get_unused_enocean_id(uint16_t start, uint16_t count);
// Channels from..to-1 of an actuator get their sender offsets as a new
// device's channels do: each the first free one after the channel before it
// (the first channel the first free one from 0).
void eno_chain_channel_offsets(eno_actuator_device* d, int from, int to);
// After the store is read: every type 36 device sends from offsets of its
// own. A stored offset held by a device read before it gets the lowest free
// one; a channel that had no stored offset keeps the one it was made with
// unless a stored offset or an earlier such channel holds it, and then gets
// the lowest free one too; one log line per device names the changes.
void eno_settle_loaded_offsets();

// ---- Telegram data ----
// The bit field of that size (1..32) at that bit offset, the most
// significant bit of data[0] being offset 0; 0 when it lies beyond the data.
uint32_t get_bitfield(const uint8_t* data, size_t length, uint32_t offset, uint32_t size);

// ---- Command children ----
// A command with up to three further variables (a pair with an empty name
// or no value is left out) and a time limit in seconds.
void enocean_exec(device* dev, const char* command, int seconds, const char* name1, const char* value1,
                  const char* name2, const char* value2, const char* name3, const char* value3);
// The tracker's command after a key state change (35.0).
void enocean_tracker_exec(device* dev);
// The metering switch's command after its switching state changed (37.0).
void enocean_bidi_sw_exec(device* dev);
// The command of an RPS key channel 1..8 (type 33) after a press or release
// (long_press 0) or when a held key reaches the long press (1). The caller
// has set db0_mode, state and keypresstime and checked INHIBIT.
void run_enocean_rps_command(device* dev, int16_t channel, int16_t long_press);
// The same for outside callers: nothing for no device or a channel below 1.
void enocean_rps_exec(device* dev, int16_t channel, int16_t long_press);

// The device's code as the device list page shows it: its ID in hex; for
// actuators with sender IDs of their own the gateway base and the offsets;
// empty when the kind shows none.
std::string enocean_line_code(const device* dev);
