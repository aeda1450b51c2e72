// The list of DALI gateway buses: lookup, creation in ID order (bounded, so
// that no sender can grow it without end) and the re-grouping by the lamps'
// settings.
#include <syslog.h>

#include <cstdio>
#include <new>

#include "core/config.h"
#include "core/log.h"
#include "enocean/dali_bus.h"
#include "enocean/dali_device.h"
#include "enocean/esp_link.h"

// The list owns its records and dali_update_buses() deletes them, so work put off until later must
// keep the gateway ID and look the record up again.
dali_bus* dalibus = nullptr;
int32_t block_query = 1;
bool update_dalibus = false;
bool dev_created = false;
bool dali_send_free = true;

namespace {

int bus_count() {
  int n = 0;
  for (dali_bus* b = dalibus; b; b = b->next) n++;
  return n;
}

// An empty name keeps the known one; a longer name is cut to 15 characters.
void set_tty(dali_bus* b, const char* tty_name) {
  if (tty_name && *tty_name) std::snprintf(b->tty_name, sizeof b->tty_name, "%s", tty_name);
}

}  // namespace

dali_bus* find_dalibus(uint32_t id) {
  if (!id) return nullptr;
  for (dali_bus* b = dalibus; b; b = b->next)
    if (b->id == id) return b;
  return nullptr;
}

dali_bus* get_dalibus(uint32_t id, const char* tty_name) {
  if (!id) return dalibus;
  if (dali_bus* b = find_dalibus(id)) {
    set_tty(b, tty_name);
    return b;
  }
  // Checked after the lookup, so a known gateway is still found at the limit. Callers must expect
  // null.
  if (bus_count() >= DALI_MAX_BUSES) {
    write_syslog(LOG_WARNING, "DALI bus (%08X) refused: %d gateways known", esp_id_number(id), DALI_MAX_BUSES);
    return nullptr;
  }
  auto* b = new (std::nothrow) dali_bus();
  if (!b) {
    write_syslog(LOG_ERR, "DALI add bus (%08X) malloc(%zu) failed!", esp_id_number(id), sizeof(dali_bus));
    return nullptr;
  }
  b->id = id;
  set_tty(b, tty_name);
  if (par_num(P_LOGLEVEL)) ddprintf("DALI add bus (%08X)\n", esp_id_number(id));
  // Stops at the first ID that is not smaller: 0x20 goes between 0x10 and 0x30. Going through the
  // link also covers an empty list and a new head.
  dali_bus** link = &dalibus;
  while (*link && esp_id_number((*link)->id) < esp_id_number(id)) link = &(*link)->next;
  b->next = *link;
  *link = b;
  return b;
}

void dali_update_buses() {
  ddprintf("start update/check DALI bus configuration\n");
  // Every record is unmarked first, then marked by the lamps that use it; those left unmarked are
  // deleted together with their queued frames.
  for (dali_bus* b = dalibus; b; b = b->next) {
    b->bus_flags &= static_cast<uint8_t>(~DALI_BUS_IN_USE);
    b->known_ballasts = 0;
  }
  for (device* dev = device_list; dev; dev = dev->next) {
    dali_device* d = as_dali(dev);
    if (!d || !d->code || !(d->flags & (DALI_BIDI | DALI_CYCLIC_INFO))) continue;
    dali_bus* b = get_dalibus(d->code, d->iface_name);
    if (!b) continue;
    b->bus_flags |= DALI_BUS_IN_USE;
    // ballast_bit() wraps at 64, so without the test address 65 would mark ballast 1.
    for (int i = 0; i < dali_channels_in_use(d); i++)
      if (dali_short_address(d->id[i])) b->known_ballasts |= ballast_bit(d->id[i]);
  }
  for (dali_bus** link = &dalibus; *link;) {
    dali_bus* b = *link;
    if (b->bus_flags & DALI_BUS_IN_USE) {
      link = &b->next;
      continue;
    }
    ddprintf("DALI delete bus (%08X)\n", esp_id_number(b->id));
    *link = b->next;
    delete b;
  }
  update_dalibus = false;
  ddprintf("end update/check DALI bus configuration\n");
}

// The frames themselves stay queued. If the gateway is silent on one without an owner, all its
// reporting lamps are marked unreachable.
void dali_forget_device(device* dev) {
  for (dali_bus* b = dalibus; b; b = b->next)
    for (device*& owner : b->frame_device)
      if (owner == dev) owner = nullptr;
}
