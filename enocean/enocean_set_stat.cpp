// The statistics switch and reset of the EnOcean sensors that keep 24-hour
// minima and maxima.
#include "core/config.h"
#include "core/log.h"
#include "enocean/enocean_family.h"
#include "enocean/enocean_set.h"
#include "registry/device_upkeep.h"

// Keeps a sensor's statistics block in step with its switch: eno_stat_switch creates or frees the
// block and redeclares the channel, then hands a new block to eno_stat_reset. That clears an
// existing block in place or allocates one, then reports the rule's events, a list ended by a null
// pointer. eno_stat_reset_request never allocates.
int eno_stat_reset(enocean_device* d, stat_block& s, const eno_stat_rule& r) {
  if (par_num(P_LOGLEVEL) > 0) ddprintf("QOV%02d%05d: RESET STAT\n", d->type, d->serial);
  if (s) {
    init_weather_stat(s.get(), r.kind);
  } else {
    s.reset(init_weather_stat(nullptr, r.kind));
    if (!s) write_syslog(3, "QOV%02d%05d: malloc(%zu) failed, no statistics", d->type, d->serial,
                         weather_stat_size(r.kind));
  }
  if (!r.events) return 0;
  for (const char* const* e = r.events; *e; e++) eno_event(d, r.channel, *e);
  eno_send();
  return 1;
}

int eno_stat_switch(enocean_device* d, stat_block& s, const eno_stat_rule& r, bool on, bool free_any) {
  const bool had = s != nullptr;
  if (on && !free_any && !had) {
    s.reset(init_weather_stat(nullptr, r.kind));
    if (!s) write_syslog(3, "QOV%02d%05d: malloc(%zu) failed, no statistics", d->type, d->serial,
                         weather_stat_size(r.kind));
  } else if ((!on || free_any) && had) {
    s.reset();
  }
  // Also true after a failed allocation, so nothing is redeclared then.
  if (had == (s != nullptr)) return 0;
  // The declarations show RESET and the 24-hour values only with a block.
  eno_redeclare(d, static_cast<uint16_t>(r.channel), 0);
  // The new block is already initialised; this call is needed for its events.
  return s ? eno_stat_reset(d, s, r) : 0;
}

int eno_stat_reset_request(enocean_device* d, stat_block& s, const eno_stat_rule& r, bool on) {
  return on && s ? eno_stat_reset(d, s, r) : 0;
}
