// FS20 one-byte time code and blind run times.
#include <cmath>
#include <cstdint>

#include "core/numeric.h"

uint8_t time_FS20(double seconds) {
  if (!(seconds > 0.001)) return 0;
  if (seconds * 8 >= 131072.0) return 0xCF;  // q of 2^17 or more
  const long q = static_cast<long>(seconds * 8) + 1;
  int e = 0;
  long m;
  if (q < 32) {
    m = q >> 1;
  } else {
    if (q >= (1L << 17)) return 0xCF;
    e = 1;
    while (q >= (1L << (e + 5))) ++e;  // 2^(e+4) <= q < 2^(e+5)
    if ((q >> e) == 31) return e == 12 ? 0xCF : static_cast<uint8_t>((e + 1) * 16 + 8);  // mantissa overflow
    m = ((q >> e) + 1) >> 1;
  }
  if (m < 1) m = 1;
  return static_cast<uint8_t>(e * 16 + m);
}

float FS20_time(int16_t code) {
  return static_cast<float>(std::ldexp(code & 15, code >> 4) * 0.25);
}

namespace {
int hold_percent(int v) { return v < 0 ? 0 : v > 100 ? 100 : v; }

// Run time of a move over `distance` percent, or of a full travel to an end
// position (3 s extra); 0 and values beyond 16 bits become 1.
int run_time(int distance, int travel, bool to_end) {
  long long rt = to_end ? 10LL * travel + 30 : (static_cast<long long>(distance) * travel + 5) / 10;
  return rt == 0 || rt > 65535 ? 1 : static_cast<int>(rt);
}
}  // namespace

int calculate_blindparams(int* target, int* runtime, int current, int swap, int time_a, int time_b) {
  const int ta = static_cast<uint16_t>(time_a), tb = static_cast<uint16_t>(time_b);
  if (*target > current || *target == 100) {
    const int travel = swap ? ta : tb;
    if (travel == 0) {
      *target = 100;
      return 1;
    }
    if (*runtime != 0) {
      *target = static_cast<int>(current + static_cast<long long>(*runtime) * 10 / travel);
    } else if (!(*target == current && *target != 100)) {
      *runtime = run_time(*target - current, travel, *target == 100);
    }
    *target = hold_percent(*target);
    return 1;
  }
  if (*target == current && *target != 0) return 0;
  const int travel = swap ? tb : ta;
  if (travel == 0) {
    *target = 0;
    return 2;
  }
  if (*runtime != 0) {
    *target = static_cast<int>(current - static_cast<long long>(*runtime) * 10 / travel);
  } else {
    *runtime = run_time(current - *target, travel, *target == 0);
  }
  *target = hold_percent(*target);
  return 2;
}
