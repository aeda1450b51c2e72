// Sun position and astronomical times for the timers and the status page.
//
// Places are latitude and longitude in degrees, north and east positive.
// Local time is the process's time zone as mktime applies it (daylight
// saving included). Years for the date arguments: up to 99 means 2000 plus
// the year, 100 to 1900 years since 1900, larger values full years.
#pragma once
#include <cstdint>
#include <ctime>

// sun_elevation's answer for a sun that does not pass the elevation that day.
constexpr int SUN_NEVER = -5940;

// Julian date at 12:00 of the date (month 1-12).
double julianDate(int year, int month, int day);
// The angle reduced to [0, 2*pi).
double InPi(double x);
// Equation of time in hours for T Julian centuries since J2000.0; the
// declination (radians) goes to *declination.
double calculateEOT(double* declination, double T);

// Minutes after local midnight at which the sun passes `elevation` degrees:
// mode (low byte, signed) 0 rising, 1 or less setting, 2 or more solar noon.
// SUN_NEVER when the sun stays above or below the elevation that day.
int sun_elevation(double lat, double lon, int16_t year, int16_t month, int16_t day, double elevation, int mode);

// The sun's azimuth at time t in tenths of a degree (0..3599, from north
// through east).
uint16_t sun_pos(double lat, double lon, int t);

// a - b in tenths of a degree, brought into -1800..1800.
int16_t diff_az(int16_t a, int16_t b);

// Unix time of the local moment `minutes` after midnight of the date.
time_t get_ts_from_ymd(int16_t year, int16_t month, int16_t day, int16_t minutes);

// Unix time at which the sun reaches `azimuth` degrees on the date, minus
// 86400 (callers add whole days until the time is not past).
int sun_azimuth(double lat, double lon, int16_t year, int16_t month, int16_t day, double azimuth);

// Whether the controller's location is known: a latitude outside -90..90
// (the placeholder 200 until the controller answers) is not a place.
bool location_known();
