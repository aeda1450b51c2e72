// The factory: found devices, base texts, unsupported types and the type
// switch's coverage.
#include <gtest/gtest.h>

#include <set>

#include "registry/device.h"
#include "tests/registry/test_family.h"

namespace {

// The device list is global, so it is emptied before each test as well as after it. Records made
// by the factory stay listed until then.
class DeviceFactory : public ::testing::Test {
 protected:
  void SetUp() override { clear_device_list(); }
  void TearDown() override { clear_device_list(); }
};

// True when none of the family slots is set, which is how a record without a family is told apart.
// A slot added to the device has to be added here, or a partly filled record would still count as
// bare.
bool bare(const device* d) {
  return !d->_generate_description && !d->_sync_paramsets && !d->_delete_device &&
         !d->_setup_device && !d->_save_paramset && !d->_load_paramset && !d->_list_paramset &&
         !d->_set_parameter && !d->_parameter_request && !d->_get_parameter &&
         !d->_fget_parameter && !d->_check_timer && !d->_check_device && !d->_serial_change;
}

// The device sits between two others of its type, so the test also shows that the lookup goes by
// number and that the list order is untouched.
TEST_F(DeviceFactory, ExistingDeviceIsFoundAndOnlyItsBaseChanges) {
  list_test_device(28, 1);
  device* d = list_test_device(28, 2);
  list_test_device(28, 3);
  // Type 28's own family is not asked: the listed record comes back.
  EXPECT_EQ(internal_add_device(28, 2, "HM-RC-19", 0, nullptr, nullptr), d);
  ASSERT_TRUE(d->base);
  EXPECT_EQ(*d->base, "HM-RC-19");
  EXPECT_EQ(internal_add_device(28, 2, "HM-RC-P1", 0, nullptr, nullptr), d);
  EXPECT_EQ(*d->base, "HM-RC-P1");
  EXPECT_EQ(list_order(), (std::vector<std::pair<int, int>>{{28, 1}, {28, 2}, {28, 3}}));
}

TEST_F(DeviceFactory, EmptyOrAbsentBaseLeavesTheBase) {
  device* d = list_test_device(90, 1);
  internal_add_device(90, 1, "HM-CC-TC", 0, nullptr, nullptr);
  for (const char* base : {static_cast<const char*>(nullptr), ""}) {
    EXPECT_EQ(internal_add_device(90, 1, base, 0, nullptr, nullptr), d);
    ASSERT_TRUE(d->base);
    EXPECT_EQ(*d->base, "HM-CC-TC");
  }
  // The device's own text handed back in changes nothing either.
  EXPECT_EQ(internal_add_device(90, 1, d->base->c_str(), 0, nullptr, nullptr), d);
  EXPECT_EQ(*d->base, "HM-CC-TC");
}

TEST_F(DeviceFactory, TypeWithoutFamilyGivesAListedBareHead) {
  // 0 and 255 are the ends of the accepted range, and the next test takes the values just outside
  // it.
  for (int type : {0, 17, 21, 24, 41, 55, 89, 92, 200, 255}) {
    SCOPED_TRACE(type);
    device* d = internal_add_device(type, 5, "HM-RC-19", 0, "1", "CHANNELS=2");
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(bare(d));
    EXPECT_EQ(d->type, type);
    EXPECT_EQ(d->serial, 5);
    EXPECT_EQ(*d->base, "HM-RC-19");
    // The call passes "1" and "CHANNELS=2", yet firmware and channels stay empty: without a family
    // nobody evaluates them.
    EXPECT_FALSE(d->firmware);
    EXPECT_EQ(d->channels, 0);
    EXPECT_EQ(internal_find_device(type, 5), d);
  }
}

TEST_F(DeviceFactory, TypeOutsideTheRecordsRangeIsRefused) {
  for (int type : {-1, 256, 1000}) {
    EXPECT_EQ(internal_add_device(type, 1, "x", 0, nullptr, nullptr), nullptr);
  }
  EXPECT_EQ(device_list, nullptr);
}

// Sweeps 0 to 100 and sorts the outcomes by the set below. A type that gains a family must be
// entered there, otherwise the bare check in the last branch fails.
TEST_F(DeviceFactory, EveryFamilyTypeGoesToAFamily) {
  // A family either refuses (none, nothing listed) or gives a record with
  // its paramset slot; a bare head would mean the switch missed the type.
  const std::set<int> families = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                  18, 19, 20, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37,
                                  38, 39, 40, 90, 91};
  for (int type = 0; type <= 100; type++) {
    SCOPED_TRACE(type);
    device* d = internal_add_device(type, 1, nullptr, 0, nullptr, nullptr);
    if (families.count(type)) {
      if (d) {
        EXPECT_NE(d->_sync_paramsets, nullptr);
      } else {
        // A refusal must leave nothing behind in the list.
        EXPECT_EQ(internal_find_device(type, 1), nullptr);
      }
    } else {
      ASSERT_NE(d, nullptr);
      EXPECT_TRUE(bare(d));
    }
  }
}

}  // namespace
