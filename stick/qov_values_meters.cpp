// Value texts of the energy meters: EM1000 (type 6) and ESA (type 27).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "stick/qov_family.h"

namespace {

// Turns the stored counters of two kinds of energy meter record into the text of a value asked for
// by name. Each of the two entry functions walks a chain of name comparisons, prints into the
// caller's buffer and returns true; a name that neither the chain nor the shared meter_value knows
// gives false. Most readings are divided by the record's rds, so a non-zero divisor is settled
// before the chain starts. For EM meters the type read from the code also picks the scale and the
// way a maximum is read.
bool is(const char* name, const char* want) { return std::strcmp(name, want) == 0; }

double u64(uint32_t v) { return static_cast<double>(static_cast<uint64_t>(v)); }

// The EM type from the first two code digits (01 WZ, 02 EM, 03 GZ), 0 when
// the code is not four digits long.
uint32_t em_type(const qov_em* d) {
  uint32_t t = 0;
  // A failed hex read also gives 0, which the callers treat as the plain case with scale 1.
  if (std::strlen(d->code) != 4 || !qov_hex_field(d->code, 2, &t)) return 0;
  return t;
}

// A maximum as reported: WZ meters keep the shortest interval m and report
// 36000/m (the search runs over non-zero slots), EM meters ten times the
// value, the others the value itself.
double em_peak(uint32_t e, const uint32_t* slots, int n) {
  if (e == 1) {
    uint32_t m = 0;
    for (int i = 0; i < n; i++)
      if (slots[i] && (!m || slots[i] < m)) m = slots[i];
    // A shortest interval of 300 gives 36000 / 300 = 120; with all slots 0 the result is 0 instead
    // of a division by zero.
    return m ? 36000.0 / m : 0.0;
  }
  // The dereference needs at least one slot; the callers pass 12 and 24.
  uint32_t m = *std::max_element(slots, slots + n);
  return e == 2 ? u64(m) * 10 : u64(m);
}

// The length comes from the array's type, so the whole array is summed, and a sum kept in double
// cannot wrap at 32 bits.
template <size_t N>
double total(const uint32_t (&slots)[N]) {
  double s = 0;
  for (uint32_t v : slots) s += u64(v);
  return s;
}

// The names both meters answer alike.
bool meter_value(uint32_t flags, double meter, int32_t lastuse, const char* name, char* out, size_t n) {
  if (is(name, "CYCLIC_INFO_MSG")) {
    std::snprintf(out, n, "%d", (flags & QOV_CYCLIC) ? 1 : 0);
  } else if (is(name, "UNREACH")) {
    // Both bits must be set: with the cyclic watch off, a leftover QOV_UNREACH still reads as 0.
    std::snprintf(out, n, "%d", (flags & (QOV_CYCLIC | QOV_UNREACH)) == (QOV_CYCLIC | QOV_UNREACH) ? 1 : 0);
  } else if (is(name, "RESET") || is(name, "BOOT")) {
    std::snprintf(out, n, "0");
  } else if (is(name, "METER") || is(name, "SETMETER") || is(name, "GAS_ENERGY_COUNTER")) {
    std::snprintf(out, n, "%.3f", meter);
  } else if (is(name, "IDLE")) {
    // Hours since the last use: 5400 seconds print as "1.500".
    std::snprintf(out, n, "%.3f", static_cast<double>(qov_clock() - lastuse) / 3600.0);
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool qov_value_em(qov_em* d, const char* name, char* out, int size) {
  const auto n = static_cast<size_t>(size);
  const uint32_t e = em_type(d);
  // Written into the record itself, so TURNPUNIT then shows 1. It must precede the divisions
  // below; the integer one for POWER would otherwise divide by zero.
  if (d->rds == 0) d->rds = 1;
  const double r = u64(d->rds);
  const double scale = e == 1 ? 12 : e == 2 ? 10 : 1;
  if (is(name, "COUNTER")) {
    std::snprintf(out, n, "%d", static_cast<int>(d->ctr));
  } else if (is(name, "SUM")) {
    std::snprintf(out, n, "%.3f", u64(d->sum) / r);
  } else if (is(name, "MEAN5MINUTES") || is(name, "GAS_POWER")) {
    std::snprintf(out, n, "%.3f", u64(d->last) * scale / r);
  } else if (is(name, "POWER")) {
    // The product is formed in 64 bits because a last above 357913 times 12000 would overflow 32.
    // With last 50 and rds 75 this prints 8000, where GAS_POWER prints 8.000.
    if (e == 1)
      std::snprintf(out, n, "%d", static_cast<int>(static_cast<uint64_t>(d->last) * 12000 / d->rds));
    else
      std::snprintf(out, n, "%.3f", u64(d->last) * scale / r);
  } else if (is(name, "MAX5MINUTES")) {
    // The rule of em_peak for a single stored value: for type 1 it is an interval, and 0 means
    // there is none.
    const double v = e == 1 ? (d->max ? 36000.0 / d->max : 0.0) : u64(d->max) * (e == 2 ? 10 : 1);
    std::snprintf(out, n, "%.3f", v / r);
  } else if (is(name, "SUM_1H")) {
    std::snprintf(out, n, "%.3f", total(d->hsum) / r);
  } else if (is(name, "MAX_1H")) {
    std::snprintf(out, n, "%.3f", em_peak(e, d->hmax, 12) / r);
  } else if (is(name, "SUM_24H")) {
    std::snprintf(out, n, "%.3f", total(d->dsum) / r);
  } else if (is(name, "MAX_24H")) {
    std::snprintf(out, n, "%.3f", em_peak(e, d->dmax, 24) / r);
  } else if (is(name, "MISS_24H")) {
    int m = 0;
    for (uint8_t v : d->dmis) m += v;
    std::snprintf(out, n, "%d", std::min(m, 255));
  } else if (is(name, "CONTROL")) {
    std::snprintf(out, n, "%d", d->meter_type);
  } else if (is(name, "TURNPUNIT")) {
    std::snprintf(out, n, "%d", static_cast<int>(d->rds));
  } else if (is(name, "METER_TYPE")) {
    std::snprintf(out, n, "%d", d->meter_type == 3 ? 0 : 2);
  } else if (is(name, "ENERGY_COUNTER")) {
    // Type 2 prints the meter as stored, the others a thousandfold: 1.5 becomes "1500".
    std::snprintf(out, n, "%.0f", d->meter_type == 2 ? d->meter : d->meter * 1000);
  } else if (!meter_value(d->flags, d->meter, d->lastuse, name, out, n)) {
    return false;
  }
  return true;
}

bool qov_value_esa(qov_esa* d, int16_t channel, const char* name, char* out, int size) {
  const auto n = static_cast<size_t>(size);
  // Unlike the EM path this leaves the record alone, so TURNPUNIT still prints a stored 0.
  const double r = d->rds ? u64(d->rds) : 1000.0;
  if (is(name, "COUNTER")) {
    std::snprintf(out, n, "%d", static_cast<int>(d->ctr));
  } else if (is(name, "SUM")) {
    // Read as signed: a stored 0xFFFFFFFF with a divisor of 1000 prints "-0.001".
    std::snprintf(out, n, "%.3f", static_cast<int32_t>(d->sum) / r);
  } else if (is(name, "SUM_1H")) {
    std::snprintf(out, n, "%.3f", static_cast<int32_t>(d->hhsum) / r);
  } else if (is(name, "SUM_24H")) {
    uint32_t s = 0;
    // Unsigned addition wraps, so negative slots add up correctly once the sum is read as signed:
    // 0xFFFFFFFF and 3 give 2.
    for (uint32_t v : d->dsum) s += v;
    std::snprintf(out, n, "%.3f", static_cast<int32_t>(s) / r);
  } else if (is(name, "LAST_VALUE") || is(name, "POWER") || is(name, "GAS_POWER")) {
    std::snprintf(out, n, "%.3f", u64(d->last) / r);
  } else if (is(name, "LAST_TICKS")) {
    std::snprintf(out, n, "%d", static_cast<int>(d->ticks));
  } else if (is(name, "UNITSPTURN")) {
    std::snprintf(out, n, "%d", static_cast<int>(d->unitspturn));
  } else if (is(name, "TURNPUNIT")) {
    std::snprintf(out, n, "%d", static_cast<int>(d->rds));
  } else if (is(name, "UNITSPTURN_XOR")) {
    std::snprintf(out, n, "%d", static_cast<int>(d->uptxor));
  } else if (is(name, "CONTROL") || is(name, "MODE")) {
    std::snprintf(out, n, "%d", d->mode);
  } else if (is(name, "SET_DP")) {
    std::snprintf(out, n, "%d", (d->flags & QOV_ESA_SET_DP) ? 1 : 0);
  } else if (is(name, "ENERGY_COUNTER")) {
    std::snprintf(out, n, "%.0f", d->meter * 1000);
  } else if (meter_value(d->flags, d->meter, d->lastuse, name, out, n)) {
  } else if (is(name, "METER_TYPE")) {
    std::snprintf(out, n, "%d", d->mode < 2 ? 1 : 0);
  } else if (is(name, "SET_ENERGY")) {
    // On other channels the name still counts as known, but out is left untouched.
    if (channel == 2) std::snprintf(out, n, "%d", (d->flags & QOV_ESA_WH) ? 1 : 0);
  } else {
    return false;
  }
  return true;
}
