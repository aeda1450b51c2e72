// The one place where the device families are wired into the layers below
// them: the factory's constructor table, the receive routing's line receivers,
// the port protocols and port hooks of the core, the reaped-child hook, and
// the families' share of the main loop's periodic work.
#pragma once
#include <netinet/in.h>

#include <cstdint>

// Fills every table and hook; the first statement of qovd_main (tests,
// benchmarks and fuzz targets that run the daemon's code call it first).
void install_families();

// When a family's periodic work runs.
enum family_work_when { FAMILY_WORK_EACH_SECOND, FAMILY_WORK_EVERY_300S };
struct family_work {
  family_work_when when;
  const char* name;
  void (*run)();
};
// The families' periodic work, in the order the loop runs it.
extern const family_work family_work_table[];
extern const int family_work_count;
// Runs every entry of the table for that moment.
void run_family_work(family_work_when when);

// An ICMP message read from the raw socket, for the host watches.
using icmp_receiver = void (*)(const in_addr* address, uint16_t identifier, uint16_t sequence, uint8_t type,
                               uint8_t code);
extern icmp_receiver family_icmp_receiver;
