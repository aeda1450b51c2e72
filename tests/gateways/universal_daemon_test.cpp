// Universal devices through the running daemon: a port on a pseudo-terminal
// added by TTYADD, devices from the store, the stand-in controller's logic
// layer registered as receiver; lines typed on the port and values set by
// the controller.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/methods_fixture.h"
#include "tests/harness/fake_ccu.h"
#include "tests/harness/pty_stick.h"

namespace {

using methods_e2e::hx;
using methods_e2e::response;
using qovtest::CcuProcess;
using qovtest::Value;
using qovtest::v_bool;
using qovtest::v_double;
using qovtest::v_str;

class UniversalDaemon : public methods_e2e::MethodsDaemon {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ccu_.start());
    ASSERT_TRUE(port_.ok());
    qovtest::make_dirs(env_.sys("/dev"));
    port_.link_as(env_.sys("/dev/ttyU9"));
    port_.start();
  }
  void start_with(const std::vector<std::string>& devices) {
    start(devices, {"HM-HOST=127.0.0.1", "HM-REGA-PORT=" + std::to_string(ccu_.port(CcuProcess::Logic)),
                    "HM-SCRIPT-PORT=" + std::to_string(qovtest::free_port()), "TTYADD=ttyU9"});
    ASSERT_TRUE(ccu_.init_daemon(env_.rpc_port(), CcuProcess::Logic, "logic-id"));
    const std::string list = env_.sys("/var/cache/qovd_ttylist.html");
    ASSERT_TRUE(qovtest::wait_until([&] { return qovtest::read_file(list).find("ttyU9") != std::string::npos; }, 8000))
        << "the port was never opened";
  }
  std::vector<Value> values_of(const std::string& address, const std::string& datapoint) const {
    std::vector<Value> out;
    for (const auto& r : ccu_.events())
      if (r.event.address == address && r.event.datapoint == datapoint) out.push_back(r.event.value);
    return out;
  }
  bool wait_values(const std::string& address, const std::string& datapoint, size_t n, int ms = 5000) const {
    return qovtest::wait_until([&] { return values_of(address, datapoint).size() >= n; }, ms);
  }

  qovtest::FakeCcu ccu_;
  qovtest::pty_stick port_;
};

TEST_F(UniversalDaemon, LinesBecomeKeyPressesAndStates) {
  start_with({"40 00001 HM-RC-19", " DEV '' 0 0", " CHANNEL 1 1 0 0 0 0 0", " RCVS 1 P?Q",
              "40 00002 HM-RC-19", " DEV 'ttyU9' 1 0", " CHANNEL 1 5 0 0 0 0 0", " RCVL 1 ^ON",
              "40 00003 HM-RC-19", " DEV '' 1 0", " CHANNEL 1 5 0 0 0 0 0", " RCVL 1 ON"});
  port_.send_line("PX");
  port_.send_line("PXQ");
  ASSERT_TRUE(wait_values("QOV4000001:1", "RCVS", 1));
  EXPECT_EQ(values_of("QOV4000001:1", "RCVS"), std::vector<Value>{v_str("PXQ")}) << "PX is shorter than the pattern";
  EXPECT_EQ(values_of("QOV4000001:1", "PRESS_SHORT").size(), 1u);
  port_.send_line("LIGHT ON");
  ASSERT_TRUE(wait_values("QOV4000003:1", "STATE", 1));
  EXPECT_EQ(values_of("QOV4000003:1", "STATE"), std::vector<Value>{v_bool(true)});
  EXPECT_TRUE(values_of("QOV4000002:1", "STATE").empty()) << "^ON is anchored";
}

TEST_F(UniversalDaemon, BlindLevelStartsAMovement) {
  start_with({"40 00001 HM-RC-19", " DEV '' 5 0", " CHANNEL 1 9 0 0 0 0 30", " CMDL 1 true", " CMD3 1 true"});
  EXPECT_EQ(hx(raw("setValue", {v_str("QOV4000001:1"), v_str("LEVEL"), v_double(0.5)})), hx(response(v_str(""))));
  ASSERT_TRUE(wait_values("QOV4000001:1", "LEVEL", 1));
  EXPECT_EQ(values_of("QOV4000001:1", "WORKING"), std::vector<Value>{v_bool(true)});
  EXPECT_EQ(values_of("QOV4000001:1", "LEVEL"), std::vector<Value>{v_double(0.5)});
  EXPECT_EQ(call("getValue", {v_str("QOV4000001:1"), v_str("WORKING")}).result, v_bool(true));
}

}  // namespace
