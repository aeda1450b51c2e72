// The query scheduler of a DALI bus: one status or level query at a time
// into an empty ring, the ballasts visited in turn, level queries first.
#include <ctime>

#include "core/serial_iface.h"
#include "enocean/dali_bus.h"

namespace {

// The first ballast of the set at or after the cursor (modulo 64), -1 none.
int first_from(uint64_t set, int cursor) {
  for (int i = 0; i < 64; i++) {
    const int b = (cursor + i) & 63;
    if (set & ballast_bit(b)) return b;
  }
  return -1;
}

// Scheduling steps 3 to 5 for an idle bus.
void queue_one_query(serial_interface* iface, dali_bus* bus) {
  bus->status_request &= ~bus->status_query;
  bus->status_request_delay3 &= ~bus->status_query;
  if (!iface) {
    if (bus->status_request) {
      bus->status_query |= bus->status_request;
      bus->status_request = 0;
    } else if (bus->status_request_delay3 && time(nullptr) % 3 == 0) {
      bus->status_query |= bus->status_request_delay3;
      bus->status_request_delay3 = 0;
    }
  }
  bus->status_query &= bus->known_ballasts;
  bus->level_request &= bus->known_ballasts & ~bus->status_query;
  if (!bus->status_query && !bus->level_request) return;
  if (!iface && !get_interface(IFACE_ESP3, bus->tty_name)) return;
  int ballast;
  uint16_t command;
  if (bus->level_request) {
    ballast = first_from(bus->level_request, bus->query_cursor);
    command = DALI_QUERY_LEVEL;
  } else {
    ballast = first_from(bus->status_query, bus->query_cursor + 1);
    command = DALI_QUERY_STATUS;
  }
  bus->query_cursor = static_cast<uint8_t>(ballast);
  if (queue_dali_packet(bus, nullptr, static_cast<uint16_t>(ballast << 9 | command))) {
    bus->status_query &= ~ballast_bit(ballast);
    bus->level_request &= ~ballast_bit(ballast);
  }
}

}  // namespace

void dalibus_query_balast(serial_interface* iface, dali_bus* bus) {
  if (!bus || time(nullptr) <= block_query) return;
  if (!bus_waiting(bus)) queue_one_query(iface, bus);
  check_dali_buffer(iface, bus);
}

void dali_run_bus_queries() {
  for (dali_bus* b = dalibus; b; b = b->next) {
    if (time(nullptr) <= block_query) return;
    if (!bus_waiting(b)) queue_one_query(nullptr, b);
    check_dali_buffer(nullptr, b);
  }
}
