// Upkeep of the EnOcean devices: the valve's links looked up at a stand-in
// script engine, and the temperature and set point that linked controller
// devices report, taken only from the interface the link names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/ini_file.h"
#include "core/http_client.h"
#include "enocean/enocean_device.h"
#include "enocean/enocean_family.h"
#include "registry/binrpc.h"
#include "registry/script_queries.h"
#include "tests/harness/fake_script_engine.h"
#include "tests/logic/system_test_env.h"

namespace {

using qovtest::v_double;
using qovtest::v_str;

class EnoUpkeep : public SystemEnv {
 protected:
  // The globals must be redirected before the valve is created and used: script queries then go to
  // the local engine and give up after 200 ms instead of the normal timeout. The old root
  // directory and port are kept for TearDown.
  void SetUp() override {
    SystemEnv::SetUp();
    saved_root_ = rootdir;
    rootdir = dir() + "/";
    std::filesystem::copy_file(std::string(QOVD_SOURCE_DIR) + "/data/qovd.inc", rootdir + "qovd.inc");
    script_query_io_timeout_ms = 200;
    param[P_HM_HOST] = std::string("127.0.0.1");
    saved_port_ = hm_scriptport;
    hm_scriptport = engine_.port();
    valve_ = static_cast<eno_valve_device*>(enocean_of(internal_add_device(36, 4001, nullptr, 0, nullptr, nullptr)));
    ASSERT_NE(valve_, nullptr);
    valve_->_sync_paramsets(valve_, 99, 0);
  }
  // These settings outlive the fixture, so they are restored before the base class takes its own
  // environment down; otherwise later tests would use a directory and port that are gone.
  void TearDown() override {
    hm_scriptport = saved_port_;
    param[P_HM_HOST].reset();
    script_query_io_timeout_ms = SENDSCRIPT_IO_TIMEOUT_MS;
    rootdir = saved_root_;
    SystemEnv::TearDown();
  }
  // One "event" call from a controller process with this subscription id,
  // handled as the RPC server hands it over.
  static void controller_event(const char* id, const char* address, const char* datapoint, double value) {
    std::string msg = qovtest::encode_request("event", {v_str(id), v_str(address), v_str(datapoint), v_double(value)});
    // The fourth byte of a BinRPC message is its type, and the length passed excludes the 8-byte
    // header although the data pointer still starts at the header.
    ASSERT_EQ(decode_bin_message(static_cast<uint8_t>(msg[3]), reinterpret_cast<unsigned char*>(msg.data()),
                                 static_cast<uint32_t>(msg.size() - 8)),
              1);
    for (const rpc_request& call : *requestroot)
      if (call.method == "event") process_subscribed_events(call);
    // Decoded calls stay on a global list until they are freed; without this, the next
    // controller_event would process them again.
    free_rpc_requests();
    set_rpc_source(nullptr, 0);
  }
  // The prefix takes in the device and all of its channels and leaves out events of other devices.
  std::vector<qovtest::Event> valve_events() {
    std::vector<qovtest::Event> out;
    for (const qovtest::Event& e : events())
      if (e.address.rfind("QOV3604001", 0) == 0) out.push_back(e);
    return out;
  }

  FakeScriptEngine engine_;
  eno_valve_device* valve_ = nullptr;
  std::string saved_root_;
  uint16_t saved_port_ = 0;
};

TEST_F(EnoUpkeep, SetupLooksUpTheLinkedControllerDevices) {
  valve_->hmaddress = "ABC0123456:1";
  valve_->hmaddress1 = "ABC0123456:2";
  // A leftover from an earlier lookup: a failed lookup has to clear it rather than leave an
  // outdated type behind.
  valve_->link2_type = "stale";
  // The engine gives this one answer to both questions. It names the address ending in :1, so it
  // fits the first link and is refused for the second, which asked for :2.
  engine_.set_answer("BidCos-RF|ABC0123456:1|HM-CC-TC|TEMPERATURE|SETPOINT|");
  valve_->_setup_device(valve_);
  EXPECT_EQ(valve_->link1_iface.value_or("-"), "BidCos-RF");
  EXPECT_EQ(valve_->link1_type.value_or("-"), "HM-CC-TC");
  EXPECT_EQ(valve_->link1_dps.value_or("-"), "|TEMPERATURE|SETPOINT|");
  EXPECT_FALSE(valve_->link2_type) << "the answer names another address";
  // One question for each link, including the one whose answer was refused.
  EXPECT_EQ(engine_.scripts().size(), 2u);

  // Other kinds ask nothing.
  device* sw = internal_add_device(36, 1, nullptr, 0, nullptr, nullptr);
  sw->_setup_device(sw);
  EXPECT_EQ(engine_.scripts().size(), 2u);
}

TEST_F(EnoUpkeep, LinkedTemperatureAndSetPointFromTheLinksInterface) {
  // Bits 5 and 6 enable the temperature link and the set point link; bit 5 is cleared again
  // further down to show that the link then takes nothing.
  valve_->flags |= 1u << 5 | 1u << 6;
  valve_->hmaddress = "ABC0123456:1";
  valve_->hmaddress1 = "ABC0123456:1";  // one controller device for both
  valve_->link1_iface = "BidCos-RF";
  valve_->link2_iface = "BidCos-RF";
  valve_->tempoffset = -5;
  controller_event("rqov", "ABC0123456:1", "ACTUAL_TEMPERATURE", 21.46);
  // Values are kept in tenths: 21.46 with an offset of -5 tenths is 209.6, rounded to 210. Cutting
  // off the fraction would give 209.
  EXPECT_EQ(valve_->temperature, 210);
  controller_event("rqov", "ABC0123456:1", "SET_TEMPERATURE", 22.0);
  // The temperature offset does not touch the set point: 22.0 becomes 220.
  EXPECT_EQ(valve_->setpoint, 220);
  controller_event("rqov", "ABC0123456:1", "SET_TEMPERATURE", 22.0);  // the same again: its event again
  std::vector<std::string> seen;
  // Events arrive with a delay, so they are collected for up to 300 rounds of 10 ms, about 3 s.
  // The loop ends early once the second set point event is in.
  for (int i = 0; i < 300 && std::count(seen.begin(), seen.end(), "QOV3604001:2.SETPOINT") < 2; i++) {
    for (const auto& e : valve_events()) seen.push_back(e.address + "." + e.datapoint);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "QOV3604001:1.TEMPERATURE"), 1);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "QOV3604001:2.SETPOINT"), 2);

  // The same address from another interface, another address, a link switched off: nothing.
  controller_event("wqov", "ABC0123456:1", "TEMPERATURE", 30.0);
  controller_event("rqov", "XYZ0123456:1", "TEMPERATURE", 30.0);
  valve_->flags &= ~(1u << 5);
  controller_event("rqov", "ABC0123456:1", "TEMPERATURE", 30.0);
  EXPECT_EQ(valve_->temperature, 210);
  // The set point link is still enabled and the address fits, so the unknown subscription id alone
  // has to keep 18.0 out.
  controller_event("zzz", "ABC0123456:1", "SETPOINT", 18.0);
  EXPECT_EQ(valve_->setpoint, 220);
}

TEST_F(EnoUpkeep, TheDaemonsOwnTemperatureFilesCountAsTheirOwnInterface) {
  valve_->flags |= 1u << 5;
  valve_->hmaddress = "QOV-THFILE:1";
  valve_->link1_iface = "QovD";
  check_subscribed_device("QOV-THFILE:1", "TEMPERATURE", "19.25");
  // 19.25 is 192.5 tenths and rounds up to 193.
  EXPECT_EQ(valve_->temperature, 193);
  valve_->link1_iface = "BidCos-RF";
  // Address and data point are the same as before and only the link's interface has changed;
  // taking the value would have given 250.
  check_subscribed_device("QOV-THFILE:1", "TEMPERATURE", "25");
  EXPECT_EQ(valve_->temperature, 193) << "the link names a controller interface";
}

}  // namespace
