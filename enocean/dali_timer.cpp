// The DALI device timer: lamps switched back after ON_TIME, the LEVEL
// filter released, UNREACH published after a gateway outage, and for the
// last DALI device of the run the buses' own work.
#include <ctime>

#include "core/config.h"
#include "core/log.h"
#include "enocean/dali_bus.h"
#include "enocean/dali_device.h"
#include "registry/events.h"

namespace {

// The LEVEL block lasts about three seconds.
constexpr uint8_t BLOCK_RELEASE = 3;

void channel_tick(dali_device* d, int i, int32_t now) {
  if (d->timer[i] && now >= d->timer[i]) {
    d->timer[i] = 0;
    // ON_TIME applies to the command that started the timer, not to this one.
    const int32_t held = d->on_time[i];
    d->on_time[i] = 0;
    _set_dali_parameter(d, static_cast<int16_t>(i + 1), "TOGGLE", "1");
    d->on_time[i] = held;
  }
  const uint8_t counter = d->status[i] & DALI_BLOCK_MASK;
  if (counter == 1 || counter == 2) {
    d->status[i] = static_cast<uint8_t>((d->status[i] & ~DALI_BLOCK_MASK) | (counter + 1));
  } else if (counter >= BLOCK_RELEASE) {
    ddprintf("DALI unblock LEVEL levelset(%02X)\n", d->levelset[i]);
    d->status[i] &= static_cast<uint8_t>(~DALI_BLOCK_MASK);
    d->levelset[i] = DALI_NO_LEVELSET;
  }
}

void publish_unreach(dali_device* d, unsigned working) {
  dali_publish(d, 0, "UNREACH");
  dali_publish(d, 0, "STICKY_UNREACH");
  if (par_num(P_LOGLEVEL)) ddprintf("QOV%02d%05d UNREACH flags(%04X)\n", DALI_TYPE, d->serial, working);
  for (int i = 0; i < dali_channels_in_use(d); i++) {
    if (!(working & (1u << i)) || d->timer[i]) continue;
    d->status[i] &= static_cast<uint8_t>(~DALI_WORKING);
    dali_publish(d, static_cast<int16_t>(i + 1), "WORKING");
  }
  send_rpc_events(0);
  d->flags &= ~DALI_UNREACH_PENDING;
}

}  // namespace

void _check_dali_timer(device* dev, uint32_t run_index) {
  dali_device* d = as_dali(dev);
  if (!d) return;
  if (update_dalibus) dali_update_buses();
  const auto now = static_cast<int32_t>(time(nullptr));
  unsigned working = 0;
  for (int i = 0; i < dali_channels_in_use(d); i++) {
    channel_tick(d, i, now);
    if (d->status[i] & DALI_WORKING) working |= 1u << i;
  }
  if (d->flags & DALI_UNREACH_PENDING) publish_unreach(d, working);
  dali_note_level_candidate(d);
  if (run_index == 0) dali_bus_tick();
}
