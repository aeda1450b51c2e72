// Wrapper devices (type 90): devices without hardware that watch datapoints
// of the controller's own devices (or take values written to them) and
// present derived values. The thousands digit of the number selects the kind:
//   0 statistics over one datapoint (interpolation, hysteresis, history),
//   1 switch-time statistics of an on/off state,
//   2 thermostat (two-point or PI control, pulse-width output),
//   3 key panel whose status LEDs mirror a controller device.
//
// Each kind has its own record behind the common part; the family owns the
// texts and arrays (std::string / std::vector) and clears them in
// _delete_wrapper_device.
#pragma once
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "registry/device.h"

constexpr int WRAPPER_TYPE = 90;

// Kinds (number / 1000).
enum wrapper_kind : uint8_t { WRAP_STAT = 0, WRAP_SWITCH = 1, WRAP_THERMO = 2, WRAP_KEYS = 3 };

// Channel number of the device-level parameter records (channel -1 of the
// slots; the records keep it as an unsigned 16-bit number).
constexpr uint16_t WRAP_DEVICE_CHANNEL = 0xFFFF;

// Marker of an unset base-point coordinate.
constexpr int32_t WRAP_UNSET = 1999999999;

// The clock of the family; tests replace it.
extern time_t (*wrapper_clock)();

struct wrapper_device : device {
  uint8_t kind = 0;
  std::optional<std::string> src_iface;      // interface of the first source
  std::optional<std::string> src_address;    // HMSERIAL
  std::optional<std::string> src_datapoint;  // HMDATAPT (kinds 0 and 1)
  std::optional<std::string> src_type;       // HSS_TYPE as the controller reports it
  std::optional<std::string> src_dplist;     // "|NAME|NAME|" or a name prefix
  uint32_t flags = 0;
};

// ---- Kind 0: statistics ----------------------------------------------------
struct history_entry {
  float value;
  uint32_t weight;  // 0 = no data
};
struct sample_point {
  int32_t x;  // thousandths; WRAP_UNSET = unset
  int32_t y;
};

// Flags of kind 0.
constexpr uint32_t STAT_NO_HMDATAPT = 1u << 0;  // values come by SET_STATE
constexpr uint32_t STAT_WEIGHTED = 1u << 1;     // HISTORY_WEIGHTED
constexpr uint32_t STAT_CREDITED = 1u << 2;     // current value already credited

struct stat_wrapper : wrapper_device {
  char target_dp[30] = "STATE";  // DATAPT: the value datapoint of channel 1
  char unit_raw[20] = "";        // UNIT as entered ("~" hex escapes)
  char unit[20] = "";            // the same decoded
  int32_t t_value = 0;           // time of the last value (0 = none yet)
  int32_t t_change = 0;          // time of the last change
  int32_t hysteresis = 0;        // hundredths (0 = none)
  float value = 0;
  float hyst_ref = 0;
  float pub_mean = 0, pub_median = 0, pub_min = 0, pub_max = 0;
  uint16_t samples = 0;                // number of base points
  std::vector<sample_point> points;    // `samples` entries, sorted by x
  std::vector<history_entry> history;  // empty while history_size is 1
  uint16_t history_len = 0;            // minutes
  uint16_t history_update = 0;         // minutes
  uint8_t history_size = 1;            // 1..255
  uint8_t history_pos = 0;             // next index to write
  uint8_t history_count = 0;           // entries written so far
  uint8_t history_fill = 0;            // entries with a weight
  uint8_t history_last = 0;            // index written last
  uint8_t hide_dps = 0;
};

// ---- Kind 1: switch-time statistics ----------------------------------------
constexpr uint32_t SW_NO_HMDATAPT = 1u << 0;
constexpr uint32_t SW_NO_SUM_CALC = 1u << 1;   // statistics internal, INHIBIT visible
constexpr uint32_t SW_INHIBIT = 1u << 2;       // commands are not run
constexpr uint32_t SW_PEND_STATE = 1u << 4;    // STATE and channel 1 values to publish
constexpr uint32_t SW_PEND_STATS = 1u << 5;    // channels 2 and 3 to publish
constexpr uint32_t SW_CMD_RAN = 1u << 6;       // command of this change already ran
constexpr uint32_t SW_PENDING_MASK = 0xF0;
constexpr uint32_t SW_SYSLOG = 1u << 16;
constexpr uint32_t SW_EXEC_ON_CHANGE = 1u << 17;
constexpr uint32_t SW_LAST_CMD_STATE = 1u << 18;

constexpr int SW_SLOTS = 30;        // two-minute slots of the hour
constexpr int SW_WEEK_HOURS = 168;  // hours of the week

struct switch_wrapper : wrapper_device {
  int32_t timer_set = 0;      // TIMER_SET seconds
  uint8_t state = 0;
  int32_t t_on = 0, t_off = 0;
  int32_t t_trigger = 0;      // last value that set the state
  int32_t t_last = 0;         // last value received
  int32_t t_on_event = 0, t_off_event = 0;
  uint32_t time_on_sum = 0;   // seconds
  uint32_t switch_sum = 0;
  int8_t slot = 0;            // 1..30, 0 = none yet
  uint8_t define_hours = 0;   // 0..168
  int8_t trigger_cmp = 0;     // 0 GT, 1 LT, 2 EQ, 3 NE, 4 SET
  int16_t slot_on_secs = 0;
  int16_t slot_switches = 0;
  int16_t week_hour = 0;      // week index + 1 of the last evaluation, 0 = none
  int32_t on_event_set = 0, off_event_set = 0;
  std::string cmd_false, cmd_true;
  char last_text[32] = "";    // the last value text received (raw)
  std::string last_value;     // the same in a form safe for a command line
  float trigger_set = 0;
  int8_t hour_on[SW_SLOTS];
  int16_t hour_switches[SW_SLOTS] = {};
  int16_t week_on[SW_WEEK_HOURS];
  int16_t week_switches[SW_WEEK_HOURS] = {};
};

// ---- Kind 2: thermostat ----------------------------------------------------
constexpr uint32_t TH_NO_HMDATAPT1 = 1u << 0;  // channel 1 values by SET_TEMPERATURE/SET_HUMIDITY
constexpr uint32_t TH_CYCLIC_INFO = 1u << 1;
constexpr uint32_t TH_UNREACH = 1u << 2;
constexpr uint32_t TH_STATISTIC = 1u << 3;
constexpr uint32_t TH_INVERT = 1u << 4;
constexpr uint32_t TH_STATE = 1u << 5;          // two-point output
constexpr uint32_t TH_INVERT_SETPOINT = 1u << 6;
constexpr uint32_t TH_ABS_KG = 1u << 7;         // channel 1 MODE g/kg
constexpr uint32_t TH_NO_HMDATAPT2 = 1u << 8;   // setpoint set on the device
constexpr uint32_t TH_CONTROLLER = 1u << 9;     // PI instead of two-point
constexpr int TH_MODE2_SHIFT = 10;              // bits 10..11: controlled quantity
constexpr uint32_t TH_AUTO_INVERT = 1u << 12;
constexpr uint32_t TH_PWM_STATE = 1u << 13;
constexpr uint32_t TH_ON_TIME = 1u << 14;
constexpr uint32_t TH_INACTIVE = 1u << 15;
constexpr uint32_t TH_SYSLOG = 1u << 16;

// `changed` bits.
constexpr uint8_t TH_CH_INPUT = 1;     // control input changed
constexpr uint8_t TH_CH_AUTOINV = 2;   // AUTO_INVERT decision due
constexpr uint8_t TH_CH_SETPOINT = 4;  // setpoint changed

constexpr int16_t TH_EMPTY_MIN = 32323;
constexpr int16_t TH_EMPTY_TMAX = -32323;
constexpr int16_t TH_EMPTY_HMAX = 0;

struct thermo_wrapper : wrapper_device {
  std::optional<std::string> src2_iface, src2_address, src2_type, src2_dplist;
  int8_t mode = 0;            // 0 TEMP, 1 TEMP+HUM, 2 TEMP+REG, 3 TEMP+HUM+REG
  uint8_t pending = 0;        // bit 0 temperature, bit 1 humidity arrived
  uint8_t changed = 0;
  int32_t t_rx = 0;
  int32_t t_cycle = 0;
  int32_t temperature = 0;    // hundredths
  int32_t humidity = 0;
  int32_t setpoint = 2000;
  int32_t dew_point = 0;
  int32_t abs_humidity = 0;
  int32_t hysteresis = 40;
  int16_t min = 6, max = 30;  // whole units
  int16_t offset = 0;
  int16_t temp_offset = 0, hum_offset = 0;
  std::string cmd_exec;
  uint16_t tn = 600, tz = 10, tv = 120;
  uint16_t min_y = 0, max_y = 10000;
  float i_val = 0;
  float xp = 4.0f;
  float op_val = 0;
  float level = 0;
  float max_val = 1.0f;
  int32_t last_ctrl = 0;
  uint16_t pwm_cycle = 0;     // channel 3 TZ
  uint16_t pwm_min = 0;       // channel 3 MIN
  uint16_t pwm_on = 0;
  std::string cmd_false, cmd_true;
  int8_t stat_hour = 0;
  int16_t tmin[24], tmax[24], hmin[24], hmax[24];
};

// ---- Kind 3: key panel -----------------------------------------------------
constexpr int KEY_CHANNELS = 16;

struct keys_wrapper : wrapper_device {
  uint32_t leds = 0;          // two bits per channel: 0 off, 1 red, 2 green, 3 orange
  uint32_t leds_pending = 0;
  uint32_t leds_mask = 0;
};

inline wrapper_device* as_wrapper(device* d) { return static_cast<wrapper_device*>(d); }
inline stat_wrapper* as_stat(device* d) { return static_cast<stat_wrapper*>(d); }
inline switch_wrapper* as_switch(device* d) { return static_cast<switch_wrapper*>(d); }
inline thermo_wrapper* as_thermo(device* d) { return static_cast<thermo_wrapper*>(d); }
inline keys_wrapper* as_keys(device* d) { return static_cast<keys_wrapper*>(d); }
// The wrapper record of a device of type 90, else none.
wrapper_device* wrapper_of(device* d);

// ---- Slots -----------------------------------------------------------------
void _generate_wrapper_description(device* dev, uint16_t channel, const char* address, const char* children);
void _sync_wrapper_paramsets(device* dev, uint16_t channel, int what);
void _delete_wrapper_device(device* dev);
void _setup_wrapper_device(device* dev);
void _save_wrapper_paramset(device* dev, FILE* file);
int _load_wrapper_paramset(device* dev, FILE* file, std::string* line, const char* version);
void _list_wrapper_paramset(device* dev, int sock);
int _set_wrapper_parameter(device* dev, int16_t channel, const char* name, const char* value);
char* _get_wrapper_parameter(device* dev, int16_t channel, const char* name, char* buffer, int size);
void _check_wrapper_timer(device* dev, uint32_t run_index);
void _check_wrapper_device(device* dev, const char* address, const char* datapoint, const char* value);
