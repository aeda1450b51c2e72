#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include "core/sun.h"

namespace {

constexpr double kHorizon = -0.8333333333333334;  // upper limb with standard refraction
constexpr double kPi2 = 6.283185307179586;

// Runs a test in a fixed time zone and restores the process's zone after.
class SunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    had_tz = tz != nullptr;
    if (tz) old_tz = tz;
  }
  void TearDown() override {
    if (had_tz) {
      setenv("TZ", old_tz.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  static void zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  std::string old_tz;
  bool had_tz = false;
};

constexpr const char* kLondon = "GMT0BST,M3.5.0/1,M10.5.0";
constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr const char* kSydney = "AEST-10AEDT,M10.1.0,M4.1.0/3";

struct Place {
  const char* name;
  const char* tz;
  double lat, lon;
  int y, m, d;
  int rise, set;  // published local times, minutes after midnight
  bool noon_azimuth_defined;  // false where the sun culminates near the zenith
};

// Sunrise and sunset as published in almanac tables (national almanac
// offices and the NOAA solar calculator: upper limb, standard refraction,
// local civil time, rounded to the minute).
const Place kPlaces[] = {
    {"London", kLondon, 51.5074, -0.1278, 2024, 6, 20, 4 * 60 + 43, 21 * 60 + 21, true},
    {"New York", kNewYork, 40.7128, -74.0060, 2024, 6, 20, 5 * 60 + 25, 20 * 60 + 31, true},
    {"New York", kNewYork, 40.7128, -74.0060, 2024, 12, 21, 7 * 60 + 17, 16 * 60 + 32, true},
    {"Berlin", kBerlin, 52.52, 13.405, 2024, 6, 21, 4 * 60 + 43, 21 * 60 + 33, true},
    {"Berlin", kBerlin, 52.52, 13.405, 2024, 12, 21, 8 * 60 + 15, 15 * 60 + 54, true},
    {"Sydney", kSydney, -33.8688, 151.2093, 2024, 6, 21, 7 * 60 + 0, 16 * 60 + 54, true},
    {"Singapore", "<+08>-8", 1.3521, 103.8198, 2024, 3, 20, 7 * 60 + 9, 19 * 60 + 15, false},
    {"Quito", "<-05>5", -0.1807, -78.4678, 2024, 9, 22, 6 * 60 + 3, 18 * 60 + 10, false},
};

TEST_F(SunTest, RiseAndSetMatchPublishedTimesWithinAMinute) {
  for (const Place& p : kPlaces) {
    zone(p.tz);
    SCOPED_TRACE(std::string(p.name) + " " + std::to_string(p.y) + "-" + std::to_string(p.m) + "-" +
                 std::to_string(p.d));
    EXPECT_NEAR(sun_elevation(p.lat, p.lon, p.y, p.m, p.d, kHorizon, 0), p.rise, 1);
    EXPECT_NEAR(sun_elevation(p.lat, p.lon, p.y, p.m, p.d, kHorizon, 1), p.set, 1);
  }
}

// The solar noon of sun_elevation and the azimuth of the independent PSA
// algorithm agree: the sun stands due south (north in Sydney) at noon, and
// sun_azimuth finds that moment.
TEST_F(SunTest, NoonAzimuthAndAzimuthSearchAgree) {
  for (const Place& p : kPlaces) {
    if (!p.noon_azimuth_defined) continue;
    zone(p.tz);
    SCOPED_TRACE(p.name);
    int noon = sun_elevation(p.lat, p.lon, p.y, p.m, p.d, kHorizon, 2);
    time_t t = get_ts_from_ymd(p.y, p.m, p.d, noon);
    int16_t south = p.lat > 0 ? 1800 : 0;
    EXPECT_LE(std::abs(diff_az(sun_pos(p.lat, p.lon, static_cast<int>(t)), south)), 10);
    if (p.lat > 0) {
      int found = sun_azimuth(p.lat, p.lon, p.y, p.m, p.d, 180.0) + 86400;
      EXPECT_LE(std::abs(found - static_cast<int>(t)), 90);
      EXPECT_LE(std::abs(diff_az(sun_pos(p.lat, p.lon, found), 1800)), 1);
    }
  }
}

TEST_F(SunTest, AzimuthSearchReturnsTheDayBeforeTheMomentFound) {
  zone(kBerlin);
  int t = sun_azimuth(52.52, 13.405, 2024, 6, 21, 90.0);
  EXPECT_LE(std::abs(diff_az(sun_pos(52.52, 13.405, t + 86400), 900)), 1);
  time_t found = t + 86400;
  struct tm lt;
  localtime_r(&found, &lt);
  EXPECT_EQ(lt.tm_mday, 21);
  EXPECT_GE(lt.tm_hour, 6);  // due east well after sunrise in June
  EXPECT_LE(lt.tm_hour, 8);
}

TEST_F(SunTest, PolarNightAndPolarDay) {
  zone(kBerlin);
  EXPECT_EQ(sun_elevation(70, 20, 2024, 12, 21, kHorizon, 0), SUN_NEVER);
  EXPECT_EQ(sun_elevation(70, 20, 2024, 12, 21, kHorizon, 1), SUN_NEVER);
  EXPECT_EQ(sun_elevation(70, 20, 2024, 6, 21, kHorizon, 1), SUN_NEVER);
  // Noon in quarter minutes: 2880 - EOT(+1.66 min = 6.65) - 20 deg * 16 + 3600 s / 15
  // = 2793; (2793 + 2) / 4 = 698, i.e. 11:38.
  EXPECT_EQ(sun_elevation(70, 20, 2024, 12, 21, kHorizon, 2), 698);
}

TEST_F(SunTest, YearFormsAndModeLowByte) {
  zone(kBerlin);
  const int rise = sun_elevation(52.52, 13.405, 2024, 6, 21, kHorizon, 0);
  const int set = sun_elevation(52.52, 13.405, 2024, 6, 21, kHorizon, 1);
  EXPECT_EQ(sun_elevation(52.52, 13.405, 24, 6, 21, kHorizon, 0), rise);
  EXPECT_EQ(sun_elevation(52.52, 13.405, 124, 6, 21, kHorizon, 0), rise);
  EXPECT_EQ(sun_elevation(52.52, 13.405, 2024, 6, 21, kHorizon, 0x100), rise);
  EXPECT_EQ(sun_elevation(52.52, 13.405, 2024, 6, 21, kHorizon, 0xFF), set);  // -1 sets
  EXPECT_EQ(sun_elevation(52.52, 13.405, 2024, 6, 21, kHorizon, 0x102),
            sun_elevation(52.52, 13.405, 2024, 6, 21, kHorizon, 2));
  // Civil twilight (-6 degrees) begins before sunrise.
  EXPECT_LT(sun_elevation(52.52, 13.405, 2024, 6, 21, -6.0, 0), rise - 30);
}

TEST(SunMath, JulianDate) {
  EXPECT_DOUBLE_EQ(julianDate(2000, 1, 1), 2451545.0);  // J2000.0
  EXPECT_DOUBLE_EQ(julianDate(2000, 3, 1), 2451545.0 + 31 + 29);
  EXPECT_DOUBLE_EQ(julianDate(2024, 2, 29), 2451545.0 + 24 * 365 + 6 + 31 + 28);
}

TEST(SunMath, InPi) {
  EXPECT_DOUBLE_EQ(InPi(-0.5), kPi2 - 0.5);
  EXPECT_DOUBLE_EQ(InPi(7.0), 7.0 - kPi2);
  EXPECT_DOUBLE_EQ(InPi(0.0), 0.0);
  EXPECT_NEAR(InPi(2 * kPi2 + 1.0), 1.0, 1e-12);
  EXPECT_NEAR(InPi(-2 * kPi2 - 1.0), kPi2 - 1.0, 1e-12);
}

// Equation of time and declination against almanac values: about -14.2 min
// on 11 February, +16.4 min on 3 November, declination +-23.44 degrees at
// the solstices.
TEST(SunMath, EquationOfTimeMatchesTheAlmanac) {
  struct Case {
    int m, d;
    double eot_min, decl_deg;
  } cases[] = {{2, 11, -14.2, -14.1}, {11, 3, 16.4, -15.3}, {6, 21, -1.8, 23.44}, {12, 21, 1.7, -23.44}};
  for (auto c : cases) {
    double decl = 0;
    double eot = calculateEOT(&decl, (julianDate(2024, c.m, c.d) - 2451545.0) / 36525.0);
    EXPECT_NEAR(eot * 60, c.eot_min, 0.3) << c.m << "-" << c.d;
    EXPECT_NEAR(decl / 0.017453292519943295, c.decl_deg, 0.2) << c.m << "-" << c.d;
  }
}

TEST(SunMath, DiffAz) {
  struct {
    int16_t a, b, d;
  } cases[] = {{10, 3590, 20}, {3590, 10, -20}, {0, 1800, -1800}, {1800, 0, 1800}, {900, 2700, -1800}, {100, 50, 50}};
  for (auto c : cases) EXPECT_EQ(diff_az(c.a, c.b), c.d) << c.a << " " << c.b;
}

TEST(SunMath, SunPosStaysBelow3600AndWrapsToZero) {
  for (double lat : {-90.0, -45.0, 0.0, 52.5, 90.0})
    for (int t = 1704067200; t < 1704067200 + 366 * 86400; t += 997) ASSERT_LT(sun_pos(lat, 13.4, t), 3600) << lat;
  // Around solar midnight in Berlin the azimuth passes north: 3599 then 0.
  bool saw_top = false, saw_zero = false;
  const int midnight = 1718924400;  // 2024-06-21 01:00 CEST
  for (int t = midnight - 1800; t < midnight + 1800; ++t) {
    uint16_t a = sun_pos(52.52, 13.405, t);
    saw_top |= a == 3599;
    saw_zero |= a == 0;
  }
  EXPECT_TRUE(saw_top);
  EXPECT_TRUE(saw_zero);
}

TEST_F(SunTest, TimeStampFromDateAndMinutes) {
  zone(kBerlin);
  struct {
    int16_t y, m, d, minutes;
    int hour, min, isdst;
  } cases[] = {{2024, 1, 15, 90, 1, 30, 0}, {24, 3, 31, 720, 12, 0, 1}, {124, 10, 27, 720, 12, 0, 0}};
  for (auto c : cases) {
    time_t t = get_ts_from_ymd(c.y, c.m, c.d, c.minutes);
    struct tm lt;
    localtime_r(&t, &lt);
    EXPECT_EQ(lt.tm_year + 1900, 2024);
    EXPECT_EQ(lt.tm_mon + 1, c.m);
    EXPECT_EQ(lt.tm_mday, c.d);
    EXPECT_EQ(lt.tm_hour, c.hour);
    EXPECT_EQ(lt.tm_min, c.min);
    EXPECT_EQ(lt.tm_isdst, c.isdst);
  }
}

}  // namespace
