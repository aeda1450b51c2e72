// Channel descriptions of the EnOcean kinds, decoded from the bytes the
// family writes: types, directions and flags, the one-description-per-channel
// rule the registry relies on, and the channels in use of 35.9 and 36.5.
#include <gtest/gtest.h>

#include "enocean/enocean_kinds.h"
#include "tests/enocean/enocean_fixture.h"

namespace {

using qovtest::Value;

class EnoDescribe : public EnoEnv {
 protected:
  // "TYPE/DIRECTION/FLAGS" of each description, in order.
  static std::vector<std::string> shape(const std::vector<Value>& descs) {
    // A missing member becomes "?" or -1 in the text, so a broken description shows as a plain
    // difference in the test output and not as a crash.
    std::vector<std::string> out;
    for (const Value& v : descs) {
      const Value* type = v.member("TYPE");
      const Value* dir = v.member("DIRECTION");
      const Value* flags = v.member("FLAGS");
      out.push_back((type ? type->s : "?") + "/" + std::to_string(dir ? dir->i : -1) + "/" +
                    std::to_string(flags ? flags->i : -1));
    }
    return out;
  }
  using list = std::vector<std::string>;
};

TEST_F(EnoDescribe, EveryKindDescribesEachChannelOnceInOrder) {
  // The control string chooses the layout where a kind has several; nullptr leaves the kind's
  // default. For type 33 a negative number picks a single-channel layout.
  struct row {
    int type, serial;
    const char* control;
  } rows[] = {{33, 1, "3"},    {33, 2, "-4"},   {34, 1, nullptr},  {35, 1, nullptr},    {35, 1001, nullptr},
              {35, 2001, nullptr}, {35, 3001, nullptr}, {35, 4001, nullptr}, {35, 5001, nullptr},
              {35, 6001, nullptr}, {35, 7001, nullptr}, {35, 8001, nullptr}, {35, 9001, nullptr},
              {35, 10001, nullptr}, {36, 1, "4"}, {36, 1001, "2"}, {36, 2001, "3"}, {36, 3001, nullptr},
              {36, 4001, nullptr}, {36, 5001, nullptr}, {37, 1, nullptr}, {37, 1001, nullptr},
              {37, 2001, "5"}, {37, 3001, "2"}, {37, 4001, "3"}, {37, 5001, nullptr}, {37, 6001, nullptr},
              {37, 7001, nullptr}};
  for (const row& r : rows) {
    device* d = create(r.type, r.serial, r.control);
    ASSERT_NE(d, nullptr);
    // 99 asks for all channels at once, any other number for that channel only.
    const std::vector<Value> all = described(d, 99);
    // Has to be an ASSERT: the loop below indexes the list up to d->channels, and a shorter one
    // would be read past its end.
    ASSERT_EQ(static_cast<int>(all.size()), d->channels) << r.type << " " << r.serial;
    // The channel -1 gives the address of the device itself, to which each channel's address adds
    // a colon and its number from 1.
    const std::string parent = create_child_str(d->type, static_cast<uint32_t>(d->serial), -1);
    for (int c = 1; c <= d->channels; c++) {
      const Value& v = all[static_cast<size_t>(c - 1)];
      EXPECT_EQ(v.member("INDEX")->i, c);
      EXPECT_EQ(v.member("ADDRESS")->s, parent + ":" + std::to_string(c));
      EXPECT_EQ(v.member("PARENT")->s, parent);
      EXPECT_EQ(v.member("PARAMSETS")->items.size(), 2u);
      // Asking for a single channel must give the same description as the full list does, only
      // alone.
      EXPECT_EQ(shape(described(d, static_cast<uint16_t>(c))), list{shape(all)[static_cast<size_t>(c - 1)]});
    }
    EXPECT_TRUE(described(d, static_cast<uint16_t>(d->channels + 1)).empty());
    // Both ends lie outside the device's own channels, so the answer is empty and not an error.
    EXPECT_TRUE(described(d, 0).empty()) << "the registry describes channel 0 itself";
  }
}

TEST_F(EnoDescribe, ChannelTypesAndDirections) {
  // The control string is not always the channel count: "12" gives eight switches here, while "3"
  // for type 33 gives three keys.
  EXPECT_EQ(shape(described(create(36, 1, "12"), 99)), list(8, "SWITCH/2/1"));
  EXPECT_EQ(shape(described(create(35, 3001), 3)), list{"POWER/1/1"});
  EXPECT_EQ(shape(described(create(33, 1, "-2"), 99)), list{"SHUTTER_CONTACT/1/1"});
  EXPECT_EQ(shape(described(create(33, 2, "3"), 99)), list(3, "KEY/1/1"));
  EXPECT_EQ(shape(described(create(33, 3, "-4"), 99)), list{"SMOKE_DETECTOR/1/1"});
  EXPECT_EQ(shape(described(create(33, 4, "-3"), 99)), list{"SWITCH/1/1"});
  EXPECT_EQ(shape(described(create(33, 5, "-1"), 99)), list{"ROTARY_HANDLE_SENSOR/1/1"});
  // One device can mix directions, so the direction belongs to each channel and not to the device.
  EXPECT_EQ(shape(described(create(36, 4001), 99)),
            (list{"WEATHER/1/1", "CLIMATECONTROL_REGULATOR/2/1", "CLIMATECONTROL_VENT_DRIVE/0/1"}));
  EXPECT_EQ(shape(described(create(36, 3001), 99)),
            (list{"WEATHER/1/1", "CLIMATECONTROL_REGULATOR/2/1", "SWITCH/2/1", "SENSOR/2/1", "SENSOR/2/1"}));
  EXPECT_EQ(shape(described(create(37, 1), 99)), (list{"SWITCH/2/1", "POWERMETER/1/1", "SWITCH/1/1"}));
  EXPECT_EQ(shape(described(create(37, 1001), 99)),
            (list{"ROTARY_HANDLE_SENSOR/1/1", "SENSOR/1/1", "MOTION_DETECTOR/1/1", "WEATHER/1/1", "KEY/1/1",
                  "KEY/1/1"}));
  EXPECT_EQ(shape(described(create(37, 4001, "2"), 99)), list(2, "JALOUSIE/2/1"));
}

// FLAGS is 1 for a channel in use and 3 for one that is not. The use is kept in the device's
// flags, where channel n has bit n + 3.
TEST_F(EnoDescribe, ChannelsInUseShowAndTheFirstIsAlwaysInUse) {
  device* meter = create(35, 9001);
  EXPECT_EQ(as<eno_meter_device>(meter)->flags & 0xFFFF0u, 0u);
  std::vector<std::string> got = shape(described(meter, 99));
  // Describing is not a pure read: finding no meter channel in use, it sets bit 4 for channel 1
  // and leaves it set. The check before the call shows that the bit was not there already.
  EXPECT_EQ(as<eno_meter_device>(meter)->flags & 0xFFFF0u, 1u << 4) << "kept in the record";
  list want(16, "POWERMETER/1/3");
  want[0] = "POWERMETER/1/1";
  EXPECT_EQ(got, want);

  device* sender = create(36, 5001);
  // Channel 2 has bit 5. The sender starts with its 16 channels in use, so clearing one bit must
  // change just this one description.
  as<eno_sender_device>(sender)->flags &= ~(1u << (2 + 3));  // channel 2 not in use
  got = shape(described(sender, 99));
  want.assign(16, "KEY/2/1");
  want[1] = "KEY/2/3";
  EXPECT_EQ(got, want);
}

TEST_F(EnoDescribe, AKeyLayoutOfNoKindDescribesNothing) {
  auto* d = as<eno_rps_device>(create(33, 1));
  // The fields are set past create, which would not give such a pair. Although channels says 2, no
  // layout fits, and an empty list is wanted rather than two channels of a made-up type.
  d->rocker = -1;  // as an old store may hold it
  d->channels = 2;
  EXPECT_TRUE(described(d, 99).empty());
}

}  // namespace
