// The records of the system device family (type 28).
//
// The thousands digit of the device number selects the kind; every kind has
// a record of its own that begins with the common device head. Kinds 1
// (command device) and 4 (power meter) share one layout. Every layout begins
// with the 32-bit word `flags`; its bits are named below.
//
// Texts are owned by the record (std::string); a text that may be absent as
// opposed to empty (the store lines tell the two apart) is a
// std::optional<std::string>.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/children.h"
#include "registry/device.h"

// Device type of the family.
constexpr int SYSTEM_TYPE = 28;
// Per-channel arrays hold this many entries.
constexpr int SYS_CH = 16;
// CH_PARAM1..9 per channel and PARAM1..9 per device.
constexpr int SYS_PARAMS = 9;
// Largest PARAMETER (number of values of a value list).
constexpr int SYS_MAX_VALUES = 99;

// Kinds by number block (number / 1000).
enum system_kind : int {
  SYS_KIND_TIMER = 0,
  SYS_KIND_CMD = 1,
  SYS_KIND_MDIM = 2,
  SYS_KIND_PING = 3,
  SYS_KIND_POWER = 4,
  SYS_KIND_BOOT = 5,
};
constexpr int SYS_KINDS = 6;

// Channel types of a command device (`channel_type`); 0 and every value
// above 6 is KEY.
enum system_channel_type : uint8_t {
  SYS_CT_KEY = 0,
  SYS_CT_SWITCH = 1,
  SYS_CT_BLIND = 2,
  SYS_CT_DIMMER = 3,
  SYS_CT_RGBW = 4,
  SYS_CT_WINMATIC = 5,
  SYS_CT_JALOUSIE = 6,
};

// Bits of `flags`.
constexpr uint32_t SYS_LAST_INDEX_MASK = 0x0000000F;  // kinds 0, 1, 2, 4: visible channels - 1
constexpr uint32_t SYS_BOOT_SENT = 0x00000001;        // kind 5
constexpr uint32_t SYS_MDIM_HOLD = 1u << 20;          // kind 2
constexpr uint32_t SYS_SYSLOG = 1u << 24;             // all kinds
constexpr uint32_t SYS_UNREACH = 1u << 25;            // kinds 1, 4: UNREACH state
constexpr uint32_t SYS_PING_ACTIVE_CHANGED = 1u << 25;  // kind 3
constexpr uint32_t SYS_STICKY_SETTING = 1u << 26;     // kinds 1, 4
constexpr uint32_t SYS_STICKY_STATE = 1u << 27;       // kinds 1, 4
constexpr uint32_t SYS_INVERT = 1u << 28;             // kinds 1, 4
constexpr uint32_t SYS_SET_ENERGY = 1u << 29;         // kind 4: 0 Wh, 1 kWh
constexpr uint32_t SYS_SET_CURRENT = 1u << 30;        // kind 4: 0 mA, 1 A

// The per-channel bit of channel n (1..16) in bits 4-19: REPEAT (kind 0),
// STATE (kinds 1, 4).
inline uint32_t sys_channel_bit(int n) { return 1u << (n + 3); }
// EXEC_ON_CHANGE of DIMMER channel n (2..17) of kind 2.
inline uint32_t sys_mdim_change_bit(int n) { return 1u << (n + 2); }

// Bits of `mode` (kinds 1 with channel type 4, and 4).
constexpr uint8_t SYS_MODE_LEVEL = 0x01;  // kind 4: POWER
constexpr uint8_t SYS_MODE_RGBW = 0x02;   // kind 4: CURRENT
constexpr uint8_t SYS_MODE_WHITE = 0x04;  // kind 4: VOLTAGE
constexpr uint8_t SYS_MODE_FREQUENCY = 0x08;
constexpr uint8_t SYS_MODE_REDECLARE = 0x80;  // the paramsets must be declared again

// Bits of `chan_flags` of kinds 1 and 4.
constexpr uint8_t SYS_CF_BIDI = 0x01;
constexpr uint8_t SYS_CF_LOCK = 0x02;  // level undefined (read back as -0.05)
constexpr uint8_t SYS_CF_KEEP = 0x04;  // kept by the set work, cleared on load
// Bits of `chan_flags` of kind 3.
constexpr uint16_t SYS_PING_ACTIVE = 0x0001;
constexpr uint16_t SYS_PING_REACHABLE = 0x0002;

// Bits of `filter_event` (kind 0): which timer events a channel sends.
constexpr uint8_t SYS_EV_TIMER_GET = 1;
constexpr uint8_t SYS_EV_TIMER_NUM = 2;
constexpr uint8_t SYS_EV_TIMER_EVENT = 4;
constexpr uint8_t SYS_EV_STATE = 8;
constexpr uint8_t SYS_EV_TS = 16;
constexpr uint8_t SYS_EV_WORKING = 32;
constexpr uint8_t SYS_EV_TIMER_SEC = 64;

// Slots of `child_pid` per channel (kinds 1, 4).
constexpr int SYS_PID_SHORT = 0;
constexpr int SYS_PID_LONG = 1;
constexpr int SYS_PID_WORKING = 2;

// A value list: PARAMETER_S_n or PARAMETER_L_n of one channel, n entries;
// empty means none.
using param_list = std::vector<std::string>;

// Kind 0: up to 16 timers.
struct sys_timer_rec : device {
  uint32_t flags = 0;
  uint16_t state_bits = 0;       // STATE of channel n in bit n-1
  uint16_t inhibit_bits = 0;     // INHIBIT of channel n in bit n-1
  uint32_t exec_func_bits = 0;   // EXEC_FUNC of channel n in bits 2(n-1), 2(n-1)+1
  uint32_t timer_next[SYS_CH] = {};
  uint32_t timer_set_time[SYS_CH] = {};
  std::string exec_cmd[SYS_CH];
  std::string timer_expr[SYS_CH];
  int16_t timer_word[SYS_CH] = {};  // TIMER_NUM: state word of the expression
  uint16_t exec_timeout[SYS_CH] = {};  // seconds
  uint8_t holdoff_queue[SYS_CH] = {};
  uint8_t filter_event[SYS_CH] = {};
  uint32_t holdoff_last = 0;
  int16_t holdoff_time = 0;
  uint16_t pending_bits = 0;
  uint16_t sun_wait_bits = 0;  // channel n in bit n-1: a sun item waits for the location
};

// Kinds 1 and 4: command device and power meter.
struct sys_cmd_rec : device {
  uint32_t flags = 0;
  uint8_t channel_type = 0;
  uint8_t mode = 0;
  uint32_t query_time = 0;  // last write of CMD_QUERY_RET
  uint8_t changed[SYS_CH] = {};
  uint8_t chan_flags[SYS_CH] = {};
  uint16_t exec_timeout[SYS_CH] = {};  // seconds
  int32_t child_pid[SYS_CH][3] = {};   // short pid, long pid, WORKING word
  std::optional<std::string> cmd_short[SYS_CH];  // CMD_SHORT / CMD_SETS
  std::optional<std::string> cmd_long[SYS_CH];   // CMD_LONG / CMD_SETL
  int8_t value_count[SYS_CH] = {};
  param_list values_short[SYS_CH];
  param_list values_long[SYS_CH];
  std::string changed_dp[SYS_CH];
  uint32_t max_energy = 0;
  double energy = 0, power = 0, current = 0, voltage = 0, frequency = 0;
  uint32_t rgbw[SYS_CH] = {};  // red 24-31, green 16-23, blue 8-15, white 0-7
  uint16_t white[SYS_CH] = {};  // kind 4: LEVEL_ON in the first element
  uint16_t max_val[SYS_CH] = {};
  uint16_t level[SYS_CH] = {};
  uint16_t slats[SYS_CH] = {};  // kind 4: LEVEL_OFF in the first element
  uint16_t old_level[SYS_CH] = {};
  uint16_t restore_level[SYS_CH] = {};
  uint16_t last_set_level[SYS_CH] = {};
  uint32_t last_set_time[SYS_CH] = {};
  uint32_t timer_next[SYS_CH] = {};
  std::optional<std::string> timer_cmd[SYS_CH];
  std::optional<std::string> timer_expr[SYS_CH];
  int32_t dev_pid = 0;  // running command-timer child
  uint16_t sun_wait_bits = 0;  // channel n in bit n-1: a sun item waits for the location
  std::string ch_param[SYS_CH][SYS_PARAMS];
  std::string dev_param[SYS_PARAMS];
  // Number of PARAMETER_S_n / PARAMETER_L_n names declared so far (the
  // largest value_count seen); the names themselves are static texts
  // (system_value_name).
  int16_t value_names_count = 0;
  int16_t unreach_code = 0;
  uint16_t inhibit_bits = 0;
  uint32_t rand_max[SYS_CH] = {};
  uint8_t rt_top_bottom[SYS_CH] = {};
  uint8_t rt_bottom_top[SYS_CH] = {};
};

// Kind 2: multi-dimmer; the arrays hold DIMMER channels 2..17 at 0..15.
struct sys_mdim_rec : device {
  uint32_t flags = 0;
  std::optional<std::string> exec_cmd;
  uint16_t max_val[SYS_CH] = {};
  uint16_t level[SYS_CH] = {};
  uint16_t old_level[SYS_CH] = {};
  uint32_t level_time[SYS_CH] = {};
};

// Kind 3: host watch.
struct sys_ping_rec : device {
  uint32_t flags = 0;
  uint16_t inhibit_bits = 0;
  uint16_t chan_flags[SYS_CH] = {};
  std::string host[SYS_CH];
  uint16_t interval_alive[SYS_CH] = {};
  uint16_t interval_fail[SYS_CH] = {};
  uint32_t next_probe[SYS_CH] = {};  // on the millisecond clock
  int32_t unreach_ctr[SYS_CH] = {};
  uint8_t probe_wait[SYS_CH] = {};
  uint8_t probe_retries[SYS_CH] = {};
  int8_t max_retry[SYS_CH] = {};
  uint16_t port[SYS_CH] = {};
  int32_t socket[SYS_CH] = {};
  uint32_t ip_addr[SYS_CH] = {};  // network order
  uint16_t threshold_m1[SYS_CH] = {};
  std::string cmd_false[SYS_CH];
  std::string cmd_true[SYS_CH];
};

// Kind 5: start-up signal.
struct sys_boot_rec : device {
  uint32_t flags = 0;
  uint16_t offset = 0;
};

// User data of a channel command child, handed to its exit callback.
struct cmd_run_rec : child_data {
  std::string datapoint;  // at most 31 characters
  int16_t press = 0;      // 0 short, 1 long
  uint16_t value = 0;     // the new level
  uint16_t slats = 0;     // the new slat level
};

// The kind of a system device (number / 1000); -1 for another type.
inline int system_kind_of(const device* dev) {
  return dev && dev->type == SYSTEM_TYPE && dev->serial >= 0 ? dev->serial / 1000 : -1;
}
// Visible channels - 1 (kinds 0, 1, 2, 4).
inline int sys_last_index(uint32_t flags) { return static_cast<int>(flags & SYS_LAST_INDEX_MASK); }
// The blind types: BLIND, WINMATIC, JALOUSIE.
inline bool sys_is_blind(uint8_t t) { return t == SYS_CT_BLIND || t == SYS_CT_WINMATIC || t == SYS_CT_JALOUSIE; }
// The channel type as the descriptions know it: 0 KEY for every value above 6.
inline uint8_t sys_effective_type(uint8_t t) { return t > SYS_CT_JALOUSIE ? uint8_t{SYS_CT_KEY} : t; }

// The family record of a device, or none for a device of another kind.
sys_timer_rec* as_timer_rec(device* dev);
sys_cmd_rec* as_cmd_rec(device* dev);  // kinds 1 and 4
sys_mdim_rec* as_mdim_rec(device* dev);
sys_ping_rec* as_ping_rec(device* dev);
sys_boot_rec* as_boot_rec(device* dev);
