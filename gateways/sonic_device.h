// Ultrasonic filling-level sensors (type 11): channel 1 reports distance,
// fill height, filling level, volume and two relays; channel 2 is a key that
// starts a measurement. In mode 0 the records come as lines from a serial
// port; in mode 1 a query command run periodically prints one (a network
// sensor reached with the add-on's curl and jq), and a trigger command
// starts a measurement on demand.
#pragma once
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "core/children.h"
#include "registry/device.h"

constexpr int SONIC_TYPE = 11;
constexpr uint16_t SONIC_DEVICE_CHANNEL = 0xFFFF;

// flags bits.
constexpr uint32_t SONIC_SYSLOG = 1u << 0;
constexpr uint32_t SONIC_UNREACH = 1u << 2;
constexpr uint32_t SONIC_STICKY = 1u << 3;
constexpr uint32_t SONIC_MODE = 3u << 4;     // only bit 4 (mode 1) is ever set
constexpr uint32_t SONIC_MODE1 = 1u << 4;
constexpr uint32_t SONIC_EV_DISTANCE = 0x100;
constexpr uint32_t SONIC_EV_FILLING = 0x200;
constexpr uint32_t SONIC_EV_F_LEVEL = 0x400;
constexpr uint32_t SONIC_EV_VOLUME = 0x800;
constexpr uint32_t SONIC_EV_RELAIS1 = 0x1000;
constexpr uint32_t SONIC_EV_RELAIS2 = 0x2000;
constexpr uint32_t SONIC_EVENTS = 0x3F00;

// Bits of a parsed record.
constexpr int SREC_DISTANCE = 1;
constexpr int SREC_PERCENT = 2;
constexpr int SREC_LEVEL = 4;
constexpr int SREC_VOLUME = 8;
constexpr int SREC_RELAIS1 = 16;  // relay 1 changed
constexpr int SREC_RELAIS2 = 32;  // relay 2 changed
constexpr int SREC_COMPLETE = SREC_DISTANCE | SREC_PERCENT | SREC_LEVEL | SREC_VOLUME;

// cmd_running bits.
constexpr uint8_t SONIC_QUERY_RUNS = 1;
constexpr uint8_t SONIC_TRIGGER_RUNS = 2;

struct sonic_device : device {
  uint32_t flags = SONIC_EVENTS;
  std::optional<std::string> param_values[3];  // PARAM1..PARAM3
  std::string cmd_query;
  std::string cmd_trigger;
  int32_t qtimer = 0;      // next query, seconds since the epoch; 0 = none
  int32_t distance = 0;    // cm x 100
  int32_t percent = 0;     // %
  int32_t level = 0;       // fill height, cm x 100
  int32_t volume = 0;      // l x 100
  uint16_t tpreset = 15;   // POLL_INTERVAL, minutes
  uint16_t fill_level = 0; // FILL_LEVEL, kept only
  uint8_t relays = 0;      // bit 0 relay 1, bit 1 relay 2
  uint8_t cmd_running = 0;
};

// The commands a new device gets; "~22" is a double quote when run, and
// $PARAM1$ (the sensor's base address) stands inside double quotes so that
// an address with blanks or ';' stays one argument.
extern const char* const sonic_default_query;
extern const char* const sonic_default_trigger;

sonic_device* sonic_of(device* dev);

// The fields of a record text into the device; the bits of the fields read.
int parse_sonic_rcv(sonic_device* d, const char* text);
// The position after the number at the start of the text: with a delimiter,
// the next delimiter (or the end); with NUL the next digit or minus sign.
const char* parse_sonic_next(const char* text, char delimiter);
// Queues the value events of the bits of a record (channel 1 current).
void sonic_record_events(int bits);

// Forks a command child (kind 0 query on channel 1, 1 trigger on channel 2); 1.
int run_sonic_command(sonic_device* d, const std::string& command, int seconds, int kind);
// Exported form: 0 for a null device or an empty command.
int sonic_exec(device* dev, const char* command, int seconds, int kind);
void exec_handler_sonic(int16_t type, uint32_t number, int16_t channel, int status, child_data* data,
                        const char* outpath);

// The family's clock for polling; tests replace it.
extern time_t (*sonic_clock)();

// Operation slots.
void _generate_sonic_description(device* dev, uint16_t channel, const char* address, const char* children);
void _sync_sonic_paramsets(device* dev, uint16_t channel, int selector);
void _delete_sonic_device(device* dev);
void _save_sonic_paramset(device* dev, FILE* file);
int _load_sonic_paramset(device* dev, FILE* file, std::string* line, const char* version);
void _list_sonic_paramset(device* dev, int sock);
int _set_sonic_parameter(device* dev, int16_t channel, const char* name, const char* value);
char* _get_sonic_parameter(device* dev, int16_t channel, const char* name, char* buffer, int size);
void _check_sonic_timer(device* dev, uint32_t run_index);
