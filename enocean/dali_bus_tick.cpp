// The once-a-second work of the DALI buses: gateway discovery, gateway IDs
// for new lamps, the periodic re-reading of the oldest lamp level, and the
// queries and transmissions of every bus.
#include <syslog.h>

#include <ctime>

#include "core/config.h"
#include "core/log.h"
#include "core/serial_iface.h"
#include "enocean/dali_bus.h"
#include "enocean/esp_startup.h"
#include "enocean/dali_device.h"
#include "enocean/esp_link.h"
#include "enocean/esp_send.h"

namespace {

// A lamp's level is read again when it is older than this.
constexpr int32_t LEVEL_CHECK_AGE = 300;
// Discovery replies are awaited this long before the buses work.
constexpr int32_t DISCOVERY_WAIT = 4;
// A discovery pause older than this is lifted at an ESP3 start-up.
constexpr int32_t DISCOVERY_RESTART = 3600;

device* level_check_device = nullptr;
int32_t level_check_time = 0;

int32_t now() { return static_cast<int32_t>(time(nullptr)); }

void discover() {
  serial_interface* iface = get_interface(IFACE_ESP3, nullptr);
  if (!iface || esp_startup_running(iface)) return;
  const uint8_t message[2] = {0x00, 0x00};
  send_esp3_rmgmt_packet(iface, DALI_FUNCTION_QUERY_ID, DALI_MANUFACTURER, 0xFFFFFFFFu, 2, message);
  block_query = now() + DISCOVERY_WAIT;
}

void give_new_lamps_a_gateway() {
  for (device* dev = device_list; dev; dev = dev->next) {
    dali_device* d = as_dali(dev);
    if (!d || d->code) continue;
    d->code = dalibus->id;
    write_syslog(LOG_INFO, "DALI QOV%02d%05d set CODE to DEUTA(%08X)", DALI_TYPE, d->serial, esp_id_number(d->code));
  }
  dev_created = false;
}

void read_candidate_levels() {
  dali_device* d = as_dali(level_check_device);
  level_check_device = nullptr;
  level_check_time = 0;
  if (!d) return;
  dali_bus* bus = find_dalibus(d->code);
  if (!bus) return;
  for (int i = 0; i < dali_channels_in_use(d); i++) {
    if (!dali_short_address(d->id[i])) continue;
    if (par_num(P_LOGLEVEL))
      ddprintf("QOV%02d%05d:%d DALI set level_request for balast(%d)\n", DALI_TYPE, d->serial, i + 1, d->id[i]);
    bus->level_request |= ballast_bit(d->id[i]);
    d->last_query[i] = now();
  }
}

}  // namespace

void init_dali() {
  if (block_query < now() - DISCOVERY_RESTART) block_query = 0;
}

void dali_note_level_candidate(device* dev) {
  dali_device* d = as_dali(dev);
  if (!d || !d->code || !(d->flags & DALI_CYCLIC_INFO) || dali_subtype_of(d) == DALI_KEY) return;
  const dali_bus* bus = find_dalibus(d->code);
  if (!bus || bus->level_request) return;
  for (int i = 0; i < dali_channels_in_use(d); i++) {
    if (!dali_short_address(d->id[i]) || d->last_query[i] >= now() - LEVEL_CHECK_AGE) continue;
    if (!level_check_device || d->last_query[i] < level_check_time) {
      level_check_device = d;
      level_check_time = d->last_query[i];
    }
  }
}

void dali_bus_tick() {
  if (block_query == 0) {
    discover();
    return;
  }
  if (dev_created && dalibus) give_new_lamps_a_gateway();
  if (level_check_device) read_candidate_levels();
  dali_run_bus_queries();
}

void dali_forget_candidate(device* dev) {
  if (level_check_device == dev) {
    level_check_device = nullptr;
    level_check_time = 0;
  }
}
