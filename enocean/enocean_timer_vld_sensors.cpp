// The once-a-second work of the VLD window handle (37.1: long presses of
// its keys, reachability by its reporting period), the multisensor (37.5:
// reachability) and the Smart-Ack client (37.7: reachability and the
// configuration it gets with its next exchange).
#include "core/config.h"
#include "core/log.h"
#include "enocean/enocean_family.h"
#include "enocean/enocean_set.h"
#include "enocean/enocean_timer.h"

namespace {

using H = eno_handle_device;

// A key held past its long-press time; the pending bit goes with the first
// run after the press, so a long press is reported here only when that run
// comes after the hold time.
void key(H& d, const eno_tick& t, int channel, int16_t state, int32_t ts, int32_t us, uint16_t limit, int bit) {
  const uint32_t both = 3u << bit;
  if (state != 1 || (d.flags & both) != both) return;
  const int64_t held = eno_tenths_since(t, ts, us);
  if (held >= limit) {
    if (par_num(P_LOGLEVEL) > 0)
      ddprintf("QOV%02d%05d:%d (%s) press_long(%lld)\n", d.type, d.serial, channel, channel == 5 ? "bl" : "br",
               static_cast<long long>(held));
    eno_event(&d, channel, "PRESS_LONG");
    eno_send();
  }
  d.flags &= ~(1u << (bit + 1));
}

void handle(H& d, const eno_tick& t) {
  if (!d.code || !d.cfg_a) return;
  key(d, t, 5, d.keystate0, d.pressts0, d.pressus0, d.longpresstime0, 12);
  key(d, t, 6, d.keystate1, d.pressts1, d.pressus1, d.longpresstime1, 16);
  if ((d.flags & 6) == 2 && d.lastts && eno_age(t, d.lastts) > int64_t{d.cfg_a} + 1000) {
    d.flags |= 4 | (1u << 20);
    eno_event(&d, 0, "UNREACH");
    eno_event(&d, 0, "STICKY_UNREACH");
    eno_send();
  }
}

// Silent past the limit with CYCLIC_INFO_MSG on: unreachable, logged.
template <class T>
bool silent(T& d, const eno_tick& t, int64_t limit) {
  if (!d.lastts || (d.flags & 6) != 2 || eno_age(t, d.lastts) <= limit) return false;
  write_syslog(4, "QOV%02d%05d:0.UNREACH last(%llds)", 37, d.serial, static_cast<long long>(eno_age(t, d.lastts)));
  d.flags |= 4;
  return true;
}

void multisensor(eno_multisensor_device& d, const eno_tick& t) {
  if (!silent(d, t, 3600)) return;
  eno_event(&d, 0, "UNREACH");
  eno_send();
}

void client(eno_smartack_device& d, const eno_tick& t) {
  if (silent(d, t, 600)) {
    d.flags |= 1u << 4;
    eno_event(&d, 0, "UNREACH");
    eno_event(&d, 0, "STICKY_UNREACH");
    eno_send();
  }
  if (!(d.flags & (1u << 6))) return;
  serial_interface* iface = eno_esp3_gateway(&d);
  if (!iface) return;
  // The configuration byte (PIR sensitivity, alarms) of the client's reply.
  if (d.code) send_D20611_set(iface, d.code, static_cast<uint8_t>(d.flags >> 16));
  d.flags &= ~(1u << 6);
}

}  // namespace

void eno_timer_vld_sensors(enocean_device* d, const eno_tick& t) {
  switch (d->kind) {
    case ENO_37_1: return handle(*static_cast<H*>(d), t);
    case ENO_37_5: return multisensor(*static_cast<eno_multisensor_device*>(d), t);
    case ENO_37_7: return client(*static_cast<eno_smartack_device*>(d), t);
    default: return;
  }
}
