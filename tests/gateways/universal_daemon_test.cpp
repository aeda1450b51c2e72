// Universal devices through the running daemon: a port on a pseudo-terminal
// added by TTYADD, devices from the store, the stand-in controller's logic
// layer registered as receiver; lines typed on the port and values set by
// the controller.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/gateways/universal_daemon_env.h"

namespace {

using qovtest::Value;
using qovtest::v_bool;
using qovtest::v_double;
using qovtest::v_str;

class UniversalDaemon : public GatewayDaemon {};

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
  set_value("QOV4000001:1", "LEVEL", v_double(0.5));
  ASSERT_TRUE(wait_values("QOV4000001:1", "LEVEL", 1));
  EXPECT_EQ(values_of("QOV4000001:1", "WORKING"), std::vector<Value>{v_bool(true)});
  EXPECT_EQ(values_of("QOV4000001:1", "LEVEL"), std::vector<Value>{v_double(0.5)});
  EXPECT_EQ(call("getValue", {v_str("QOV4000001:1"), v_str("WORKING")}).result, v_bool(true));
}

}  // namespace
