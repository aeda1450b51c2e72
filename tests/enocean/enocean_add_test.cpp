// Construction of the EnOcean kinds: channels and versions by kind and
// creation control, the refused kinds, defaults the other operations rely
// on, and the sender-ID offsets of the type 36 devices.
#include <gtest/gtest.h>

#include "enocean/enocean_family.h"
#include "enocean/enocean_kinds.h"
#include "tests/enocean/enocean_fixture.h"

namespace {

// Each test builds devices through create from the fixture and reads back the fields that
// construction filled in. Devices made within one test stay registered together, so rows and cases
// use distinct serials.
class EnoAdd : public EnoEnv {};

// The thousands of the serial pick the kind within a type: 35 with 2001 is kind 2, and 37 with
// 4001 and 4002 are two devices of kind 4. A control of 12 is held to 8 channels, or 6 to 4 for
// kind 37.4, while null, 0 and text that is no number give one.
TEST_F(EnoAdd, ChannelsAndVersionByKindAndControl) {
  struct row {
    int type, serial;
    const char* control;
    int channels;
    const char* version;
  } rows[] = {
      {33, 1, nullptr, 1, "2.11"},   {33, 2, "0", 1, "2.11"},     {33, 3, "3", 3, "2.11"},
      {33, 4, "12", 8, "2.11"},      {33, 5, "-4", 1, "2.11"},    {33, 6, "-1", 1, "2.11"},
      {33, 7, "abc", 1, "2.11"},     {34, 1, nullptr, 1, "1.0"},  {35, 1, nullptr, 3, "1.1"},
      {35, 1001, nullptr, 1, "1.0"}, {35, 2001, nullptr, 1, "2.6"}, {35, 3001, nullptr, 3, "1.5"},
      {35, 4001, nullptr, 1, "2.6"}, {35, 5001, nullptr, 2, "1.0"}, {35, 6001, nullptr, 3, "1.5"},
      {35, 7001, nullptr, 3, "2.1"}, {35, 8001, nullptr, 1, "1.11"}, {35, 9001, nullptr, 16, "1.11"},
      {35, 10001, nullptr, 1, "2.6"}, {36, 1, nullptr, 1, "1.12"},  {36, 2, "12", 8, "1.12"},
      {36, 3, "0", 1, "1.12"},       {36, 1001, "3", 3, "1.12"},  {36, 2001, "2", 2, "1.12"},
      {36, 3001, nullptr, 5, "1.0"}, {36, 4001, nullptr, 3, "1.0"}, {36, 5001, nullptr, 16, "2.3"},
      {37, 1, nullptr, 3, "1.12"},   {37, 1001, nullptr, 6, "1.10"}, {37, 2001, "12", 8, "2.2"},
      {37, 3001, "2", 2, "2.2"},     {37, 4001, "6", 4, "2.2"},   {37, 4002, nullptr, 1, "2.2"},
      {37, 5001, nullptr, 1, "2.4"}, {37, 6001, nullptr, 1, "2.4"}, {37, 7001, nullptr, 2, "2.6"},
  };
  for (const row& r : rows) {
    device* d = create(r.type, r.serial, r.control);
    // This must stop the test, since the next checks read through the pointer.
    ASSERT_NE(d, nullptr) << r.type << " " << r.serial;
    EXPECT_EQ(d->channels, r.channels) << r.type << " " << r.serial << " " << (r.control ? r.control : "-");
    EXPECT_STREQ(d->version, r.version) << r.type << " " << r.serial;
  }
}

// Whole division by 1000 explains the two negative serials: -1000 gives kind -1 and is refused,
// while -5 truncates to kind 0.
TEST_F(EnoAdd, KindsOutsideTheTablesGiveNoDevice) {
  EXPECT_EQ(create(35, 11001), nullptr);
  EXPECT_EQ(create(37, 8001), nullptr);
  EXPECT_EQ(create(36, 6000), nullptr);
  EXPECT_EQ(create(36, -1000), nullptr);
  EXPECT_EQ(create(33, 9, "-5"), nullptr) << "a control below -4 names no key layout";
  EXPECT_EQ(add_enocean_device(38, 1, nullptr), nullptr);
  // This has to come before the valid device below; it shows that the refused calls left nothing
  // linked in the list.
  EXPECT_EQ(device_list, nullptr);
  // Serials -999..-1 are kind 0 of type 36.
  device* d = create(36, -5);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(enocean_of(d)->kind, ENO_36_0);
}

// The stored layout is the control minus one for keys and is not held to the channel limit: 12
// gives 11 here, although the same control yields 8 channels.
TEST_F(EnoAdd, KeyLayoutsFromTheControl) {
  auto* smoke = as<eno_rps_device>(create(33, 1, "-4"));
  EXPECT_EQ(smoke->rocker, ROCKER_SMOKE);
  EXPECT_EQ(smoke->db0, -1) << "a single-function transmitter's DB0 is not known yet";
  auto* keys = as<eno_rps_device>(create(33, 2, "12"));
  EXPECT_EQ(keys->rocker, 11);
  EXPECT_EQ(keys->db0, 0);
  auto* one = as<eno_rps_device>(create(33, 3));
  EXPECT_EQ(one->rocker, 0);
  EXPECT_EQ(one->db0, 0);
  EXPECT_EQ(one->flags, 0xE401u);
  EXPECT_EQ(one->longpresstime, 5);
}

// The low four bits hold the command style and the bits from 4 up the channel count less one.
// Control 3 on a switch gives 3 | 2 << 4, which is 0x23.
TEST_F(EnoAdd, ActuatorsTakeCommandStyleChannelsAndRunTimes) {
  auto* sw = as<eno_actuator_device>(create(36, 1, "3"));
  EXPECT_EQ(sw->flags, 3u | (2u << 4));
  auto* dim = as<eno_actuator_device>(create(36, 1001, "8"));
  EXPECT_EQ(dim->flags, 0u | (7u << 4));
  auto* blind = as<eno_actuator_device>(create(36, 2001));
  EXPECT_EQ(blind->flags, 1u);
  EXPECT_EQ(blind->rt_down[0], 40);
  EXPECT_EQ(blind->rt_up[0], 40);
  EXPECT_EQ(as<eno_valve_device>(create(36, 4001))->flags, 0x20100u);
  EXPECT_EQ(as<eno_sender_device>(create(36, 5001))->flags, 0xFFFF1u);
  auto* io0 = as<eno_vld_switch_device>(create(37, 1, "0"));
  EXPECT_EQ(io0->id, 30) << "control 0 means all I/O channels";
  EXPECT_EQ(as<eno_vld_switch_device>(create(37, 2, "5"))->id, 4);
  EXPECT_EQ(as<eno_vld_switch_device>(create(37, 3, "99"))->id, 30);
  EXPECT_EQ(as<eno_vld_switch_device>(create(37, 4))->id, 0);
  auto* jal = as<eno_vld_blind_device>(create(37, 4001, "4"));
  // Index 3 is the last of the four channels, so this shows the defaults reach beyond the first.
  EXPECT_EQ(jal->set_vt[3], 3000);
  EXPECT_EQ(jal->set_rot[3], 200);
}

// ---- Sender-ID offsets ----

class EnoOffsets : public EnoEnv {
 protected:
  // A switch whose channels hold the given offsets.
  static void occupy(int serial, std::initializer_list<int> offsets) {
    // The number of offsets becomes the control, so the switch gets one channel per offset; pass
    // one to eight, the limit for this kind. Creation assigns offsets of its own first, and the
    // loop then overwrites them.
    auto* d = as<eno_actuator_device>(create(36, serial, std::to_string(offsets.size()).c_str()));
    int c = 0;
    for (int o : offsets) d->id[c++] = static_cast<uint8_t>(o);
  }
};

// Offsets pile up over the three switches. The last two results of 0 are the fallback and not a
// free offset, because the first switch still holds 0.
TEST_F(EnoOffsets, NextUnusedSkipsTakenOffsets) {
  occupy(900, {0, 1, 3});
  EXPECT_EQ(next_unused_enocean_id(0), 2);
  occupy(901, {2});
  EXPECT_EQ(next_unused_enocean_id(2), 4);
  occupy(902, {127});
  EXPECT_EQ(next_unused_enocean_id(127), 0) << "none free up to 127";
  EXPECT_EQ(next_unused_enocean_id(-1), 0);
}

// Each channel searches on from the one before it: with 0 and 2 taken, the first gets 1, the
// second skips 2 and gets 3, the third gets 4.
TEST_F(EnoOffsets, ChannelsOfANewActuatorChainTheirOffsets) {
  occupy(900, {0, 2});
  auto* d = as<eno_actuator_device>(create(36, 1001, "3"));
  EXPECT_EQ(d->id[0], 1);
  EXPECT_EQ(d->id[1], 3);
  EXPECT_EQ(d->id[2], 4);
}

TEST_F(EnoOffsets, GatewayBlocksThreeAndSenderOneOffset) {
  auto* ac = as<eno_intesis_device>(create(36, 3001));
  EXPECT_EQ(ac->id, 0);
  ac->id = 10;
  occupy(900, {0});
  // The gateway moved to 10 covers 10, 11 and 12, so 13 is the next free one.
  EXPECT_EQ(next_unused_enocean_id(10), 13);
  auto* sender = as<eno_sender_device>(create(36, 5001));
  EXPECT_EQ(sender->id, 1);
  EXPECT_EQ(next_unused_enocean_id(1), 2) << "the 16-channel sender's offset is taken too";
  // With 0, 1 and 10 to 12 taken, the first run of three free offsets is 2, 3, 4.
  EXPECT_EQ(get_unused_enocean_id(0, 3), 2);
  EXPECT_EQ(as<eno_valve_device>(create(36, 4001))->id, 2);
}

TEST_F(EnoOffsets, GatewayWithoutThreeFreeOffsetsTakesZero) {
  // Every other offset taken: no run of three anywhere.
  for (int o = 0; o < 128; o += 2) occupy(100 + o, {o});
  // The even offsets are held, so each gap is one wide. The gateway is still created and falls
  // back to 0, an offset that a switch already has.
  auto* ac = as<eno_intesis_device>(create(36, 3001));
  EXPECT_EQ(ac->id, 0);
}

}  // namespace
