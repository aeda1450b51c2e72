// Controller step and table interpolation.
#include <cstdlib>

#include "core/log.h"
#include "core/numeric.h"
#include "core/numeric_detail.h"

using namespace numeric_detail;

float pid_controller(float* integral, float* previous, int tz, float xp, int tn, int tv, float x, float w,
                     uint16_t min, uint16_t max) {
  const bool trace = numeric_trace();
  float I = integral ? *integral : 0.0f;
  float y;
  // Without a proportional band the stored integral and previous deviation stay as they are.
  if (xp == 0.0f) {
    y = w > x ? 100.0f : 0.0f;  // two-point control
  } else {
    if (trace)
      ddprintf("pid_controller1[i:%.3f][op:%.3f](tz:%d tn:%d xp:%.1f tv:%d x:%.1f w:%.1f)\n", I,
               previous ? *previous : -1.0f, tz, tn, xp, tv, x, w);
    float P = (w - x) * 100 / xp;
    bool integrated = false;
    if (tn != 0 && integral) {
      I = I + P * tz / tn;
      integrated = true;
    } else {
      // The zero is also stored at the end, so a call with tn = 0 clears the integral.
      I = 0.0f;
    }
    float D = 0.0f;
    if (tv != 0 && previous) {
      D = tz != 0 ? (P - *previous) * tv / tz : 0.0f;
      *previous = P;
    }
    y = P + I + D + 50;  // the output is centred on 50 %
    if (trace) ddprintf("pid_controller2[p:%.3f][i:%.3f][d:%.3f][o:%d] = %.3f\n", P, I, D, 50, y);
    if (y > 100.0f || y < 0.0f) {
      y = y > 100.0f ? 100.0f : 0.0f;
      if (integrated) I = I - P * tz / tn;  // anti-windup: take this step's integration back
    }
  }
  if (trace)
    ddprintf("pid_controller3[i:%.3f][op:%.3f](tz:%d tn:%d xp:%.1f x:%.1f w:%.1f) = %.2f\n", I,
             previous ? *previous : -1.0f, tz, tn, xp, x, w, y);
  if (integral) *integral = I;
  // min and max are hundredths of a percent: y = 0 gives min, y = 100 max.
  return min / 100.0f + y * static_cast<float>(max - min) / 10000.0f;
}

namespace {
bool is_mark(int32_t v) { return v == INTERPOLATE_MARK || v == -INTERPOLATE_MARK; }
}  // namespace

// The table holds n pairs of x and y in thousandths. With the pairs (0, 0) and (10000, 50000), x =
// 2.5 becomes xv = 2500, yv = 12500 and the result 12.5.
float interpolate(uint16_t n, const int32_t* table, uint8_t descending, float x) {
  if (!table) return x;
  const int32_t xv = trunc_int(x * 1000);
  int32_t yv = xv;
  if (n > 0) {
    int32_t lx = INTERPOLATE_MARK, ly = INTERPOLATE_MARK;
    int32_t ux = INTERPOLATE_MARK, uy = INTERPOLATE_MARK;
    for (uint16_t i = 0; i < n; ++i) {
      const int32_t px = table[2 * i], py = table[2 * i + 1];
      if (is_mark(px)) continue;
      const bool below = px <= xv;
      // Both directions stop at the first point past xv, leaving its neighbours in lx/ly and
      // ux/uy. This holds only if the table is sorted as descending says.
      if (!descending) {
        if (below) {
          lx = px, ly = py;
        } else {
          ux = px, uy = py;
          break;
        }
      } else {
        if (!below) {
          ux = px, uy = py;
        } else {
          lx = px, ly = py;
          break;
        }
      }
    }
    const bool has_lower = lx != INTERPOLATE_MARK, has_upper = ux != INTERPOLATE_MARK;
    // An exact hit or an x beyond one end takes that point's y without extrapolating; a marked y
    // passes x through.
    if (lx == xv || (has_lower && !has_upper)) {
      yv = is_mark(ly) ? xv : ly;
    } else if (has_upper && !has_lower) {
      yv = is_mark(uy) ? xv : uy;
    } else if (has_lower && has_upper) {
      // A marked y at either neighbour leaves yv at xv. The 64-bit differences cannot overflow for
      // far apart points.
      if (!is_mark(ly) && !is_mark(uy))
        yv = trunc_int(static_cast<double>(static_cast<int64_t>(xv) - lx) * (static_cast<int64_t>(uy) - ly) /
                           (static_cast<double>(ux) - lx) +
                       ly);
    }
  }
  const float y = yv / 1000.0f;
  if (numeric_trace()) ddprintf("interpolate(%.3f): xv(%d) -> yv(%d) -> y(%.3f)\n", x, xv, yv, y);
  return y;
}
