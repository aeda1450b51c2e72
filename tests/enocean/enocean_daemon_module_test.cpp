// EnOcean devices through the running daemon and the fake module on a
// TTYADD port: an actuator's base ID from the module's start-up, read and
// then saved; a base-ID answer that does not come asked for again, while
// nothing is sent from the unknown base and the stored one stays; an
// actuator with LOCK on sending from its fixed base meanwhile; the metering
// switch's status query before a read of STATE; a Smart-Ack client signed
// off at its post master when it is deleted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "enocean/esp_startup.h"
#include "tests/e2e/methods_fixture.h"
#include "tests/harness/fake_ccu.h"
#include "tests/harness/fake_esp_module.h"

namespace {

using methods_e2e::fault;
using methods_e2e::hx;
using qovtest::CcuProcess;
using qovtest::esp3_seen;
using qovtest::fake_esp_module;
using qovtest::from_hex;
using qovtest::to_hex;
using qovtest::v_int;
using qovtest::v_str;

class EnoDaemonModule : public methods_e2e::MethodsDaemon {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ccu_.start());
    ASSERT_TRUE(module_.ok());
    module_.set_base_id(from_hex("FF800000"));
    module_.link_as(env_.sys("/dev/ttyEO0"));
    module_.start();
  }
  // The daemon stops before the module goes.
  void TearDown() override { env_.stop_all(); }
  void start_with(const std::vector<std::string>& store, const std::vector<std::string>& more = {}) {
    std::vector<std::string> ini = {"HM-HOST=127.0.0.1", "HM-REGA-PORT=" + std::to_string(ccu_.port(CcuProcess::Logic)),
                                    "HM-SCRIPT-PORT=" + std::to_string(qovtest::free_port()), "TTYADD=ttyEO0",
                                    "TTYASSIGN=ttyEO0:ESP3", "ACCESS-RPC=127.0.0.*"};
    ini.insert(ini.end(), more.begin(), more.end());
    start(store, ini);
    ASSERT_TRUE(ccu_.init_daemon(env_.rpc_port(), CcuProcess::Logic, "logic-id"));
  }
  // The packets of a type the module received, as hex of data "|" optional.
  std::vector<std::string> received(uint8_t type) const {
    std::vector<std::string> out;
    for (const esp3_seen& p : module_.packets())
      if (p.type == type) out.push_back(to_hex(p.data) + "|" + to_hex(p.optional));
    return out;
  }

  fake_esp_module module_;
  qovtest::FakeCcu ccu_;
};

TEST_F(EnoDaemonModule, AnUnlockedActuatorTakesTheGatewaysBaseIdAndKeepsIt) {
  start_with({"36 00001 HM-LC-Sw1-FM", " PARAM 'ttyEO0' 0 19 0", "36 00002 HM-LC-Sw1-FM",
              " PARAM 'ttyEO0' 16909060 27 0"});
  ASSERT_TRUE(qovtest::wait_until(
      [&] { return call("getValue", {v_str("QOV3600001"), v_str("ID_BASE")}).result == v_str("FF800000"); }, 10000))
      << log().substr(0, 3000);
  EXPECT_EQ(call("getValue", {v_str("QOV3600002"), v_str("ID_BASE")}).result, v_str("01020304")) << "locked";
  stop();
  const std::string saved = qovtest::read_file(env_.root() + "qovd.ps");
  EXPECT_NE(saved.find("36 00001 HM-LC-Sw1-FM\n PARAM 'ttyEO0' 4286578688 19 0\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("36 00002 HM-LC-Sw1-FM\n PARAM 'ttyEO0' 16909060 27 0\n"), std::string::npos) << saved;
}

TEST_F(EnoDaemonModule, AMissedBaseIdIsAskedAgainAndNothingIsSentFromItMeanwhile) {
  module_.set_base_silent(ESP_BASE_TRIES);  // the quick tries go unanswered
  start_with({"36 00001 HM-LC-Sw1-FM", " PARAM 'ttyEO0' 16909060 19 0"});
  ASSERT_TRUE(logged("CO_RD_IDBASE not answered: base ID unknown", 15000)) << log().substr(0, 4000);
  // The stored base is kept, and a command answers a fault and sends nothing.
  EXPECT_EQ(call("getValue", {v_str("QOV3600001"), v_str("ID_BASE")}).result, v_str("01020304"));
  const size_t radio = received(0x01).size();
  EXPECT_EQ(hx(raw("setValue", {v_str("QOV3600001:1"), v_str("STATE"), qovtest::v_bool(true)})),
            hx(fault(-1, "EnOcean gateway base ID unknown")));
  EXPECT_EQ(received(0x01).size(), radio);
  // Asked again after the pause: once known, commands go out from it.
  ASSERT_TRUE(logged("ESP3 base ID FF800000 known", 30000)) << log().substr(0, 6000);
  EXPECT_EQ(hx(raw("setValue", {v_str("QOV3600001:1"), v_str("STATE"), qovtest::v_bool(true)})),
            hx(methods_e2e::response(v_str(""))));
  ASSERT_TRUE(qovtest::wait_until([&] { return received(0x01).size() > radio; }, 3000));
  EXPECT_NE(received(0x01).back().find("FF8000"), std::string::npos) << received(0x01).back();
  EXPECT_EQ(call("getValue", {v_str("QOV3600001"), v_str("ID_BASE")}).result, v_str("FF800000"));
  const std::string text = log();
  EXPECT_EQ(text.find("base ID unknown, nothing is sent"), text.rfind("base ID unknown, nothing is sent"));
}

// A module that answers its version but never its base ID: an actuator with
// LOCK on sends from the base the user fixed, by setValue and putParamset
// alike; one whose base follows the gateway's still waits for it, and each
// of its commands answers the fault.
TEST_F(EnoDaemonModule, ALockedActuatorSendsFromItsOwnBaseWhileTheGatewaysIsUnknown) {
  module_.set_base_silent(1 << 30);
  // The port's TTYINIT telegram goes out once the quick tries of the base ID
  // are over; the next comes after a pause.
  start_with({"36 00001 HM-LC-Sw1-FM", " PARAM 'ttyEO0' 168496256 28 0",  // LOCK on, base 0A0B0C80, Eltako
              "36 00002 HM-LC-Sw1-FM", " PARAM 'ttyEO0' 16909060 20 0"},  // LOCK off, Eltako
             {"TTYINIT=ttyEO0:05|0A"});
  ASSERT_TRUE(qovtest::wait_until([&] { return !received(0x05).empty() && received(0x05).back() == "0A|"; }, 15000))
      << log().substr(0, 4000);
  ASSERT_TRUE(logged("CO_RD_IDBASE not answered: base ID unknown"));
  const std::string ok = hx(methods_e2e::response(v_str("")));
  const std::string unknown = hx(fault(-1, "EnOcean gateway base ID unknown"));
  struct row {
    const char* method;
    const char* address;
    const char* name;
    bool sent;
  } rows[] = {
      {"setValue", "QOV3600001:1", "STATE", true},
      {"putParamset", "QOV3600001:1", "LEARN", true},
      {"setValue", "QOV3600001:2", "STATE", true},
      {"setValue", "QOV3600002:1", "STATE", false},
      {"putParamset", "QOV3600002:1", "LEARN", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.method) + " " + r.address + "." + r.name);
    const size_t before = received(0x01).size();
    const qovtest::Value on = qovtest::v_bool(true);
    const std::string answer =
        hx(std::string(r.method) == "setValue"
               ? raw("setValue", {v_str(r.address), v_str(r.name), on})
               : raw("putParamset", {v_str(r.address), v_str("MASTER"), qovtest::v_struct({{r.name, on}})}));
    EXPECT_EQ(answer, r.sent ? ok : unknown);
    if (!r.sent) {
      EXPECT_EQ(received(0x01).size(), before) << "nothing from the unknown base";
      continue;
    }
    ASSERT_EQ(received(0x01).size(), before + 1);
    // RORG A5, four data bytes, then the sender ID: the fixed base with the channel's offset.
    const std::string telegram = received(0x01).back();
    EXPECT_EQ(telegram.substr(10, 6), "0A0B0C") << telegram;
    EXPECT_GE(std::stoi(telegram.substr(16, 2), nullptr, 16), 0x80) << telegram;
  }
  EXPECT_EQ(call("getValue", {v_str("QOV3600001"), v_str("ID_BASE")}).result, v_str("0A0B0C80"));
  EXPECT_EQ(call("getValue", {v_str("QOV3600002"), v_str("ID_BASE")}).result, v_str("01020304"));
}

TEST_F(EnoDaemonModule, ReadingTheMeteringSwitchsStateAsksTheDeviceFirst) {
  // Plain switches without supervision: the timer asks them nothing by itself.
  start_with({"37 00001 HM-ES-PMSw1-Pl", " PARAM 'ttyEO0' 16909060 9 0 2", "37 00002 HM-ES-PMSw1-Pl",
              " PARAM 'ttyEO0' 0 9 0 2"});
  // Once the module's start-up is done, a read of STATE sends the query.
  ASSERT_TRUE(qovtest::wait_until([&] { return !received(0x05).empty() && module_.packets().size() >= 2; }, 10000));
  const size_t before = received(0x01).size();
  EXPECT_EQ(call("getValue", {v_str("QOV3700001:1"), v_str("STATE")}).result, qovtest::v_bool(false));
  ASSERT_TRUE(qovtest::wait_until([&] { return received(0x01).size() > before; }, 3000));
  const std::string query = received(0x01).back();
  EXPECT_EQ(query.substr(0, 6), "D20302");
  EXPECT_EQ(query.substr(query.find('|')), "|0301020304FF00");
  // Without an ID nothing is asked.
  const size_t now = received(0x01).size();
  call("getValue", {v_str("QOV3700002:1"), v_str("STATE")});
  usleep(300 * 1000);
  EXPECT_EQ(received(0x01).size(), now);
}

TEST_F(EnoDaemonModule, ADeletedSmartAckClientIsSignedOffAtItsPostmaster) {
  start_with({"37 07001 HM-Sec-SC", " PARAM 'ttyEO0' 16909060 262307 0 168496141 20 90"});
  EXPECT_EQ(hx(raw("deleteDevice", {v_str("QOV3707001"), v_int(0)})), hx(methods_e2e::response(v_str(""))));
  ASSERT_TRUE(qovtest::wait_until([&] { return !received(0x06).empty(); }, 5000)) << log().substr(0, 3000);
  EXPECT_EQ(received(0x06)[0], "0301F4200A0B0C0D01020304|");
  EXPECT_TRUE(qovtest::wait_until(
      [&] { return raw("getDeviceDescription", {v_str("QOV3707001")}) == fault(-2, "Unknown instance"); }, 3000));
}

}  // namespace
