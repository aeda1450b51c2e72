// ESA energy accounting: new counter data (a received frame, or values the
// controller sets) into the meter reading, the interval value and events;
// and the counter reset.
#include <algorithm>

#include "core/config.h"
#include "core/log.h"
#include "registry/events.h"
#include "stick/qov_family.h"

namespace {

// The next full hour after now.
int32_t next_hour(int32_t now) { return now / 3600 * 3600 + 3600; }

// The increment of a received frame: the sum difference when the time since
// the last frame fits the frame's counter (120 to 184 s a step), else the
// frame's interval value.
int64_t frame_increment(const qov_esa* d, uint32_t new_ctr, uint32_t new_last, int64_t gap, int32_t diff) {
  int64_t steps;
  if (gap < 19000) {
    steps = static_cast<int64_t>(new_ctr) - static_cast<int64_t>(d->ctr);
    if (steps < 0) steps += 128;
    if (steps * 120 > gap || steps * 184 < gap) return new_last;
  } else {
    steps = gap / 150;
  }
  if (steps == 0 || diff > 100000) return new_last;
  return diff;
}

}  // namespace

void process_energy(qov_esa* d, uint32_t new_ctr, uint32_t new_sum, uint32_t new_last, uint32_t new_ticks,
                    uint32_t new_unitspturn, int given) {
  const bool was_unreach = d->flags & QOV_UNREACH;
  d->flags &= ~QOV_UNREACH;
  const double divisor = d->rds ? static_cast<double>(d->rds) : 1000.0;
  const auto now = static_cast<int32_t>(qov_clock());
  const bool sum_given = given & 2, last_given = given & 1;
  const bool set_dp = d->flags & QOV_ESA_SET_DP;
  int64_t inc = sum_given ? static_cast<int32_t>(new_sum - d->sum) : 0;

  if (set_dp) {
    if (sum_given) d->sum = new_sum;
    if (last_given) d->last = new_last;
  } else {
    int64_t gap;
    if (d->lastts == 0) {
      gap = 150;
      inc = new_last;
    } else {
      // At least a second apart: two frames within one second never divide by zero.
      gap = std::max<int64_t>(1, static_cast<int64_t>(now) - d->lastts);
      inc = frame_increment(d, new_ctr, new_last, gap, static_cast<int32_t>(inc));
    }
    d->ctr = new_ctr;
    d->sum = new_sum;
    if (d->mode == ESA_POWER)
      d->last = static_cast<uint32_t>(inc * 3600000 / gap);
    else if (d->mode == ESA_VALUE || d->mode == ESA_GAS)
      d->last = new_last;
    d->ticks = new_ticks;
    d->unitspturn = new_unitspturn;
  }
  d->meter += static_cast<double>(inc) / divisor;
  d->lastts = now;
  if (inc != 0) d->lastuse = now;

  if (d->timerhh == 0 || (!set_dp && d->sum < d->osum)) {
    d->osum = d->sum;
    d->timerhh = next_hour(now);
  }

  const bool gas = d->mode >= ESA_GAS;
  if (was_unreach) qov_event(d, 0, "UNREACH");
  make_wd(d, 1);
  if (sum_given) execute_event_put(gas ? "GAS_ENERGY_COUNTER" : "ENERGY_COUNTER");
  if (last_given) execute_event_put(gas ? "GAS_POWER" : "POWER");
  wd.channel = 2;
  if (!set_dp) execute_event_put("COUNTER");
  if (sum_given) execute_event_put("SUM");
  if (last_given) execute_event_put("LAST_VALUE");
  if (!set_dp) {
    execute_event_put("LAST_TICKS");
    execute_event_put("UNITSPTURN");
  }
  if (sum_given) execute_event_put("METER");
  execute_event_put("IDLE");
  send_rpc_events(0);
}

void qov_esa_reset(qov_esa* d) {
  if (qov_trace()) ddprintf("QOV%02d%05d: RESET\n", d->type, d->serial);
  for (uint32_t& v : d->dsum) v = 0;
  d->hhsum = d->ctr = d->last = d->sum = 0;
  d->timerhh = 0;
  make_wd(d, 1);
  for (const char* name : {"GAS_ENERGY_COUNTER", "GAS_POWER", "ENERGY_COUNTER", "POWER"}) execute_event_put(name);
  wd.channel = 2;
  for (const char* name : {"COUNTER", "LAST_VALUE", "SUM", "SUM_1H", "SUM_24H"}) execute_event_put(name);
  send_rpc_events(0);
}
