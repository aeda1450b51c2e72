// The key panel: mirrored LED_STATUS events, pending LEDs, ALL_LEDS.
#include "tests/logic/wrapper_fixture.h"

// Gives each test a fresh key panel, made as device 3001. d goes through the parameter calls,
// while k is the same record seen as its own type, so tests can reach the raw LED bits and source
// fields.
class KeysWrapper : public WrapperTest {
 protected:
  device* d = nullptr;
  keys_wrapper* k = nullptr;
  void SetUp() override {
    WrapperTest::SetUp();
    d = make(3001);
    k = as_keys(d);
  }
};

TEST_F(KeysWrapper, HmserialNamesTheDeviceWithoutItsChannel) {
  set(d, -1, "HMSERIAL", "LEQ1234567:5");
  // The channel ":5" is cut off when the address is stored; the LED to set comes from the channel
  // in the event's address instead.
  EXPECT_EQ(get(d, -1, "HMSERIAL"), "LEQ1234567");
  EXPECT_EQ(get(d, -1, "HSS_TYPE"), "unknown");
  EXPECT_EQ(get(d, -1, "ERROR"), "HMSERIAL not found!");
  k->src_type = "HM-OU-LED16";
  k->src_dplist = "|LED_STATUS|ALL_LEDS|";
  EXPECT_EQ(get(d, -1, "ERROR"), "OK!");
  k->src_dplist = "LED";
  EXPECT_EQ(get(d, -1, "ERROR"), "HMDATAPT not found!");
}

TEST_F(KeysWrapper, LedEventsOfTheMirroredDeviceSetTheSameChannel) {
  set(d, -1, "HMSERIAL", "LEQ1234567");
  events();
  check_subscribed_device("LEQ1234567:3", "LED_STATUS", "2");
  const auto ev = events();
  ASSERT_EQ(names(ev), std::vector<std::string>{"3.LED_STATUS"});
  EXPECT_DOUBLE_EQ(value_of(ev, "LED_STATUS"), 2);
  EXPECT_EQ(get(d, 3, "LED_STATUS"), "2");
  check_subscribed_device("LEQ1234567:5", "LED_STATUS", "3");
  check_subscribed_device("LEQ1234567:5", "LED_STATUS", "7");  // out of range: off
  EXPECT_EQ(get(d, 5, "LED_STATUS"), "0");
  for (const char* a : {"LEQ1234567:17", "LEQ1234567:0", "LEQ1234567", "LEQ1234567:x", "LEQ7654321:1"})
    check_subscribed_device(a, "LED_STATUS", "1");
  check_subscribed_device("LEQ1234567:1", "STATE", "1");
  check_subscribed_device("LEQ1234567:1", "LED_STATUS", nullptr);
  events();
  // Two bits hold an LED's state, with channel n at bit 2 * (n - 1). Channel 3 at state 2 is 2 <<
  // 4, and channel 5 is back at 0. A rejected event that got through would leave another bit here.
  EXPECT_EQ(k->leds, 2u << 4);
}

TEST_F(KeysWrapper, ANineCharacterAddressIgnoresEveryEvent) {
  set(d, -1, "HMSERIAL", "LEQ123456");
  check_subscribed_device("LEQ123456:1", "LED_STATUS", "1");
  check_subscribed_device("LEQ1234567:1", "LED_STATUS", "1");
  EXPECT_EQ(k->leds, 0u);
}

TEST_F(KeysWrapper, PendingLedsApplyOnPressShortAndAllLedsSetsAll) {
  k->leds = 1u << 4;  // LED 3 red
  EXPECT_EQ(set(d, 3, "LED_STATUS", "2"), 0);
  EXPECT_EQ(get(d, 3, "LED_STATUS"), "1");
  set(d, 7, "PRESS_SHORT", "1");
  EXPECT_EQ(get(d, 3, "LED_STATUS"), "2");
  set(d, 1, "ALL_LEDS", "6");
  // 6 is binary 00 01 10, read from the low end: LED 1 gets 2, LED 2 gets 1, and LED 3 gets 0,
  // which overwrites its earlier 2.
  EXPECT_EQ(get(d, 1, "LED_STATUS"), "2");
  EXPECT_EQ(get(d, 2, "LED_STATUS"), "1");
  EXPECT_EQ(get(d, 3, "LED_STATUS"), "0");
  EXPECT_EQ(get(d, 9, "ALL_LEDS"), "6");
}
