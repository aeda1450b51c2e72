// What the parameter writes of the EnOcean kinds share: the written value
// read once by the family's conventions, the table row of one parameter
// name and the engine that walks a kind's table, small writers that many
// rows use, the gateway lookup, the events and the family's clock.
//
// Value conventions: a switch value is on when its decimal value is not 0;
// IDs come as eight hexadecimal digits and are kept in radio byte order;
// seconds given as decimals become tenths by truncation where a field holds
// tenths. Texts that are no numbers count as 0; numbers too large for a
// field are held at the field's limits, never wrapped.
#pragma once
#include <sys/time.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "enocean/enocean_decode.h"
#include "enocean/enocean_device.h"
#include "enocean/enocean_read.h"

struct serial_interface;

// ---- Clock ----
// The seconds of the family's clock (enocean_clock, enocean_decode.h).
int32_t eno_now();

// ---- The written value ----
struct eno_set_args {
  int16_t channel;   // -1 the device level, 0 the maintenance channel, else the channel
  const char* name;
  const char* text;  // the value as written
  long num;          // its decimal value (strtol, held at 32 bits), 0 for no number
  double real;       // its value as a number (strtod), 0 for no number or no finite value
  bool on;           // num != 0
};
eno_set_args eno_args(int16_t channel, const char* name, const char* text);

// A double as a 32-bit number, truncated toward zero and held at the limits.
int32_t eno_trunc(double v);
// A number held at the limits of the field type T.
template <class T>
T eno_fit(long long v) {
  constexpr long long lo = static_cast<long long>(std::numeric_limits<T>::min());
  constexpr long long hi = static_cast<long long>(std::numeric_limits<T>::max());
  return static_cast<T>(v < lo ? lo : v > hi ? hi : v);
}
inline long long eno_clamp(long long v, long long lo, long long hi) { return v < lo ? lo : v > hi ? hi : v; }
// Seconds as tenths (truncated), at least 0.
int32_t eno_tenths(const eno_set_args& a);
// An ID written as eight hexadecimal digits, as the record keeps it.
uint32_t eno_id_arg(const char* text);
// Tenths or hundredths of the value, rounded half away from zero to a step
// and held at the limits of a 16-bit field.
int16_t eno_offset(const eno_set_args& a, int factor, int step);

// Sets or clears the bits of mask; true when the field changed.
template <class F>
bool eno_bits_to(F& field, uint32_t mask, bool on) {
  const F before = field;
  field = static_cast<F>(on ? field | mask : field & ~mask);
  return field != before;
}
// A value 0..3 into the two bits at bit.
template <class F>
void eno_bits2_to(F& field, int bit, long value) {
  const uint32_t v = static_cast<uint32_t>(eno_clamp(value, 0, 3));
  field = static_cast<F>((field & ~(3u << bit)) | v << bit);
}

// Replaces a command text with a copy of the value. When no memory is left
// the old text stays and the failure is logged; false then.
bool eno_copy_text(const device* d, std::string& slot, const char* text);

// ---- Table rows and the engine ----
template <class T>
using eno_writer = int (*)(T& d, const eno_set_args& a);

template <class T>
struct eno_set_row {
  const char* name;
  eno_on_fn on;  // channel test (enocean_read.h); none: any channel
  eno_writer<T> write;
};

// The walk's result when no row took the name.
constexpr int ENO_NOT_MINE = -1;
// A value the device cannot carry out: answered with a fault.
constexpr int ENO_REFUSED = SET_REFUSED;
// Logs why the value is refused (level 4) and gives ENO_REFUSED.
int eno_refuse(const device* d, const eno_set_args& a, const char* why);

// The first row of that name whose channel test passes writes the value;
// its result (0: the caller echoes the value, 1: events done), or
// ENO_NOT_MINE.
template <class T, size_t N>
int eno_set_walk(const eno_set_row<T> (&rows)[N], T& d, const eno_set_args& a) {
  for (const eno_set_row<T>& r : rows)
    if (std::strcmp(r.name, a.name) == 0 && (!r.on || r.on(&d, a.channel))) return r.write(d, a);
  return ENO_NOT_MINE;
}

// Channel tests besides those of the reads.
inline bool eno_ch_device(const enocean_device*, int ch) { return ch <= 0; }
inline bool eno_ch_above0(const enocean_device*, int ch) { return ch >= 1; }

// ---- Writers many tables share ----
// A bit of `flags` follows the switch value.
template <class T, int Bit>
int eno_w_bit(T& d, const eno_set_args& a) {
  eno_bits_to(d.flags, 1u << Bit, a.on);
  return 0;
}
// A value 0..3 into two bits of `flags`.
template <class T, int Bit>
int eno_w_bits2(T& d, const eno_set_args& a) {
  eno_bits2_to(d.flags, Bit, a.num);
  return 0;
}
// A bit of `flags` cleared whatever the value (STICKY_UNREACH).
template <class T, int Bit>
int eno_w_clear(T& d, const eno_set_args&) {
  d.flags &= ~(1u << Bit);
  return 0;
}
// A command text of the record.
template <class T, std::string T::*Text>
int eno_w_text(T& d, const eno_set_args& a) {
  eno_copy_text(&d, d.*Text, a.text);
  return 0;
}

// CYCLIC_INFO_MSG of the kinds that only send (bit 1): UNREACH follows a
// change at once. 1.
template <class T>
int eno_w_cyclic(T& d, const eno_set_args& a);
// A new ID for `code`; true when it differs from the one taught in.
template <class T>
bool eno_new_code(T& d, const eno_set_args& a) {
  const uint32_t id = eno_id_arg(a.text);
  if (id == d.code) return false;
  d.code = id;
  return true;
}
// LEARN (bit 0): on sets teach mode and forgets the ID; true then.
template <class T>
bool eno_learn_on(T& d, const eno_set_args& a) {
  eno_bits_to(d.flags, 1u, a.on);
  if (a.on) d.code = 0;
  return a.on;
}
// A threshold in volts as fiftieths of a volt.
uint8_t eno_fiftieths(const eno_set_args& a);

// ---- Events and descriptions ----
// Values are queued with eno_event (enocean_decode.h; channel 0xFFFF or -1
// the device itself) and sent with eno_send.
void eno_send();
// CYCLIC_INFO_MSG: the bit follows the value; when it changed, UNREACH is
// reported on channel 0. True when it changed.
bool eno_cyclic(device* d, uint32_t& flags, int bit, bool on);
template <class T>
int eno_w_cyclic(T& d, const eno_set_args& a) {
  eno_cyclic(&d, d.flags, 1, a.on);
  return 1;
}
// eno_redeclare (enocean_decode.h) declares a channel anew and has the
// device announced again.

// ---- 24-hour statistics of the sensors (35.1, 35.2, 35.3, 35.5, 35.6) ----
struct eno_stat_rule {
  int kind;                   // block kind: 1 temperature, 2 with humidity
  int16_t channel;            // channel of RESET and of the statistics values
  const char* const* events;  // queued after a reset, ending with none; none: no events
};
// A reset: the block re-initialised (or made), its events queued and sent.
// 1 after events were sent, 0 for a rule without events.
int eno_stat_reset(enocean_device* d, stat_block& s, const eno_stat_rule& r);
// STATISTIC: on makes a block, off (any value with free_any) frees it; after
// either RESET is shown or hidden and the channel declared anew. Switching
// on resets the new block: the reset's result, else 0.
int eno_stat_switch(enocean_device* d, stat_block& s, const eno_stat_rule& r, bool on, bool free_any = false);
// RESET of a sensor with statistics: a reset when the value is on and a
// block exists; its result, else 0.
int eno_stat_reset_request(enocean_device* d, stat_block& s, const eno_stat_rule& r, bool on);

// ---- Gateway ----
// The device's gateway by its interface name: as an ESP3 port, else (with
// no name) the first ESP2 port; none when there is none.
serial_interface* eno_gateway(const device* d);
// The ESP3 gateway of a VLD device; none when there is none.
serial_interface* eno_esp3_gateway(const device* d);
// The sender base of a type 36 device for its next telegram: its own base
// while LOCK is on (fixed), else the gateway's (which a known base follows).
esp_sender_base eno_sender_base(uint32_t& id_base, uint32_t flags, serial_interface* iface);
// A VLD telegram (RORG and data) from the gateway's chip ID to the device;
// 1 when the gateway took it.
int eno_send_vld(serial_interface* iface, uint32_t destination, const uint8_t* bytes, int n);

// ---- The kinds' writers (ENO_NOT_MINE for a name the kind does not take) ----
int eno_set_keys(enocean_device* d, const eno_set_args& a);       // 33, 34
int eno_set_sensors(enocean_device* d, const eno_set_args& a);    // 35.0-35.5
int eno_set_panels(enocean_device* d, const eno_set_args& a);     // 35.6-35.10
int eno_set_actuators(enocean_device* d, const eno_set_args& a);  // 36.0-36.2
int eno_set_gateway(enocean_device* d, const eno_set_args& a);    // 36.3
int eno_set_valve(enocean_device* d, const eno_set_args& a);      // 36.4
int eno_set_sender(enocean_device* d, const eno_set_args& a);     // 36.5
int eno_set_vld_switch(enocean_device* d, const eno_set_args& a); // 37.0
int eno_set_vld_actuators(enocean_device* d, const eno_set_args& a);  // 37.2, 37.3
int eno_set_vld_blind(enocean_device* d, const eno_set_args& a);  // 37.4
int eno_set_vld_sensors(enocean_device* d, const eno_set_args& a);  // 37.1, 37.5-37.7

// A command text "a, b, c, d" of the 16-channel sender as its four data
// bytes DB3..DB0 in memory order; false (nothing stored) for an empty text.
bool eno_sender_command(const char* text, uint32_t& command);

// The parameters every type 36 kind shares: STICKY_UNREACH, LOCK and
// ID_BASE; ENO_NOT_MINE for other names.
int eno_set_type36(enocean_device* d, uint32_t& flags, uint32_t& id_base, const eno_set_args& a);
// CYCLIC_INFO_MSG of a type 36 kind (bit 17): on a change the device's
// UNREACH (bit 18) is cleared and reported; the caller then sets its times.
bool eno_cyclic36(device* d, uint32_t& flags, bool on);
// The same for the kinds with one time of their last telegram. 1.
template <class T>
int eno_w_cyclic36(T& d, const eno_set_args& a) {
  if (eno_cyclic36(&d, d.flags, a.on)) d.lastts = eno_now();
  return 1;
}
// A type 36 kind: the shared parameters first, then the kind's table.
template <class T, size_t N>
int eno_set_walk36(const eno_set_row<T> (&rows)[N], enocean_device* e, const eno_set_args& a) {
  T& d = *static_cast<T*>(e);
  const int common = eno_set_type36(e, d.flags, d.id_base, a);
  return common != ENO_NOT_MINE ? common : eno_set_walk(rows, d, a);
}
