// Ultrasonic sensors through the running daemon: records from a SONIC port,
// and a network level sensor (mode 1) queried with the add-on's curl and jq
// against a loopback stand-in serving /infos.json and /command.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/gateways/universal_daemon_env.h"
#include "tests/harness/fake_http_peer.h"

namespace {

using qovtest::Value;
using qovtest::v_bool;
using qovtest::v_int;

// The tests work on a running daemon from outside: they send lines on its port or serve its HTTP
// requests, wait for a datapoint that is raised late, then compare whole value lists, so that a
// value raised twice fails too.
class SonicDaemon : public GatewayDaemon {
 protected:
  // The one value of a FLOAT datapoint.
  double only_double(const std::string& address, const std::string& dp) const {
    const auto v = values_of(address, dp);
    EXPECT_EQ(v.size(), 1u) << dp;
    // EXPECT notes a wrong count and goes on, so an empty list must not be indexed. The -1 then
    // fails the caller's comparison as well.
    return v.empty() ? -1 : v[0].d;
  }
  // The add-on's extra folder with the system's curl and jq.
  void fill_extra() {
    qovtest::make_dirs(env_.root() + "extra");
    // symlink() succeeds even when its target is missing, so without curl or jq in /usr/bin the
    // sensor commands fail later, not here.
    ASSERT_EQ(symlink("/usr/bin/curl", (env_.root() + "extra/curl").c_str()), 0);
    ASSERT_EQ(symlink("/usr/bin/jq", (env_.root() + "extra/jq").c_str()), 0);
  }
};

TEST_F(SonicDaemon, RecordsFromASonicPort) {
  start_with({"11 00001 HM-Sen-Wa-Od", "0 0 '' 0 0 16128 0 15"}, {"TTYASSIGN=ttyU9:SONIC"});
  port_.send_line("123cm 45cm");
  port_.send_line("D: 123.4cm 56.7cm 78% 900l R1-");
  // RELAIS1 is raised after the four measured values, so once it has arrived the others can be
  // checked without waiting. The short first line must raise nothing, or DISTANCE would have two
  // values.
  ASSERT_TRUE(wait_values("QOV1100001:1", "RELAIS1", 1));
  EXPECT_NEAR(only_double("QOV1100001:1", "DISTANCE"), 123.4, 1e-6);
  EXPECT_EQ(values_of("QOV1100001:1", "FILLING_LEVEL"), std::vector<Value>{v_int(78)});
  EXPECT_NEAR(only_double("QOV1100001:1", "F_LEVEL"), 56.7, 1e-6);
  EXPECT_NEAR(only_double("QOV1100001:1", "VOLUME"), 900, 1e-6);
  EXPECT_EQ(values_of("QOV1100001:1", "RELAIS1"), std::vector<Value>{v_bool(true)});
  EXPECT_TRUE(logged("QOV1100001 invalid SONIC record (123cm 45cm)!"));
}

TEST_F(SonicDaemon, NetworkSensorTriggerThenQuery) {
  fill_extra();
  qovtest::fake_http_peer sensor([](const qovtest::http_request_seen& r) {
    if (r.method == "GET" && r.path == "/infos.json")
      return qovtest::fake_http_peer::reply(R"({"payload":{"measure":{"level":1.23,"percent":56,"content":789}}})",
                                            "application/json");
    if (r.method == "POST" && r.path == "/command" && r.body.find("StartMeasure") != std::string::npos)
      return qovtest::fake_http_peer::reply(R"({"context":{"status":"success"}})", "application/json");
    // Answering other requests with 404 makes a wrong method, path or body show up as a failed
    // command.
    return std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  });
  ASSERT_TRUE(sensor.ok());
  const std::string base = "http://127.0.0.1:" + std::to_string(sensor.port());
  // 16144 is 16 more than in the serial test and stands for mode 1 here. The PARAM line gives the
  // default commands the address of the loopback server.
  start_with({"11 00001 HM-Sen-Wa-Od", "0 0 '' 0 0 16144 0 15", " PARAM 0 " + base}, {}, false);
  set_value("QOV1100001:2", "STATE", v_bool(true));
  ASSERT_TRUE(wait_values("QOV1100001:2", "WORKING", 2));
  EXPECT_EQ(values_of("QOV1100001:2", "WORKING"), (std::vector<Value>{v_bool(true), v_bool(false)}));
  EXPECT_EQ(sensor.count("POST", "/command"), 1u);
  EXPECT_EQ(values_of("QOV1100001:0", "UNREACH"), std::vector<Value>{v_bool(false)});
  // Five seconds after a successful trigger the query runs.
  ASSERT_TRUE(wait_values("QOV1100001:1", "VOLUME", 1, 12000));
  EXPECT_EQ(values_of("QOV1100001:1", "WORKING"), (std::vector<Value>{v_bool(true), v_bool(false)}));
  // The level of 1.23 times 100 gives 123 cm, while percent and content arrive unchanged.
  EXPECT_NEAR(only_double("QOV1100001:1", "F_LEVEL"), 123, 1e-6);
  EXPECT_EQ(values_of("QOV1100001:1", "FILLING_LEVEL"), std::vector<Value>{v_int(56)});
  EXPECT_NEAR(only_double("QOV1100001:1", "VOLUME"), 789, 1e-6);
  EXPECT_EQ(sensor.count("GET", "/infos.json"), 1u);
}

}  // namespace
