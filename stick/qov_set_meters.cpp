// Parameter writes of the energy meters: EM1000 (type 6) and ESA (type 27),
// whose controller-supplied values go through the ESA accounting.
#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "registry/device_upkeep.h"
#include "registry/events.h"
#include "stick/qov_family.h"
#include "stick/qov_set_values.h"

namespace {

// Applies one named parameter write to a meter record. Each setter compares the name in turn, and
// qov_number or qov_real turns the text into a number for the names handled here; shared names go
// to qov_set_common. A changed watch, meter reading, mode or EM1000 history is published through
// events and then send_rpc_events. Some ESA changes also sync the parameter sets and call
// reset_device_fw. Power and energy values end in process_energy as ticks.
bool is(const char* name, const char* want) { return std::strcmp(name, want) == 0; }

// CYCLIC_INFO_MSG: the watch on or off; UNREACH follows a change.
int set_cyclic(device* dev, uint32_t& flags, const char* value) {
  const uint32_t before = flags;
  // Any nonzero number turns the watch on, "-1" too; a text without digits reads as 0 and turns it
  // off.
  if (qov_number(value))
    flags |= QOV_CYCLIC;
  else
    flags &= ~QOV_CYCLIC;
  // Writing the state already held publishes nothing: with QOV_CYCLIC set, "1" leaves flags equal
  // to before.
  if (flags != before) {
    qov_event(dev, 0, "UNREACH");
    send_rpc_events(0);
  }
  return 1;
}

// SETMETER: a new meter reading, published on both channels.
int set_meter(device* dev, double& meter, bool gas, const char* value) {
  const std::optional<double> v = qov_real(value);
  // "inf" or "nan" leaves the old reading in place and sends no event.
  if (!v) return 0;
  // Events are addressed through the shared wd, so the caller's copy is put back once both are
  // sent.
  const wd_rec saved = wd;
  meter = *v;
  qov_event(dev, 1, gas ? "GAS_ENERGY_COUNTER" : "ENERGY_COUNTER");
  qov_event(dev, 2, "METER");
  send_rpc_events(0);
  wd = saved;
  return 1;
}

// Clears the history arrays and the running hour, but leaves meter, sum, last and max alone. It
// repoints the shared wd, so the caller has to save and restore it.
void em_reset(qov_em* d) {
  if (qov_trace()) ddprintf("RESET(%02d%05d)!\n", d->type, d->serial);
  std::fill(std::begin(d->hsum), std::end(d->hsum), 0);
  std::fill(std::begin(d->hmax), std::end(d->hmax), 0);
  std::fill(std::begin(d->dsum), std::end(d->dsum), 0);
  std::fill(std::begin(d->dmax), std::end(d->dmax), 0);
  std::fill(std::begin(d->dmis), std::end(d->dmis), 0);
  d->lastts = 0;  // the next frame counts as new
  d->hour_sum = d->hour_max = d->hour_mis = 0;
  make_wd(d, 2);
  for (const char* name : {"SUM_1H", "MAX_1H", "SUM_24H", "MAX_24H", "MISS_24H"}) execute_event_put(name);
  send_rpc_events(0);
}

// Meter readings to ticks: trunc(real x factor + 0.5), as a 32-bit count.
uint32_t ticks(double real, double factor) {
  // 1.2 at factor 1000 gives 1200.5, so 1200. The lower bound lets negatives through: -1 gives
  // -999, which wraps to 4294966297.
  return static_cast<uint32_t>(qov_trunc(real * factor + 0.5, INT32_MIN, UINT32_MAX));
}

}  // namespace

int qov_set_em(qov_em* d, int16_t, const char* name, const char* value) {
  bool changed = false;
  if (qov_set_common(d, name, value, &changed)) {
    // Dropped only when the shared setter reports a real change.
    if (changed) d->flags &= ~QOV_EM_HSM;
    return 0;
  }
  if (is(name, "TURNPUNIT")) {
    // Zero and negative numbers become 1, the same floor the loader puts under a stored 0.
    d->rds = static_cast<uint32_t>(std::max<int32_t>(qov_number(value), 1));
    return 0;
  }
  if (is(name, "SETMETER")) return set_meter(d, d->meter, d->meter_type == 3, value);
  if (is(name, "CYCLIC_INFO_MSG")) return set_cyclic(d, d->flags, value);
  if (is(name, "RESET")) {
    if (!qov_number(value)) return 0;
    const wd_rec saved = wd;
    em_reset(d);
    wd = saved;
    return 1;
  }
  return 0;
}

int qov_set_esa(qov_esa* d, int16_t channel, const char* name, const char* value) {
  const bool set_dp = d->flags & QOV_ESA_SET_DP;
  const double r = d->rds ? static_cast<double>(d->rds) : 1000.0;
  // With QOV_ESA_WH set, an energy of "250" is 250 ticks; without it and with rds 1000, "0.25"
  // gives the same 250.
  const double r_energy = (d->flags & QOV_ESA_WH) ? 1.0 : r;
  if (is(name, "SET_DP")) {
    const bool on = qov_number(value) != 0;
    if (on == set_dp) return 0;
    if (on) {
      d->flags = (d->flags | QOV_ESA_SET_DP) & ~QOV_ESA_WH;
      d->rds = 1000;
    } else {
      d->flags &= ~QOV_ESA_SET_DP;
      d->rds = 0;
    }
    _sync_qov_paramsets(d, QOV_ALL_CHANNELS, 1);
    _sync_qov_paramsets(d, QOV_ALL_CHANNELS, 2);
    reset_device_fw(d);
    return 0;
  }
  bool changed = false;
  if (qov_set_common(d, name, value, &changed)) {
    // Of the shared names only a changed CODE goes further and restarts the ESA accounting.
    if (!changed || !is(name, "CODE")) return 0;
    _sync_qov_paramsets(d, 2, 2);
    reset_device_fw(d);
    qov_esa_reset(d);
    return 1;
  }
  if (is(name, "CYCLIC_INFO_MSG")) return set_cyclic(d, d->flags, value);
  if (is(name, "TURNPUNIT")) {
    const int32_t n = qov_number(value);
    // A negative number becomes 1, but 0 is kept, and r above then falls back to 1000.
    d->rds = static_cast<uint32_t>(n < 0 ? 1 : n);
    return 0;
  }
  if (is(name, "UNITSPTURN_XOR")) {
    d->uptxor = static_cast<uint32_t>(qov_number(value));
    return 0;
  }
  if (is(name, "SETMETER")) return set_meter(d, d->meter, d->mode >= ESA_GAS, value);
  if (is(name, "MODE")) {
    // Only the low 8 bits count: "300" becomes mode 44.
    const auto mode = static_cast<uint8_t>(static_cast<int8_t>(qov_number(value)));
    if (mode == d->mode) return 0;
    d->mode = mode;
    d->last = 0;
    qov_event(d, 1, mode < ESA_GAS ? "POWER" : "GAS_POWER");
    // The power event went out on channel 1; these three belong to channel 2.
    wd.channel = 2;
    for (const char* n : {"LAST_VALUE", "SUM_1H", "SUM_24H"}) execute_event_put(n);
    send_rpc_events(0);
    _sync_qov_paramsets(d, 1, 2);
    _sync_qov_paramsets(d, 2, 2);
    _sync_qov_paramsets(d, 2, 1);
    reset_device_fw(d);
    return 1;
  }
  if (is(name, "RESET")) {
    if (!qov_number(value)) return 0;
    qov_esa_reset(d);
    return 1;
  }
  // On channel 2 this name is a switch for QOV_ESA_WH and works without SET_DP; on channel 1 it is
  // an energy value.
  if (is(name, "SET_ENERGY") && channel == 2) {
    if (qov_number(value))
      d->flags |= QOV_ESA_WH;
    else
      d->flags &= ~QOV_ESA_WH;
    return 0;
  }
  // Values the controller supplies, only with SET_DP on.
  if (!set_dp) return 0;
  if (is(name, "SET_POWER")) {
    // The last argument tells which values are given: 1 power, 2 energy, 3 both.
    if (const std::optional<double> v = qov_real(value)) process_energy(d, 0, 0, ticks(*v, r), 0, 0, 1);
  } else if (is(name, "SET_ENERGY") && channel == 1) {
    if (const std::optional<double> v = qov_real(value)) process_energy(d, 0, ticks(*v, r_energy), 0, 0, 0, 2);
  } else if (is(name, "SET_POWER_ENERGY")) {
    const char* comma = std::strchr(value, ',');
    if (!comma) return 0;
    // strtod stops at the comma, so "1.5,20" gives power 1.5 and energy 20. If either is not
    // finite, neither is applied.
    const std::optional<double> power = qov_real(value), energy = qov_real(comma + 1);
    if (power && energy) process_energy(d, 0, ticks(*energy, r_energy), ticks(*power, r), 0, 0, 3);
  }
  return 0;
}
