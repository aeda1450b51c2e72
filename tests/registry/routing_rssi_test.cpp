// The stick's reception strength: decoding of the two-digit suffix, and the
// RSSI_PEER event of every device that took the line.
#include <gtest/gtest.h>

#include "registry/receive_routing.h"
#include "tests/harness/fake_ccu.h"
#include "tests/registry/routing_fixture.h"

namespace {

using Rssi = RoutingTest;
using qovtest::CcuProcess;

TEST(RssiSuffix, DecodesTheLastTwoCharactersOfLongStickLines) {
  auto stick = [](uint16_t state, uint8_t type = IFACE_QOV) {
    serial_interface p;
    p.type = type;
    p.stick_state = state;
    return p;
  };
  const serial_interface on = stick(STICK_RSSI);
  struct row {
    const char* line;
    std::optional<int> rssi;
  } rows[] = {
      {"F1234AB003C", -44},   {"F1234AB00C8", -102}, {"F1234AB0080", -138}, {"F1234AB0081", -137},
      {"F1234AB00FF", -74},   {"F1234AB0001", -74},  {"F1234AB0003", -73},  {"F1234AB007F", -11},
      {"F1234AB00c8", -102},  {"K1101233C", -44},    {"K110123C", {}},      {"", {}},
      {"F1234AB00G1", {}},    {"F1234AB001 ", {}},   {"F1234AB00-1", {}},   {"F1234AB00\x80\x81", {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.line);
    EXPECT_EQ(stick_line_rssi(r.line, &on), r.rssi);
  }
  const serial_interface off = stick(0);
  EXPECT_EQ(stick_line_rssi("F1234AB003C", &off), std::nullopt) << "the stick does not append it";
  const serial_interface wde1 = stick(STICK_RSSI, IFACE_WDE1);
  EXPECT_EQ(stick_line_rssi("F1234AB003C", &wde1), std::nullopt) << "only sticks";
  EXPECT_EQ(stick_line_rssi(nullptr, &on), std::nullopt);
  EXPECT_EQ(stick_line_rssi("F1234AB003C", nullptr), std::nullopt);
}

TEST_F(Rssi, EveryDeviceThatTookTheLineAnnouncesItsReceptionStrength) {
  qovtest::FakeCcu ccu;
  ASSERT_TRUE(ccu.start());
  update_init(ccu.url(CcuProcess::System).c_str(), "sys-id");
  device* a = routing_test::add_device(2, 1, "F1234AB");
  device* b = routing_test::add_device(4, 7, "F1234");
  device* c = routing_test::add_device(3, 2, "F9999");
  auto p = port("ttyACM0", IFACE_QOV, 0, STICK_RSSI);

  EXPECT_EQ(process_received("F1234AB003C", p.get()), 2);
  EXPECT_EQ(a->rssi, -44);
  EXPECT_EQ(b->rssi, -44);
  EXPECT_EQ(c->rssi, 0) << "did not take the line";
  ASSERT_TRUE(ccu.wait_events(2));
  std::vector<std::string> got;
  for (const auto& e : ccu.events())
    got.push_back(e.event.address + "." + e.event.datapoint + "=" + qovtest::describe(e.event.value));
  EXPECT_EQ(got, (std::vector<std::string>{"QOV0200001:0.RSSI_PEER=-44", "QOV0400007:0.RSSI_PEER=-44"}));
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_EQ(entries()[0]->info.value_or("<none>"), "-44dBm");
  EXPECT_EQ(entries()[0]->consumers, 2);

  // The line itself is passed on with its suffix.
  EXPECT_EQ(routing_test::offers.front().line, "F1234AB003C");

  // Nobody takes it: no event, the strength still shown with the sender.
  ccu.clear_records();
  EXPECT_EQ(process_received("F5555550080", p.get()), 0);
  EXPECT_EQ(entries()[0]->info.value_or("<none>"), "-138dBm");
  usleep(200000);
  EXPECT_TRUE(ccu.events().empty());
}

TEST_F(Rssi, WithoutTheStickSuffixNothingIsAnnounced) {
  qovtest::FakeCcu ccu;
  ASSERT_TRUE(ccu.start());
  update_init(ccu.url(CcuProcess::System).c_str(), "sys-id");
  device* a = routing_test::add_device(2, 1, "F1234AB");
  auto p = port("ttyACM0", IFACE_QOV);
  EXPECT_EQ(process_received("F1234AB003C", p.get()), 1);
  EXPECT_EQ(a->rssi, 0);
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_FALSE(entries()[0]->info.has_value());
  usleep(200000);
  EXPECT_TRUE(ccu.events().empty());
}

}  // namespace
