// Pieces the parts of the qov sensor family share: events, statistics
// blocks, the ESA accounting, the FHT helpers and the valve command.
#pragma once
#include <cstdint>
#include <string>

#include "stick/qov_records.h"

struct serial_interface;
struct weather_stat;

// ---- Events -----------------------------------------------------------------
// Queues the parameter's current value on that channel of the device.
void qov_event(device* dev, uint16_t channel, const char* name);
// Debug traces at LOGLEVEL 1 and above.
bool qov_trace();

// ---- Statistics blocks ------------------------------------------------------
// The kind of block a type keeps: 2 for type 12, 1 for types 8 and 13, else 0.
int qov_stat_kind(int type);
// init_weather_stat with the type's kind (other types: the block unchanged).
weather_stat* init_weather_stat_qov(weather_stat* block, int8_t type);
// The hours after the block's index up to `hour` (inclusive, modulo 24);
// none when the index is there already.
template <class F>
void qov_hours_passed(int index, int hour, F each) {
  for (int h = index % 24; h != hour % 24;) {
    h = (h + 1) % 24;
    each(h);
  }
}
// Readings of the block: the smallest minimum (0 when none), the largest
// maximum (floor: the value an empty maximum holds), the sum of the misses.
int qov_stat_min(const int16_t* mins);
int qov_stat_max(const int16_t* maxs, int floor);
int qov_stat_misses(const weather_stat* st);
// STATISTIC: the block made (on) or freed; true when that changed it, and
// then RESET shows or hides and channel 1 is declared anew.
bool qov_switch_statistic(device* dev, weather_stat*& stat, int kind, bool on);
// Lower the hour's minimum and raise its maximum to a value.
void qov_stat_take(int16_t* mins, int16_t* maxs, int hour, int32_t value);

// ---- ESA --------------------------------------------------------------------
// New counter data of an ESA (given bit 1: new_sum valid, bit 0: new_last).
void process_energy(qov_esa* d, uint32_t new_ctr, uint32_t new_sum, uint32_t new_last, uint32_t new_ticks,
                     uint32_t new_unitspturn, int given);
// The ESA's counter reset (RESET, a new CODE).
void qov_esa_reset(qov_esa* d);

// ---- HMS100 -----------------------------------------------------------------
// 1 temperature kinds, 2 alarm kinds, 3 the contact, 0 when the sensor-kind
// character does not belong to the type.
int cmp_dev_code(char kind, uint8_t type);

// ---- FHT --------------------------------------------------------------------
// When the last clock synchronisation (or its "66FF") went to any FHT80b.
extern time_t last_fht_clocksync;
// Sends one FHT8v valve command: "T" house code (first byte raised by the
// valve number minus one), command text and the level's value byte. The
// sender's result, 0 when the house code is unset or unusable.
int send_qov_valve_command(serial_interface* stick, const char* house_code, int valve, const char* command,
                           double level);
// Asks the stick for the thermostat's house code and a full report: slot 0
// is set to RESYNC and the command buffer armed.
void qov_fht80b_resync(qov_fht80b* d, serial_interface* stick);

// ---- Store texts ------------------------------------------------------------
// A text as one store word: line ends escaped, and every other blank or
// quote as '_', so that it can neither split nor end the field.
std::string qov_store_word(const char* text);

// ---- Parameter writes by kind ----------------------------------------------
int qov_set_em(qov_em* d, int16_t channel, const char* name, const char* value);
int qov_set_esa(qov_esa* d, int16_t channel, const char* name, const char* value);
int qov_set_fht80b(qov_fht80b* d, int16_t channel, const char* name, const char* value);
int qov_set_hms(qov_hms* d, int16_t channel, const char* name, const char* value);
int qov_set_drv(qov_fht8v_drv* d, int16_t channel, const char* name, const char* value);
// DEVICE and CODE, common to every kind: true when the name was one of them
// (changed: the code became another).
bool qov_set_common(device* dev, const char* name, const char* value, bool* changed);

// ---- Receivers by kind ------------------------------------------------------
int qov_receive_em(qov_em* d, const char* line, int length);
int qov_receive_fht8v(qov_fht8v* d, const char* line);
int qov_receive_contact(qov_fht_contact* d, const char* line);
int qov_receive_fht80b(qov_fht80b* d, const char* line, serial_interface* iface);
int qov_receive_hms(qov_hms* d, const char* line, int length);
int qov_receive_esa(qov_esa* d, const char* line);
// Strict hex: n bytes of two digits each from text; false at any other character.
bool qov_hex_bytes(const char* text, int n, uint32_t* out);
// True when the text begins with the code and the code has that many digits.
bool qov_code_at(const char* text, const char* code, size_t digits);
// One hex field of `digits` digits; false at any other character.
bool qov_hex_field(const char* text, int digits, uint32_t* out);

// ---- Values by kind ---------------------------------------------------------
bool qov_value_em(qov_em* d, const char* name, char* out, int size);
bool qov_value_esa(qov_esa* d, int16_t channel, const char* name, char* out, int size);
bool qov_value_fht80b(qov_fht80b* d, const char* name, char* out, int size);
bool qov_value_hms(qov_hms* d, int16_t channel, const char* name, char* out, int size);
