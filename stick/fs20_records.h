// The FS20 family (types 2 to 5): FS20 radio devices reached through a
// stick's "F" lines. 2 an emulated switch actor, 3 a sender (remote or
// sensor), 4 an emulated dimmer actor, 5 a relay that turns FS20 telegrams
// into commands to one channel of a controller device.
//
// An FS20 line is "F", six hex digits of the code (house code and address),
// two of the command byte and, when bit 0x20 of the command byte is set, two
// of the extension (time) byte. The command is bits 0 to 4; the time byte
// stands for m * 2^e * 0.25 s (e the high, m the low nibble).
#pragma once
#include <sys/time.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "registry/device.h"
#include "stick/fs20_index.h"

struct serial_interface;

constexpr int FS20_SWITCH = 2, FS20_SENDER = 3, FS20_DIMMER = 4, FS20_RELAY = 5;
inline bool is_fs20_type(int type) { return type >= FS20_SWITCH && type <= FS20_RELAY; }
inline bool is_fs20_actor(int type) { return type == FS20_SWITCH || type == FS20_DIMMER; }

// DEV_TIMER values (`notimer`).
constexpr uint8_t FS20_TIMER_YES = 0, FS20_TIMER_NO = 1, FS20_TIMER_EMU = 2;
// The WORKING marker while the timer sends a command of a running schedule.
constexpr int32_t FS20_WORKING_EMU = 10;

// Every FS20 record marks the index of codes stale when it is made and when
// it goes, so that the index never holds a device that is not listed.
struct fs20_indexed {
  fs20_indexed() { fs20_index_stale(); }
  fs20_indexed(const fs20_indexed&) { fs20_index_stale(); }
  fs20_indexed& operator=(const fs20_indexed&) = default;
  ~fs20_indexed() { fs20_index_stale(); }
};

struct fs20_codes {
  char code[7] = "000000";  // the code the device sends with
  char code1[7] = "";
  char code2[7] = "";
  char code3[7] = "";
};

struct qov_fs20_switch : device, fs20_indexed, fs20_codes {
  int32_t timer_ts[3] = {};     // epoch of schedule steps 0..2 (0 only carried in the store)
  int32_t timer_state[3] = {};  // the STATE each step sets
  uint8_t timer_step = 0;       // pending step: 0 none, 1 or 2
  uint8_t notimer = 0;          // DEV_TIMER
  uint8_t swap = 0;             // INVERT
  int32_t repeat = 0;           // REPEAT
  int32_t state = 0;
  int32_t working = 0;
  double ontime = 0;            // one-shot on-time of the next STATE or TOGGLE write
  double ptime = 0;             // PROG_TIMER / DEVICE_TIMER
};

struct qov_fs20_sender : device, fs20_indexed {
  char code[7] = "000000";
  int32_t timer_end = 0;        // epoch when `state` falls back, 0 none
  int32_t filter_end = 0;       // epoch until which telegrams are filtered
  double ontime = 0;            // one-shot on-time of the next VALUE write
  std::optional<std::string> cmd_exec;  // CMD_EXEC, kept with its ~XX escapes
  char linktoaktor[8] = "";     // LINK_FS20_AKTOR "TTSSSSS"
  int32_t timer_set = 0;        // TIMER_SET, s
  int32_t pfilter = 0;          // EVENT_FILTERTIME, s
  int32_t timer_state = 0;
  int32_t ctr = 0;              // EVENTCTR
  int32_t state = 0;            // STATE or MOTION
  uint8_t control = 0;          // sender kind: 0 contact, 1 switch, 2 danger, 3 push button, 4 sensor, 5 motion
  uint8_t timercmd = 0;         // bit 0 TIMER_RCV_ENABLE, bit 1 INHIBIT
};
constexpr uint8_t FS20_TIMER_RCV = 1, FS20_INHIBIT = 2;

struct qov_fs20_dimmer : device, fs20_indexed, fs20_codes {
  int32_t level_ts = 0;         // last LEVEL report
  int32_t set_ts = 0;           // last LEVEL write
  int32_t ramp_ts[4] = {};      // the schedule's points
  double ramp_level[4] = {};
  uint8_t ramp_step = 0;        // 0 none, 1 rising 0->1, 2 waiting for 2, 3 falling 2->3
  uint8_t notimer = 0;
  int32_t repeat = 0;
  int32_t working = 0;
  int32_t last_code = -1;       // level code of the last LEVEL write
  double level = 0;             // 0.0 .. 1.0
  double prelevel = 0;          // OLD_LEVEL: the last level above 0.01
  double ontime = 0;
  double ramptime = 0;
  double psoftontime = 0;       // PROG_DIM_UP
  double psoftofftime = 0;      // PROG_DIM_DOWN
  double ptime = 0;             // PROG_TIMER
  uint8_t pending_cmd = 0;      // a delayed command and its time byte
  uint8_t pending_time = 0;
  int32_t sent_sec = 0, sent_usec = 0;  // last command of the delayed sends
  uint8_t prog_flags = 0;       // bits 0-2 program timer / dim up / dim down, bit 4 delayed command
};
constexpr uint8_t FS20_PROG_TIMER = 1, FS20_PROG_UP = 2, FS20_PROG_DOWN = 4, FS20_PROG_PENDING = 16;

// A TRANS pair: bit 6 defined, bits 0-4 the command; `to` bit 5 time given,
// bits 8-15 its time byte.
struct fs20_trans {
  uint32_t from = 0;
  uint32_t to = 0;
};
constexpr uint32_t FS20_TRANS_DEFINED = 0x40, FS20_TRANS_TIME = 0x20;

struct qov_fs20_relay : device, fs20_indexed, fs20_codes {
  int32_t hold_until = 0;       // epoch when a held blind is stopped
  int32_t enabled = 1;          // STATE: 0 ignores telegrams
  int32_t toggle_flag = 0;
  double last_level = 0;
  // Datapoint ids: channel, level/state, on-time, old level/stop, ramp time/working;
  // for one of the daemon's devices: type, serial, channel.
  int32_t target[5] = {};
  fs20_trans trans[5];
  char ccud[32] = "";           // HMSERIAL
  char hss_type[32] = "";       // HSS_TYPE
  char trans_names[5][7] = {};  // TRANS1 .. TRANS5 (the parameter records point here)
};

void _delete_qov_fs20_device(device* dev);
// The family's record of a device (by type), or none. The family's own
// records carry its delete slot, and the type fixes their kind: no run-time
// type lookup for each device a received line is offered to.
template <class T>
T* fs20_as(device* dev, int type) {
  return dev && dev->type == type && dev->_delete_device == _delete_qov_fs20_device ? static_cast<T*>(dev) : nullptr;
}
inline qov_fs20_switch* as_fs20_switch(device* d) { return fs20_as<qov_fs20_switch>(d, FS20_SWITCH); }
inline qov_fs20_sender* as_fs20_sender(device* d) { return fs20_as<qov_fs20_sender>(d, FS20_SENDER); }
inline qov_fs20_dimmer* as_fs20_dimmer(device* d) { return fs20_as<qov_fs20_dimmer>(d, FS20_DIMMER); }
inline qov_fs20_relay* as_fs20_relay(device* d) { return fs20_as<qov_fs20_relay>(d, FS20_RELAY); }
// The codes of a switch, dimmer or relay; none for a sender or another record.
fs20_codes* fs20_codes_of(device* dev);

// The family's clock; tests put their own in its place.
extern void (*fs20_clock)(timeval* now);
time_t fs20_now();
// A due time: now + seconds + 0.5, cut to whole seconds.
int32_t fs20_due(double seconds);

// One parsed FS20 line.
struct fs20_line {
  char code[7] = "";
  uint8_t command = 0;   // the whole command byte
  uint8_t extension = 0;
  uint8_t c() const { return command & 0x1F; }
  bool x() const { return (command & 0x20) != 0; }
  double t() const;      // the extension's time, s
};
// The fields of a line whose frame has `length` characters (the stick's
// reception-strength digits not counted); none for a line that is no FS20
// line (fewer than nine characters, no 'F', or no hex where the code and the
// command byte stand). The extension byte is read only when the frame holds
// it.
std::optional<fs20_line> parse_fs20_line(const char* line, size_t length);
// The common acceptance: a QOV stick, and the device bound to it or to none.
bool fs20_port_fits(const device* dev, const serial_interface* iface);
// True when one of the device's codes is the line's.
bool fs20_code_matches(device* dev, const char* code);

// "F<code><cmd>" or, with bit 0x20, "F<code><cmd><ext>", sent with repeats and flag 1.
int send_qov_fs20_command(serial_interface* iface, const char* code, uint32_t command, uint32_t extension,
                          uint32_t repeats);
// The same on the stick the device is bound to (or the default stick).
int fs20_send(device* dev, const char* code, uint32_t command, uint32_t extension, int32_t repeats);

// Senders (fs20_sender.cpp, fs20_exec.cpp).
void fs20_sender_received(qov_fs20_sender* s, const fs20_line& line, const char* text);
void fs20_sender_timer(qov_fs20_sender* s);
void fs20_exec(device* sender, const char* command, int16_t state, int16_t value, double ontime);
// The linked emulated actor of a sender, or none (logged).
device* fs20_linked_actor(qov_fs20_sender* s);

// Emulated actors (fs20_actor.cpp, fs20_switch.cpp, fs20_dimmer.cpp).
// The telegram applied to a switch or dimmer; `text` is the line it came in
// (for the trace).
void process_fs20_aktor_dev(device* actor, const fs20_line& line, const char* text);
void emulate_fs20_aktor(device* actor, const fs20_line& line);
void fs20_switch_command(qov_fs20_switch* s, const fs20_line& line);
void fs20_switch_timer(qov_fs20_switch* s);
void fs20_dimmer_command(qov_fs20_dimmer* d, const fs20_line& line);
void fs20_dimmer_timer(qov_fs20_dimmer* d);
// The level of a running ramp at now.
double fs20_ramp_level(const qov_fs20_dimmer* d, time_t now);
// The LEVEL value the family reads (and reports).
double fs20_dimmer_level(qov_fs20_dimmer* d);

// Relays (fs20_relay.cpp, fs20_relay_target.cpp).
int fs20_relay_received(qov_fs20_relay* r, const fs20_line& line);
void process_relais(device* relay, double level, int32_t mode, double time);
void parse_CCU_device_info_relais(device* relay, const char* address);
void fs20_relay_timer(qov_fs20_relay* r);

// The slots.
void _generate_qov_fs20_description(device* dev, uint16_t channel, const char* address, const char* children);
void _sync_qov_fs20_paramsets(device* dev, uint16_t channel, int which);
void _delete_qov_fs20_device(device* dev);
void _setup_qov_fs20_device(device* dev);
void _save_qov_fs20_paramset(device* dev, FILE* file);
int _load_qov_fs20_paramset(device* dev, FILE* file, std::string* line, const char* version);
void _list_qov_fs20_paramset(device* dev, int sock);
int _set_qov_fs20_parameter(device* dev, int16_t channel, const char* name, const char* value);
char* _get_qov_fs20_parameter(device* dev, int16_t channel, const char* name, char* out, int size);
void _check_qov_fs20_timer(device* dev, uint32_t run_index);

// Queues a parameter of channel 1 of the device (wd set to it) when declared.
void fs20_put(device* dev, const char* name);
