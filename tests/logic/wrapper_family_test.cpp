// The wrapper family's creation, descriptions, source check, address rule
// and value parsing.
#include "logic/families.h"
#include "registry/descriptions.h"
#include "tests/logic/wrapper_fixture.h"

TEST_F(WrapperTest, KindsHaveTheirChannelsVersionsAndNoDeviceBeyondKind3) {
  struct {
    int number;
    int channels;
    const char* version;
  } kinds[] = {{1, 1, "2.13"}, {1001, 3, "2.8"}, {2001, 3, "2.13"}, {3001, 16, "1.0"}};
  for (auto k : kinds) {
    device* d = make(k.number);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->channels, k.channels) << k.number;
    EXPECT_STREQ(d->version, k.version);
    EXPECT_EQ(d->_parameter_request, nullptr);
    EXPECT_EQ(d->_fget_parameter, nullptr);
    EXPECT_EQ(d->_serial_change, nullptr);
    EXPECT_NE(d->_check_device, nullptr);
  }
  EXPECT_EQ(add_wrapper_device(90, 4000), nullptr);
  EXPECT_EQ(add_wrapper_device(28, 1), nullptr);
}

TEST_F(WrapperTest, DescriptionsCoverTheKindsChannelsOnly) {
  device* d = make(1001);
  const uint32_t before = descriptions_written();
  d->_generate_description(d, 4, "QOV9001001", "");
  EXPECT_EQ(descriptions_written(), before);
  d->_generate_description(d, 99, "QOV9001001", "");
  EXPECT_EQ(descriptions_written(), before + 3);
}

TEST_F(WrapperTest, SourceCheckTexts) {
  const std::optional<std::string> none;
  const std::string type = "HM-WDS10-TH-O";
  struct {
    std::optional<std::string> type, list, iface;
    const char* dp;
    long rf;
    const char* text;
  } cases[] = {
      {none, std::string("|TEMPERATURE|"), none, "TEMPERATURE", 1, "HMSERIAL not found!"},
      {type, none, none, "TEMPERATURE", 1, "HMDATAPT not found!"},
      {type, std::string("|TEMPERATURE|HUMIDITY|"), none, "HUMIDITY", 1, "OK!"},
      {type, std::string("|TEMPERATURE|HUMIDITY|"), none, "HUM", 1, "HMDATAPT not found!"},
      {type, std::string("DC_.........."), none, "DC_ABCDEFGHIJ", 1, "OK!"},
      {type, std::string("DC_.........."), none, "DC_A", 1, "HMDATAPT not found!"},
      {type, std::string("CPU"), none, "CPU10", 1, "OK!"},
      {type, std::string("|STATE|"), std::string("BidCos-RF"), "STATE", 0, "set SUBSCRIBE-RF!"},
      {type, std::string("|STATE|"), std::string("BidCos-RF"), "STATE", 1, "OK!"},
  };
  for (const auto& c : cases) {
    set_param(P_SUBSCRIBE_RF, std::to_string(c.rf), 0);
    char out[50];
    const int ok = checkdeviceparams(out, sizeof out, c.type, c.dp, c.list, c.iface);
    EXPECT_STREQ(out, c.text) << c.dp;
    EXPECT_EQ(ok, std::string(c.text) == "OK!");
  }
}

TEST_F(WrapperTest, ErrorParameterReadsTheSubscriptionEvenWhenTheDatapointExists) {
  device* d = make(1);
  set_param(P_SUBSCRIBE_RF, "0", 0);
  wrapper_device* w = as_wrapper(d);
  w->src_type = "HM-Sec-SC";
  w->src_iface = "BidCos-RF";
  w->src_dplist = "|STATE|LOWBAT|";
  w->src_datapoint = "STATE";
  EXPECT_EQ(get(d, -1, "ERROR"), "set SUBSCRIBE-RF!");
  EXPECT_EQ(get(d, -1, "HSS_TYPE"), "HM-Sec-SC");
}

TEST_F(WrapperTest, AddressesMustBeWellFormed) {
  device* d = make(1);
  for (const char* good : {"LEQ0123456:1", "BidCoS-RF:3", "QOV-SYSTEM:0", "000A1B2C3D4E5F:12"})
    EXPECT_TRUE(wrapper_address_ok(good)) << good;
  for (const char* bad : {"", ":1", "LEQ\"; x=1;\"", "A B", "LEQ1:", "LEQ1:123456", "LEQ1:1:2"})
    EXPECT_FALSE(wrapper_address_ok(bad)) << bad;
  set(d, -1, "HMSERIAL", "LEQ0123456:1");
  EXPECT_EQ(get(d, -1, "HMSERIAL"), "LEQ0123456:1");
  set(d, -1, "HMSERIAL", "x\"); system.Exec(\"rm");
  EXPECT_EQ(get(d, -1, "HMSERIAL"), "LEQ0123456:1");
  set(d, -1, "HMSERIAL", "");
  EXPECT_EQ(get(d, -1, "HMSERIAL"), "");
}

TEST_F(WrapperTest, ValuesAreNumbersInRangeOrTrueAndFalse) {
  struct {
    const char* text;
    std::optional<double> v;
    const char* command;
  } cases[] = {
      {"21.5", 21.5, "21.5"},   {"-3", -3.0, "-3"},      {"1e3", 1000.0, "1e3"}, {"true", 1.0, "true"},
      {"false", 0.0, "false"},  {"5; rm -rf /", 5.0, "5"}, {"\n7", 7.0, "7"},    {"abc", std::nullopt, ""},
      {"", std::nullopt, ""},   {"nan", std::nullopt, ""}, {"inf", std::nullopt, ""},
      {"1e300", std::nullopt, ""}, {"-", std::nullopt, ""}, {"3000000", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const std::optional<double> v = wrapper_value(c.text);
    EXPECT_EQ(v.has_value(), c.v.has_value()) << c.text;
    if (!v || !c.v) continue;
    EXPECT_DOUBLE_EQ(*v, *c.v) << c.text;
    EXPECT_EQ(wrapper_command_value(c.text, *v), c.command) << c.text;
  }
}

TEST_F(WrapperTest, OnlyWrapperDevicesTakeEventsFromTheRegistry) {
  device* d = make(1);
  set(d, -1, "HMSERIAL", "LEQ0123456:1");
  set(d, -1, "HMDATAPT", "TEMPERATURE");
  events();
  check_subscribed_device("LEQ0123456:1", "TEMPERATURE", "21.5");
  const auto ev = events();
  ASSERT_EQ(names(ev), std::vector<std::string>{"1.STATE"});
  EXPECT_EQ(ev[0].address, "QOV9000001:1");
  EXPECT_DOUBLE_EQ(value_of(ev, "STATE"), 21.5);
}
