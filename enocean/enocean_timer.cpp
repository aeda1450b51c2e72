// The EnOcean devices' once-a-second work (slot 12): the kind's timer with
// one reading of the clock, and the pieces the kinds share.
#include "enocean/enocean_timer.h"

#include "core/config.h"
#include "core/log.h"
#include "enocean/enocean_family.h"
#include "enocean/enocean_set.h"
#include "registry/events.h"

namespace {

using kind_timer = void (*)(enocean_device* d, const eno_tick& t);

kind_timer timer_of(enocean_kind k) {
  switch (k) {
    case ENO_33:
    case ENO_34: return eno_timer_keys;
    case ENO_35_0:
    case ENO_35_1:
    case ENO_35_2:
    case ENO_35_3:
    case ENO_35_4:
    case ENO_35_5:
    case ENO_35_6:
    case ENO_35_7:
    case ENO_35_8:
    case ENO_35_9:
    case ENO_35_10: return eno_timer_sensors;
    case ENO_36_0:
    case ENO_36_1:
    case ENO_36_2: return eno_timer_actuators;
    case ENO_36_3: return eno_timer_gateway;
    case ENO_36_4: return eno_timer_valve;
    case ENO_37_0: return eno_timer_vld_switch;
    case ENO_37_2:
    case ENO_37_3:
    case ENO_37_4: return eno_timer_vld_actuators;
    case ENO_37_1:
    case ENO_37_5:
    case ENO_37_7: return eno_timer_vld_sensors;
    default: return nullptr;  // 36.5 and 37.6 have no timer work
  }
}

}  // namespace

int64_t eno_tenths_since(const eno_tick& t, int32_t seconds, int32_t usec) {
  return eno_age(t, seconds) * 10 + (int64_t{t.usec} - usec) / 100000;
}

bool eno_silence(device* d, uint32_t& flags, int32_t lastts, const eno_tick& t, int64_t limit, bool send) {
  if ((flags & 6) != 2 || !lastts) return false;
  const int64_t silence = eno_age(t, lastts);
  if (silence <= limit) return false;
  if (par_num(P_LOGLEVEL) > 0) ddprintf("QOV%02d%05d:0.UNREACH after %llds\n", d->type, d->serial, static_cast<long long>(silence));
  flags |= 4;
  eno_event(d, 0, "UNREACH");
  if (send) eno_send();
  return true;
}

// The hour slot is the hour of the day in UTC; the 24-hour minima and
// maxima of the decoded sensors go by the local hour instead.
int eno_file_hour(const eno_tick& t, const eno_hour_sums& s, uint32_t counter) {
  const int h = static_cast<int>((t.now / 3600) % 24 + 24) % 24;
  uint32_t diff = 0;
  if (counter < s.osum)
    s.osum = counter;  // the counter went back or was reset
  else
    diff = counter - s.osum;
  s.hhsum = diff;
  s.hidx %= 24;  // a stored index beyond the day
  while (s.hidx != h) {
    s.hidx = static_cast<uint8_t>((s.hidx + 1) % 24);
    if (s.hidx != h) s.dsum[s.hidx] = 0;
  }
  s.dsum[h] = diff;
  s.osum = counter;
  const int64_t next = (int64_t{t.now} / 3600) * 3600 + 3600;
  s.timerhh = static_cast<int32_t>(next > INT32_MAX ? INT32_MAX : next);
  return h;
}

void eno_set_through(device* d, int channel, const char* name, const char* value) {
  make_wd(d, static_cast<uint16_t>(channel));
  _set_enocean_parameter(d, static_cast<int16_t>(channel), name, value);
}

void _check_enocean_timer(device* dev, uint32_t) {
  enocean_device* d = enocean_of(dev);
  if (!d) return;
  const kind_timer run = timer_of(d->kind);
  if (!run) return;
  timeval now{};
  enocean_clock(&now);
  run(d, {static_cast<int32_t>(now.tv_sec), static_cast<int32_t>(now.tv_usec)});
}
