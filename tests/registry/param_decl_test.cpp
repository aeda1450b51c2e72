// The declaration engine: which rows a request covers, on which channels and
// in which order, and the conditions, flags and units the state decides.
#include <gtest/gtest.h>

#include <string>

#include "registry/device.h"
#include "registry/param_decl.h"
#include "tests/registry/test_family.h"

namespace {

constexpr uint16_t DEV = PD_DEVICE_LEVEL;
constexpr uint8_t M = PS_MASTER, V = PS_VALUES;
// Bits of the state word that conditions are tested against. Each is a separate bit, so they can
// be combined with "|".
constexpr uint32_t A = 1, B = 2, C = 4;

// A row starts with its first and last channel, followed by the kind, name, type, operations and
// flags; the limits, default, unit and control come after these where given. The PD_EACH row
// belongs to no channel of its own, so only param_decl_put_all() declares it.
const param_decl rows[] = {
    {DEV, DEV, M, "DEVICE", DP_STRING, 3, 1},
    {1, 3, M, "PAIR", DP_BOOL, 3, 1, "0", "1", "0"},
    {0, 0, V, "RSSI_PEER", DP_INTEGER, 5, 1, "-255", "0", "-255", "dBm"},
    {2, 2, V, "LEVEL", DP_FLOAT, 7, 1, "0", "1", "0", "100%", "DIMMER.LEVEL"},
    {PD_EACH, PD_EACH, V, "LOOSE", DP_STRING, 2, 1},
};

// "channel.name/kind" of every record in list order.
std::string listing(const device* dev) {
  // Follows the device's linked list, so the text shows the order of declaration as well as the
  // content. "D" stands for the device level and "-" for a record without a name.
  std::string out;
  for (const param_rec* p = dev->params; p; p = p->next) {
    if (!out.empty()) out += ' ';
    out += (p->channel == DEV ? std::string("D") : std::to_string(p->channel)) + "." + (param_name(p) ? param_name(p) : "-") +
           (param_set_kind(p) == PS_MASTER ? "/M" : "/V");
  }
  return out;
}

class ParamDecl : public ::testing::Test {
 protected:
  // The device list is global, so it is emptied before and after every test; dev is used only in
  // between.
  void SetUp() override {
    clear_device_list();
    dev = list_test_device(28, 1002);
  }
  void TearDown() override { clear_device_list(); }
  device* dev = nullptr;
};

TEST_F(ParamDecl, RequestsCoverRowsByChannelAndPart) {
  param_declare(dev, rows, PD_ALL_CHANNELS, PD_BOTH);
  EXPECT_EQ(listing(dev), "D.DEVICE/M 1.PAIR/M 2.PAIR/M 3.PAIR/M 0.RSSI_PEER/V 2.LEVEL/V")
      << "rows in order, a range on each of its channels, the loose row left out";

  // Channel 99 with kind 0 and no name removes every record, so the next listing shows only what
  // the next request declares.
  del_device_paramset(dev, 99, 0, nullptr);
  param_declare(dev, rows, 2, PD_BOTH);
  EXPECT_EQ(listing(dev), "2.PAIR/M 2.LEVEL/V") << "a channel request declares only on that channel";

  del_device_paramset(dev, 99, 0, nullptr);
  param_declare(dev, rows, DEV, PD_BOTH);
  // Adds nothing: the only row for channel 0 is of the values kind, and the device row answers
  // only to its own channel number.
  param_declare(dev, rows, 0, PD_MASTER);
  EXPECT_EQ(listing(dev), "D.DEVICE/M");

  del_device_paramset(dev, 99, 0, nullptr);
  param_declare(dev, rows, PD_ALL_CHANNELS, PD_VALUES);
  param_declare(dev, rows, 7, PD_BOTH);
  param_declare(dev, rows, PD_ALL_CHANNELS, 3);
  EXPECT_EQ(listing(dev), "0.RSSI_PEER/V 2.LEVEL/V") << "channel 7 has no rows, part 3 none";
}

TEST_F(ParamDecl, RowsCarryEveryFieldToTheRecord) {
  param_declare(dev, rows, 2, PD_VALUES);
  const param_rec* p = get_device_paramset_rec(dev, 2, "LEVEL");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(param_type(p), DP_FLOAT);
  EXPECT_EQ(param_operations(p), 7);
  EXPECT_EQ(param_flags(p), 1);
  EXPECT_FLOAT_EQ(param_max(p).f, 1.0f);
  EXPECT_STREQ(param_unit(p), "100%");
  EXPECT_STREQ(param_control(p), "DIMMER.LEVEL");
  // The row gives no value list; the record then holds an empty text, not null.
  EXPECT_STREQ(param_value_list(p), "");
}

TEST_F(ParamDecl, PutAllDeclaresOnTheGivenChannel) {
  // The channels in the rows are ignored. Even the device row and the three-channel PAIR row give
  // one record each, on channel 5, and the loose row is included.
  param_decl_put_all(dev, 5, rows);
  EXPECT_EQ(listing(dev), "5.DEVICE/M 5.PAIR/M 5.RSSI_PEER/V 5.LEVEL/V 5.LOOSE/V");
  // Declaring again updates in place: the list neither grows nor reorders.
  param_decl_put_all(dev, 5, rows);
  EXPECT_EQ(listing(dev), "5.DEVICE/M 5.PAIR/M 5.RSSI_PEER/V 5.LEVEL/V 5.LOOSE/V");
}

TEST_F(ParamDecl, StateDecidesPresenceFlagsAndUnit) {
  // pd_when needs at least one of its bits and pd_unless needs its bits clear; nested, both must
  // hold. pd_flags_if chooses between two flag values, and pd_unit_by names the selector passed to
  // the unit hook.
  static const param_decl conditioned[] = {
      pd_when({1, 1, V, "ANY_AB", DP_BOOL, 5, 1, "0", "1", "0"}, A | B),
      pd_unless({1, 1, V, "NOT_C", DP_BOOL, 5, 1, "0", "1", "0"}, C),
      pd_unless(pd_when({1, 1, V, "A_NOT_C", DP_BOOL, 5, 1, "0", "1", "0"}, A), C),
      pd_flags_if({1, 1, V, "SHOWN_B", DP_BOOL, 5, 0, "0", "1", "0"}, B, 1, 2),
      pd_unit_by({1, 1, V, "METER", DP_FLOAT, 5, 1, "0", "9", "0", "own"}, 7),
  };
  const param_unit_fn unit = [](device*, uint8_t sel) { return sel == 7 ? "kWh" : "?"; };

  // With only A set every row is present. SHOWN_B is too, because its bit decides the flags and
  // not the presence: B is clear, so it gets the second value, 2.
  param_declare(dev, conditioned, 1, PD_BOTH, {A, unit});
  EXPECT_EQ(listing(dev), "1.ANY_AB/V 1.NOT_C/V 1.A_NOT_C/V 1.SHOWN_B/V 1.METER/V");
  EXPECT_EQ(param_flags(get_device_paramset_rec(dev, 1, "SHOWN_B")), 2);
  EXPECT_STREQ(param_unit(get_device_paramset_rec(dev, 1, "METER")), "kWh");

  del_device_paramset(dev, 99, 0, nullptr);
  // B satisfies ANY_AB, while C removes both rows that exclude it. SHOWN_B now takes its first
  // flag value, 1.
  param_declare(dev, conditioned, 1, PD_BOTH, {B | C});
  EXPECT_EQ(listing(dev), "1.ANY_AB/V 1.SHOWN_B/V 1.METER/V");
  EXPECT_EQ(param_flags(get_device_paramset_rec(dev, 1, "SHOWN_B")), 1);
  EXPECT_STREQ(param_unit(get_device_paramset_rec(dev, 1, "METER")), "own") << "no hook: the row's own unit";

  EXPECT_EQ(param_decl_put(dev, 1, conditioned[0], {C}), nullptr) << "a row whose condition fails is not declared";
}

TEST_F(ParamDecl, RemovalRowClearsItsChannelAndKindFirst) {
  // A row without a name removes the records of its channel and kind. It must stand before the
  // rows that declare them anew, or it would delete those as well.
  static const param_decl redeclared[] = {
      {1, 1, V, nullptr},
      {1, 1, V, "TEMPERATURE", DP_FLOAT, 5, 1, "-40", "80", "0"},
      pd_when({1, 1, V, "STAT", DP_INTEGER, 5, 1, "0", "9", "0"}, A),
  };
  // One record differs from the removal row in kind, the next in channel. Both must survive, which
  // shows how narrowly the removal works.
  set_device_paramset(dev, 1, PS_MASTER, "KEEP", DP_STRING, "", 3, 1, "", "", "", "", "");
  set_device_paramset(dev, 2, PS_VALUES, "OTHER", DP_STRING, "", 5, 1, "", "", "", "", "");
  param_declare(dev, redeclared, PD_ALL_CHANNELS, PD_BOTH, {A});
  EXPECT_EQ(listing(dev), "1.KEEP/M 2.OTHER/V 1.TEMPERATURE/V 1.STAT/V");

  // The removal row clears TEMPERATURE and STAT, and only TEMPERATURE is declared again because A
  // is no longer set. Without the removal the old STAT record would stay.
  param_declare(dev, redeclared, PD_ALL_CHANNELS, PD_BOTH, {0});
  EXPECT_EQ(listing(dev), "1.KEEP/M 2.OTHER/V 1.TEMPERATURE/V") << "the row the state no longer holds is gone";

  // A removal row under a condition that fails removes nothing.
  const param_decl guarded = pd_when({2, 2, V, nullptr}, B);
  EXPECT_EQ(param_decl_put(dev, 2, guarded, {A}), nullptr);
  EXPECT_EQ(listing(dev), "1.KEEP/M 2.OTHER/V 1.TEMPERATURE/V");
  // The same row with its condition met now takes OTHER away and leaves channel 1 alone.
  param_decl_put(dev, 2, guarded, {B});
  EXPECT_EQ(listing(dev), "1.KEEP/M 1.TEMPERATURE/V");
}

}  // namespace
