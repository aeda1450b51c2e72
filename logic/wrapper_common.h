// Pieces shared by the wrapper family's files: value and address checks,
// the source check, text output into the slot buffers, the binding of
// sources and the per-kind entry points behind the slots.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "logic/wrapper_device.h"

// Largest magnitude of a value taken from a datapoint or SET_STATE: values
// cross the interpolation in thousandths of a 32-bit number.
constexpr double WRAP_VALUE_MAX = 2147483.0;

// A value text read as a number: decimal (or anything strtod reads at its
// start) or "true"/"false". None for an empty text, a text without a number,
// NaN, infinities and magnitudes above WRAP_VALUE_MAX.
std::optional<double> wrapper_value(const char* text);
// The value as it may go into a command line: the text itself when it is a
// plain number ([+-.0-9eE] only) or "true"/"false", else the number.
std::string wrapper_command_value(const char* text, double value);
// Logs a refused value (syslog level 4) with its control characters masked.
void wrapper_refuse_value(const wrapper_device* d, int channel, const char* name, const char* value);

// A controller address: 1 to 32 letters, digits, '-' or '_', optionally ':'
// and 1 to 5 digits.
bool wrapper_address_ok(const char* text);
// A datapoint name: no blank, control character or quote.
bool wrapper_name_ok(const char* text);
// A text that goes between single quotes in the store: a quote or a control
// character is kept as its "~" escape (which the unit's decoding reverses).
std::string wrapper_quote_safe(const char* text);
// Copy with control characters shown as '.', for log lines.
std::string wrapper_printable(const char* text);

// The source check of the ERROR parameter: 1 when usable; the result text
// (at most size - 1 characters) in out. framed_only: the list must hold the
// datapoint framed by '|' (no prefix form).
int checkdeviceparams(char* out, int size, const std::optional<std::string>& type, const char* datapoint,
                      const std::optional<std::string>& dplist, const std::optional<std::string>& iface,
                      bool framed_only = false);

// snprintf into a slot buffer (at most size - 1 characters); returns buffer.
char* wrap_put(char* buffer, int size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// Text or "" for an absent text.
inline const char* text_of(const std::optional<std::string>& t) { return t ? t->c_str() : ""; }

// Queries the controller for an address and fills the three source texts of
// the channel (1: src_*, 2: a thermostat's src2_*) when it has answered;
// they are empty meanwhile.
void wrapper_query_source(wrapper_device* d, int channel, const std::optional<std::string>& address);
// HMSERIAL write: accepts an empty text (no source) or a well-formed
// address; cut at ':' for the key panel. Returns 1 when the address
// changed, 0 when unchanged, -1 when refused (logged).
int wrapper_set_address(wrapper_device* d, int channel, const char* value, std::optional<std::string>& slot,
                        bool cut_channel);
// HMDATAPT write: 1 when the datapoint changed (empty = none).
bool wrapper_set_datapoint(wrapper_device* d, const char* value);
// Common reads: HMSERIAL, HMDATAPT, HSS_TYPE of the first source; true when
// the name was one of them.
bool wrapper_get_source(wrapper_device* d, const char* name, char* buffer, int size);

// The declaration set changed: redeclare and re-announce.
void wrapper_redeclare(device* dev, uint16_t channel, int what);
// Trace of every parameter write.
void wrapper_trace_set(const device* dev, const char* name, const char* value);

// Strict numbers of a parameter write, into wide temporaries.
long long wrap_num(const char* value);
double wrap_float(const char* value);
inline long long clamp_ll(long long v, long long lo, long long hi) { return v < lo ? lo : v > hi ? hi : v; }
// Seconds between two times; a clock that stepped back gives `smallest`.
inline long long elapsed(time_t now, long long then, long long smallest) {
  const long long d = static_cast<long long>(now) - then;
  return d < 0 ? smallest : d;
}
inline int32_t now32() { return static_cast<int32_t>(wrapper_clock()); }

// Runs a command of a wrapper device in a child: "~" escapes decoded, each
// variable exported as its environment name and put in for its placeholder,
// syslog level 7 when asked, exec_system with 180 s; the parent registers
// the child. Nothing for an empty command.
struct wrap_var {
  const char* env;          // e.g. "QOVD_VALUE"
  const char* placeholder;  // e.g. "$VALUE$", or none
  std::string value;        // the placeholder's value
  std::optional<std::string> env_value;  // the environment value when it differs
};
void run_wrapper_command(wrapper_device* d, int16_t channel, const std::string& command,
                         const std::vector<wrap_var>& vars, const char* param_name, bool syslog7,
                         const char* trace_name, const std::string& description,
                         const std::string& child_note = "");

// ---- Per kind ----------------------------------------------------------------
void sync_stat_paramsets(stat_wrapper* d, uint16_t channel, int what);
void sync_switch_paramsets(switch_wrapper* d, uint16_t channel, int what);
void sync_thermo_paramsets(thermo_wrapper* d, uint16_t channel, int what);
void sync_keys_paramsets(keys_wrapper* d, uint16_t channel, int what);
// Operations of the thermostat's SETPOINT (write only while set on the device).
int16_t thermo_setpoint_ops(const thermo_wrapper* t);

int set_stat_parameter(stat_wrapper* d, int16_t channel, const char* name, const char* value);
int set_switch_parameter(switch_wrapper* d, int16_t channel, const char* name, const char* value);
int set_thermo_parameter(thermo_wrapper* d, int16_t channel, const char* name, const char* value);
int set_keys_parameter(keys_wrapper* d, int16_t channel, const char* name, const char* value);

char* get_stat_parameter(stat_wrapper* d, int16_t channel, const char* name, char* buffer, int size);
char* get_switch_parameter(switch_wrapper* d, int16_t channel, const char* name, char* buffer, int size);
char* get_thermo_parameter(thermo_wrapper* d, int16_t channel, const char* name, char* buffer, int size);
char* get_keys_parameter(keys_wrapper* d, int16_t channel, const char* name, char* buffer, int size);

void stat_wrapper_timer(stat_wrapper* d);
void switch_wrapper_timer(switch_wrapper* d);
void thermo_wrapper_timer(thermo_wrapper* d);

void check_stat_device(stat_wrapper* d, const char* address, const char* datapoint, const char* value);
void check_switch_device(switch_wrapper* d, const char* address, const char* datapoint, const char* value);
void check_thermo_device(thermo_wrapper* d, const char* address, const char* datapoint, const char* value);
void check_keys_device(keys_wrapper* d, const char* address, const char* datapoint, const char* value);

void save_stat_lines(stat_wrapper* d, FILE* f);
void save_switch_lines(switch_wrapper* d, FILE* f);
void save_thermo_lines(thermo_wrapper* d, FILE* f);
void save_keys_lines(keys_wrapper* d, FILE* f);

void list_stat(stat_wrapper* d, int sock);
void list_switch(switch_wrapper* d, int sock);
void list_thermo(thermo_wrapper* d, int sock);
void list_keys(keys_wrapper* d, int sock);

// Statistic of kind 0: the events of channel 1 (bit 0 value, bit 6 history).
void publish_stat(stat_wrapper* d, int bits);
// Kind 1: the value text through the trigger into the state change.
void switch_wrapper_value(switch_wrapper* d, const char* text);
// Kind 1: the command of the current state under the command rule.
void switch_command_rule(switch_wrapper* d);
// Kind 1: the on-time of the running slot credited at a switch-off.
void switch_credit_slot(switch_wrapper* d, int32_t now);
// Kind 1: the statistics cleared for a new source.
void delete_wrap2_history(switch_wrapper* d);
// Kind 2: the 24-hour statistic emptied; and the events that follow a reset.
void thermo_empty_statistic(thermo_wrapper* d);
void thermo_publish_reset(thermo_wrapper* d);
// Kind 2: one controller step; 1 when the output or the inversion changed.
int wrap_calc_level(thermo_wrapper* t);
// Kind 0: one value through interpolation, hysteresis and history; bit 0 =
// publish the value datapoint, bit 6 = publish the history values.
int setstate_wrapper_transform(stat_wrapper* d, const char* text);
// Kind 0: the base-point array resized to n points (new ones unset); false
// when it cannot be allocated (samples then 0).
bool stat_resize_points(stat_wrapper* d, long long n);
void stat_sort_points(stat_wrapper* d);
