// The device list: sort keys, order, lookup, free numbers and deletion.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "registry/device.h"
#include "registry/param_defs.h"
#include "tests/registry/test_family.h"

namespace {

using order = std::vector<std::pair<int, int>>;

// Starts each test with an empty list and a zeroed test_deleted, the count of calls to the
// family's delete slot.
class DeviceList : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_device_list();
    test_deleted = 0;
  }
  void TearDown() override { clear_device_list(); }
};

// The usual key is the type times 100, as 29 gives 2900. The exceptions move types: 1, 30, 31 and
// 32 get 101 and 130 to 132 and so lead the list, while 2 and 4 get 512 and 514 and fall between 5
// at 500 and 6 at 600.
TEST_F(DeviceList, SortKeys) {
  const std::pair<int, int> keys[] = {{0, 0},     {1, 101},   {2, 512},  {3, 300},
                                      {4, 514},   {5, 500},   {6, 600},  {29, 2900},
                                      {30, 130},  {31, 131},  {32, 132}, {33, 3300},
                                      {90, 9000}, {91, 9100}};
  for (const auto& [type, key] : keys) EXPECT_EQ(sort_dev_type(type), key) << type;
}

TEST_F(DeviceList, WeatherFirstThenFs20AsThreeFiveTwoFourThenByNumber) {
  // The same eight types are added in two very different orders, and the list must come out the
  // same, so the order depends on the keys alone.
  for (const std::vector<int>& adds : {std::vector<int>{2, 3, 4, 5, 32, 1, 6, 28},
                                       std::vector<int>{28, 6, 1, 32, 5, 4, 3, 2}}) {
    clear_device_list();
    for (int t : adds) list_test_device(t, 1);
    EXPECT_EQ(list_order(), (order{{1, 1}, {32, 1}, {3, 1}, {5, 1}, {2, 1}, {4, 1}, {6, 1}, {28, 1}}));
  }
}

// 12 follows 7, so numbers are compared as numbers and not as text.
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
  // Both devices have number 1. Only type and number together identify a record.
  device* a = list_test_device(28, 1);
  device* b = list_test_device(90, 1);
  EXPECT_EQ(internal_find_device(28, 1), a);
  EXPECT_EQ(internal_find_device(90, 1), b);
  EXPECT_EQ(internal_find_device(28, 2), nullptr);
  EXPECT_EQ(internal_find_device(91, 1), nullptr);
}

// A sub-model has its own block of numbers, starting at sub-model times 1000. The result is the
// number within the block: with 3001 and 3002 taken, sub-model 3 gets 3, not 3003. The lowest gap
// is used first, so 1 and 3 give 2.
TEST_F(DeviceList, FirstFreeNumberWithinTheBlock) {
  struct dserial_case {
    const char* name;
    std::vector<std::pair<int, int>> listed;
    int type, submodel, expected;
  };
  std::vector<std::pair<int, int>> full_block;
  // Fills 1 to 1000 for type 91. The search then ends at its limit and returns 1000, with no
  // separate error value.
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
  // Taken as a baseline, since other declarations may be in use already. The two names below are
  // different, so they count as two.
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

  // After the middle one, the first and then the last remaining device go, which covers each
  // position in the chain and ends with an empty list.
  EXPECT_EQ(internal_delete_device(28, 1), 1);
  EXPECT_EQ(internal_delete_device(28, 3), 1);
  EXPECT_EQ(device_list, nullptr);
}

TEST_F(DeviceList, DeleteOfAnUnlistedDeviceGivesMinusFive) {
  EXPECT_EQ(internal_delete_device(28, 1), -5);  // empty list
  list_test_device(28, 1);
  EXPECT_EQ(internal_delete_device(28, 2), -5);
  // The same number under another type is not a match.
  EXPECT_EQ(internal_delete_device(90, 1), -5);
  // A failed delete must not reach the family's slot.
  EXPECT_EQ(test_deleted, 0);
  EXPECT_EQ(list_order(), (order{{28, 1}}));
}

// Adds and deletes in a shuffled order keep the chain in list order, and
// every listed device is found; the chain and the index never part.
TEST_F(DeviceList, ShuffledAddsAndDeletesKeepOrderAndLookup) {
  const int types[] = {1, 2, 3, 4, 5, 6, 28, 30, 32, 90};
  std::vector<std::pair<int, int>> pending;
  // 7 and 41 share no factor, so n * 7 % 41 runs through 1 to 40 once each and the numbers are 2
  // to 41 without repeats. Ten types with 40 numbers give 400 distinct devices.
  for (int t : types)
    for (int n = 1; n <= 40; n++) pending.emplace_back(t, n * 7 % 41 + 1);
  // A fixed seed makes a failing run repeatable.
  std::mt19937 rng(43);
  std::shuffle(pending.begin(), pending.end(), rng);
  // The expected order is type key first, then number. The chosen types all have different keys,
  // so the sort below has no ties.
  auto key = [](const std::pair<int, int>& p) { return std::make_pair(sort_dev_type(p.first), p.second); };
  auto by_list_order = [&](const std::pair<int, int>& a, const std::pair<int, int>& b) { return key(a) < key(b); };

  std::vector<std::pair<int, int>> listed;
  for (size_t i = 0; i < pending.size(); i++) {
    list_test_device(pending[i].first, pending[i].second);
    listed.push_back(pending[i]);
    // Deletes at i = 2, 5, 8 and so on, 133 times in 400 steps, which leaves 267 devices to check.
    if (i % 3 == 2) {  // every third step one listed device goes again
      const size_t victim = rng() % listed.size();
      ASSERT_EQ(internal_delete_device(listed[victim].first, listed[victim].second), 1);
      listed.erase(listed.begin() + static_cast<long>(victim));
    }
  }
  std::sort(listed.begin(), listed.end(), by_list_order);
  EXPECT_EQ(list_order(), listed);
  for (const auto& [t, n] : listed) {
    const device* d = internal_find_device(t, n);
    ASSERT_NE(d, nullptr) << t << " " << n;
    EXPECT_EQ(d->type, t);
    EXPECT_EQ(d->serial, n);
  }
  // The first, the last and one in the middle of the chain.
  for (const auto& victim : {listed.front(), listed.back(), listed[listed.size() / 2]}) {
    ASSERT_EQ(internal_delete_device(victim.first, victim.second), 1);
    EXPECT_EQ(internal_find_device(victim.first, victim.second), nullptr);
    listed.erase(std::find(listed.begin(), listed.end(), victim));
  }
  EXPECT_EQ(list_order(), listed);
}

// A record listed twice under one number: both stay in the chain, the
// first listed is the one found and the one deleted first.
TEST_F(DeviceList, SameNumberTwiceKeepsListingOrder) {
  device* first = list_test_device(28, 5);
  device* second = list_test_device(28, 5);
  list_test_device(28, 4);
  EXPECT_EQ(list_order(), (order{{28, 4}, {28, 5}, {28, 5}}));
  EXPECT_EQ(internal_find_device(28, 5), first);
  // Removes only the first match. The second record must then be reachable by lookup and not
  // merely remain in the chain.
  EXPECT_EQ(internal_delete_device(28, 5), 1);
  EXPECT_EQ(internal_find_device(28, 5), second);
  EXPECT_EQ(list_order(), (order{{28, 4}, {28, 5}}));
}

// A record renumbered after it was listed (as some fixtures do) is still
// deleted by its new number, and the chain stays whole.
TEST_F(DeviceList, RenumberedRecordIsDeletedByItsNewNumber) {
  list_test_device(28, 1);
  device* moved = list_test_device(28, 5001);
  list_test_device(28, 6001);
  // Changes the number behind the list's back, so a lookup by the old key alone would miss it. 5
  // still lies between 1 and 6001, so the chain stays in order.
  moved->serial = 5;
  EXPECT_EQ(internal_delete_device(28, 5), 1);
  EXPECT_EQ(list_order(), (order{{28, 1}, {28, 6001}}));
  // The old number no longer leads to anything.
  EXPECT_EQ(internal_delete_device(28, 5001), -5);
}

}  // namespace
