// The qov sensor family: devices a CUL-type stick hears (or, for the FHT8v
// driver, drives) that are neither FS20, weather nor AskSin devices.
//
//   type 6      EM1000 energy monitor ('E' frames)
//   type 7      FHT8v valve, watched ('T')
//   type 8      FHT80b room thermostat ('T'), driven through command slots
//   type 9      eight FHT8v valves driven by the daemon (send only)
//   type 10     FHT window contact ('T')
//   types 12-16, 18, 20, 26  HMS100 sensors ('H')
//   type 27     ESA1000/ESA2000 energy sensor ('S')
//
// Each kind is one record behind the device head; its first field is the
// device code as upper-case hex digits (4, 6 or 8 of them). All times are
// seconds since the epoch in 32 bits, 0 = never. A statistics block behind
// `stat` belongs to the device and is released with free().
#pragma once
#include <cstdint>
#include <ctime>

#include "registry/device.h"
#include "stick/qov_index.h"

struct weather_stat;

// Channel of the device-level parameters, and "every channel" in requests.
constexpr uint16_t QOV_DEVICE_LEVEL = 0xFFFF;
constexpr uint16_t QOV_ALL_CHANNELS = 99;

// `flags` bits of the watched kinds (6, 8, 27).
constexpr uint32_t QOV_CYCLIC = 0x02;   // CYCLIC_INFO_MSG: watch the silence
constexpr uint32_t QOV_UNREACH = 0x04;  // UNREACH has been reported
constexpr uint32_t QOV_EM_HSM = 0x10;   // EM1000: counter runs in HSM mode
constexpr uint32_t QOV_ESA_SET_DP = 0x10;  // ESA: values come from the controller
constexpr uint32_t QOV_ESA_WH = 0x20;      // ESA: SET_ENERGY given in Wh

// HMS100 `mode` bits.
constexpr uint32_t HMS_MODE_MASK = 0x0F;   // MODE
constexpr uint32_t HMS_LEARN = 0x10;       // take the house code of the next new battery
constexpr uint32_t HMS_NO_DEWPOINT = 0x20;  // dew point off
enum hms_mode : uint8_t { HMS_TTY_CODE = 0, HMS_TTY_ALL = 1, HMS_SET_STATES = 2 };

// ESA modes.
enum esa_mode : uint8_t { ESA_VALUE = 0, ESA_POWER = 1, ESA_GAS = 2 };

// FHT80b command slots and their contents (command byte << 8 | value).
constexpr int FHT_SLOTS = 8;
constexpr uint32_t FHT_RESYNC_CMD = 0x66FF;  // slot 0: report every value
constexpr uint32_t FHT_PARTY_RELATIVE = 0x3E04;  // slot 4: end given relative to now
constexpr int FHT_EVENT_PLACES = 10;

// Every record marks the index of frames stale when it is made and when it
// goes, so that the index never holds a device that is not listed.
struct qov_indexed {
  qov_indexed() { qov_index_stale(); }
  qov_indexed(const qov_indexed&) { qov_index_stale(); }
  qov_indexed& operator=(const qov_indexed&) = default;
  ~qov_indexed() { qov_index_stale(); }
};

// The family's clock; tests replace it.
extern time_t (*qov_clock)();
// Local time of a moment.
struct tm qov_localtime(time_t t);

struct qov_em : device, qov_indexed {  // type 6
  char code[5] = {};      // EM type (01 WZ, 02 EM, 03 GZ) and address
  uint32_t flags = 0;
  int32_t lastts = 0;     // last accepted frame
  int32_t lastuse = 0;    // last frame with an increment (base of IDLE)
  int32_t meter_type = 0; // 1, 2, 3 from the creation option, 0 without
  uint32_t rds = 0;       // TURNPUNIT; 0 counts as 1
  uint32_t ctr = 0;       // sequence counter of the last frame
  uint32_t sum = 0;       // cumulative 16-bit counter of the last frame
  uint32_t last = 0;      // five-minute value of the last frame
  uint32_t max = 0;       // five-minute maximum of the last frame
  double meter = 0;       // meter reading in units
  uint32_t hsum[12] = {};
  uint32_t hmax[12] = {};
  uint32_t dsum[24] = {};
  uint32_t dmax[24] = {};
  uint8_t dmis[24] = {};
  uint8_t midx = 0;       // five-minute slot 0..11
  uint8_t hidx = 0;       // hour slot 0..23
  int32_t hour_sum = 0;
  int32_t hour_max = 0;
  int32_t hour_mis = 0;
  uint8_t idle_hour = 0;  // hour of day of the last hourly IDLE
};

struct qov_fht8v : device, qov_indexed {  // type 7
  char code[7] = {};         // house code and valve address
  int32_t valvestate = 0;    // percent
  int32_t valveoffset = 0;
};

struct qov_fht80b : device, qov_indexed {  // type 8
  char code[5] = {};          // house code
  uint32_t flags = 0;
  int32_t lastts = 0;          // first frame of the last actuator burst; 0 = init asked
  int32_t temp_lo_ts = 0;      // arrival of the low temperature byte
  int32_t clocksync = 0;       // last clock synchronisation
  int32_t sync_sent = 0;       // last synchronisation sent
  int32_t last_temperature = 0;
  int32_t temperature = 0, setpoint = 0, comfort = 0, lowering = 0, window_open = 0;  // tenths
  int32_t party_units = 0;     // relative party end, 10-minute steps of the day
  uint8_t send_flags = 0;      // bit 0: a frame was heard, the buffer may send
  uint8_t temp_lo = 0;
  uint8_t mode = 0;            // 0 auto, 1 manual, 2 party to a date, 3 party to a time
  uint8_t state = 0;           // status byte; bit 0 battery low
  uint8_t party_a = 0, party_b = 0;
  uint32_t cmd[FHT_SLOTS] = {};  // pending commands, 0 = empty
  int8_t evcount = 0;
  uint8_t clksynflg = 0;       // CLOCKSYNC
  const char* evnames[FHT_EVENT_PLACES] = {};  // channel-2 names to publish
  uint32_t control = 0;        // keep statistics
  weather_stat* stat = nullptr;  // kind 1
};

struct qov_fht8v_drv : device, qov_indexed {  // type 9
  char code[5] = {};             // house code
  int32_t level_ts = 0;          // last LEVEL command
  double level[8] = {};
  double old_level[8] = {};      // last level other than 0
};

struct qov_fht_contact : device, qov_indexed {  // type 10
  char code[7] = {};
  int32_t state[2] = {};
};

struct qov_hms : device, qov_indexed {  // types 12-16, 18, 20, 26
  char code[5] = {};
  int32_t lastts = 0;
  int32_t ctr = 0;
  int32_t batstate = 0;
  int32_t state = 0;
  int32_t humidity = 0;     // tenths of a percent (type 12)
  int32_t temperature = 0;  // tenths of a degree (types 12, 13)
  int32_t control = 0;      // keep statistics
  uint32_t mode = 0;        // HMS_* bits
  int16_t temp_offset = 0, hum_offset = 0;  // tenths
  int32_t dew_point = 0;    // hundredths of a degree
  int32_t abs_humidity = 0; // hundredths of g/m3
  weather_stat* stat = nullptr;  // kind 2 (type 12) or 1 (type 13)
};

struct qov_esa : device, qov_indexed {  // type 27
  char code[9] = {};       // address and type, "AAAATTTT"
  uint32_t flags = 0;
  int32_t lastts = 0;
  int32_t lastuse = 0;
  uint8_t mode = 0;        // esa_mode
  uint32_t rds = 0;        // ticks per unit; 0 counts as 1000
  uint32_t ctr = 0;        // 7-bit sequence counter
  uint32_t ticks = 0;      // LAST_TICKS
  uint32_t unitspturn = 0;
  uint32_t uptxor = 0;     // UNITSPTURN_XOR
  uint32_t last = 0;       // LAST_VALUE in ticks (POWER: ticks per hour x 1000)
  double meter = 0;
  uint32_t sum = 0;        // cumulative ticks
  uint32_t hhsum = 0;      // ticks of the last completed hour
  uint32_t dsum[24] = {};
  uint8_t hidx = 0;
  uint32_t osum = 0;       // cumulative ticks at the start of the hour
  int32_t timerhh = 0;     // next full hour; 0 = not started
};

// ---- Kinds ------------------------------------------------------------------

// True for the family's types.
bool is_qov_type(int type);
// True for the HMS100 types.
bool is_hms_type(int type);
// Digits of the device code of a type (4, 6, 8), 0 outside the family.
int qov_code_digits(int type);
// The record behind a device of the family, none for any other device.
qov_em* as_em(device* dev);
qov_fht8v* as_fht8v(device* dev);
qov_fht80b* as_fht80b(device* dev);
qov_fht8v_drv* as_fht8v_drv(device* dev);
qov_fht_contact* as_contact(device* dev);
qov_hms* as_hms(device* dev);
qov_esa* as_esa(device* dev);
// The code field of a family device, none for any other device.
char* qov_code(device* dev);
// True when the record is one this family built.
bool is_qov_device(const device* dev);

// ---- The operation slots ----------------------------------------------------
void _generate_qov_description(device* dev, uint16_t channel, const char* address, const char* children);
void _sync_qov_paramsets(device* dev, uint16_t channel, int part);
void _delete_qov_device(device* dev);
void _save_qov_paramset(device* dev, FILE* file);
int _load_qov_paramset(device* dev, FILE* file, std::string* line, const char* version);
void _list_qov_paramset(device* dev, int sock);
int _set_qov_parameter(device* dev, int16_t channel, const char* name, const char* value);
char* _get_qov_parameter(device* dev, int16_t channel, const char* name, char* out, int size);
void _check_qov_timer(device* dev, uint32_t run_index);
