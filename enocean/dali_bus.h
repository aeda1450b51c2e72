// The DALI gateway buses: one record per EnOcean-to-DALI gateway, with a
// ring of 64 DALI forward frames of which one is in flight at a time, sent
// at least half a second apart with up to five transmissions, and the
// per-ballast request sets (bit n = short address n) that drive the status
// and level queries keeping the lamps' values current.
#pragma once
#include <cstdint>

struct device;
struct serial_interface;

constexpr int DALI_RING = 64;
constexpr uint16_t DALI_FUNCTION_FRAME = 0x0450;      // a forward frame to the bus
constexpr uint16_t DALI_FUNCTION_ANSWER = 0x0A50;     // the gateway's answer
constexpr uint16_t DALI_FUNCTION_QUERY_ID = 0x0004;   // discovery
constexpr uint16_t DALI_MANUFACTURER = 0x0047;
constexpr uint16_t DALI_QUERY_STATUS = 0x190;
constexpr uint16_t DALI_QUERY_LEVEL = 0x1A0;
// Most gateways the daemon keeps a record for.
constexpr int DALI_MAX_BUSES = 32;

// `bus_flags` bits.
constexpr uint8_t DALI_BUS_IN_USE = 0x01;
constexpr uint8_t DALI_BUS_UNREACH_LOGGED = 0x02;
constexpr uint8_t DALI_BUS_FULL_LOGGED = 0x04;  // a full ring refused a frame; logged once

struct dali_bus {
  uint16_t frames[DALI_RING] = {};
  device* frame_device[DALI_RING] = {};
  char tty_name[16] = {};
  int64_t last_send_us = 0;  // time of the last transmission, 0 = send at once
  dali_bus* next = nullptr;
  uint64_t status_query = 0;
  uint64_t status_request = 0;
  uint64_t status_request_delay3 = 0;
  uint64_t level_request = 0;
  uint64_t known_ballasts = 0;
  int32_t last_answer = 0;
  uint32_t id = 0;  // gateway EnOcean ID, wire order
  uint8_t wr = 0, rd = 0;
  uint8_t query_cursor = 0;
  uint8_t attempts = 0;  // transmissions of the frame at rd
  uint8_t bus_flags = 0;
  uint32_t refused = 0;  // frames refused since the ring was last full
};

// Sorted by gateway ID read big-endian.
extern dali_bus* dalibus;
// DALI bus work waits while the time is not later than it; 0 = discover the
// gateways at the next tick. 1 at start.
extern int32_t block_query;
extern bool update_dalibus;  // re-group the bus records
extern bool dev_created;     // give lamps without a gateway one
extern bool dali_send_free;  // clear while a frame is handed to the gateway

inline uint64_t ballast_bit(int address) { return uint64_t{1} << (address & 63); }
inline bool bus_waiting(const dali_bus* b) { return b->rd != b->wr; }

// ID 0: the first record. Otherwise the record of that gateway, made when
// missing (none when the list is full); a non-empty name becomes its tty.
dali_bus* get_dalibus(uint32_t id, const char* tty_name);
// The record of that gateway, none when there is none.
dali_bus* find_dalibus(uint32_t id);
// 1 when queued (after the ring's current frames), 0 when not. In a full
// ring a level for a lamp (a direct level, OFF, RECALL MAX or MIN LEVEL)
// takes the place of the levels waiting for the same address, which go:
// the last wanted level wins. A refusal is logged once while the ring
// stays full.
int queue_dali_packet(dali_bus* bus, device* dev, uint16_t frame);
// Frames the ring can still take.
int dali_ring_room(const dali_bus* bus);
// A command the ring had no room for: counted, and logged once while the
// ring stays full.
void dali_ring_refused(dali_bus* bus);
// Sends the frame at rd when the pacing allows.
void send_next_dali_frame(serial_interface* iface, dali_bus* bus);
// The send check: the next frame unless a frame is being handed over.
void check_dali_buffer(serial_interface* iface, dali_bus* bus);
// The gateway answered that frame: when it is the one waited for, it goes.
void dalibus_del_dalicmd(serial_interface* iface, dali_bus* bus, uint16_t frame);
// One status or level query into an empty ring, then the send check.
void dalibus_query_balast(serial_interface* iface, dali_bus* bus);
// One frame straight to a gateway.
int _send_dali_enocean(serial_interface* iface, uint32_t id, uint16_t frame);
// After every ESP3 start-up: a discovery pause older than an hour is lifted.
void init_dali();
// The once-a-second work of the buses (the last DALI device's timer).
void dali_bus_tick();
// Its last step: a query into every idle bus and the send check.
void dali_run_bus_queries();
// Re-groups the bus records by the lamps' settings.
void dali_update_buses();
// Notes a lamp whose level is the oldest to read again.
void dali_note_level_candidate(device* dev);
// A device goes: no queued frame or candidate may point at it.
void dali_forget_device(device* dev);
void dali_forget_candidate(device* dev);
// The gateways for the status page.
void list_dali_devices(int sock);
