// The address list: the senders heard recently, with how often and by how
// many devices they were taken. The status page shows it; it helps users
// find the addresses of new devices. Stick lines, EnOcean and wireless
// M-Bus senders are recorded here.
#pragma once
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

struct serial_interface;

// Entry kinds.
enum rcv_kind : uint8_t {
  RCV_WEATHER = 1,   // 'K' line
  RCV_FS20 = 2,      // 'F'
  RCV_EM = 3,        // 'E' energy meter
  RCV_FHT = 4,       // 'T'
  RCV_HMS = 5,       // 'H'
  RCV_S_LINE = 6,    // 'S'
  RCV_ASKSIN = 7,    // 'A'
  RCV_T_LINE = 8,    // 't'
  RCV_ENOCEAN = 10,
  RCV_WMBUS = 11,
};

// Number of receptions kept: now and at each of the last seven minute marks.
constexpr int RCV_COUNTERS = 8;

// One sender seen recently.
struct rcv_address {
  rcv_address* next = nullptr;
  rcv_address* prev = nullptr;      // the entry before it (the list's own)
  std::optional<std::string> info;  // reception strength "%ddBm", or none
  uint32_t last_seen = 0;
  // [0] receptions since the entry was made; [1]..[7] the value of [0] at
  // each of the last seven minute marks.
  uint16_t counters[RCV_COUNTERS] = {};
  char address[10] = {};    // 4 to 8 characters by kind
  uint8_t consumers = 0;    // devices that took the last line; 0 = nobody knows it
  uint8_t kind = 0;         // rcv_kind
  uint8_t sub_kind = 0;     // kind-dependent detail
  char iface_name[11] = {}; // tty name of the receiving interface
};

// Most recently seen first. Changed only here: the list keeps an index of
// its entries by sender and its oldest entry, so that a reception costs the
// same however many senders are listed.
extern rcv_address* dev_addr_list;

// Records one reception. kind: the interface type (1 stick, 2 weather
// receiver) for text lines, 4 or 5 for EnOcean senders, 8 for wireless M-Bus
// senders (data: the sub-kind byte, then the 8-character address). consumers:
// the devices that took it; info: an extra text or none. Entries unseen for
// longer than ADDRESS-BUFFER minutes (at least 2, 60 when 0) are dropped.
void check_rcv_address(uint8_t kind, const char* data, serial_interface* iface, uint8_t consumers,
                       const char* info);

// Seconds an entry is kept without a reception (ADDRESS-BUFFER).
uint32_t address_keep_seconds();

// The minute mark: every entry's counters move one place up ([0] keeps counting).
void shift_address_counters();

// Empties the list.
void free_address_list();
