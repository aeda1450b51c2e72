// The table of default HomeMatic types.
#include <gtest/gtest.h>

#include <string>

#include "registry/device.h"

namespace {

// Pins both ends of the table, so a row added at the front or the back has to be entered here too.
// The loops compare each pair of rows once and never a row with itself.
TEST(DefaultDevice, TableHoldsItsRowsInOrder) {
  EXPECT_STREQ(defaultdevice[0].name, "HM-WDS10-TH-O");
  EXPECT_EQ(defaultdevice[0].code, 1u);
  EXPECT_STREQ(defaultdevice[DEFAULTDEVICE_ROWS - 1].name, "WS550");
  EXPECT_EQ(defaultdevice[DEFAULTDEVICE_ROWS - 1].code, 30u);
  // Codes are unique: a pair gives at most one preselection.
  for (int i = 0; i < DEFAULTDEVICE_ROWS; i++)
    for (int j = i + 1; j < DEFAULTDEVICE_ROWS; j++)
      EXPECT_NE(defaultdevice[i].code, defaultdevice[j].code) << defaultdevice[i].name;
}

// A null name marks a pair that must find nothing. A known type is not enough: 35 with sub-model
// 11 and 28 with 6 give null rather than a neighbouring row, and a negative type is answered with
// null as well.
TEST(DefaultDevice, LookupByTypeAndSubModel) {
  struct lookup {
    int type, sub;
    const char* name;
  };
  const lookup cases[] = {
      {35, 10, "HM-WS550STH-I"}, {35, 9, "HM-EM-CMM"},    {39, 3, "VIR-LG-RGBW-DIM"},
      {28, 3, "HM-OU-LED16"},    {28, 5, "HM-RC-P1"},     {91, 4, "HM-Sen-MDIR-O"},
      {41, 0, "HM-RC-19"},       {25, 1, "HM-EM-CCM"},    {19, 2, "HM-Sec-Win"},
      {11, 0, "HM-Sen-Wa-Od"},   {17, 0, nullptr},        {35, 11, nullptr},
      {28, 6, nullptr},          {-1, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + "." + std::to_string(c.sub));
    const char* got = get_default_device(c.type, c.sub);
    if (c.name)
      EXPECT_STREQ(got, c.name);
    else
      EXPECT_EQ(got, nullptr);
  }
}

}  // namespace
