// Dew point, absolute humidity and mixing ratio (Magnus formula).
#include <cmath>

#include "core/log.h"
#include "core/numeric.h"
#include "core/numeric_detail.h"

using namespace numeric_detail;

// t is in hundredths of a degree and rh in hundredths of a percent, so rh = 10000 is saturation
// and gives a dew point equal to t: 2000 gives 2000.
void calc_tp_m3(int t, int rh, int* dew_point, int* abs_humidity) {
  // Magnus coefficients over water with base-10 powers.
  const double a = t >= 0 ? 7.5 : 7.6;
  const double b = t >= 0 ? 237.3 : 240.7;
  const double T = t / 100.0;
  const double E = 6.1078 * exp(a * T / (b + T) * 2.3025851) * rh / 10000;
  // An rh of 0 makes v minus infinity and the dew point quotient NaN, which trunc_int turns into
  // 0.
  const double v = log(E / 6.1078) * 0.434292289;
  const int dp = trunc_int(100 * b * v / (a - v) + 0.5);
  const int ah = trunc_int(100 * 216.7 * E / (T + 273.15) + 0.5);
  if (dew_point) *dew_point = dp;
  if (abs_humidity) *abs_humidity = ah;
  if (numeric_trace()) ddprintf("calc_tp_m3(t:%d,f:%d) => (dp:%d,ah:%d)\n", t, rh, dp, ah);
}

// Same units and steps as calc_tp_m3, but with natural exponents, so E and v need no base-10
// conversion.
void calc_tp_kg(int t, int rh, int* dew_point, int* mixing_ratio) {
  const double a = t >= 0 ? 17.62 : 22.46;
  const double b = t >= 0 ? 243.12 : 272.62;
  const double T = t / 100.0;
  const double E = 6.112 * exp(a * T / (b + T)) * rh / 10000;
  const double v = log(E / 6.112);
  const int dp = trunc_int(100 * b * v / (a - v) + 0.5);
  // The ratio assumes a fixed air pressure of 1013.2 hPa and comes out in hundredths of a gram per
  // kilogram.
  const int mr = trunc_int(62198 * E / (1013.2 - E) + 0.5);
  if (dew_point) *dew_point = dp;
  if (mixing_ratio) *mixing_ratio = mr;
  if (numeric_trace()) ddprintf("calc_tp_kg(t:%d,f:%d) => (dp:%d,ah:%d)\n", t, rh, dp, mr);
}
