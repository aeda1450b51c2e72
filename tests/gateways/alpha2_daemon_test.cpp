// Alpha2 devices through the running daemon against the stand-in
// controller: values read from static.xml, a setpoint posted as a change
// document and read again, the store lines across a restart, writes and
// putParamset members outside the declared range refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/gateways/universal_daemon_env.h"
#include "tests/harness/fake_alpha2.h"

namespace {

using qovtest::v_double;
using qovtest::v_str;

class Alpha2Daemon : public GatewayDaemon {
 protected:
  std::string get(const std::string& address, const std::string& name) {
    return call("getValue", {v_str(address), v_str(name)}).result.s;
  }
  double get_double(const std::string& address, const std::string& name) {
    return call("getValue", {v_str(address), v_str(name)}).result.d;
  }
  qovtest::fake_alpha2 alpha2_;
};

TEST_F(Alpha2Daemon, ReadsSetsAndKeepsAHeatArea) {
  ASSERT_TRUE(alpha2_.ok());
  const std::string port = std::to_string(alpha2_.port());
  start_with({"38 00001 HM-CC-TC", " PARAM 0 0 '127.0.0.1' " + port + " 1 0 0"}, {}, false);
  ASSERT_TRUE(wait_values("QOV3800001:1", "TEMPERATURE", 1, 8000)) << "no query result applied";
  EXPECT_NEAR(get_double("QOV3800001:1", "TEMPERATURE"), 21.5, 1e-6);
  EXPECT_NEAR(get_double("QOV3800001:2", "SETPOINT"), 22.0, 1e-6);
  EXPECT_EQ(get("QOV3800001", "ID"), "ALPHA2-TEST");

  alpha2_.set_static(qovtest::fake_alpha2::two_areas("ALPHA2-TEST", "00:0A:14:1E:28:32", "21.5"));
  const size_t queries = alpha2_.queries();
  set_value("QOV3800001:2", "SETPOINT", v_double(21.5));
  ASSERT_TRUE(qovtest::wait_until([&] { return !alpha2_.changes().empty(); }, 5000)) << "no change document";
  // The value as the controller wrote it.
  EXPECT_EQ(alpha2_.changes()[0],
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Devices>\n<Device>\n<ID>ALPHA2-TEST</ID>\n"
            "<HEATAREA nr=\"1\">\n<T_TARGET>21.500000</T_TARGET>\n</HEATAREA>\n</Device>\n</Devices>\n");
  // Five seconds after an accepted change the values are read again.
  ASSERT_TRUE(qovtest::wait_until([&] { return alpha2_.queries() > queries; }, 9000));
  ASSERT_TRUE(qovtest::wait_until([&] { return std::abs(get_double("QOV3800001:2", "SETPOINT") - 21.5) < 1e-6; },
                                  3000));

  stop();
  const std::string store = qovtest::read_file(env_.root() + "qovd.ps");
  EXPECT_NE(store.find("\n38 00001 HM-CC-TC\n PARAM "), std::string::npos) << store;
  EXPECT_NE(store.find(" '127.0.0.1' " + port + " 1 0 0\n"), std::string::npos) << store;
  restart();
  EXPECT_EQ(get("QOV3800001", "IP_DNS_ADR"), "127.0.0.1");
  EXPECT_EQ(call("getValue", {v_str("QOV3800001"), v_str("PORT")}).result, qovtest::v_int(alpha2_.port()));
}

// Writes are held to the declared range: anything else answers the fault
// and never reaches the controller; what lies within is posted.
TEST_F(Alpha2Daemon, WritesOutsideTheDeclaredRangeAnswerAFaultAndAreNotPosted) {
  ASSERT_TRUE(alpha2_.ok());
  const std::string port = std::to_string(alpha2_.port());
  start_with({"38 00001 HM-CC-TC", " PARAM 0 0 '127.0.0.1' " + port + " 1 0 0"}, {}, false);
  ASSERT_TRUE(wait_values("QOV3800001:1", "TEMPERATURE", 1, 8000)) << "no query result applied";
  struct row {
    const char* name;
    qovtest::Value value;
    bool taken;
  } rows[] = {
      {"SETPOINT", v_double(99), false},   {"SETPOINT", v_double(-40), false},
      {"SETPOINT", v_str("abc"), false},   {"SETPOINT", v_double(30.5), false},
      {"SETPOINT", v_str(""), false},      {"PARTY", qovtest::v_int(25), false},
      {"PARTY", v_str("2h"), false},       {"SETPOINT", v_double(30), true},
      {"PARTY", qovtest::v_int(3), true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.name) + " " + qovtest::describe(r.value));
    const auto answer = call("setValue", {v_str("QOV3800001:2"), v_str(r.name), r.value});
    EXPECT_EQ(answer.is_fault(), !r.taken);
    if (!r.taken) {
      EXPECT_EQ(answer.fault_code(), -1);
    }
  }
  ASSERT_TRUE(qovtest::wait_until([&] { return !alpha2_.changes().empty(); }, 5000)) << "no change document";
  std::string posted;
  for (const std::string& c : alpha2_.changes()) posted += c;
  EXPECT_NE(posted.find("<T_TARGET>30.000000</T_TARGET>"), std::string::npos) << posted;
  EXPECT_NE(posted.find("<PARTY>3</PARTY>"), std::string::npos) << posted;
  for (const char* never : {"99", "-40", "abc", "30.5", "25", "2h"})
    EXPECT_EQ(posted.find(std::string(">") + never), std::string::npos) << never;
  EXPECT_TRUE(logged("setValue 'QOV3800001:2.SETPOINT=99.000000' refused: not a number within the declared range"));
}

// putParamset holds its members to the declared range as setValue does:
// a member outside it answers the fault and keeps its value; what lies
// within is taken.
TEST_F(Alpha2Daemon, PutParamsetOutsideTheDeclaredRangeAnswersAFault) {
  ASSERT_TRUE(alpha2_.ok());
  const int port = alpha2_.port();
  start_with({"38 00001 HM-CC-TC", " PARAM 0 0 '127.0.0.1' " + std::to_string(port) + " 1 0 0"}, {}, false);
  ASSERT_TRUE(wait_values("QOV3800001:1", "TEMPERATURE", 1, 8000)) << "no query result applied";
  const std::string failed = methods_e2e::hx(methods_e2e::fault(-1, "Failure"));
  const std::string ok = methods_e2e::hx(methods_e2e::response(v_str("")));
  struct row {
    const char* address;
    const char* name;
    qovtest::Value value;
    bool taken;
    qovtest::Value after;  // what the parameter reads then
  } rows[] = {
      {"QOV3800001", "PORT", qovtest::v_int(70000), false, qovtest::v_int(port)},
      {"QOV3800001", "PORT", qovtest::v_int(0), false, qovtest::v_int(port)},
      {"QOV3800001", "PORT", v_str("80x"), false, qovtest::v_int(port)},
      {"QOV3800001", "PORT", qovtest::v_int(port), true, qovtest::v_int(port)},
      {"QOV3800001:2", "SETPOINT_MIN", v_double(99), false, v_double(5)},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.address) + " " + r.name + " " + qovtest::describe(r.value));
    const qovtest::Value members = qovtest::v_struct({{r.name, r.value}});
    EXPECT_EQ(methods_e2e::hx(raw("putParamset", {v_str(r.address), v_str("MASTER"), members})), r.taken ? ok : failed);
    const qovtest::Value set = call("getParamset", {v_str(r.address), v_str("MASTER")}).result;
    ASSERT_NE(set.member(r.name), nullptr);
    EXPECT_EQ(*set.member(r.name), r.after);
  }
  EXPECT_TRUE(logged("putParamset 'QOV3800001:-1.PORT=70000' refused: not a number within the declared range"))
      << log();
}

// An answer beyond the client's bound is not read whole: the query fails
// with its reason in the log, and nothing of it is applied.
TEST_F(Alpha2Daemon, AnOversizeAnswerIsAQueryErrorWithItsReason) {
  ASSERT_TRUE(alpha2_.ok());
  std::string big = qovtest::fake_alpha2::two_areas();
  big.insert(big.find("<Devices>"), "<!--" + std::string(2 * 1024 * 1024, 'x') + "-->");
  alpha2_.set_static(big);
  const std::string port = std::to_string(alpha2_.port());
  start_with({"38 00001 HM-CC-TC", " PARAM 0 0 '127.0.0.1' " + port + " 1 0 0"}, {}, false);
  EXPECT_TRUE(logged("Alpha2(127.0.0.1:" + port + ") query error! answer larger than 1048576 bytes", 8000)) << log();
  EXPECT_EQ(get("QOV3800001", "ID"), "loading...") << "nothing of the answer applied";
}

}  // namespace
