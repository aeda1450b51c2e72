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

namespace {

// Times read from an old or damaged store may hold any value: no
// difference to them overflows (UBSan stops the test if one does).
TEST_F(EnoDecode, StoredTimesOfAnyValueAreSafe) {
  for (int32_t t : {INT32_MIN, -2000000000, INT32_MAX}) {
    while (device_list) internal_delete_device(device_list->type, device_list->serial);
    auto* r = make<eno_rps_device>(33, 1, KEY, "2");
    r->press_ts = t;
    r->db0_mode = 2;
    r->state = 0x30;
    auto* k = make<eno_dimkey_device>(35, 8001, KEY + 1);
    k->lastts = t;
    auto* s = make<eno_vld_switch_device>(37, 1, KEY + 2);
    s->power_ts = t;
    s->msc_ts = t;
    s->msccmd = 9;
    s->devtype = 3;
    s->state = 1;
    auto* key = make<eno_d203_device>(37, 6001, KEY + 3);
    key->lastts = t;
    key->button = 3;
    auto* temp = make<eno_temp_device>(35, 1001, KEY + 4);
    temp->stat.reset(init_weather_stat(nullptr, 1));
    temp->lastts = t;
    auto* o = make<eno_occupancy_device>(35, 3001, KEY + 5);
    o->timer_set = INT32_MAX;
    rx(rps(0x00, KEY, 0x20));
    rx(bs4(0x02, 50, 0, 0x09, KEY + 1));
    rx(vld({0x07, 0x60, 0, 0, 0, 5}, KEY + 2));
    rx(telegram(0xD1, {0x03, 0x34, 0x5A, 0x00}, KEY + 2));
    rx(vld({50, 4}, KEY + 3));
    rx(bs4(0, 0, 100, 0x08, KEY + 4));
    rx(bs4(0, 0, 100, 0x08, KEY + 5));
    EXPECT_GE(r->keypresstime, 0);
    EXPECT_EQ(o->timer, INT32_MAX);
  }
}

}  // namespace

namespace {

// Every kind of telegram with every length from 0 and random bytes, from
// the sender of a device of every kind (and to a twin of each in teach
// mode): nothing is read beyond the telegram, nothing fails.
TEST_F(EnoDecode, AnyTelegramOfAnyLengthIsSafe) {
  struct {
    int type, serial;
    const char* control;
  } kinds[] = {{33, 1, "2"},   {33, 3, "-4"},  {33, 5, "-1"},  {34, 1, nullptr},  {35, 1, nullptr}, {35, 1001, nullptr},
               {35, 2001, nullptr}, {35, 3001, nullptr}, {35, 4001, nullptr}, {35, 5001, nullptr}, {35, 6001, nullptr},
               {35, 7001, nullptr}, {35, 8001, nullptr}, {35, 9001, nullptr}, {35, 10001, nullptr}, {36, 1, "2"},
               {36, 1001, "2"}, {36, 2001, "2"}, {36, 3001, nullptr}, {36, 4001, nullptr}, {37, 1, nullptr},
               {37, 1001, nullptr}, {37, 2001, "2"}, {37, 3001, "2"}, {37, 4001, "2"}, {37, 5001, nullptr},
               {37, 6001, nullptr}, {37, 7001, nullptr}};
  for (const auto& k : kinds) {
    make<enocean_device>(k.type, k.serial, 0, k.control);
    make<enocean_device>(k.type, k.serial + 1, 0, k.control);
  }
  // The first of each pair answers to KEY: as its ID or, for the actuators, as the channels' answer ID.
  for (device* d = device_list; d; d = d->next) {
    if (d->serial % 2 == 0) continue;
    if (auto* a = eno_as<eno_actuator_device>(d, ENO_36_0, ENO_36_1, ENO_36_2)) {
      a->code[0] = a->code[1] = eno_dec::id(KEY);
      a->func[1] = 0x12;
      a->eeptype[1] = 1;
    } else if (auto* g = eno_as<eno_intesis_device>(d, ENO_36_3)) {
      g->code[0] = g->code[1] = g->code[2] = eno_dec::id(KEY);
    } else if (auto* v = eno_as<eno_valve_device>(d, ENO_36_4)) {
      v->code = eno_dec::id(KEY);
      v->flags &= ~(1u << 8);
    }
  }
  for (auto* r : {eno_as<eno_rps_device>(internal_find_device(33, 1), ENO_33)}) r->code = eno_dec::id(KEY), r->flags = 0;
  for (auto* c : {eno_as<eno_contact_device>(internal_find_device(34, 1), ENO_34)}) c->code = eno_dec::id(KEY), c->flags = 0;
  for (auto* t : {eno_as<eno_temp_device>(internal_find_device(35, 1001), ENO_35_1)})
    t->code = eno_dec::id(KEY), t->flags = 0, t->stat.reset(init_weather_stat(nullptr, 1));
  for (auto* m : {eno_as<eno_vld_switch_device>(internal_find_device(37, 1), ENO_37_0)})
    m->code = eno_dec::id(KEY), m->flags = 0;
  for (auto* h : {eno_as<eno_handle_device>(internal_find_device(37, 1001), ENO_37_1)})
    h->code = eno_dec::id(KEY), h->flags = 0;
  for (auto* q : {eno_as<eno_smartack_device>(internal_find_device(37, 7001), ENO_37_7)})
    q->code = eno_dec::id(KEY), q->flags = 0x20;

  uint32_t x = 2024;
  const uint8_t rorgs[] = {0, 0xF6, 0xD5, 0xA5, 0xD2, 0xD1, 0xD4, 0, 0xD0, 0x02};
  for (uint8_t kind = 1; kind <= 9; kind++)
    for (int n = 0; n <= 24; n++)
      for (int round = 0; round < 6; round++) {
        std::vector<uint8_t> bytes(static_cast<size_t>(n));
        for (uint8_t& b : bytes) {
          x = x * 1103515245u + 12345u;
          b = static_cast<uint8_t>(x >> 24);
        }
        if (n) bytes[0] = rorgs[kind];
        if (kind == 9 && n > 16) std::memcpy(&bytes[12], "\x01\x02\x03\x04", 4);
        else if (n >= 5) std::memcpy(&bytes[static_cast<size_t>(n) - 5], "\x01\x02\x03\x04", 4);
        // An exact copy: reading past it is reading past the buffer.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[static_cast<size_t>(n)]);
        if (n) std::memcpy(exact.get(), bytes.data(), static_cast<size_t>(n));
        later(3);
        process_enocean_received(nullptr, 1, kind, eno_dec::id(KEY), n, exact.get(), 0, nullptr, -40);
      }
  events();
  EXPECT_NE(internal_find_device(37, 7001), nullptr) << "no device lost";
}

}  // namespace
