// The wireless M-Bus device family (type 25): meters that send on their own
// (sub-type 0) and a power device that the daemon polls (sub-type 1). The
// sub-type is the device number / 1000.
//
// Telegrams fill the records (wmbus_packet.cpp and the two *_rx files), the
// timer keeps the hour slots and runs the power device's request cycle
// (wmbus_timer.cpp, wmbus_poll.cpp).
#pragma once
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "registry/device.h"

constexpr int WMBUS_TYPE = 25;
enum wmbus_subtype : int { WMBUS_METER = 0, WMBUS_POWER = 1 };
constexpr int WMBUS_SLOTS = 25;     // hour slots: 24 hours of differences
constexpr uint8_t WMBUS_NO_SLOT = 25;  // hidx before the first sample
constexpr uint32_t WMBUS_EMPTY = 0xFFFFFFFFu;  // an empty power-device slot

inline int wmbus_subtype_of(const device* d) { return d->serial / 1000; }

// `flags` bits of both records.
constexpr uint32_t WM_LRN = 0x01;       // meter: take the next telegram's number
constexpr uint32_t WM_CHECK = 0x02;     // report unreachability
constexpr uint32_t WM_UNREACH = 0x04;
constexpr uint32_t WM_LOWBAT = 0x08;    // meter
constexpr uint32_t WM_STATE = 0x08;     // power device: switch on
constexpr uint32_t WM_ACTIVE = 0x10;    // power device: polling on
constexpr int WM_TIMEOUT_SHIFT = 5;     // power device: bits 5-7 POLL_TIMEOUT - 1

// `wflags` bits (the meter uses WF_SEEN and WF_NO_READING_LOGGED only).
constexpr uint16_t WF_SEEN = 0x001;          // a telegram was taken since start
constexpr uint16_t WF_NO_READING_LOGGED = 0x080;  // meter: a telegram without a known reading was logged
constexpr uint16_t WF_RESTORE = 0x002;       // module configuration to be restored
constexpr uint16_t WF_SUM24_DUE = 0x004;
constexpr uint16_t WF_LASTDAY_DUE = 0x008;
constexpr uint16_t WF_RETRY_MASK = 0x0F0;    // retry counter
constexpr int WF_RETRY_SHIFT = 4;
constexpr uint16_t WF_POWER_KNOWN = 0x100;   // power data known
constexpr uint16_t WF_MAXPOWER_SET = 0x200;  // MAX_POWER setting pending
constexpr uint16_t WF_COSPHI_SET = 0x400;    // COS_PHI setting pending
constexpr uint16_t WF_SET_PENDING = WF_MAXPOWER_SET | WF_COSPHI_SET;

// Units of a meter.
enum wmbus_unit : uint8_t { UNIT_NONE = 0, UNIT_KWH = 1, UNIT_KJ = 2, UNIT_M3 = 3, UNIT_KG = 4 };

// Request-cycle states of the power device.
enum wmbus_req_state : uint16_t {
  REQ_CREATED = 0,
  REQ_SET_DUE = 10,
  REQ_SET_SENT = 11,
  REQ_ENERGY_DUE = 20,
  REQ_ENERGY_SENT = 21,
  REQ_ENERGY_OUTSIDE = 22,
  REQ_POWER_DUE = 30,
  REQ_POWER_SENT = 31,
  REQ_DONE = 40,
};

// Sub-type 0. The slots and sums are doubles: a float loses a tenth near
// 10^6 and would corrupt the daily sums.
struct wmod_meter : device {
  uint32_t code = 0;        // identification number (telegram bytes, little-endian); 0 none
  uint32_t flags = WM_LRN | WM_CHECK;
  uint32_t lasttr = 0;      // time of the last telegram taken
  uint8_t wflags = 0;
  uint8_t mtype = 0;        // device type (medium) of the last decoded telegram
  uint8_t unit = UNIT_NONE;
  uint8_t ctr = 0;          // access number
  double meter = -1;        // last value in the unit; -1 none
  double smeter = -1;       // value at the last sum reset; -1 none
  double diff_meter = 0;    // SETMETER offset
  double max_meter = 0;     // MAXMETER roll-over; 0 none
  double dmeter[WMBUS_SLOTS];  // value at the start of each hour slot; -1 empty
  double ldsum = 0;         // consumption of the last day
  uint8_t hidx = WMBUS_NO_SLOT;
  uint32_t ts_smeter = 0;   // time of the last sum reset; 0 not set

  wmod_meter() {
    for (double& s : dmeter) s = -1;
  }
};

// Sub-type 1.
struct wmod_power : device {
  uint32_t code = 0;
  uint32_t flags = WM_ACTIVE;
  uint32_t lasttr = 0;      // time of the last data telegram taken
  uint16_t wflags = 0;
  uint32_t ts_next_req = 0; // next request; 0 = polling not started
  uint32_t master = 0;      // identification the daemon sends as master
  uint16_t update_interval = 5;  // minutes
  uint16_t req_state = REQ_CREATED;
  uint32_t energy = 0;      // Wh
  uint32_t senergy = WMBUS_EMPTY;  // at the last sum reset
  uint32_t dmeter[WMBUS_SLOTS];
  uint32_t ldsum = 0;       // Wh of the last day
  uint8_t hidx = WMBUS_NO_SLOT;
  uint32_t ts_smeter = 0;
  uint16_t power = 0;       // W
  int16_t cos_phi = 0;      // thousandths
  int16_t cos_phi_set = 0;
  uint16_t max_power = 0;   // W, as the device reports it
  uint16_t max_power_set = 0;
  int16_t freq = 0;         // hundredths of Hz
  uint16_t voltage = 0;
  int8_t dc_t = 0;          // converter temperatures, degrees C
  int8_t ac_t = 0;

  wmod_power() {
    for (uint32_t& s : dmeter) s = WMBUS_EMPTY;
  }
};

inline uint16_t power_retries(const wmod_power* d) {
  return static_cast<uint16_t>((d->wflags & WF_RETRY_MASK) >> WF_RETRY_SHIFT);
}
inline void set_power_retries(wmod_power* d, unsigned n) {
  d->wflags = static_cast<uint16_t>((d->wflags & ~WF_RETRY_MASK) | ((n << WF_RETRY_SHIFT) & WF_RETRY_MASK));
}
inline int power_poll_timeout(const wmod_power* d) { return static_cast<int>((d->flags >> WM_TIMEOUT_SHIFT) & 7) + 1; }

// The family's clock: seconds since the epoch. Tests put their own in.
extern uint32_t (*wmbus_clock)();
inline uint32_t wmbus_now() { return wmbus_clock(); }
// The hour slot of a time: (t / 3600) mod 25.
inline uint8_t wmbus_slot_of(uint32_t t) { return static_cast<uint8_t>((t / 3600) % WMBUS_SLOTS); }
// The slot change at the hour from 23:00 UTC ends the day.
inline bool wmbus_day_end(uint32_t t) { return (t / 3600) % 24 == 23; }

// Debug trace into the log file when LOGLEVEL reaches the level.
void wmbus_trace(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Queues the events of these names on a channel of the device, then sends
// the queue.
void wmbus_report(device* dev, uint16_t channel, std::initializer_list<const char*> names);
// Queues them without sending.
void wmbus_queue(device* dev, uint16_t channel, std::initializer_list<const char*> names);

// The meter's unit text: "kWh", "kJ", "m&#179;", "kg", else "".
const char* wmbus_unit_text(uint8_t unit);

// SUM_24H of the hour slots: the slot hidx minus the oldest usable slot
// after it (wrapping, hidx ending the search), 0 when not larger.
double meter_sum24(const wmod_meter* d);
uint32_t power_sum24(const wmod_power* d);
// The oldest-sample search from a slot: the first usable slot after it
// (wrapping), the slot itself when there is none.
int meter_oldest_slot(const wmod_meter* d, int slot);
int power_oldest_slot(const wmod_power* d, int slot);

// Resets that the setters and the learning share; both return 1.
int reset_wmod_meter(wmod_meter* d);
int reset_wmod_power(wmod_power* d);

// The operation slots.
void _generate_wmod_description(device* dev, uint16_t channel, const char* address, const char* children);
void _sync_wmod_paramsets(device* dev, uint16_t channel, int mode);
void _delete_wmod_device(device* dev);
void _save_wmod_paramset(device* dev, FILE* file);
int _load_wmod_paramset(device* dev, FILE* file, std::string* line, const char* version);
void _list_wmod_paramset(device* dev, int sock);
int _set_wmod_parameter(device* dev, int16_t channel, const char* name, const char* value);
char* _get_wmod_parameter(device* dev, int16_t channel, const char* name, char* out, int size);
void _check_wmod_timer(device* dev, uint32_t run_index);

// The power device's next request of the cycle through that module port.
struct serial_interface;
void send_wmod_request(wmod_power* d, serial_interface* port, uint32_t now);
// The port of a device's requests: the one its interface name names, else
// the best connected module port.
serial_interface* wmbus_request_port(const device* dev);
