// The device list: sort keys, order, lookup, free numbers and deletion.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "registry/device.h"
#include "registry/param_defs.h"
#include "tests/registry/test_family.h"

namespace {

using order = std::vector<std::pair<int, int>>;

class DeviceList : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_device_list();
    test_deleted = 0;
  }
  void TearDown() override { clear_device_list(); }
};

TEST_F(DeviceList, SortKeys) {
  const std::pair<int, int> keys[] = {{0, 0},     {1, 101},   {2, 512},  {3, 300},
                                      {4, 514},   {5, 500},   {6, 600},  {29, 2900},
                                      {30, 130},  {31, 131},  {32, 132}, {33, 3300},
                                      {90, 9000}, {91, 9100}};
  for (const auto& [type, key] : keys) EXPECT_EQ(sort_dev_type(type), key) << type;
}

TEST_F(DeviceList, WeatherFirstThenFs20AsThreeFiveTwoFourThenByNumber) {
  for (const std::vector<int>& adds : {std::vector<int>{2, 3, 4, 5, 32, 1, 6, 28},
                                       std::vector<int>{28, 6, 1, 32, 5, 4, 3, 2}}) {
    clear_device_list();
    for (int t : adds) list_test_device(t, 1);
    EXPECT_EQ(list_order(), (order{{1, 1}, {32, 1}, {3, 1}, {5, 1}, {2, 1}, {4, 1}, {6, 1}, {28, 1}}));
  }
}

TEST_F(DeviceList, NumbersAscendWithinAType) {
  list_test_device(5, 7);
  list_test_device(6, 1);
  list_test_device(5, 3);
  list_test_device(5, 12);
  EXPECT_EQ(list_order(), (order{{5, 3}, {5, 7}, {5, 12}, {6, 1}}));
}

TEST_F(DeviceList, ListingSetsNumberAndTypeAndClearsTheTexts) {
  device* d = list_test_device(28, 3001);
  EXPECT_EQ(d->serial, 3001);
  EXPECT_EQ(d->type, 28);
  EXPECT_FALSE(d->base);
  EXPECT_FALSE(d->firmware);
  EXPECT_STREQ(d->version, "1.0");
}

TEST_F(DeviceList, FindReturnsTheDeviceOfTypeAndNumber) {
  device* a = list_test_device(28, 1);
  device* b = list_test_device(90, 1);
  EXPECT_EQ(internal_find_device(28, 1), a);
  EXPECT_EQ(internal_find_device(90, 1), b);
  EXPECT_EQ(internal_find_device(28, 2), nullptr);
  EXPECT_EQ(internal_find_device(91, 1), nullptr);
}

TEST_F(DeviceList, FirstFreeNumberWithinTheBlock) {
  struct dserial_case {
    const char* name;
    std::vector<std::pair<int, int>> listed;
    int type, submodel, expected;
  };
  std::vector<std::pair<int, int>> full_block;
  for (int n = 1; n <= 1000; n++) full_block.emplace_back(91, n);
  const dserial_case cases[] = {
      {"empty list", {}, 28, 3, 1},
      {"block 3 holds 1 and 2", {{28, 3001}, {28, 3002}}, 28, 3, 3},
      {"other block does not count", {{28, 3001}}, 28, 0, 1},
      {"plain type", {{5, 1}, {5, 2}}, 5, 0, 3},
      {"gap", {{5, 1}, {5, 3}}, 5, 0, 2},
      {"other type does not count", {{6, 1}, {6, 2}}, 5, 0, 1},
      {"whole block taken gives the limit", full_block, 91, 0, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear_device_list();
    for (const auto& [t, n] : c.listed) list_test_device(t, n);
    EXPECT_EQ(internal_get_new_dserial(c.type, c.submodel), c.expected);
  }
}

TEST_F(DeviceList, DeleteUnlinksCallsTheFamilyAndFreesTheRecords) {
  list_test_device(28, 1);
  device* mid = list_test_device(28, 2);
  list_test_device(28, 3);
  mid->base = "HM-RC-19";
  mid->firmware = "1.0";
  const size_t decls_before = param_defs_in_use();
  static const char* const names[] = {"DELETE_TEST_A", "DELETE_TEST_B"};
  for (const char* name : names)
    set_device_paramset(mid, 1, PS_VALUES, name, DP_INTEGER, nullptr, 1, 0, nullptr, nullptr, nullptr, nullptr,
                        nullptr);
  EXPECT_EQ(param_defs_in_use(), decls_before + 2);

  EXPECT_EQ(internal_delete_device(28, 2), 1);
  EXPECT_EQ(param_defs_in_use(), decls_before) << "the records and their declarations went with the device";
  EXPECT_EQ(test_deleted, 1);
  EXPECT_EQ(list_order(), (order{{28, 1}, {28, 3}}));
  EXPECT_EQ(internal_find_device(28, 2), nullptr);

  EXPECT_EQ(internal_delete_device(28, 1), 1);
  EXPECT_EQ(internal_delete_device(28, 3), 1);
  EXPECT_EQ(device_list, nullptr);
}

TEST_F(DeviceList, DeleteOfAnUnlistedDeviceGivesMinusFive) {
  EXPECT_EQ(internal_delete_device(28, 1), -5);  // empty list
  list_test_device(28, 1);
  EXPECT_EQ(internal_delete_device(28, 2), -5);
  EXPECT_EQ(internal_delete_device(90, 1), -5);
  EXPECT_EQ(test_deleted, 0);
  EXPECT_EQ(list_order(), (order{{28, 1}}));
}

}  // namespace
