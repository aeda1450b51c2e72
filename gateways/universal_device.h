// Universal devices (type 40): a virtual device of 16 channels wired by
// configuration to any serial or USB port. Each channel turns received lines
// into key presses and states by up to three patterns, and sends or runs its
// command texts when the controller sets a value. One device-level CONTROL
// chooses what every channel is (keys, switches, contacts, blinds, ...).
#pragma once
#include <regex.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "registry/device.h"

constexpr int UNIV_TYPE = 40;
constexpr int UNIV_CH = 16;

// Device-level parameter records (channel -1 of the slots).
constexpr uint16_t UNIV_DEVICE_CHANNEL = 0xFFFF;

// Longest pattern text kept, and the part of a received line matched.
constexpr size_t UNIV_PATTERN_MAX = 255;
constexpr size_t UNIV_LINE_MAX = 1023;

// dev_flags bits.
constexpr uint32_t UNIV_SETUP = 1u << 0;        // slot 4 ran since the last load
constexpr uint32_t UNIV_LOWBAT = 1u << 4;
constexpr uint32_t UNIV_UNREACH = 1u << 5;
constexpr uint32_t UNIV_CYCLIC = 1u << 6;        // CYCLIC_INFO_MSG
constexpr uint32_t UNIV_STICKY = 1u << 7;        // STICKY_UNREACH
constexpr uint32_t UNIV_SYSLOG = 1u << 24;       // command lines copied to syslog
constexpr uint32_t UNIV_REANNOUNCE = 1u << 25;   // the channel set changed
constexpr uint32_t UNIV_INVERT = 1u << 26;       // blind positions counted the other way

// Channel flags bits.
constexpr uint16_t UCH_ACTIVE = 1u << 0;
constexpr uint16_t UCH_STATE = 1u << 1;          // also MOTION
constexpr uint16_t UCH_REG_MATCH = 1u << 2;
constexpr uint16_t UCH_CMD_EXEC = 1u << 3;
constexpr uint16_t UCH_UNCERTAIN = 1u << 4;      // STATE_UNCERTAIN
constexpr uint16_t UCH_CONNECTED = 1u << 5;      // its interface is up

// pattern_state bits.
constexpr uint8_t UPAT_COMPILED = 1u << 3;
constexpr uint8_t UPAT_SHORT = 1u << 4;
constexpr uint8_t UPAT_LONG = 1u << 5;
constexpr uint8_t UPAT_THIRD = 1u << 6;

// Channel kinds (`control`).
enum univ_kind : uint8_t {
  UK_KEY = 0,
  UK_SWITCH = 1,
  UK_SHUTTER_CONTACT = 2,
  UK_MOTION = 3,
  UK_DANGER = 4,
  UK_BLIND = 5,
  UK_DIMMER = 6,
  UK_ROTARY = 7,
  UK_KEYMATIC = 8,
  UK_WATER = 9,
};

// One channel. The seven texts are never null (empty when unset); the three
// compiled patterns are valid only where pattern_state says so.
struct univ_channel {
  uint16_t flags = 0;
  uint8_t pattern_state = 0;
  int16_t state_level = 0;      // thousandths 0..1000; 2000 the third receive state
  int16_t prev_level = 0;       // dimmer restore level, start of a blind movement
  uint8_t repeat = 0;           // extra repetitions of stick commands (0..2)
  char channel_device[16] = {}; // interface of the channel; empty = the device's
  std::string cmd_short, cmd_long;
  std::string cmd3;             // CMD_STOP (blinds) or CMD_OPEN (locks)
  std::string cmd_connect;
  std::string rcv_short, rcv_long, rcv_2;
  regex_t re_short{}, re_long{}, re_2{};
  uint32_t connect_count = 0;   // reports of the same interface state in a row
  uint8_t rt_top_bottom = 0;    // blind running times, seconds
  uint8_t rt_bottom_top = 0;
  uint32_t working_until = 0;   // end of a running blind movement; 0 = at rest
};

struct universal_device : device {
  ~universal_device() override;
  uint32_t dev_flags = 0;
  uint8_t control = 0;
  univ_channel chan[UNIV_CH];
};

// The family's clock; tests replace it.
extern time_t (*universal_clock)();

// The record behind a head made by this family, or none.
universal_device* universal_of(device* dev);
// The channel 1..channels of a device, or none.
univ_channel* universal_channel(universal_device* d, int channel);

// The channel TYPE word of a kind.
const char* universal_channel_type(uint8_t kind);
// Kinds 5 and 6 keep a level; the others a STATE bit.
inline bool universal_has_level(uint8_t kind) { return kind == UK_BLIND || kind == UK_DIMMER; }

// Frees the channel's compiled patterns and clears their bits.
void universal_free_patterns(univ_channel& c);
// Compiles the channel's non-empty patterns when REG_MATCH is set and they
// are not compiled yet; a pattern that does not compile is logged once here
// and never matches.
void universal_compile_patterns(universal_device* d, int channel);

// Operation slots.
void _generate_universal_description(device* dev, uint16_t channel, const char* address, const char* children);
void _sync_universal_paramsets(device* dev, uint16_t channel, int selector);
void _delete_universal_device(device* dev);
void _setup_universal_device(device* dev);
void _save_universal_paramset(device* dev, FILE* file);
int _load_universal_paramset(device* dev, FILE* file, std::string* line, const char* version);
void _list_universal_paramset(device* dev, int sock);
int _set_universal_parameter(device* dev, int16_t channel, const char* name, const char* value);
char* _get_universal_parameter(device* dev, int16_t channel, const char* name, char* buffer, int size);
void _check_universal_timer(device* dev, uint32_t run_index);
void _serial_universal_change(device* dev, serial_interface* iface, int16_t state);

// The status-page text of one device (slot 7 writes it).
std::string universal_status_text(universal_device* d);

// At least one channel active: channel 1 becomes active when none is.
void universal_keep_one_active(universal_device* d);

// Forks one command child for the setters, the receiver and the connection
// events: datapoint none for a received line, value the received line (or
// the connect counter), run time in tenths of a second. The command is the
// channel's own text, so that CMD_LONG and CMD_SHORT are told by identity.
void run_universal_command(universal_device* d, int channel, const char* datapoint, const std::string* command,
                           const char* value, int run_time);
// Exported form with channel counted from 0; nothing for a null device or
// an empty command.
void universal_exec(device* dev, int channel_index, const char* datapoint, const char* command, const char* value,
                    int run_time);

// Sends a text to an interface as the family does: stick commands split at
// " .,;:!-|" with the channel's repetitions and 20 ms pauses on a QOV stick,
// the interface's own encoding elsewhere. Non-zero when sent.
int universal_send(serial_interface* iface, const char* text, uint8_t repeat);
