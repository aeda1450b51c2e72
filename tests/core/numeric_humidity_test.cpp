#include <gtest/gtest.h>

#include "core/numeric.h"

namespace {

// Expectations worked from the Magnus formulas with their constants; the
// 20 degree / 50 % case also matches dew-point tables (9.3 degrees, 8.6 g/m3,
// 7.3 g/kg).
TEST(DewPoint, PerCubicMetre) {
  struct {
    int t, rh, dp, ah;
  } cases[] = {{2000, 5000, 927, 864}, {3000, 6500, 2269, 1971}, {0, 5000, -915, 242}, {-1000, 8000, -1278, 188},
               {2500, 10000, 2500, 2302}};
  for (auto c : cases) {
    int dp = 0, ah = 0;
    calc_tp_m3(c.t, c.rh, &dp, &ah);
    EXPECT_EQ(dp, c.dp) << c.t << " " << c.rh;
    EXPECT_EQ(ah, c.ah) << c.t << " " << c.rh;
  }
}

TEST(DewPoint, PerKilogram) {
  struct {
    int t, rh, dp, mr;
  } cases[] = {{2000, 5000, 926, 724}, {3000, 6500, 2270, 1737}, {0, 5000, -919, 188}, {-1000, 8000, -1248, 128}};
  for (auto c : cases) {
    int dp = 0, mr = 0;
    calc_tp_kg(c.t, c.rh, &dp, &mr);
    EXPECT_EQ(dp, c.dp) << c.t << " " << c.rh;
    EXPECT_EQ(mr, c.mr) << c.t << " " << c.rh;
  }
}

TEST(DewPoint, DryAirGivesDefinedNumbers) {
  int dp = 1, ah = 1;
  calc_tp_m3(2000, 0, &dp, &ah);  // the logarithm of 0: no undefined conversion
  EXPECT_EQ(ah, 0);
  calc_tp_kg(2000, 0, &dp, &ah);
  EXPECT_EQ(ah, 0);
}

}  // namespace
