// getValue, setValue and putParamset through the running daemon: typed
// answers, the faults with their texts and log lines, the access rules for
// other hosts, and secrets that never reach the log.
#include <gtest/gtest.h>

#include <set>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/methods_fixture.h"

namespace methods_e2e {
namespace {

struct ValueCase {
  const char* address;
  const char* datapoint;
  Bytes want;
};

TEST_F(MethodsDaemon, GetValueAnswersByTheParameterType) {
  start({"28 00001 HM-RC-19", "28 05001 HM-RC-P1"});
  const std::vector<ValueCase> cases = {
      {"QOV2800001:1", "STATE", response(v_bool(true))},        // BOOL: all timer states start set
      {"QOV2800001:1", "TIMER_NUM", response(v_int(0))},        // INTEGER
      {"QOV2800001:1", "TIMER_GET", response(v_double(0.0))},   // FLOAT
      {"QOV2800001:1", "TIMER_SET", response(v_str(""))},       // STRING
      {"QOV2800001", "HOLDOFF_TIME", response(v_int(0))},       // a parameter of the device itself
      {"QOV2805001:1", "REBOOT", response(v_bool(true))},
      // No such record on a family channel: INSTALL_TEST reads false.
      {"QOV2805001:1", "INSTALL_TEST", response(v_bool(false))},
  };
  for (const ValueCase& k : cases)
    EXPECT_EQ(hx(raw("getValue", {v_str(k.address), v_str(k.datapoint)})), hx(k.want))
        << k.address << "." << k.datapoint;
  // The exact bytes of one: a boolean response of 5 body bytes.
  EXPECT_EQ(hx(raw("getValue", {v_str("QOV2805001:1"), v_str("REBOOT")})),
            hx(rpc_e2e::fx("42696E01 00000005 00000002 01")));
}

TEST_F(MethodsDaemon, GetValueFaultsAndTheirLogLines) {
  start({"28 00001 HM-RC-19", "28 01001 HM-RC-19"});
  const std::vector<ValueCase> cases = {
      {"QOV2800001:1", "NOPE", fault(-4, "Unknown parameter")},
      {"QOV2800001:1", "", fault(-4, "Unknown parameter")},
      {"QOV2800001:0", "INSTALL_TEST", fault(-4, "Unknown parameter")},
      {"QOV2800001:2", "TIMER_STOP", fault(-1, "Parameter is not readable")},
      // Answered by the family: outside the query window it declines.
      {"QOV2801001:1", "CMD_RETS", fault(-4, "Unknown parameter")},
      {"QOV2800001:17", "STATE", fault(-2, "Unknown instance")},
  };
  for (const ValueCase& k : cases)
    EXPECT_EQ(hx(raw("getValue", {v_str(k.address), v_str(k.datapoint)})), hx(k.want))
        << k.address << "." << k.datapoint;
  EXPECT_TRUE(logged("process_getValue(QOV2800001:1.NOPE) unknown parameter!"));
  EXPECT_TRUE(logged("process_getValue(QOV2800001:1.) unknown parameter!"));
  EXPECT_TRUE(logged("QOV2800001:2.TIMER_STOP parameter is not readable!"));
  EXPECT_TRUE(logged("called unknown instance 'getValue' 'QOV2800001:17' (QOV2800001:0..16)"));
}

struct SetCase {
  const char* address;
  const char* datapoint;
  Value value;
  Bytes want;
};

TEST_F(MethodsDaemon, SetValueChecksKindWriteAccessAndName) {
  start({"28 00001 HM-RC-19", "28 02001 HM-RC-19", "28 05001 HM-RC-P1"}, {"LOGLEVEL=1"});
  const Bytes ok = rpc_e2e::fx(rpc_e2e::EMPTY_STRING);
  const std::vector<SetCase> cases = {
      {"QOV2800001:1", "REPEAT", v_bool(true), fault(-4, "Unknown parameter")},  // MASTER
      {"QOV2800001:1", "TIMER_GET", v_double(1), fault(-1, "Parameter is not writeable")},
      {"QOV2800001:1", "NOPE", v_int(1), fault(-4, "Unknown parameter")},
      {"QOV2805001:0", "INSTALL_TEST", v_bool(true), fault(-4, "Unknown parameter")},
      {"QOV2805001:1", "INSTALL_TEST", v_bool(true), ok},
      {"QOV2800001:1", "TIMER_SET", v_str("  12:00  "), ok},
      {"QOV2800001:1", "INHIBIT", v_int(1), ok},
      {"QOV2802001:2", "LEVEL", v_double(1e300), ok},
  };
  for (const SetCase& k : cases)
    EXPECT_EQ(hx(raw("setValue", {v_str(k.address), v_str(k.datapoint), k.value})), hx(k.want))
        << k.address << "." << k.datapoint;
  EXPECT_TRUE(logged("setValue 'QOV2800001:1.REPEAT=1' not found!"));
  EXPECT_TRUE(logged("QOV2800001:1.TIMER_GET parameter is not writeable!"));
  EXPECT_TRUE(logged("process_setValue(QOV2800001:1.NOPE) unknown parameter!"));
  EXPECT_TRUE(logged("QOV2805001:1.INSTALL_TEST received"));
  // A string is trimmed; a double of any size arrives whole.
  EXPECT_TRUE(logged("setValue 'QOV2800001:1.TIMER_SET=12:00'"));
  // (The wire keeps 30 bits of the mantissa: the digits differ from 1e300.)
  const std::string prefix = "setValue 'QOV2802001:2.LEVEL=";
  ASSERT_TRUE(logged(prefix));
  const std::string l = log();
  const size_t from = l.find(prefix) + prefix.size();
  const std::string shown = l.substr(from, l.find('\'', from) - from);
  EXPECT_EQ(shown.size(), 300u + 7u) << shown;  // just below 1e300: 300 digits
  EXPECT_EQ(shown.substr(0, 3), "999") << shown;
  EXPECT_EQ(shown.substr(shown.size() - 7), ".000000") << shown;
  EXPECT_EQ(qovtest::process_alive(pid_), true);
}

// A connection from 127.0.0.2 (admitted by ACCESS-RPC): one request, its answer.
Bytes remote_raw(uint16_t port, const std::string& method, const std::vector<Value>& params) {
  const int fd = qovtest::connect_tcp_from("127.0.0.2", port);
  if (fd < 0) return Bytes();
  Bytes got;
  if (qovtest::write_all(fd, qovtest::encode_request(method, params))) {
    qovtest::read_exact(fd, got, 8, qovtest::now_ms() + 3000);
    if (auto size = qovtest::frame_size(got)) qovtest::read_exact(fd, got, *size, qovtest::now_ms() + 3000);
  }
  close(fd);
  return got;
}

bool other_host_usable(uint16_t port) {
  const int fd = qovtest::connect_tcp_from("127.0.0.2", port);
  if (fd >= 0) close(fd);
  return fd >= 0;
}

TEST_F(MethodsDaemon, CommandDatapointsFromAnotherHostNeedRemoteCmd) {
  const Bytes ok = rpc_e2e::fx(rpc_e2e::EMPTY_STRING);
  const Bytes failure = fault(-1, "Failure");
  struct Case {
    const char* address;
    const char* datapoint;
    bool remote;
    bool allowed;  // REMOTE-CMD=1
    Bytes want;
  };
  const std::vector<Case> cases = {
      {"QOV2801001:1", "CMD_EXEC", true, false, failure},
      {"QOV2801001:1", "CMD_SETS", true, false, failure},
      {"QOV2801001:1", "CMD_SETL", true, false, failure},
      {"QOV2801001:1", "WRITE_FILE", true, false, failure},
      {"QOV2801001:1", "CMD_EXEC", false, false, ok},  // the local host may
      {"QOV2800001:1", "TIMER_SET", true, false, ok},  // no command datapoint
      {"QOV2801001:1", "CMD_EXEC", true, true, ok},
  };
  for (bool allowed : {false, true}) {
    env_.stop_all();
    start({"28 00001 HM-RC-19", "28 01001 HM-RC-19"},
          {"ACCESS-RPC=127.0.0.*", allowed ? "REMOTE-CMD=1" : "REMOTE-CMD="});
    if (!other_host_usable(env_.rpc_port())) {
      GTEST_SKIP() << "127.0.0.2 not usable here";
    }
    for (const Case& k : cases) {
      if (k.allowed != allowed) continue;
      const std::vector<Value> params = {v_str(k.address), v_str(k.datapoint), v_str("true")};
      const Bytes got = k.remote ? remote_raw(env_.rpc_port(), "setValue", params) : raw("setValue", params);
      EXPECT_EQ(hx(got), hx(k.want)) << k.datapoint << (k.remote ? " remote" : " local") << " allowed " << allowed;
    }
    if (!allowed) {
      EXPECT_TRUE(logged("REMOTE-CMD denied writing to QOV2801001:1.CMD_EXEC from 127.0.0.2"));
    }
  }
}

TEST_F(MethodsDaemon, PutParamsetChangesMasterParametersOnlyAndNeedsRemoteParams) {
  start({"91 00001 HM-RC-19"}, {"ACCESS-RPC=127.0.0.*"});
  const Bytes ok = rpc_e2e::fx(rpc_e2e::EMPTY_STRING);
  auto put = [](const char* key, const char* mailto, const char* text) {
    return std::vector<Value>{v_str("QOV9100001:1"), v_str(key),
                              v_struct({{"P_MAILTO", v_str(mailto)}, {"TEXT", v_str(text)}})};
  };
  auto master = [&] { return call("getParamset", {v_str("QOV9100001:1"), v_str("MASTER")}).result; };
  // Whatever key is sent, only MASTER members change: TEXT is a VALUES parameter.
  EXPECT_EQ(hx(raw("putParamset", put("VALUES", " someone@example.org ", "ignored"))), hx(ok));
  Value m = master();
  ASSERT_NE(m.member("P_MAILTO"), nullptr) << m;
  EXPECT_EQ(m.member("P_MAILTO")->s, "someone@example.org");
  EXPECT_EQ(m.member("P_TEXT")->s, "");
  EXPECT_TRUE(logged("putParamset 'QOV9100001:1.TEXT=ignored' not found!"));

  if (!other_host_usable(env_.rpc_port())) {
    GTEST_SKIP() << "127.0.0.2 not usable here";
  }
  // From another host with REMOTE-PARAMS empty: answered, nothing changes.
  EXPECT_EQ(hx(remote_raw(env_.rpc_port(), "putParamset", put("MASTER", "other@example.org", ""))), hx(ok));
  EXPECT_TRUE(logged("REMOTE-PARAMS denied putParamset from 127.0.0.2"));
  EXPECT_EQ(master().member("P_MAILTO")->s, "someone@example.org");
}

// A text longer than a value the registry can hand back whole is refused with
// a fault and stored neither cut nor at all; a text at the limit is kept.
TEST_F(MethodsDaemon, OverlongTextsAreRefusedNotStoredCut) {
  start({"91 00001 HM-RC-19"});
  const Bytes ok = rpc_e2e::fx(rpc_e2e::EMPTY_STRING);
  const Bytes too_long = fault(-1, "Value too long");
  auto master = [&] { return call("getParamset", {v_str("QOV9100001:1"), v_str("MASTER")}).result; };
  const std::string at_limit(1023, 'a');
  const std::string over(1024, 'b');
  EXPECT_EQ(hx(raw("putParamset", {v_str("QOV9100001:1"), v_str("MASTER"),
                                   v_struct({{"P_MAILTO", v_str("x@example.org")}, {"P_TEXT", v_str(at_limit)}})})),
            hx(ok));
  EXPECT_EQ(master().member("P_TEXT")->s, at_limit);
  EXPECT_EQ(hx(raw("putParamset", {v_str("QOV9100001:1"), v_str("MASTER"),
                                   v_struct({{"P_MAILTO", v_str("y@example.org")}, {"P_TEXT", v_str(over)}})})),
            hx(too_long));
  Value m = master();
  EXPECT_EQ(m.member("P_TEXT")->s, at_limit);
  EXPECT_EQ(m.member("P_MAILTO")->s, "x@example.org") << "the whole paramset is refused";
  EXPECT_TRUE(logged("putParamset 'QOV9100001:1.P_TEXT' value of 1024 characters refused (at most 1023)"));
  EXPECT_EQ(hx(raw("setValue", {v_str("QOV9100001:1"), v_str("TEXT"), v_str(over)})), hx(too_long));
  EXPECT_TRUE(logged("setValue 'QOV9100001:1.TEXT' value of 1024 characters refused (at most 1023)"));
}

TEST_F(MethodsDaemon, SecretValuesNeverReachTheLogOrTheDumps) {
  // The most verbose traces and the debug copies of every message.
  start({"91 02001 HM-RC-19", "91 04001 HM-RC-19"}, {"LOGLEVEL=6", "XMLDEBUG-LOG=1"});
  const std::string secret = "Sekr3tKey0042";
  const std::string pass = "Pw0rd-77x";
  const Bytes ok = rpc_e2e::fx(rpc_e2e::EMPTY_STRING);
  EXPECT_EQ(hx(raw("putParamset", {v_str("QOV9102001:1"), v_str("MASTER"),
                                   v_struct({{"P_APIKEY", v_str(secret)}})})),
            hx(ok));
  EXPECT_EQ(hx(raw("putParamset", {v_str("QOV9104001"), v_str("MASTER"), v_struct({{"PASS", v_str(pass)}})})),
            hx(ok));
  // The controller reads them back in the clear: that is its protocol.
  EXPECT_EQ(hx(raw("getValue", {v_str("QOV9102001:1"), v_str("P_APIKEY")})), hx(response(v_str(secret))));
  EXPECT_EQ(hx(raw("getValue", {v_str("QOV9104001"), v_str("PASS")})), hx(response(v_str(pass))));
  EXPECT_EQ(call("getParamset", {v_str("QOV9104001"), v_str("MASTER")}).result.member("PASS")->s, pass);
  ASSERT_TRUE(logged("answer_getValue() '********'"));

  // Nothing the daemon wrote holds them: the log, the debug copies, the rest
  // of both roots (the store is not saved yet).
  for (const std::string& dir : {env_.root(), env_.sysroot()}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      const std::string content = qovtest::read_file(entry.path().string());
      EXPECT_EQ(content.find(secret), std::string::npos) << entry.path();
      EXPECT_EQ(content.find(pass), std::string::npos) << entry.path();
    }
  }
}

// Secrets read from the store and secrets inside other values: the push
// service's API key and the camera password in the store lines, the password
// inside the image URL that IMAGE reads. The store keeps them and the answer
// carries them; no trace, dump or other file does.
TEST_F(MethodsDaemon, StoredSecretsAndSecretsInsideValuesStayOutOfTracesAndDumps) {
  const std::string apikey = "ApiK3y-4711x";
  const std::string pass = "CamPw-0815z";
  qovtest::write_file(env_.root() + "qovd.inc", qovtest::read_file(std::string(QOVD_SOURCE_DIR) + "/data/qovd.inc"));
  qovtest::write_file(env_.root() + "webcamconfig.ini",
                      "1 img 0 http://<user>:<pass>@<ip>/still.jpg\n1 img 1 http://<ip>/live\n");
  start({"91 02001 HM-RC-19", " PAR 0", " PARA 1 2 0 0", " PARAM 1 1 ", " PARAM 1 2 " + apikey, " PARAM 1 3 ",
         " PARAM 1 4 ", "91 04001 HM-RC-19", " PAR 0 1", " PARAM 'cam' 'admin' '" + pass + "'",
         " PARA 80 320 240 10 0 0 0 0"},
        {"LOGLEVEL=6", "XMLDEBUG-LOG=1", "WEBCAMCONFIG=" + env_.root() + "webcamconfig.ini"});
  const Message image = call("getValue", {v_str("QOV9104001:1"), v_str("IMAGE")});
  ASSERT_NE(image.result.s.find("admin:" + pass + "@cam"), std::string::npos) << image.result.s;
  ASSERT_TRUE(logged("answer_getValue()"));
  EXPECT_TRUE(logged("v!  PARAM 'cam' 'admin' '****'"));
  EXPECT_TRUE(logged("v!  PARAM 1 2 ****"));
  EXPECT_TRUE(logged("admin:" + std::string(pass.size(), '*') + "@cam"));
  const std::set<std::string> store_files = {env_.root() + "qovd.ps", env_.root() + "qovd.ps.bak",
                                             env_.sys("/tmp/qovd.ps.sav")};
  for (const std::string& dir : {env_.root(), env_.sysroot()}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
      if (!entry.is_regular_file() || store_files.count(entry.path().string())) continue;
      const std::string content = qovtest::read_file(entry.path().string());
      EXPECT_EQ(content.find(apikey), std::string::npos) << entry.path();
      EXPECT_EQ(content.find(pass), std::string::npos) << entry.path();
    }
  }
  EXPECT_NE(qovtest::read_file(env_.root() + "qovd.ps").find(pass), std::string::npos) << "the store keeps it";
}

}  // namespace
}  // namespace methods_e2e
