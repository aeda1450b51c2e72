// Sun azimuth at a moment and the moment of a given azimuth.
#include <cmath>
#include <cstdlib>

#include "core/log.h"
#include "core/sun.h"
#include "core/sun_common.h"

using namespace sun_detail;

// Computes the sun's azimuth for a Unix time and, in reverse, the time at which a given azimuth is
// reached. sun_pos goes from ecliptic longitude through right ascension and sidereal time to the
// horizon; sun_azimuth calls it repeatedly and corrects its guess by the remaining angle. Angles
// travel as whole tenths of a degree, and diff_az keeps their differences right across north.
uint16_t sun_pos(double lat, double lon, int t) {
  double hours = (t % 86400) / 3600.0;
  // Days since 1 January 2000, 12:00 UT, which lies 10957.5 days after the Unix epoch.
  double n = t / 86400.0 - 10957.5;
  double omega = 2.1429 - 0.0010394594 * n;
  double Lm = 4.895063 + 0.017202791698 * n;
  double g = 6.24006 + 0.0172019699 * n;
  double lambda = Lm + 0.03341607 * sin(g) + 0.00034894 * sin(2.0 * g) - 0.0001134 - 0.0000203 * sin(omega);
  double eps = 0.4090928 - 6.214e-9 * n + 0.0000396 * cos(omega);
  double RA = atan2(cos(eps) * sin(lambda), cos(lambda));
  if (RA < 0.0) RA += PI2;
  double delta = asin(sin(eps) * sin(lambda));
  double GMST = 6.6974243242 + 0.0657098283 * n + hours;
  double LMST = (15.0 * GMST + lon) * RAD;
  double w = LMST - RA;
  double phi = lat * RAD;
  double az = atan2(-sin(w), tan(delta) * cos(phi) - sin(phi) * cos(w));
  if (az < 0.0) az += PI2;
  double a = az / RAD * 10.0 + 0.5;
  // Rounding can reach a full turn: 359.96 degrees gives 3600.1 and becomes 0. The negated test
  // also catches NaN.
  if (!(a >= 0.0 && a < 3600.0)) return 0;
  return static_cast<uint16_t>(a);
}

int16_t diff_az(int16_t a, int16_t b) {
  int d = a - b;
  // Takes the short way round: 3590 - 10 is 3580 and becomes -20.
  if (std::abs(d) > 1800) d += a < b ? 3600 : -3600;
  return static_cast<int16_t>(d);
}

time_t get_ts_from_ymd(int16_t year, int16_t month, int16_t day, int16_t minutes) {
  // mktime normalises the clock time, so 1500 minutes give 01:00 of the next day.
  struct tm t = local_tm(year, month, day, minutes / 60, minutes % 60);
  return mktime(&t);
}

int sun_azimuth(double lat, double lon, int16_t year, int16_t month, int16_t day, double azimuth) {
  double tenths = azimuth * 10.0 + 0.5;
  if (!(std::fabs(tenths) < 1e9)) tenths = std::isfinite(tenths) ? std::fmod(tenths, 36000.0) : 0.0;
  const int16_t target = static_cast<int16_t>(static_cast<int16_t>(static_cast<long>(tenths)) % 3600);

  struct tm t0 = local_tm(year, month, day, 0, 0);
  const time_t start = mktime(&t0);
  long long offset = 24LL * target;  // the sun turns 0.1 degree in about 24 s
  long long t = static_cast<long long>(start) + offset;
  const bool trace = sun_trace();
  if (trace)
    ddprintf("SUN azimuth1: lat(%f) long(%f) azimuth(%f) %04d-%02d-%02d az(%hd) mmm(%hd)\n", lat, lon, azimuth,
             full_year(year), month, day, target, static_cast<int16_t>(offset / 60));

  // Secant search on the azimuth.
  int az = 0;
  int prev_az = 0;
  long long prev_offset = 0;
  // The first step assumes 24 s per tenth, later ones use the measured rate. For target 1800 and a
  // first azimuth of 1700 the step is 2400 s; if that yields 1760, the next is 40 * -2400 / -60 =
  // 1600 s.
  for (int evals = 1;; ++evals) {
    az = sun_pos(lat, lon, static_cast<int>(t));
    if (az == 0) break;
    long long step;
    if (evals == 1) {
      step = 24LL * diff_az(target, static_cast<int16_t>(az));
    } else {
      int d = diff_az(static_cast<int16_t>(prev_az), static_cast<int16_t>(az));
      // Without any movement between two samples there is no rate, and the division below would be
      // by zero.
      if (d == 0) break;
      step = diff_az(target, static_cast<int16_t>(az)) * (prev_offset - offset) / d;
    }
    prev_az = az;
    prev_offset = offset;
    offset += step;
    t += step;
    if (step == 0 || evals >= 12) break;
  }
  if (trace)
    ddprintf("SUN azimuth2: %02d.%02d.%04d %02d:%02d azimuth(%.1f)\n", day, month, full_year(year),
             static_cast<int>(offset / 3600), static_cast<int>(offset % 3600 / 60), az / 10.0);
  return static_cast<int>(t - 86400);
}
