// EnOcean devices (types 33 to 37): the family record, one layout per kind.
//
// The type selects the kind; for types 35, 36 and 37 the sub-kind is the
// serial / 1000 (truncating, so serials -999..-1 are sub-kind 0). Every layout
// follows the common `device` head. EnOcean IDs (device IDs, base IDs,
// answer IDs, post master IDs) are held as their four ID bytes in radio
// order, most significant byte first in memory (as the ESP link keeps them);
// esp_id_number gives the numeric ID that parameters show as "%08X" and the
// store writes as "%u", esp_id_of_number the field of a number.
// A `code` of 0 means that no device is taught in; bit 0 of a kind's `flags`
// is teach mode (LEARN) unless the kind says otherwise.
//
// The family owns its texts (std::string, empty = none), statistics blocks
// and history rings; they go with the record, and _delete_enocean_device
// releases them early.
//
// Other names of the same fields. The store lines, the settings listing and
// the value reads were written against these older names; the fields are
// the ones below:
//
//   kind         older name             field here
//   33           cmd_false[], cmd_true[] cmd_exec_false[], cmd_exec_true[]
//   33           short_press_bits       presscount
//   33           working                db0_mode
//   35.0, 35.6   cmd_false, cmd_true    cmd_exec_false, cmd_exec_true
//   35.2, 35.6   dew_point, abs_humidity dewpoint, abshum
//   35.3         aux_ts                 timer
//   35.3         illu1, illu2           illu_ret, illu
//   35.3         (eight working values) bslots
//   35.4         hsize, hidx, hcount    hist_size, hist_index, hist_count
//   35.6         setpoint_diff          setpoint_raw
//   35.6         speed                  fan
//   35.7, 35.8   cmd                    cmd_exec
//   35.10        gas_value              value
//   35.10        gas_c                  unit
//   35.10        value_id               voc_id
//   35.10        lowbatlimit            lowbat
//   35.10        value_filter           valuefilter
//   36 (all)     baseid                 id_base
//   36.0-36.2    bidi_code[]            code[]
//   36.0-36.2    pending_bits           ack
//   36.0-36.2    timerstate[]           target[]
//   36.0-36.2    chan_flags[]           cflags[]
//   36.0-36.2    energy_counter[]       energy[]
//   36.0-36.2    timer[]                offtime[]
//   36.0-36.2    run_time_down[], run_time_up[]  rt_down[], rt_up[]
//   36.0-36.2    direction[]            bdir[]
//   36.0-36.2    ref_run_counter[]      refcount[]
//   36.0-36.2    runs_since_ref[]       runs[]
//   36.3         code0, code1, code2    code[0], code[1], code[2]
//   36.3         ac_temp, ac_setpoint   temperature, setpoint
//   36.3         ac_mode, ac_fan        mode, fanvane
//   36.3         ac_state               db0
//   36.3, 36.4   aux_value              lastts
//   36.4         func                   eepfunc
//   36.4         valve_state            valve
//   37.0         request_ts             reqts
//   37.0         aux_ts                 statusts
//   37.0, 37.6   cmd                    cmd_exec
//   37.1         clicks                 cfg
//   37.1         window_state           window
//   37.1         key_state0, key_state1 keystate0 (channel 5), keystate1 (channel 6)
//   37.1         bat_state              battery
//   37.1         update_interval, blink_interval          cfg_a, cfg_b
//   37.1         update_interval_req, blink_interval_req  want_interval, want_blink
//   37.2-37.4    ioid[]                 iomap[]
//   37.6         state                  button
//   37.6         bat_state              battery
#pragma once
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/weather_stat.h"
#include "enocean/esp_link.h"
#include "registry/device.h"

constexpr int ENOCEAN_FIRST_TYPE = 33;
constexpr int ENOCEAN_LAST_TYPE = 37;

// The kinds, as indexes into the family's tables.
enum enocean_kind : int8_t {
  ENO_NONE = -1,
  ENO_33 = 0,  // RPS transmitter: rocker keys or a one-channel RPS sensor
  ENO_34,      // 1BS contact
  ENO_35_0,    // 4BS tracker with a key
  ENO_35_1,    // temperature sensor (4BS-02)
  ENO_35_2,    // temperature and humidity sensor (4BS-04)
  ENO_35_3,    // occupancy and light sensor (4BS-08, 4BS-07)
  ENO_35_4,    // light sensor (4BS-06)
  ENO_35_5,    // weather station
  ENO_35_6,    // room operating panel (4BS-10)
  ENO_35_7,    // multifunction sensor (4BS-14)
  ENO_35_8,    // dimming-command key (4BS-38-08)
  ENO_35_9,    // automated meter reading (4BS-12), 16 channels
  ENO_35_10,   // gas and air-quality sensor (4BS-09)
  ENO_36_0,    // switch actuator with own sender IDs
  ENO_36_1,    // dimmer actuator with own sender IDs
  ENO_36_2,    // blind actuator with own sender IDs
  ENO_36_3,    // air-conditioning gateway, three consecutive sender IDs
  ENO_36_4,    // battery valve with the daemon's PI controller
  ENO_36_5,    // 16-channel 4BS command sender
  ENO_37_0,    // VLD switch with power metering (D2-01)
  ENO_37_1,    // VLD window handle (D2-06-01)
  ENO_37_2,    // VLD switch actuator (D2-01)
  ENO_37_3,    // VLD dimmer actuator (D2-01)
  ENO_37_4,    // VLD blind actuator (D2-05)
  ENO_37_5,    // VLD multisensor (D2-14)
  ENO_37_6,    // VLD key / sensor (D2-03)
  ENO_37_7,    // Smart-Ack client
  ENO_KINDS
};

// The kind of a type and serial, ENO_NONE outside the family.
enocean_kind enocean_kind_of(int type, int32_t serial);


// A weather statistics block owned by a record (made by init_weather_stat).
struct weather_stat_free {
  void operator()(weather_stat* s) const { std::free(s); }
};
using stat_block = std::unique_ptr<weather_stat, weather_stat_free>;

// The common part: the kind, fixed at construction.
struct enocean_device : device {
  enocean_kind kind = ENO_NONE;
};

// ---- Type 33: RPS transmitter ------------------------------------------------
constexpr int ENO_KEYS = 8;

// `rocker` layouts below 0.
constexpr int16_t ROCKER_SMOKE = -5;
constexpr int16_t ROCKER_SWITCH = -4;
constexpr int16_t ROCKER_CONTACT = -3;
constexpr int16_t ROCKER_HANDLE = -2;

struct eno_rps_device : enocean_device {
  uint32_t code = 0;           // sender ID of the taught-in transmitter
  uint32_t flags = 0xE401;     // bit 0 teach, 2 LOWBAT, 3 INVERT, 6 INHIBIT, 8 INSTANT_LONGPRESS,
                               // bits 10-11, 12-13, 14-15 MSG_FOR_POS_A, _B, _C
  int32_t press_ts = 0;        // start of the current key press, seconds
  int32_t press_usec = 0;      // its microseconds
  int32_t lastts = 0;          // last key telegram
  int32_t state = 0;           // last reported state (data byte DB0); RESET clears it
  int32_t longpresstime = 5;   // tenths of a second
  int32_t keypresstime = 0;    // duration of the last press, tenths
  std::string cmd_exec_false[ENO_KEYS];  // per channel (index channel - 1)
  std::string cmd_exec_true[ENO_KEYS];
  int16_t rocker = 0;          // creation control - 1: -5..-2 one-channel sensors, 0..7 keys - 1
  int16_t presscount = 0;      // two bits per key pair: short presses
  int16_t db0 = -1;            // DB0 of a single-function transmitter, -1 until known; 0 for keys
  uint8_t db0_mode = 0;        // bit n-1: key channel n held down
};

// ---- Type 34: 1BS contact ------------------------------------------------------
struct eno_contact_device : enocean_device {
  uint32_t code = 0;
  uint32_t flags = 3;          // bit 0 teach, 1 CYCLIC_INFO_MSG, 2 unreachable
  int32_t lastts = 0;
  int32_t state = 0;           // contact state
};

// ---- Type 35: 4BS receive-only sensors ----------------------------------------
// Every `flags`: bit 0 teach, bit 1 CYCLIC_INFO_MSG, bit 2 unreachable.

struct eno_tracker_device : enocean_device {  // 35.0
  uint32_t code = 0;
  uint8_t eep = 0;
  uint32_t flags = 1;          // bit 6 INHIBIT, bit 8 INSTANT_LONGPRESS, bit 9 press pending
  int32_t learnts = 0;         // new ID / start of a key press
  int32_t lastts = 0;
  int32_t press_usec = 0;
  int32_t state = 15;          // bit 7 away, bit 2 clear while the key is held
  int32_t away = 90;           // AWAY_TIME, seconds
  int32_t voltage = 0;         // raw battery value, x 0.028125 V
  int32_t lowbatlimit = 93;    // same units
  int32_t longpresstime = 10;  // tenths
  int32_t keypresstime = 0;    // tenths
  std::string cmd_exec_false;
  std::string cmd_exec_true;
};

struct eno_temp_device : enocean_device {  // 35.1
  uint32_t code = 0;
  uint8_t eep = 5;             // EEP list index + 1
  uint32_t flags = 3;
  int32_t lastts = 0;
  int16_t temp = 0;            // hundredths of a degree
  int16_t tempoffset = 0;      // hundredths
  stat_block stat;             // kind 1; none = statistics off
};

struct eno_temphum_device : enocean_device {  // 35.2
  uint32_t code = 0;
  uint8_t eep = 0;             // EEP list index
  uint32_t flags = 3;
  int32_t lastts = 0;
  int16_t temp = 0;            // hundredths
  int16_t hum = 0;             // hundredths of a percent
  int16_t tempoffset = 0;
  int16_t humoffset = 0;
  int32_t dewpoint = 0;        // hundredths of a degree
  int32_t abshum = 0;          // hundredths of g/m3
  stat_block stat;             // kind 2
};

struct eno_occupancy_device : enocean_device {  // 35.3
  uint32_t code = 0;
  uint8_t eep = 2;             // EEP list index + 1; 4 = variant without statistics
  uint32_t flags = 0x0B;       // bit 3 set unless eep is 4, bit 10 RETAIN_BRIGHTNESS
  int32_t lastts = 0;
  int32_t timer = 0;           // occupancy timer, absolute seconds, 0 = not running
  int32_t timer_set = 0;       // TIMER_SET seconds
  int16_t temp = 0;            // hundredths
  uint16_t illu_ret = 0;       // brightness reported after filtering (channel 1)
  uint16_t illu = 0;           // brightness of the last telegram (channel 2)
  int16_t tempoffset = 0;
  uint16_t bslots[8] = {9999, 9999, 9999, 9999, 9999, 9999, 9999, 9999};
  uint8_t bfilter = 0;         // BRIGHTNESS_FILTER
  uint8_t bindex = 0;          // next filter slot
  uint8_t efilter = 0;         // EVENT_FILTER_NUMBER
  uint8_t ecount = 0;          // motion telegrams in a row
  uint8_t voltage = 0;         // 1/50 V
  uint8_t lowbat = 131;        // 1/50 V
  uint8_t state = 0;           // motion reported
  stat_block stat;             // kind 1
};

struct eno_light_device : enocean_device {  // 35.4
  uint32_t code = 0;
  uint8_t eep = 1;             // EEP list index
  uint32_t flags = 3;
  int32_t lastts = 0;
  uint16_t illu = 0;           // lux
  int16_t temp = 0;            // tenths of a degree (one variant only)
  uint8_t voltage = 0;         // supply voltage byte, or energy storage in percent
  std::vector<uint16_t> hist;  // history ring, empty while the size is 1
  uint8_t hist_size = 1;       // HISTORY_BUFFER 1..255
  uint8_t hist_index = 0;      // next slot to write
  uint8_t hist_count = 0;      // slots filled
};

struct eno_weather_device : enocean_device {  // 35.5
  uint32_t code = 0;
  uint8_t eep = 0;
  uint32_t flags = 3;          // bit 8 RAINING
  int32_t lastts = 0;
  uint16_t dawn = 0;           // lux
  int16_t temp = 0;            // tenths
  int16_t tempoffset = 0;      // tenths
  uint16_t wind = 0;           // tenths of m/s
  uint16_t sun_west = 0;       // hundreds of lux
  uint16_t sun_south = 0;
  uint16_t sun_east = 0;
  stat_block stat;             // kind 1, tenths
};

struct eno_panel_device : enocean_device {  // 35.6
  uint32_t code = 0;
  uint8_t eep = 3;             // EEP TYPE number
  uint32_t flags = 3;          // bit 3 LOWBAT, bits 4-5 VALUE
  int32_t lastts = 0;
  int16_t temp = 0;            // hundredths
  int16_t hum = 0;
  int16_t tempoffset = 0;
  int16_t humoffset = 0;
  int32_t dewpoint = 0;
  int32_t abshum = 0;
  uint16_t setpoint = 2000;       // hundredths of a degree
  uint16_t setpoint_raw = 128;    // set-point wheel 0..255
  uint16_t setpoint_range = 800;  // hundredths
  uint16_t setpoint_step = 50;    // hundredths
  uint8_t fan = 0;                // fan stage
  stat_block stat;                // kind 2
  std::string cmd_exec_false;
  std::string cmd_exec_true;
};

struct eno_multi_device : enocean_device {  // 35.7
  uint32_t code = 0;
  uint8_t eep = 0;             // EEP list index
  uint32_t flags = 0x1B3;      // bits 4-5, 6-7, 8-9 MSG_FOR_POS_A, _B, _C; bit 10 INHIBIT;
                               // bit 11 SHUTTER_CONTACT; bit 12 MOTION_DETECTOR off
  int32_t lastts = 0;
  uint16_t illumination = 0;   // lux
  uint8_t voltage = 0;         // 1/50 V
  uint8_t lowbatlimit = 131;   // 1/50 V
  uint8_t state = 0;           // bit 0 contact, 1 motion, 2 lock, bits 4-5 window position
  uint8_t old_state = 255;
  std::string cmd_exec;
};

struct eno_dimkey_device : enocean_device {  // 35.8
  uint32_t code = 0;
  uint32_t flags = 1;          // bit 6 INHIBIT
  int32_t lastts = 0;
  int32_t lastts_usec = 0;
  uint16_t level = 0;          // hundredths
  std::string cmd_exec;
};

constexpr int ENO_METER_CHANNELS = 16;
struct eno_meter_channel {
  uint32_t num1 = 0;           // energy counter numerator
  uint32_t num2 = 0;           // power numerator
  uint16_t div1 = 1;
  uint16_t div2 = 1;
  double meter = 0;            // meter reading (SETMETER)
  uint32_t hhsum = 0;          // sum of the running hour
  uint32_t dsum[24] = {};      // hourly sums of the last day
  uint8_t hidx = 0;            // hour index
  uint32_t osum = 0;
  int32_t timerhh = 0;
};
struct eno_meter_device : enocean_device {  // 35.9
  uint32_t code = 0;
  uint8_t eep = 0;             // EEP list index
  uint32_t flags = 3;          // bits 4-19: channel 1-16 ACTIVE
  int32_t lastts = 0;
  eno_meter_channel ch[ENO_METER_CHANNELS];
};

struct eno_gas_device : enocean_device {  // 35.10
  uint32_t code = 0;
  uint8_t eep = 12;            // EEP TYPE number
  uint32_t flags = 0x0B;       // bit 3 LOWBAT (set on teach and EEP change)
  int32_t lastts = 0;
  float value = 0;             // main concentration
  int16_t temp = 0;            // hundredths
  int16_t hum = 0;
  int16_t tempoffset = 0;
  int16_t humoffset = 0;
  uint16_t pm1 = 0, pm25 = 0, pm10 = 0;  // ug/m3
  uint8_t dps = 8;             // values reported: 1 battery, 2 temperature, 4 humidity, 8 gas,
                               // 0x10, 0x20, 0x40 particle sizes
  uint8_t unit = 0;            // unit selector of the value
  uint8_t voc_id = 0;
  uint8_t voltage = 0;         // 1/50 V
  uint8_t lowbat = 130;        // 1/50 V
  int8_t valuefilter = -1;     // VOC identification shown, -1 = all
};

// ---- Type 36: actuators driven with the daemon's own sender IDs ---------------
// Each sender ID is `id_base` (0 = the gateway's base ID) with an offset
// 0..127 ORed into its last byte. LOCK (the same bit of `flags` in every
// kind) fixes `id_base` to the user's value; without it the base follows
// the gateway's.
constexpr uint32_t ENO_LOCK = 1u << 3;
constexpr int ENO_ACT_CHANNELS = 8;

struct eno_actuator_device : enocean_device {  // 36.0 switch, 36.1 dimmer, 36.2 blind
  uint32_t id_base = 0;
  uint32_t code[ENO_ACT_CHANNELS] = {};  // answer ID of each channel's actuator
  uint16_t manuf[ENO_ACT_CHANNELS] = {};
  uint8_t func[ENO_ACT_CHANNELS] = {};     // EEP 4BS-func-type of the answers;
  uint8_t eeptype[ENO_ACT_CHANNELS] = {};  // func 0: RPS with type 1..8
  uint32_t flags = 0;          // bits 0-2 COMMAND; 3 LOCK; 4-6 channels - 1; 8-15 TEACH of 1-8;
                               // 16 INVERT (blind); 17 CYCLIC_INFO_MSG; 18 unreachable;
                               // 19 DEV_TIMER; 20 sticky UNREACH; 24-31 INVERT of switch 1-8
  uint8_t unreach = 0;         // bit per channel
  uint8_t ack = 0;             // bit per channel: teach-in sent, answer awaited
  uint8_t inhibit = 0;         // bit per channel
  uint8_t reqcount[ENO_ACT_CHANNELS] = {};
  uint8_t id[ENO_ACT_CHANNELS] = {};       // sender offsets
  uint8_t id_unset = 0;                    // bit per channel: no stored offset (store reading only)
  uint8_t state[ENO_ACT_CHANNELS] = {};    // 0/1, level 0-100 or 0-255, position 0-100
  uint8_t target[ENO_ACT_CHANNELS] = {};   // level at the end of an on-time or run
  uint8_t laststate[ENO_ACT_CHANNELS] = {};
  uint8_t cflags[ENO_ACT_CHANNELS] = {};   // dimmer: bit 0 on-time, bit 1 WORKING shown
  uint32_t power[ENO_ACT_CHANNELS] = {};   // W
  uint32_t energy[ENO_ACT_CHANNELS] = {};  // Wh
  int32_t ontime[ENO_ACT_CHANNELS] = {};   // tenths
  int32_t ramptime[ENO_ACT_CHANNELS] = {}; // tenths
  int32_t nextrun[ENO_ACT_CHANNELS] = {};  // blind: second run, tenths
  int32_t offtime[ENO_ACT_CHANNELS] = {};  // absolute end of the on-time or RPS press
  int32_t offtime_us[ENO_ACT_CHANNELS] = {};
  int32_t lastts[ENO_ACT_CHANNELS] = {};   // last answer or teach-in
  int32_t movets[ENO_ACT_CHANNELS] = {};
  int32_t endts[ENO_ACT_CHANNELS] = {};
  int32_t startts[ENO_ACT_CHANNELS] = {};
  int32_t answerts[ENO_ACT_CHANNELS] = {};
  int32_t answer_us[ENO_ACT_CHANNELS] = {};
  int32_t nextrun_ts[ENO_ACT_CHANNELS] = {};
  uint16_t rt_down[ENO_ACT_CHANNELS] = {};  // REFERENCE_RUNNING_TIME_TOP_BOTTOM, s
  uint16_t rt_up[ENO_ACT_CHANNELS] = {};    // REFERENCE_RUNNING_TIME_BOTTOM_TOP, s
  uint8_t bdir[ENO_ACT_CHANNELS] = {};      // bits 0-1 direction 1 opening, 2 closing
  uint8_t nextrun_dir[ENO_ACT_CHANNELS] = {};
  uint16_t refcount[ENO_ACT_CHANNELS] = {}; // REFERENCE_RUN_COUNTER
  uint16_t runs[ENO_ACT_CHANNELS] = {};     // stops between end positions
};

struct eno_intesis_device : enocean_device {  // 36.3
  uint32_t id_base = 0;
  uint32_t code[3] = {};       // answer IDs
  uint32_t flags = 0;          // bit 3 LOCK; 8-10 take answer IDs; 11 TEACH; 16 alarm;
                               // 17 CYCLIC_INFO_MSG; 18 unreachable; 20 sticky UNREACH
  uint16_t error = 0;
  int8_t id = 0;               // first of three consecutive sender offsets
  int32_t lastts = 0;
  int16_t temperature = 0;     // tenths
  uint16_t setpoint = 0;       // tenths
  uint8_t mode = 0;
  uint8_t fanvane = 0;         // bits 0-3 SPEED, bits 4-7 VANE
  uint8_t spare = 0;
  uint8_t db0 = 0;             // bit 0 on, bits 1-2 ROOM, bit 3 data telegram
};

struct eno_valve_device : enocean_device {  // 36.4
  uint32_t id_base = 0;
  uint32_t code = 0;           // the valve's answer ID
  uint8_t eepfunc = 0x20;
  uint8_t eeptype = 0x01;
  uint32_t flags = 0x20100;    // bits 0-1 command source; 2 self control; 3 LOCK; 4 SUMMER_MODE;
                               // 5-7 USE_HMDATAPT; 8 teach; 9 CONTROLLER; 16 obstructed;
                               // 17 CYCLIC_INFO_MSG; 18 unreachable; 19 LOWBAT; 20 sticky UNREACH
  int8_t id = 0;
  // Per linked controller channel: interface, HMSERIAL, HomeMatic type and
  // datapoint list ("|NAME|NAME|"); none = not set or not found.
  std::optional<std::string> link1_iface, hmaddress, link1_type, link1_dps;
  std::optional<std::string> link2_iface, hmaddress1, link2_type, link2_dps;
  int32_t lastts = 0;
  int16_t valve_temp = 0;      // the valve's own reading, tenths
  int16_t setpoint = 200;      // tenths
  int16_t temperature = 0;     // tenths (ACTUAL_TEMPERATURE)
  int16_t tempoffset = 0;      // tenths
  int32_t h = 0;               // HYSTERESIS, tenths
  uint8_t valve = 0;           // VALVE_STATE percent
  uint16_t tn = 1500;          // s
  uint16_t tz = 0;             // s
  float i = 0;                 // integral part
  float xp = 2.0f;
  int32_t last_ctrl = 0;
};

constexpr int ENO_SENDER_CHANNELS = 16;
struct eno_sender_device : enocean_device {  // 36.5
  uint32_t id_base = 0;
  uint8_t id = 0;
  uint32_t flags = 0xFFFF1;    // bit 0 send teach-in with the next command, bit 3 LOCK,
                               // bits 4-19 channel 1-16 ACTIVE
  uint32_t command[ENO_SENDER_CHANNELS] = {};  // bytes 0..3 = DB3..DB0
};

// ---- Type 37: VLD devices and Smart-Ack ----------------------------------------
struct eno_vld_switch_device : enocean_device {  // 37.0
  uint32_t code = 0;
  uint8_t id = 0;              // actuator I/O channel 0..30, 30 = all
  uint32_t flags = 0x0B;       // bit 3 BIDI, 4-5 POWERUP_ACTION, 6 INHIBIT, 7 NIGHT_MODE,
                               // 8-9 error level, 10 over current, 12-13 INFO_LED,
                               // 14 output on, 15 UNIT kWh, 20 sticky UNREACH
  uint16_t devtype = 1;        // TYPE
  int32_t lastts = 0;
  int32_t reqts = 0;           // request whose answer is awaited
  int32_t statusts = 0;        // due work of the timer waits until then
  int32_t power_ts = 0;
  int32_t energy_ts = 0;
  int32_t msc_ts = 0;
  int32_t status_ts = 0;
  uint8_t pending = 0;         // timer work bits
  uint8_t msccmd = 0;
  uint8_t state = 0;           // bit 0 on, bit 1 answer awaited
  uint8_t timerstate = 0;
  int32_t ontime = 0;          // s
  int32_t timer = 0;           // absolute end of the on-time
  uint32_t last = 0;           // W
  uint32_t sum = 0;            // Wh or kWh
  uint32_t levelon = 0;
  uint32_t leveloff = 0;
  uint32_t hhsum = 0;
  uint32_t dsum[24] = {};
  uint8_t hidx = 0;
  uint32_t osum = 0;
  int32_t timerhh = 0;
  uint32_t voltage = 0;        // hundredths of a volt
  std::string cmd_exec;
};

struct eno_handle_device : enocean_device {  // 37.1
  uint32_t code = 0;
  uint32_t flags = 0xA7B;      // bit 3 configuration to send; bits 4-11 MSG_FOR_POS_UP, _DOWN,
                               // _LEFT, _RIGHT; 12 INSTANT_LONGPRESS, 13 press pending,
                               // 14 INHIBIT of channel 5; 16, 17, 18 the same of channel 6;
                               // 20 sticky UNREACH
  uint16_t devtype = 0xFFFF;   // groups of values the handle reports
  uint16_t cfg = 0;            // bits 1-2 battery-low click, bits 3-4 handle-closed click
  uint16_t alarm = 0;
  uint16_t plus_alarm = 0;
  uint16_t rhs = 0;            // 1 up, 2 down, 3 left, 4 right
  uint16_t window = 0;
  int16_t keystate0 = 0;       // channel 5: 1 pressed, 2 released
  int16_t keystate1 = 0;       // channel 6
  uint16_t motion = 0;
  uint16_t vacation = 0;
  uint16_t illu = 0;
  uint16_t battery = 0;        // percent
  int16_t temperature = 0;     // tenths
  int16_t humidity = 0;        // tenths
  int16_t tempoffset = 0;
  int16_t humoffset = 0;
  uint16_t cfg_a = 0;          // update interval reported, s
  uint16_t cfg_b = 0;          // blink interval reported, s
  uint16_t vm = 0;             // VACATION wanted
  uint16_t want_interval = 0;  // to send, 0 = none
  uint16_t want_blink = 0;
  int32_t lastts = 0;
  int32_t cfgts = 0;
  uint16_t longpresstime0 = 7, longpresstime1 = 7;  // tenths
  uint16_t keypresstime0 = 0, keypresstime1 = 0;
  int32_t pressts0 = 0, pressts1 = 0;
  int32_t pressus0 = 0, pressus1 = 0;
};

struct eno_vld_actuator_device : enocean_device {  // 37.2 switch, 37.3 dimmer
  uint32_t code = 0;
  uint32_t flags = 0x0B;       // bit 3 BIDI, 6 local control off, 8-9 error, 20 sticky UNREACH
  int32_t lastts = 0;
  int32_t reqts = 0;
  int32_t status_ts = 0;
  uint8_t state[ENO_ACT_CHANNELS] = {};      // level 0-100, bit 7 pending
  uint8_t timerstate[ENO_ACT_CHANNELS] = {};
  uint8_t laststate[ENO_ACT_CHANNELS] = {100, 100, 100, 100, 100, 100, 100, 100};
  uint8_t ramp[ENO_ACT_CHANNELS] = {};
  uint8_t target[ENO_ACT_CHANNELS] = {};
  uint8_t iomap[ENO_ACT_CHANNELS] = {};      // actuator I/O channel + 1, 0 = channel index
  int32_t timer[ENO_ACT_CHANNELS] = {};
  int32_t rampend[ENO_ACT_CHANNELS] = {};
  int32_t ontime[ENO_ACT_CHANNELS] = {};
  uint8_t pending = 0;
};

constexpr int ENO_BLIND_CHANNELS = 4;
struct eno_vld_blind_device : enocean_device {  // 37.4
  uint32_t code = 0;
  uint32_t flags = 0x0B;       // bit 3 BIDI, bit 4 INVERT, bit 20 sticky UNREACH
  int32_t lastts = 0;
  int32_t reqts = 0;
  int32_t status_ts = 0;
  uint8_t level[ENO_BLIND_CHANNELS] = {};
  uint8_t level_slats[ENO_BLIND_CHANNELS] = {};
  uint8_t set_rot[ENO_BLIND_CHANNELS] = {200, 200, 200, 200};  // hundredths of a second
  uint8_t cflags[ENO_BLIND_CHANNELS] = {};   // bits 0-1 DRIVING_MODE, bit 2 ADJUST_SLATS
  uint8_t iomap[ENO_BLIND_CHANNELS] = {};
  uint16_t set_vt[ENO_BLIND_CHANNELS] = {3000, 3000, 3000, 3000};
  int32_t work[ENO_BLIND_CHANNELS] = {};
  uint8_t cpend[ENO_BLIND_CHANNELS] = {};    // bit 0 running time, bit 1 slat time to send
  uint8_t pending = 0;
};

struct eno_multisensor_device : enocean_device {  // 37.5
  uint32_t code = 0;
  uint32_t flags = 3;          // bit 3 low battery, bit 4 contact, bit 5 BAT_STATE shown
  int32_t lastts = 0;
  uint8_t eep = 0x41;          // EEP TYPE
  uint32_t illu = 0;
  int16_t temp = 0, hum = 0;   // hundredths
  int16_t tempoffset = 0, humoffset = 0;
  int16_t acc_x = 0, acc_y = 0, acc_z = 0;  // thousandths of g
  uint8_t acc_status = 0;
  uint8_t energy = 0;          // percent
  uint8_t no_energy = 1;       // energy not yet reported
};

struct eno_d203_device : enocean_device {  // 37.6
  uint32_t code = 0;
  uint32_t flags = 1;          // bit 3 battery low shown, bit 6 INHIBIT
  int32_t lastts = 0;
  uint8_t eep = 0x0A;
  uint8_t lowbat = 0x0A;       // percent
  uint8_t battery = 0;         // percent
  uint8_t button = 0;          // 1 single, 2 double, 3 long press begins, 4 ends
  std::string cmd_exec;
  int32_t lastts_usec = 0;
  uint16_t keypresstime = 0;   // tenths
};

struct eno_smartack_device : enocean_device {  // 37.7
  uint32_t code = 0;
  uint32_t postmaster = 0;
  uint32_t flags = 0x400A3;    // bit 3 battery low, 4 sticky UNREACH, 6 configuration to send,
                               // 7 SEND_CMD, 8-15 last status byte, 16-23 configuration reply
  int32_t lastts = 0;
  uint8_t lowbatlimit = 20;    // percent
  uint8_t bs = 100;            // percent
};

// The family record of a device, none for devices of other families.
enocean_device* enocean_of(device* dev);
const enocean_device* enocean_of(const device* dev);

// The record of a kind; none when the device is not of that layout.
template <class T>
T* eno_as(device* dev, enocean_kind a, enocean_kind b = ENO_NONE, enocean_kind c = ENO_NONE) {
  enocean_device* e = enocean_of(dev);
  if (!e || (e->kind != a && e->kind != b && e->kind != c)) return nullptr;
  return static_cast<T*>(e);
}
