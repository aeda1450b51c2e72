// The weather sensor family (types 1, 30, 31, 32): radio weather sensors
// heard as "K" and "t" lines of a stick, or as the USB weather receiver's
// records that the routing rewrites into "K" lines. One channel, "WEATHER",
// with the measured values and, while the statistics switch is on, the
// 24-hour minima, maxima, sums and miss counts.
#pragma once
#include <cstdint>
#include <ctime>

#include "core/weather_stat.h"
#include "registry/device.h"

struct serial_interface;

// `flags` bits.
constexpr uint32_t WEATHER_CHECK = 2;    // CYCLIC_INFO_MSG: watch for silence
constexpr uint32_t WEATHER_UNREACH = 4;  // UNREACH has been reported

// Sensor kinds (`stype`): the digit at position 2 of a "K" line, or 16 for
// the "t" line protocol.
constexpr int8_t WEATHER_KIND_TH = 1;
constexpr int8_t WEATHER_KIND_THP = 4;
constexpr int8_t WEATHER_KIND_STATION = 7;
constexpr int8_t WEATHER_KIND_T = 16;

// Silence after which UNREACH is reported, seconds.
constexpr int32_t WEATHER_SILENCE = 7200;

struct qov_weather : device {
  int8_t code = 0;            // CODE: 0..7 for "K" sensors, the address for "t" sensors
  int8_t stype = 0;           // sensor kind 1, 4, 7 or 16
  double rainfactor = 0;      // RAINFKT: millilitres per rain counter tick
  int32_t temp = 0;           // tenths of a degree
  int32_t hum = 0;            // tenths of a percent
  int32_t rain_counter = 0;   // last rain counter (12 bits)
  int32_t wind = 0;           // tenths of km/h
  int32_t dew_point = 0;      // hundredths of a degree
  int32_t abs_humidity = 0;   // hundredths of g/m3
  int32_t spare1 = 0, spare2 = 0, spare3 = 0;  // kept in the store unchanged
  int16_t temp_offset = 0;    // TEMP_OFFSET, tenths
  int16_t hum_offset = 0;     // HUM_OFFSET, tenths
  int16_t spare4 = 0;
  uint8_t raining = 0;        // RAINING
  int32_t pressure = 0;       // AIR_PRESSURE, hPa
  uint32_t control = 0;       // STATISTIC: non-zero while `stat` exists
  uint32_t flags = 0;         // WEATHER_CHECK, WEATHER_UNREACH
  int32_t lastts = 0;         // time of the last accepted record, 0 none
  weather_stat* stat = nullptr;  // owned (malloc'd by init_weather_stat)
  bool bad_line_logged = false;  // a line of this sensor with a non-hex digit was logged
};

inline bool is_weather_type(int type) { return type == 1 || (type >= 30 && type <= 32); }
// The family's record of a device, or none for any other record.
inline qov_weather* as_weather(device* dev) {
  return dev && is_weather_type(dev->type) ? dynamic_cast<qov_weather*>(dev) : nullptr;
}

// The family's clock (seconds since 1970); tests put their own in its place.
extern time_t (*weather_clock)();

// The statistics block kind of a type: 1 and 30: 2; 31: 3; 32: 1; else 0.
int weather_stat_kind(int type);
// init_weather_stat with the block kind of the type.
weather_stat* init_weather_stat_qov_weather(weather_stat* block, uint8_t type);

// The slots.
void _generate_qov_weather_description(device* dev, uint16_t channel, const char* address, const char* children);
void _sync_qov_weather_paramsets(device* dev, uint16_t channel, int mode);
void _delete_qov_weather_device(device* dev);
void _save_qov_weather_paramset(device* dev, FILE* file);
int _load_qov_weather_paramset(device* dev, FILE* file, std::string* line, const char* version);
void _list_qov_weather_paramset(device* dev, int sock);
int _set_qov_weather_parameter(device* dev, int16_t channel, const char* name, const char* value);
char* _get_qov_weather_parameter(device* dev, int16_t channel, const char* name, char* out, int size);
void _check_qov_weather_timer(device* dev, uint32_t run_index);

// The extended digit: '0'..'9' 0..9, 'A'..'Z' and 'a'..'z' 10..35, else 0.
int ehex2nibble(char c);

// The statistics step of one accepted record (see weather_stats.cpp).
struct weather_record {
  bool has_t = false, has_h = false;
  int32_t t = 0, h = 0;   // tenths
  int32_t r = 0;          // rain counter (kind 7)
  bool repeat = false;
  bool miss_marked = false;
};
// Counts misses, rolls the hours and takes the record in; false when the
// record is a repeat that ends here (no events).
bool weather_statistics(qov_weather* w, weather_record& rec, const char* line, time_t now);

// Queues the named parameter of that channel of the device (wd set to it)
// when the device declares it (execute_event_put).
void weather_put(device* dev, uint16_t channel, const char* name);
// The statistics events of the type, in their order.
void weather_put_statistics(qov_weather* w, bool with_miss);
