// Quantising with hysteresis, rounding and range limits.
#include <cmath>
#include <cstdint>

#include "core/numeric.h"
#include "core/numeric_detail.h"

using namespace numeric_detail;

// Values near b snap to b, with the wider side facing a: a = 20, b = 21, step = 1 turns 20.2 into
// 21, where plain rounding gives 20.
float hyst_calc(float a, float b, float value, float step) {
  if (step == 0.0f) return value;
  const float h = step / 2;
  if (b > a) {
    if (b - step < value && value < b + h) value = b;  // moving up to b
  } else if (b < a) {
    if (b - h < value && value < b + step) value = b;  // moving down to b
  }
  return static_cast<float>(step * std::floor(value / step + 0.5));
}

// The grid is step * n, or step alone for n = 0; a max of 0 or less means no limits, so negative
// results pass.
float round_pival(float value, int n, float step, float max) {
  const float s = n != 0 ? step * n : step;
  if (s == 0.0f) return 0.0f;
  float r = static_cast<float>(s * std::floor(value / s + 0.5));
  if (max > 0.0f) {
    if (r < 0.0f) r = 0.0f;
    if (r > max) r = max;
  }
  return r;
}

int round_float2int(float value, int mul, int step) {
  // The doubled quotient keeps the half for rounding: value 2.3, mul 10, step 5 gives 9, then 10,
  // halved 5, times step 25.
  int64_t r = trunc_int(static_cast<float>(2LL * mul) * value / step);
  r += r > 0 ? 1 : -1;
  const int64_t v = r / 2 * step;
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int>(v);
}

int round_int2int(int value, int step) {
  if (step == 0) return value;
  const int64_t h = step / 2;
  // Half a step is added away from zero before the remainder is cut: with step 5, 13 gives 15 and
  // -13 gives -15.
  const int64_t v = value > 0 ? int64_t{value} + h : int64_t{value} - h;
  const int64_t r = v - v % step;
  return r > INT32_MAX ? INT32_MAX : r < INT32_MIN ? INT32_MIN : static_cast<int>(r);
}

int force_range_int(int value, int lo, int hi) {
  if (value > hi) return hi;
  return value > lo ? value : lo;
}
