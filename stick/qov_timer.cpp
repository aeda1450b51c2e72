// Once-a-second upkeep of the qov family: silent devices go UNREACH once,
// silent EM1000 publish IDLE hourly, the ESA closes its hours, the FHT80b
// publishes the values its reports queued.
#include <algorithm>

#include "core/log.h"
#include "registry/events.h"
#include "stick/qov_family.h"

namespace {

// UNREACH once per silence, while the watch is on.
bool may_report(uint32_t flags) { return (flags & QOV_CYCLIC) && !(flags & QOV_UNREACH); }

void report_unreach(device* dev, uint32_t& flags, int32_t since, int32_t now) {
  ddprintf("QOV%02d%05d:0.UNREACH after %ds\n", dev->type, dev->serial, static_cast<int>(now - since));
  flags |= QOV_UNREACH;
  qov_event(dev, 0, "UNREACH");
}

void fht80b_timer(qov_fht80b* d, int32_t now) {
  if (d->evcount > 0) {
    make_wd(d, 2);
    const int n = std::min<int>(d->evcount, FHT_EVENT_PLACES);
    for (int i = 0; i < n; i++)
      if (d->evnames[i]) execute_event_put(d->evnames[i]);
    d->evcount = 0;
    send_rpc_events(0);
  }
  if (d->last_temperature && now - d->last_temperature > 7200 && may_report(d->flags)) {
    report_unreach(d, d->flags, d->last_temperature, now);
    send_rpc_events(0);
  }
}

void em_timer(qov_em* d, int32_t now, int hour) {
  if (d->lastts == 0 || now - d->lastts <= 3600) return;
  if (may_report(d->flags))
    report_unreach(d, d->flags, d->lastts, now);
  else if (hour == d->idle_hour)
    return;
  d->idle_hour = static_cast<uint8_t>(hour);
  qov_event(d, 2, "IDLE");
  send_rpc_events(0);
}

void esa_timer(qov_esa* d, int32_t now, int hour) {
  if (d->lastts && now - d->lastts > 3600 && may_report(d->flags)) {
    report_unreach(d, d->flags, d->lastts, now);
    send_rpc_events(0);
  }
  if (!d->timerhh || now < d->timerhh) return;
  uint32_t s = d->sum - d->osum;
  if (!(d->flags & QOV_ESA_SET_DP) && d->osum > d->sum) {
    s = 0;
    d->osum = d->sum;
  }
  d->hhsum = s;
  // Hours without a closing read 0; the increment goes to the current hour.
  for (int h = d->hidx % 24; h != hour;) {
    h = (h + 1) % 24;
    if (h != hour) d->dsum[h] = 0;
  }
  d->hidx = static_cast<uint8_t>(hour);
  d->dsum[hour] = s;
  d->osum = d->sum;
  d->timerhh = now / 3600 * 3600 + 3600;
  ddprintf("QOV%02d%05d: TIMER(%ld) hidx(%d) hhsum(%d)\n", d->type, d->serial, static_cast<long>(now), hour,
           static_cast<int>(s));
  make_wd(d, 2);
  for (const char* name : {"SUM_1H", "SUM_24H", "IDLE"}) execute_event_put(name);
  send_rpc_events(0);
}

}  // namespace

void _check_qov_timer(device* dev, uint32_t) {
  const auto now = static_cast<int32_t>(qov_clock());
  const int hour = static_cast<int>((now / 3600 % 24 + 24) % 24);  // of the UTC day
  if (qov_fht80b* t = as_fht80b(dev))
    fht80b_timer(t, now);
  else if (qov_em* em = as_em(dev))
    em_timer(em, now, hour);
  else if (qov_esa* e = as_esa(dev))
    esa_timer(e, now, hour);
}
