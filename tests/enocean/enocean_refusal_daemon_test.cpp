// EnOcean writes the device cannot carry out, through the running daemon
// over BIN-RPC: a DEVICE name the store could not keep as one word, a
// telegram style or sender offset that does not exist, a command with no
// gateway to send it; each answers the fault and changes nothing. Stored
// values beyond their declarations are held at load with one log line per
// device, and a key layout of no kind loads as the two keys it announces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/methods_fixture.h"

namespace {

using methods_e2e::MethodsDaemon;
using methods_e2e::fault;
using methods_e2e::hx;
using methods_e2e::response;
using qovtest::Value;
using qovtest::v_bool;
using qovtest::v_int;
using qovtest::v_str;
using qovtest::v_struct;

class EnoRefusals : public MethodsDaemon {
 protected:
  std::string put(const std::string& address, const std::string& name, const Value& v) {
    return hx(raw("putParamset", {v_str(address), v_str("MASTER"), v_struct({{name, v}})}));
  }
  Value master(const std::string& address, const std::string& name) {
    const Value set = call("getParamset", {v_str(address), v_str("MASTER")}).result;
    const Value* v = set.member(name);
    return v ? *v : v_str("(none)");
  }
  size_t count(const std::string& text) const {
    const std::string l = log();
    size_t n = 0;
    for (size_t at = l.find(text); at != std::string::npos; at = l.find(text, at + 1)) n++;
    return n;
  }
};

TEST_F(EnoRefusals, WritesTheDeviceCannotCarryOutAnswerAFault) {
  start({"34 00001 HM-Sec-SC", "'ttyUSB0' 16909060 1 3 0",
         "36 00001 HM-LC-Sw1-FM", " PARAM '' 0 3 0", " CHANNEL 1 4 0 0 0 0 0 0 0 0 0 0 0 0 0",
         "39 00001 HM-LC-Sw1-FM", " PARAM 'ttyEO0' 16909060 0", " CHANNEL 1 5 0 0 0 0 0 0 0 0"});
  const std::string ok = hx(response(v_str("")));
  const std::string failed = hx(fault(-1, "Failure"));
  struct refusal {
    const char* address;
    const char* name;
    Value value;
    Value kept;  // what the parameter reads afterwards
  } cases[] = {
      {"QOV3400001", "DEVICE", v_str("a b"), v_str("ttyUSB0")},
      {"QOV3400001", "DEVICE", v_str("it's"), v_str("ttyUSB0")},
      {"QOV3400001", "DEVICE", v_str("ttyUSB0123456789"), v_str("ttyUSB0")},  // 16 characters: cut otherwise
      {"QOV3900001", "DEVICE", v_str("tty \"EO\""), v_str("ttyEO0")},
      {"QOV3600001", "COMMAND", v_int(7), v_int(3)},
      {"QOV3600001", "COMMAND", v_int(-1), v_int(3)},
      {"QOV3600001:1", "ID", v_int(200), v_int(4)},
  };
  for (const refusal& c : cases) {
    EXPECT_EQ(put(c.address, c.name, c.value), failed) << c.address << " " << c.name << " " << c.value;
    EXPECT_EQ(master(c.address, c.name), c.kept) << c.address << " " << c.name;
  }
  EXPECT_TRUE(logged("QOV3400001: DEVICE 'a b' refused"));
  // What the device can carry out is still answered with success.
  EXPECT_EQ(put("QOV3400001", "DEVICE", v_str("ttyUSB1")), ok);
  EXPECT_EQ(master("QOV3400001", "DEVICE"), v_str("ttyUSB1"));
  EXPECT_EQ(put("QOV3400001", "DEVICE", v_str("")), ok) << "the empty name: any port";
  EXPECT_EQ(put("QOV3600001", "COMMAND", v_int(5)), ok);
  EXPECT_EQ(master("QOV3600001", "COMMAND"), v_int(5));
  EXPECT_EQ(put("QOV3600001:1", "ID", v_int(127)), ok);
  // A switching command with no gateway to send it is not answered as sent.
  EXPECT_EQ(hx(raw("setValue", {v_str("QOV3600001:1"), v_str("STATE"), v_bool(true)})), failed);
  EXPECT_TRUE(logged("QOV3600001:1.STATE=1 refused: no gateway to send it"));
}

TEST_F(EnoRefusals, StoredValuesBeyondTheirDeclarationsAreHeldAndLoggedOncePerDevice) {
  start({"35 03001 HM-Sec-MDIR", " PARAM '' 16909064 11 9 0 1 20 131 0 0 -10 999999 0",
         "36 00001 HM-LC-Sw1-FM", " PARAM '' 0 23 0", " CHANNEL 1 200 0 0 0 0 0 0 0 0 0 0 0 0 0",
         " CHANNEL 2 72 0 0 0 0 0 0 0 0 0 0 0 0 0",
         "37 04001 HM-LC-Ja1PBU-FM", " PARAM '' 16909083 11 1 0", " CHANNEL 1 30 40 3000 200 3 1",
         "33 00001 HM-PB-2-WM", "'' 4278190081 5 -1 0 58624 -1 1 0", " SYSCMD 2 1 echo two",
         "35 01001 HM-WS550STH-I", " PARAM '' 16909062 3 5 0 2150 0 -20"});
  EXPECT_EQ(master("QOV3503001:1", "TIMER_SET"), v_int(86400));
  EXPECT_EQ(master("QOV3503001", "EEP"), v_int(1)) << "a profile of no entry takes the default";
  EXPECT_EQ(master("QOV3600001", "COMMAND"), v_int(0));
  EXPECT_EQ(master("QOV3704001:1", "DRIVING_MODE"), v_int(0));
  // 200 went out as 72, which channel 2 holds as well: channel 1 keeps the
  // seven bits it was sent with, channel 2 gets a free offset.
  EXPECT_EQ(master("QOV3600001:1", "ID"), v_int(72));
  EXPECT_NE(master("QOV3600001:2", "ID"), v_int(72));
  ASSERT_TRUE(logged("QOV3503001: stored values outside their declarations held: EEP 9 -> 2, "
                     "EVENT_FILTER_NUMBER:1 20 -> 0, TIMER_SET:1 999999 -> 86400"))
      << log();
  EXPECT_EQ(count("QOV3503001: stored values outside"), 1u);
  EXPECT_EQ(count("QOV3600001: stored values outside"), 1u);
  EXPECT_EQ(count("QOV3600001: stored sender ID offsets settled: ID of channel 2 72 in use -> "), 1u);
  EXPECT_EQ(count("QOV3704001: stored values outside"), 1u);
  EXPECT_EQ(count("QOV3501001: stored values"), 0u) << "a device within its declarations is not named";

  // The key switch of an older layout: both channels it announces are described.
  const Value device = call("getDeviceDescription", {v_str("QOV3300001")}).result;
  ASSERT_NE(device.member("CHILDREN"), nullptr);
  ASSERT_EQ(device.member("CHILDREN")->items.size(), 3u);
  for (const char* channel : {"QOV3300001:1", "QOV3300001:2"}) {
    const Value c = call("getDeviceDescription", {v_str(channel)}).result;
    ASSERT_NE(c.member("TYPE"), nullptr) << channel;
    EXPECT_EQ(*c.member("TYPE"), v_str("KEY")) << channel;
  }
  EXPECT_EQ(master("QOV3300001:2", "CMD_EXEC_TRUE"), v_str("echo two"));
}

}  // namespace
