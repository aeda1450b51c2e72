// The USB weather receiver's records turned into stick weather lines.
#include <gtest/gtest.h>

#include "registry/receive_routing.h"
#include "tests/registry/routing_fixture.h"

namespace {

using strings = std::vector<std::string>;
using Wde1 = RoutingTest;

// A record with the given fields (index 0..20), the others empty.
std::string record(const std::vector<std::pair<int, std::string>>& fields, const char* tail = ";0") {
  std::vector<std::string> f(21);
  for (const auto& [i, v] : fields) f[static_cast<size_t>(i)] = v;
  std::string r = "$1;1;";
  for (const auto& v : f) r += ";" + v;
  return r + tail;
}

TEST(Wde1Lines, SensorsOneToEightBecomeNineCharacterLines) {
  struct row {
    std::vector<std::pair<int, std::string>> fields;
    strings lines;
  } rows[] = {
      {{{0, "21,5"}, {8, "45,56"}}, {"K01155245"}},            // one decimal of the humidity kept
      {{{2, "-3,7"}}, {"KA1370000"}},                          // negative, no humidity
      {{{7, "199,9"}, {15, "0"}}, {"K71990300"}},              // the upper limits
      {{{7, "-199,9"}}, {"KF1990300"}},
      {{{1, "200,0"}, {9, "50"}}, {}},                         // temperature out of range
      {{{1, "20,0"}, {9, "100,0"}}, {}},                       // humidity out of range
      {{{1, "20,0"}, {9, "-0,1"}}, {}},
      {{{9, "50"}}, {}},                                       // humidity without temperature
      {{{0, "0,05"}}, {"K01000000"}},                          // truncated to tenths
      {{{0, "-0,5"}}, {"K81050000"}},
      {{{0, "abc"}, {1, "1,2"}}, {"K11120000"}},               // no number: missing
      {{{0, "12"}, {3, "7,"}}, {"K01200100", "K31700000"}},
  };
  for (const auto& r : rows) {
    const std::string rec = record(r.fields);
    SCOPED_TRACE(rec);
    EXPECT_EQ(wde1_stick_lines(rec.c_str()), r.lines);
  }
}

TEST(Wde1Lines, TheCombinedSensorBecomesAFifteenCharacterLine) {
  struct row {
    std::vector<std::pair<int, std::string>> fields;
    strings lines;
  } rows[] = {
      // temperature 12.3, humidity 67, wind 45.6, rain counter 123, raining
      {{{16, "12,3"}, {17, "67"}, {18, "45,6"}, {19, "123,4"}, {20, "1"}}, {"K37237166457B00"}},
      // below zero, dry, wind of 123.4 km/h, counter 0x9AB
      {{{16, "-5,2"}, {17, "8"}, {18, "123,4"}, {19, "2475"}, {20, "0"}}, {"K97528040C3AB09"}},
      // no humidity, no wind, no rain flag
      {{{16, "0"}, {19, "0"}}, {"K17000000000000"}},
      {{{17, "50"}, {19, "1"}}, {}},                            // no temperature
      {{{16, "100,0"}, {19, "1"}}, {}},                         // temperature out of range
      {{{16, "10"}, {17, "100,0"}, {19, "1"}}, {}},             // humidity out of range
      {{{16, "10"}, {19, "4096"}}, {}},                         // rain counter out of range
      {{{16, "10"}, {19, "-1"}}, {}},
      {{{16, "10"}}, {}},                                       // no rain counter
  };
  for (const auto& r : rows) {
    const std::string rec = record(r.fields);
    SCOPED_TRACE(rec);
    EXPECT_EQ(wde1_stick_lines(rec.c_str()), r.lines);
  }
}

TEST(Wde1Lines, OtherRecordsGiveNothing) {
  for (const char* rec : {"", "$1;1", "$1;2;;21,5", "$2;1;;21,5", " $1;1;;21,5", "ELV USB-WDE1 v1.2"})
    EXPECT_TRUE(wde1_stick_lines(rec).empty()) << rec;
  EXPECT_TRUE(wde1_stick_lines(nullptr).empty());
  EXPECT_EQ(wde1_stick_lines("$1;1;;21,5"), strings{"K01150200"}) << "fields may end early";
  const std::string many = record({{0, "1"}}, ";0;1;2;3;4;5;6;7;8;9");
  EXPECT_EQ(wde1_stick_lines(many.c_str()), strings{"K01100000"}) << "fields beyond 21 are ignored";
  const std::string huge = record({{0, std::string(400, '9')}, {1, "-" + std::string(400, '9') + ",9"}});
  EXPECT_TRUE(wde1_stick_lines(huge.c_str()).empty());
}

TEST_F(Wde1, WindOverflowIsLoggedAndBuiltAs300) {
  const std::string rec = record({{16, "12,3"}, {17, "67"}, {18, "312,4"}, {19, "123,4"}, {20, "1"}});
  EXPECT_EQ(wde1_stick_lines(rec.c_str()), strings{"K37237106U07B00"});
  EXPECT_EQ(log_count("process_usb_received(" + rec + ") - KS wind speed 312.4 overflow!"), 1u);
}

TEST_F(Wde1, RecordsOfTheReceiverAreRoutedAsStickLines) {
  routing_test::add_device(1, 1, "K0");
  routing_test::add_device(1, 7, "K1");
  routing_test::add_device(30, 2);
  auto p = port("ttyUSB0", IFACE_WDE1, IFACE_MAPLE);
  const std::string rec = record({{0, "21,5"}, {8, "45,56"}, {16, "12,3"}, {17, "67"}, {18, "45,6"}, {19, "123,4"}});
  EXPECT_EQ(process_usb_received(("**" + rec).c_str(), p.get()), 2) << "each sensor line found its device";
  EXPECT_EQ(lines_of("weather"), (strings{"K01155245", "K01155245", "K01155245", "K17237166457B00",
                                          "K17237166457B00", "K17237166457B00"}));
  ASSERT_EQ(entries().size(), 2u);
  EXPECT_EQ(entries()[0]->kind, RCV_WEATHER);
  EXPECT_STREQ(entries()[0]->address, "");  // the combined sensor has no address digit
  EXPECT_STREQ(entries()[1]->address, "0");
  EXPECT_EQ(entries()[1]->sub_kind, 1);

  routing_test::clear_records();
  EXPECT_EQ(process_usb_received("ELV USB-WDE1 v1.2", p.get()), 0);
  EXPECT_EQ(process_usb_received("K01155245", p.get()), 0) << "the receiver speaks only its records";
  EXPECT_TRUE(routing_test::offers.empty());
}

}  // namespace
