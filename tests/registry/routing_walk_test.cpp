// The walk over the device list: which receivers see a line by interface
// type and device type, every device offered the line, the sum of takers,
// MAPLE stripping, the ultrasonic interface rule, wireless M-Bus hex lines
// and the EnOcean ports that leave the address list alone.
#include <gtest/gtest.h>

#include "registry/receive_routing.h"
#include "tests/registry/routing_fixture.h"

namespace {

using Routing = RoutingTest;
using strings = std::vector<std::string>;

TEST_F(Routing, ReceiversFollowTheInterfaceTypeAndTheDeviceType) {
  struct row {
    uint8_t iface_type;
    int device_type;
    strings receivers;
  } rows[] = {
      {IFACE_QOV, 1, {"weather"}},      {IFACE_QOV, 30, {"weather"}},   {IFACE_QOV, 32, {"weather"}},
      {IFACE_QOV, 2, {"fs20"}},         {IFACE_QOV, 5, {"fs20"}},       {IFACE_QOV, 6, {"stick"}},
      {IFACE_QOV, 29, {"stick"}},       {IFACE_QOV, 28, {"stick"}},     {IFACE_QOV, 40, {"stick", "universal"}},
      {IFACE_WDE1, 1, {"weather"}},     {IFACE_WDE1, 3, {"fs20"}},      {IFACE_WDE1, 8, {"stick"}},
      {IFACE_WDE1, 40, {"stick", "universal"}},
      {IFACE_NONE, 1, {}},              {IFACE_NONE, 6, {}},            {IFACE_NONE, 40, {"universal"}},
      {IFACE_ESP3, 40, {"universal"}},  {IFACE_ARDU, 40, {"universal"}}, {IFACE_ARDU, 2, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "interface type " << int(r.iface_type) << ", device type " << r.device_type);
    routing_test::clear_devices();
    routing_test::clear_records();
    routing_test::add_device(r.device_type, 1);
    auto p = port("ttyX0", r.iface_type);
    EXPECT_EQ(process_received("F1234AB0011", p.get()), 0);
    EXPECT_EQ(receivers_of(r.device_type), r.receivers);
  }
}

TEST_F(Routing, EveryDeviceIsOfferedTheLineAndTheTakersAreCounted) {
  routing_test::add_device(2, 1, "F1234AB");
  routing_test::add_device(2, 2);
  routing_test::add_device(2, 3, "F1234");
  routing_test::add_device(6, 4);
  auto p = port("ttyACM0", IFACE_QOV);
  EXPECT_EQ(process_received("F1234AB0011", p.get()), 2);
  ASSERT_EQ(routing_test::offers.size(), 4u) << "no stop after the first taker";
  EXPECT_EQ(routing_test::as_test(internal_find_device(2, 1))->taken, 1);
  EXPECT_EQ(routing_test::as_test(internal_find_device(2, 3))->taken, 1);
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_EQ(entries()[0]->consumers, 2);
  EXPECT_EQ(process_received("F9999990011", p.get()), 0);
  EXPECT_EQ(entries()[0]->consumers, 0) << "a sender no device knows";
}

TEST_F(Routing, AskSinLinesOfAStickGoToTheAskSinReceiver) {
  routing_test::add_device(29, 1);
  routing_test::add_device(2, 2);
  routing_test::add_device(40, 3);
  const std::string long_a = "A0F10865302AB12CD000000";  // 23 characters
  auto stick = port("ttyACM0", IFACE_QOV);
  process_received(long_a.c_str(), stick.get());
  EXPECT_EQ(receivers_of(29), strings{"asksin"});
  EXPECT_EQ(receivers_of(2), strings{"asksin"});
  EXPECT_EQ(receivers_of(40), (strings{"asksin", "universal"}));

  routing_test::clear_records();
  process_received(long_a.substr(0, 20).c_str(), stick.get());
  EXPECT_EQ(receivers_of(29), strings{"stick"}) << "20 characters are not enough";

  routing_test::clear_records();
  auto wde1 = port("ttyUSB0", IFACE_WDE1);
  process_received(long_a.c_str(), wde1.get());
  EXPECT_EQ(receivers_of(2), strings{"fs20"}) << "only a stick hears AskSin";
}

TEST_F(Routing, MapleStarsAreStrippedForTheStickReceiversAndTheAddressList) {
  routing_test::add_device(2, 1, "F1234AB");
  routing_test::add_device(40, 2);
  routing_test::add_device(29, 3);
  auto p = port("ttyACM0", IFACE_QOV, IFACE_MAPLE);
  EXPECT_EQ(process_received("**F1234AB0011", p.get()), 1);
  EXPECT_EQ(lines_of("fs20"), strings{"F1234AB0011"});
  EXPECT_EQ(lines_of("stick"), (strings{"F1234AB0011", "F1234AB0011"}));
  EXPECT_EQ(lines_of("universal"), strings{"**F1234AB0011"});
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_STREQ(entries()[0]->address, "1234AB");

  routing_test::clear_records();
  process_received("*A0F10865302AB12CD000000", p.get());
  EXPECT_EQ(lines_of("asksin").front(), "*A0F10865302AB12CD000000") << "AskSin gets the whole line";

  routing_test::clear_records();
  auto plain = port("ttyACM1", IFACE_QOV);
  EXPECT_EQ(process_received("**F1234AB0011", plain.get()), 0) << "without MAPLE the stars stay";
}

// The families' whole-line receivers: the line recorded, taken by nobody.
int record_whole_line(const char* receiver, const char* line, serial_interface* iface) {
  routing_test::offers.push_back({receiver, 0, 0, iface ? iface->tty : "", line});
  return 0;
}
int fs20_whole_line(const char* line, serial_interface* iface, void (*)(device*, void*), void*) {
  return record_whole_line("fs20_line", line, iface);
}
int stick_whole_line(const char* line, serial_interface* iface, void (*)(device*, void*), void*) {
  return record_whole_line("stick_line", line, iface);
}

// Receiver, type and number of every offer, in order.
strings offered() {
  strings out;
  for (const auto& o : routing_test::offers)
    out.push_back(o.receiver + " " + std::to_string(o.type) + " " + std::to_string(o.serial));
  return out;
}

TEST_F(Routing, WithTheFamiliesOwnLookupsOnlyTheTypesThatTakeLinesOneByOneAreWalked) {
  line_receivers.fs20_line = fs20_whole_line;
  line_receivers.stick_line = stick_whole_line;
  routing_test::add_device(40, 1, "H");
  routing_test::add_device(2, 1, "H");
  routing_test::add_device(1, 1, "H");
  routing_test::add_device(12, 1, "H");
  std::snprintf(routing_test::add_device(11, 1, "H")->iface_name, sizeof(device::iface_name), "ttyACM0");
  routing_test::add_device(30, 2, "H");
  routing_test::add_device(6, 1, "H");
  routing_test::add_device(29, 1, "H");
  auto stick = port("ttyACM0", IFACE_QOV);
  EXPECT_EQ(process_received("H123400153255", stick.get()), 4);
  EXPECT_EQ(offered(), (strings{"fs20_line 0 0", "stick_line 0 0", "weather 1 1", "weather 30 2", "sonic 11 1",
                                "universal 40 1"}))
      << "in list order, the families' devices through their own receivers";

  routing_test::clear_records();
  process_received("A0F10865302AB12CD000000", stick.get());
  EXPECT_EQ(offered(), (strings{"asksin 1 1", "asksin 30 2", "asksin 2 1", "asksin 6 1", "asksin 11 1",
                                "sonic 11 1", "asksin 12 1", "asksin 29 1", "asksin 40 1", "universal 40 1"}))
      << "an AskSin line still goes to every device";

  routing_test::clear_records();
  auto other = port("ttyACM0", IFACE_NONE);
  EXPECT_EQ(process_received("H123400153255", other.get()), 2);
  EXPECT_EQ(offered(), (strings{"sonic 11 1", "universal 40 1"}));
}

TEST_F(Routing, UltrasonicDevicesTakeLinesByTheInterfaceRule) {
  struct row {
    const char* device_iface;
    uint8_t iface_type;
    const char* usb_path;
    bool offered;
  } rows[] = {
      {"", IFACE_SONIC, "", true},          {"", IFACE_NONE, "", false},
      {"", IFACE_QOV, "1-1.2", false},      {"ttyS1", IFACE_NONE, "", true},
      {"ttyS1", IFACE_QOV, "", true},       {"1-1.2", IFACE_NONE, "1-1.2", true},
      {"ttyS2", IFACE_SONIC, "1-1.2", false}, {"", IFACE_SONIC, "1-1.2", true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "device interface '" << r.device_iface << "', type " << int(r.iface_type));
    routing_test::clear_devices();
    routing_test::clear_records();
    device* d = routing_test::add_device(11, 1, "123cm");
    std::snprintf(d->iface_name, sizeof d->iface_name, "%s", r.device_iface);
    auto p = port("ttyS1", r.iface_type, 0, 0, r.usb_path);
    const int took = process_received("123cm", p.get());
    EXPECT_EQ(lines_of("sonic").size(), r.offered ? 1u : 0u);
    EXPECT_EQ(took, (r.offered ? 1 : 0) + (r.iface_type == IFACE_QOV ? 1 : 0)) << "a stick also asks the stick receiver";
  }
}

TEST_F(Routing, WirelessMBusHexLinesOfAStickGoToTheirFamilyWhole) {
  routing_test::add_device(40, 1, "b");
  auto stick = port("ttyACM0", IFACE_QOV);
  EXPECT_EQ(process_usb_received("b2C446850123456", stick.get()), 0);
  EXPECT_EQ(lines_of("wmbus"), strings{"b2C446850123456"});
  EXPECT_TRUE(lines_of("universal").empty()) << "not offered to the devices";
  EXPECT_TRUE(entries().empty());

  routing_test::clear_records();
  auto other = port("ttyUSB1", IFACE_NONE);
  EXPECT_EQ(process_usb_received("b2C446850123456", other.get()), 1);
  EXPECT_TRUE(lines_of("wmbus").empty()) << "only stick lines";
}

TEST_F(Routing, EnOceanPortsLeaveTheAddressListAlone) {
  routing_test::add_device(40, 1, "F");
  for (uint8_t type : {IFACE_ESP2, IFACE_ESP3}) {
    auto p = port("ttyE0", type);
    EXPECT_EQ(process_received("F1234AB0011", p.get()), 1);
  }
  EXPECT_TRUE(entries().empty());
}

TEST_F(Routing, MissingLineOrPortIsDropped) {
  routing_test::add_device(40, 1, "");
  auto p = port("ttyS0", IFACE_NONE);
  EXPECT_EQ(process_usb_received(nullptr, p.get()), 0);
  EXPECT_EQ(process_usb_received("F1234AB0011", nullptr), 0);
  EXPECT_EQ(process_received(nullptr, p.get()), 0);
  EXPECT_TRUE(routing_test::offers.empty());
}

TEST_F(Routing, EmptyReceiverSlotsAreSkipped) {
  routing_test::add_device(2, 1, "F");
  routing_test::add_device(40, 2, "F");
  line_receivers = routing_receivers{};
  auto p = port("ttyACM0", IFACE_QOV);
  EXPECT_EQ(process_usb_received("F1234AB0011", p.get()), 0);
  EXPECT_EQ(process_usb_received("b1234", p.get()), 0);
}

}  // namespace
