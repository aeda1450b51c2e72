// Decoding of received EnOcean telegrams: the walk hands each telegram to
// every EnOcean device through one table of decoders, a row per kind
// (enocean_decode_entry.cpp). A row names the telegram kinds the device
// takes, where its ID, flags and time of the last telegram are, its teach-in
// rule, the decoder of its data and the tail after it. The kinds' rows and
// their profile tables live in enocean_decode_<kinds>.cpp.
//
// Every decoder reads only within the telegram: the entry drops telegrams
// shorter than their kind, and the decoders test the payload they read.
#pragma once
#include <sys/time.h>

#include <cstddef>
#include <cstdint>

#include "enocean/enocean_device.h"
#include "enocean/esp_send.h"

struct serial_interface;
struct weather_stat;

// The decoders' clock, read once per telegram; tests put their own in place.
extern void (*enocean_clock)(timeval* now);

// Telegram kinds as bits of a row's mask.
constexpr uint16_t eno_kind_bit(uint8_t kind) { return static_cast<uint16_t>(1u << kind); }
constexpr uint16_t ENO_RX_RPS = eno_kind_bit(1), ENO_RX_1BS = eno_kind_bit(2), ENO_RX_4BS = eno_kind_bit(3),
                   ENO_RX_VLD = eno_kind_bit(4), ENO_RX_MSC = eno_kind_bit(5), ENO_RX_UTE = eno_kind_bit(6),
                   ENO_RX_SIGNAL = eno_kind_bit(8), ENO_RX_SA = eno_kind_bit(9), ENO_RX_ANY = 0x3FE;

// One received telegram on its walk over the devices.
struct eno_rx {
  serial_interface* iface = nullptr;
  uint8_t kind = 0;
  uint32_t sender = 0;  // wire order
  const uint8_t* data = nullptr;
  int n = 0;
  const uint8_t* opt = nullptr;
  int m = 0;
  int dbm = 0;
  int32_t now = 0, now_us = 0;
  // Teach-in information, 0 unless the telegram carries it.
  uint8_t rorg = 0, func = 0, type = 0;
  uint16_t manuf = 0;
  // Along the walk.
  int ute_channels = 0;      // actuator channels taken from this UTE query so far
  int ute_answer = 0;        // the query's answer: 0 not yet, 1 given or not wanted, -1 failed
  bool sa_confirmed = false; // a Smart-Ack learn was confirmed for a device
  uint32_t sa_postmaster = 0;  // the post master it was confirmed through

  // Byte i of the telegram, 0 beyond it.
  uint8_t at(int i) const { return i >= 0 && i < n ? data[i] : 0; }
  // 4BS data bytes DB3 .. DB0.
  uint8_t db(int k) const { return at(4 - k); }
  // Bytes between RORG and the sender ID (VLD, UTE, SIGNAL, MSC).
  int payload() const { return n - 6; }
  // A 4BS teach-in telegram that carries its EEP.
  bool teach_4bs() const { return kind == 3 && (db(0) & 0x88) == 0x80; }
  // A 4BS data telegram (LRN bit set).
  bool data_4bs() const { return kind == 3 && (db(0) & 0x08); }
  // The bit field of the payload (offset 0 = the most significant bit after RORG).
  uint32_t bits(uint32_t offset, uint32_t size) const;
  // Seconds since t, and tenths of a second since (s, us), truncating;
  // wide enough for any stored time.
  int64_t since(int32_t t) const { return int64_t{now} - t; }
  int32_t tenths_since(int32_t s, int32_t us) const;
};

// Where the device's ID, flags (bit 0 teach mode, bit 2 unreachable) and
// time of its last telegram are.
struct eno_fields {
  uint32_t* code;
  uint32_t* flags;
  int32_t* lastts;
};
template <class T>
eno_fields eno_fields_of(enocean_device* d) {
  T* t = static_cast<T*>(d);
  return {&t->code, &t->flags, &t->lastts};
}

// How a device learns a sender.
enum eno_teach_style : uint8_t {
  ENO_TEACH_RPS,   // any RPS telegram, which is then decoded as well
  ENO_TEACH_1BS,   // a 1BS teach-in telegram
  ENO_TEACH_4BS,   // a 4BS teach-in telegram of the rule's FUNC
  ENO_TEACH_UTE,   // a UTE teach-in query of a D2 profile of the rule's FUNC (and a Smart-Ack learn)
};

struct eno_teach_rule {
  eno_teach_style style;
  uint8_t func, func2;  // FUNC of the profiles taken (func2 0: none)
  // TYPE and manufacturer taken; none: any.
  bool (*fits)(const enocean_device* d, const eno_rx& rx);
  // Effects of a teach-in (the chosen variant); false: not taken after all.
  bool (*apply)(enocean_device* d, eno_rx& rx);
  // The syslog line; none: "... LRN EnOcean <label> EEP(4BS-ff-tt) code(...)"
  // for 4BS, "... LRN EnOcean <label> D2-ff-tt code(...)" for UTE.
  void (*log)(const enocean_device* d, const eno_rx& rx);
  const char* label;
  bool smart_ack = false;  // also learns by a Smart-Ack learn request
};

enum eno_tail : uint8_t {
  ENO_TAIL_SEEN,  // reachable again: bit 2 cleared, last telegram now, RSSI_PEER and UNREACH
  ENO_TAIL_RSSI,  // RSSI_PEER only
  ENO_TAIL_OWN,   // the decoder does everything and returns whether it took the telegram
};

struct eno_decoder {
  enocean_kind kind;
  uint16_t kinds;                             // telegram kinds offered to the device
  eno_fields (*fields)(enocean_device* d);    // none with ENO_TAIL_OWN
  const eno_teach_rule* teach;                // none: the device learns nothing
  bool data_out_of_teach;                     // data are not decoded in teach mode
  int (*decode)(enocean_device* d, eno_rx& rx);
  eno_tail tail;
  void (*after)(enocean_device* d, eno_rx& rx) = nullptr;  // after the tail and the flush of a taken telegram
};

struct eno_decoder_table {
  const eno_decoder* rows;
  size_t count;
};
extern const eno_decoder_table eno_decode_keys, eno_decode_sensors, eno_decode_panels, eno_decode_actuators,
    eno_decode_vld;

// ---- What the decoders share ----
constexpr uint16_t MANUF_ELTAKO = 0x00D;
// Debug lines of the decoders are written from LOGLEVEL 1 on.
bool eno_debug();
// The events of a channel: make_wd and execute_event_put.
void eno_event(device* d, uint16_t channel, const char* name);
// The day's minimum and maximum of the temperature and humidity, where the
// telegram brought them.
void eno_stat_events(device* d, uint16_t channel, bool temperature, bool humidity);
// RSSI_PEER on channel 0 when the telegram carries a strength.
void eno_rssi(device* d, const eno_rx& rx);
// The sender becomes the device's ID: teach mode (flag bit) ends, the
// paramset save is armed for the channel.
void eno_learn(device* d, uint32_t* code, uint32_t* flags, uint32_t teach_bit, const eno_rx& rx, int16_t channel = 0);
// Re-declares the channel's parameters (99: all) and announces the device again.
void eno_redeclare(device* d, uint16_t channel, int part);
// The hour statistics of a temperature (and humidity) reading; `lastts`
// still holds the time of the previous telegram. Misses: kind 2 slots also
// reset their miss counter.
void eno_hour_stat(weather_stat* st, int kind, int32_t lastts, int32_t now, const int* temp, const int* hum,
                   bool misses = false);
// The counter at the start of the hour: restarted at a new hour or a lower count.
void eno_hour_start(uint32_t value, uint32_t& osum, int32_t& timerhh, int32_t now);
// The gateway's base ID for a device's base (0: the gateway's own).
uint32_t eno_base_of(const serial_interface* iface, uint32_t id_base);
// Whether a type 36 device sends from a base of its own: LOCK on, a base set.
bool eno_base_fixed(uint32_t id_base, uint32_t flags);
// The sender base of a type 36 device's answer to a telegram: its stored
// base (else the gateway's), fixed while LOCK holds it.
esp_sender_base eno_answer_sender(const serial_interface* iface, uint32_t id_base, uint32_t flags);

// The 3-state window contact's position by the MSG_FOR_POS settings.
int16_t multifunc_rhs_state(uint32_t flags, uint8_t state);
// The EEP TYPE of the VLD multisensor and key profiles by profile number.
uint8_t translate_qov3705_eep(uint8_t n);
uint8_t translate_qov3706_eep(uint8_t n);
