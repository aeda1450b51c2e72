// Times of day at which the sun passes an elevation (rise, set, noon).
#include <cmath>

#include "core/daemon.h"
#include "core/log.h"
#include "core/sun.h"
#include "core/sun_common.h"

using namespace sun_detail;

// Computes when the sun passes an elevation on a date, in minutes after local midnight.
// sun_elevation turns the date into Julian centuries, gets the declination and the equation of
// time from calculateEOT, and places rise and set symmetrically around the local solar noon. Whole
// days are counted with January and February as months 13 and 14 of the previous year, which puts
// the leap day last.
double julianDate(int Y, int M, int D) {
  if (M <= 2) {
    M += 12;
    Y -= 1;
  }
  return (Y / 400 - Y / 100 + Y / 4) + (365.0 * Y + 2400000.5 - 679004) +
         static_cast<int>(30.6001 * (M + 1)) + D + 0.5;
}

double InPi(double x) {
  double n = std::trunc(x / PI2);
  double r = x - n * PI2;
  // trunc rounds towards zero, so a negative angle leaves a negative rest: -1 becomes about 5.283.
  if (r < 0) r += PI2;
  return r;
}

double calculateEOT(double* declination, double T) {
  double RAm = 18.697374558 + 2400.0513369 * T + (2.5862e-5 - 1.72e-9 * T) * T * T;
  double M = InPi(PI2 * (0.993133 + 99.997361 * T));
  double L = InPi(PI2 * (0.7859453 + M / PI2 + (6893.0 * sin(M) + 72.0 * sin(2.0 * M) + 6191.2 * T) / 1296000.0));
  double e = RAD * (23.43929111 + (-46.815 * T - 0.00059 * T * T + 0.001813 * T * T * T) / 3600.0);
  double RA = atan(tan(L) * cos(e));
  // atan loses the quadrant; these two corrections put RA into the same half turn as L.
  if (RA < 0.0) RA += PI;
  if (L > PI) RA += PI;
  RA = 24.0 * RA / PI2;
  *declination = asin(sin(e) * sin(L));
  RAm = 24.0 * InPi(PI2 * RAm / 24.0) / PI2;
  double dRA = RAm - RA;
  // Both values wrap at 24 h: RAm 0.1 and RA 23.9 differ by 0.2, not -23.8.
  if (dRA < -12.0) dRA += 24.0;
  if (dRA > 12.0) dRA -= 24.0;
  return dRA * 1.0027379;
}

int sun_elevation(double lat, double lon, int16_t year, int16_t month, int16_t day, double h, int mode) {
  const bool trace = sun_trace();
  if (trace)
    ddprintf("SUN elevation1: lat(%f) long(%f) elevation(%f) pm(%d) %04d-%02d-%02d", lat, lon, h, mode & 0xFF,
             full_year(year), month, day);
  // Noon stays clear of the usual night-time clock changes, so the offset read back is the one
  // valid for most of the day.
  struct tm t = local_tm(year, month, day, 12, 0);
  time_t ts = mktime(&t);
  const long gmtoff = t.tm_gmtoff;
  if (trace)
    ddprintf(" -> %04d-%02d-%02d (%d:%d) %u\n", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_isdst,
             static_cast<int>(gmtoff), static_cast<unsigned>(ts));

  double JD = julianDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  double T = (JD - 2451545.0) / 36525.0;
  double DK = 0.0;
  double EOT = calculateEOT(&DK, T);

  double B = lat * RAD;
  // Cosine of the hour angle at elevation h. Outside -1..1 the sun does not reach h that day; a
  // NaN fails the test too.
  double cosht = (sin(h * RAD) - sin(B) * sin(DK)) / (cos(B) * cos(DK));
  const bool passes = cosht >= -1.0 && cosht <= 1.0;

  // Quarter minutes: half the day arc plus 30 s, and the local solar noon.
  int diff = passes ? static_cast<int>(acos(cosht) * 2880.0 / PI + 2.0) : 0;
  // In quarter minutes one hour is 240 and one degree of longitude 16. At 15 degrees east with
  // gmtoff 3600 and EOT 0 this is 2880 - 240 + 240 = 2880, or 12:00.
  double noon_q = 2880.0 - EOT * 240.0 - lon * 16.0 + static_cast<double>(gmtoff / 15);
  if (!std::isfinite(noon_q) || std::fabs(noon_q) > 1e8) return SUN_NEVER;  // unusable place
  int noon = static_cast<int>(noon_q);
  if (trace) ddprintf("SUN elevation2: sun(%d) diff(%d)", noon, diff);

  int result;
  const int8_t m = static_cast<int8_t>(mode & 0xFF);
  if (m <= 1) {
    if (!passes) {
      if (trace) ddprintf(" | sun(%d) gmtoff(%d) isdst(%d) %02d:%02d\n", SUN_NEVER, static_cast<int>(gmtoff), t.tm_isdst, -99, 0);
      return SUN_NEVER;
    }
    // With noon 2880 and a quarter-turn arc diff is 1442, so rising gives 359 (05:59) and setting
    // 1080 (18:00).
    result = m == 0 ? (noon - diff) / 4 : (noon + diff) / 4;
  } else {
    result = (noon + 2) / 4;
  }
  if (trace)
    ddprintf(" | sun(%d) gmtoff(%d) isdst(%d) %02d:%02d\n", result, static_cast<int>(gmtoff), t.tm_isdst,
             result / 60, result % 60);
  return result;
}

// A NaN latitude fails both comparisons and so counts as unknown.
bool location_known() { return latitude >= -90.0 && latitude <= 90.0; }
