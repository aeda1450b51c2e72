// Decoding of RPS and 1BS telegrams and the walk over the devices: teach-in
// of a sender, rocker keys with their press durations, the one-channel RPS
// sensors, the 1BS contact, the tracker, and which devices take a telegram.
#include "tests/enocean/enocean_decode_fixture.h"

namespace {

using R = eno_rps_device;
using C = eno_contact_device;
using T = eno_tracker_device;

constexpr uint32_t KEY = 0x01020304;

using strings = std::vector<std::string>;

TEST_F(EnoDecode, TeachModeLearnsTheSenderAndReportsTheSameTelegram) {
  R* r = make<R>(33, 1, 0, "2");
  ASSERT_EQ(r->channels, 2);
  EXPECT_EQ(rx(rps(0x30, KEY), -45), 1);
  EXPECT_EQ(esp_id_number(r->code), KEY);
  EXPECT_FALSE(r->flags & 1);
  EXPECT_EQ(log_count("syslog: QOV3300001 LRN EnOcean RPS code(01020304)"), 1u);
  EXPECT_EQ(events(), (strings{"2.WORKING=1", "0.RSSI_PEER=-45"}));
  EXPECT_EQ(r->db0_mode, 2);

  // Released after 0.4 s: a short press on channel 2.
  later(4);
  EXPECT_EQ(rx(rps(0x00, KEY, 0x20)), 1);
  EXPECT_EQ(events(), (strings{"2.KEYPRESS_TIME=0.4", "2.PRESS_SHORT=1", "2.WORKING=0"}));
  EXPECT_EQ(r->keypresstime, 4);

  // Pressed again across a second boundary and held 0.5 s: a long press.
  at(10, 0, 1, 800000);
  rx(rps(0x30, KEY));
  events();
  later(5);
  rx(rps(0x00, KEY, 0x20));
  EXPECT_EQ(events(), (strings{"2.KEYPRESS_TIME=0.5", "2.PRESS_LONG=1", "2.WORKING=0"}));
}

TEST_F(EnoDecode, RockerActionsAreReducedToTheChannels) {
  struct {
    const char* control;
    uint8_t db0;
    uint8_t held;
  } cases[] = {
      {"4", 0xB0, 0x02},  // R1 = 5 on four channels: key 2
      {"3", 0x31, 0x03},  // R1 = 1 with the second action R2 = 0: keys 2 and 1
      {"2", 0x10, 0x01},  // R1 = 0
      {"2", 0x20, 0x00},  // no energy bow: nothing held
  };
  int serial = 1;
  for (const auto& c : cases) {
    R* r = make<R>(33, serial, KEY + serial, c.control);
    rx(rps(c.db0, KEY + serial));
    EXPECT_EQ(r->db0_mode, c.held) << c.control << " " << static_cast<int>(c.db0);
    serial++;
  }
  // A U-message holds nothing.
  R* r = make<R>(33, 9, 0x0A0A0A0A, "4");
  rx(rps(0x30, 0x0A0A0A0A, 0x20));
  EXPECT_EQ(r->db0_mode, 0);
}

TEST_F(EnoDecode, ARepeatedTelegramRaisesOnlyTheSignalStrength) {
  R* r = make<R>(33, 1, KEY, "2");
  rx(rps(0x30, KEY));
  events();
  const int32_t press = r->press_ts;
  later(3);
  EXPECT_EQ(rx(rps(0x30, KEY), -60), 1);
  EXPECT_EQ(events(), strings{"0.RSSI_PEER=-60"});
  EXPECT_EQ(r->press_ts, press);
  EXPECT_EQ(r->lastts, eno_dec::fake_now.tv_sec);
}

TEST_F(EnoDecode, OneKeyDeviceHoldsItsKeyWhileTheCodeIsSent) {
  R* r = make<R>(33, 1, KEY);
  rx(rps(0x70, KEY));
  EXPECT_EQ(events(), (strings{"1.DB0=112", "1.WORKING=1"}));
  later(2);
  rx(rps(0x00, KEY, 0x20));
  EXPECT_EQ(events(), (strings{"1.DB0=0", "1.KEYPRESS_TIME=0.2", "1.PRESS_SHORT=1", "1.WORKING=0"}));
  EXPECT_EQ(r->db0_mode, 0);
}

TEST_F(EnoDecode, SmokeDetectorReportsBatteryAndAlarm) {
  R* r = make<R>(33, 1, KEY, "-4");
  ASSERT_EQ(r->rocker, ROCKER_SMOKE);
  rx(rps(0x30, KEY));
  EXPECT_EQ(events(), strings{"0.LOWBAT=1"});
  rx(rps(0x10, KEY));
  EXPECT_EQ(events(), (strings{"1.STATE=1", "0.LOWBAT=0"}));
  rx(rps(0x00, KEY));
  EXPECT_EQ(events(), strings{"1.STATE=0"});
}

TEST_F(EnoDecode, SwitchComparesWithTheLastDataByte) {
  R* r = make<R>(33, 1, KEY, "-3");
  ASSERT_EQ(r->rocker, ROCKER_SWITCH);
  const uint8_t db0s[] = {0x00, 0x30, 0x30, 0x10};
  strings seen;
  for (uint8_t b : db0s) {
    rx(rps(b, KEY));
    for (const std::string& e : events()) seen.push_back(e);
  }
  EXPECT_EQ(seen, (strings{"1.STATE=0", "1.STATE=1", "1.STATE=0"}));
  EXPECT_EQ(r->db0, 0x10);
  // INVERT turns it round.
  r->flags |= 8;
  rx(rps(0x50, KEY));
  EXPECT_EQ(events(), strings{"1.STATE=0"});
}

TEST_F(EnoDecode, WindowHandleTakesOnlyItsPositions) {
  R* r = make<R>(33, 1, KEY, "-1");
  ASSERT_EQ(r->rocker, ROCKER_HANDLE);
  rx(rps(0xF0, KEY, 0x20));
  EXPECT_EQ(events(), strings{"1.STATE=1"}) << "MSG_FOR_POS_C (tilted by default)";
  rx(rps(0xD0, KEY, 0x20));
  EXPECT_EQ(events(), strings{"1.STATE=0"}) << "MSG_FOR_POS_A closed";
  rx(rps(0xE0, KEY, 0x30));
  rx(rps(0x30, KEY, 0x20));
  EXPECT_EQ(events(), strings{}) << "N-messages and other codes are no positions";
  EXPECT_EQ(r->state, 0xD0);
}

TEST_F(EnoDecode, ContactLearnsFromItsTeachInTelegramOnly) {
  C* c = make<C>(34, 1);
  EXPECT_EQ(rx(bs1(0x09, KEY)), 0) << "a data telegram teaches nothing";
  EXPECT_EQ(rx(bs1(0x00, KEY)), 1);
  EXPECT_EQ(esp_id_number(c->code), KEY);
  EXPECT_EQ(log_count("syslog: QOV3400001 LRN EnOcean contact EEP(1BS-00-01) code(01020304)"), 1u);
  EXPECT_EQ(events(), strings{}) << "the teach-in telegram is not decoded";
  rx(bs1(0x08, KEY));
  EXPECT_EQ(events(), strings{"1.STATE=1"});
  // An unreachable contact reports that it is back.
  c->flags |= 4;
  rx(bs1(0x09, KEY), -70);
  EXPECT_EQ(events(), (strings{"1.STATE=0", "0.RSSI_PEER=-70", "0.UNREACH=0"}));
  EXPECT_EQ(c->lastts, eno_dec::fake_now.tv_sec);
}

TEST_F(EnoDecode, EveryDeviceOfTheSenderTakesItsKindOfTelegram) {
  make<R>(33, 1, KEY);
  make<C>(34, 1, KEY);
  make<C>(34, 2, KEY);
  EXPECT_EQ(rx(rps(0x70, KEY)), 1);
  EXPECT_EQ(rx(bs1(0x09, KEY)), 2);
  EXPECT_EQ(rx(bs1(0x00, 0x0B0B0B0B)), 0) << "a stranger's teach-in, no device in teach mode";
  // A device bound to another gateway hears nothing of this one.
  C* other = make<C>(34, 3, KEY);
  std::snprintf(other->iface_name, sizeof other->iface_name, "ttyUSB9");
  EXPECT_EQ(rx(bs1(0x09, KEY)), 2);
  std::snprintf(other->iface_name, sizeof other->iface_name, "ttyEN0");
  EXPECT_EQ(rx(bs1(0x09, KEY)), 3);
}

TEST_F(EnoDecode, TrackerKeyAndStatusTelegrams) {
  T* t = make<T>(35, 1);
  EXPECT_EQ(rx(teach4(0x07, 0x01, 0x7FF, KEY)), 1);
  EXPECT_EQ(log_count("syslog: QOV3500001 LRN EnOcean Ombrix Tracker V2 EEP(4BS-07-01) code(01020304)"), 1u);
  EXPECT_EQ(events(), strings{});
  // Version-1 status: battery from DB3 x 0.711111, the status nibble kept.
  rx(bs4(200, 0, 0xF3, 0x0A, KEY));
  EXPECT_EQ(t->voltage, 142);
  EXPECT_EQ(t->state, static_cast<int8_t>(0x8F));
  events();
  // The key held (0x70), then released after 1.2 s: a long press.
  rx(rps(0x70, KEY));
  EXPECT_EQ(events(), (strings{"2.STATE=1", "1.WORKING=1"}));
  later(12);
  rx(rps(0x00, KEY));
  EXPECT_EQ(events(), (strings{"2.STATE=1", "1.KEYPRESS_TIME=1.2", "1.PRESS_LONG=1", "1.WORKING=0"}));
  EXPECT_EQ(t->keypresstime, 12);
  rx(rps(0x00, KEY));
  EXPECT_EQ(events(), strings{}) << "an unchanged key raises nothing";
}

TEST_F(EnoDecode, TelegramsTooShortForTheirKindAreDropped) {
  make<R>(33, 1, KEY);
  const std::vector<uint8_t> t = rps(0x70, KEY);
  EXPECT_EQ(process_enocean_received(gw, 1, 1, eno_dec::id(KEY), 6, t.data(), 0, nullptr, 0), 0);
  EXPECT_EQ(process_enocean_received(gw, 1, 3, eno_dec::id(KEY), 9, t.data(), 0, nullptr, 0), 0);
  EXPECT_EQ(process_enocean_received(gw, 1, 1, 0, 7, t.data(), 0, nullptr, 0), 0) << "sender 0";
  EXPECT_EQ(process_enocean_received(gw, 1, 7, eno_dec::id(KEY), 7, t.data(), 0, nullptr, 0), 0) << "kind 7";
  EXPECT_EQ(process_enocean_received(gw, 1, 1, eno_dec::id(KEY), 7, nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(events(), strings{});
}

}  // namespace
