// The set work of the system devices (_set_system_parameter) by kind, and
// the pieces its files share.
//
// Every branch returns the slot's result: 0 asks a setValue caller to
// publish the written parameter itself, 1 says the branch has published what
// is to be published.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "logic/system_records.h"

// ---- Branches by kind ------------------------------------------------------
// Command devices and power meters: settings, actions and the meter settings.
int set_command_parameter(sys_cmd_rec* c, int16_t channel, const char* name, const char* value);
// The actuator writes of a command channel (LEVEL, LEVEL_SLATS,
// LEVEL_COMBINED, STATE, STOP, OLD_LEVEL, PRESS_SHORT, PRESS_LONG, CMD_RUNS,
// CMD_RUNL); none when the name is not one of them.
std::optional<int> set_actuator(sys_cmd_rec* c, int ch, const char* name, const char* value);
// SET_STATE and SET_STATES: states reported from outside, no command.
int set_reported_state(sys_cmd_rec* c, int ch, const char* value);
int set_reported_states(sys_cmd_rec* c, int ch, const char* value);
// Timer devices, multi-dimmers, host watches and start-up devices.
int set_timer_parameter(sys_timer_rec* t, int16_t channel, const char* name, const char* value);
int set_mdim_parameter(sys_mdim_rec* m, int16_t channel, const char* name, const char* value);
int set_ping_parameter(sys_ping_rec* p, int16_t channel, const char* name, const char* value);
int set_boot_parameter(sys_boot_rec* b, int16_t channel, const char* name, const char* value);

// ---- Actions of command channels ---------------------------------------------
// CMD_EXEC: runs the value itself as a command of channel ch; 1 when a child
// was started.
int system_cmd_exec(sys_cmd_rec* c, int ch, const char* value);
// LOGIT "name;value": one line of the device-value log.
void system_logit(const device* dev, int ch, const char* value);
// POSTIT "address.datapoint;value": offered to every watching device.
void system_postit(const device* dev, int ch, const char* value);
// WRITE_FILE "mode:file:text". Mode bit 0: no time stamp, bit 1: no line
// end, bit 2: overwrite instead of append. A relative name lies in /tmp.
void system_write_file(const char* value);
// The colour of an "rgb(r,g,b,w)", "rgbw(...)" or plain "r,g,b,w" text
// (red in bits 24-31 .. white in 0-7).
uint32_t parse_rgbw(const char* value);

// ---- Shared helpers ----------------------------------------------------------
// A value text as the set work reads integers: base 10, 0 when unparsable,
// saturated to the range of long.
long value_long(const char* value);
// A value text as a fraction; 0 when unparsable (NaN included).
double value_double(const char* value);
// A written fraction in steps of max: above 1 the maximum, 0..1 the nearest
// step, below 0 an absolute number of steps (at most the maximum).
uint16_t level_steps(double v, uint16_t max);
// v limited to lo..hi.
long clamp_long(long v, long lo, long hi);
inline bool value_on(const char* value) { return value_long(value) != 0; }
inline bool is_name(const char* name, const char* wanted) { return std::string_view(name) == wanted; }
// The debug line of a command text set from the web pages or the controller.
void trace_text_set(const device* dev, int channel, const char* name);
// Current time in seconds.
uint32_t sys_now();
// The random part of a timer item, from its first "r" on, rewritten as
// "r<n>*<k>" (k 1 when missing or 0), or dropped for n 0; a text without
// "r" stays.
void rewrite_random_part(std::string& item);
