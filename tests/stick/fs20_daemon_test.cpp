// FS20 devices through the running daemon: a sender from the store runs its
// command and falls back, two emulated switches of one code follow a
// setValue, and a relay bound to a controller channel posts its script to
// the stand-in script engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/methods_fixture.h"
#include "tests/harness/fake_ccu.h"
#include "tests/harness/fake_script_engine.h"
#include "tests/harness/pty_stick.h"

namespace {

using qovtest::CcuProcess;
using qovtest::Value;
using qovtest::v_bool;
using qovtest::v_str;

class Fs20Daemon : public methods_e2e::MethodsDaemon {
 protected:
  std::vector<Value> values_of(const std::string& address, const std::string& datapoint) const {
    std::vector<Value> out;
    for (const auto& r : ccu_.events())
      if (r.event.address == address && r.event.datapoint == datapoint) out.push_back(r.event.value);
    return out;
  }
  bool wait_values(const std::string& address, const std::string& datapoint, size_t n, int ms = 6000) const {
    return qovtest::wait_until([&] { return values_of(address, datapoint).size() >= n; }, ms);
  }
  template <class Pred>
  bool posted(Pred pred) {
    return qovtest::wait_until(
        [&] {
          for (const std::string& s : engine_.scripts())
            if (pred(s)) return true;
          return false;
        },
        3000);
  }
  qovtest::FakeCcu ccu_;
  qovtest::pty_stick stick_;
  FakeScriptEngine engine_;
};

TEST_F(Fs20Daemon, SenderSwitchesAndRelay) {
  ASSERT_TRUE(ccu_.start());
  ASSERT_TRUE(stick_.ok());
  stick_.answer_like_cul();
  stick_.link_as(env_.sys("/dev/ttyACM0"));
  stick_.start();
  engine_.set_answer("ABC0123456:1|SWITCH 1234|STATE 1240|ON_TIME 1241");
  std::filesystem::copy_file(std::string(QOVD_SOURCE_DIR) + "/data/qovd.inc", env_.root() + "qovd.inc");
  const std::string out = env_.sys("/tmp/fs20.txt");
  start({"03 00001 HM-Sec-SC", "0 '123456' 0 0 1 0 '' 0 1",
         " SYSCMD printf '%s\\n' '$STATE$ $VALUE$ $ONTIME_F$ $ONTIME$' \"$QOVD_DEVICE $QOVD_STATE $QOVD_VALUE "
         "$QOVD_ONTIME_F $QOVD_ONTIME\" >> " + out,
         "02 00002 HM-LC-Sw1-Pl", "0 0.000000 'A1B2C3' 0 0 0 ''", " CODE '' 'A1B2C3' '' '' ''",
         "02 00003 HM-LC-Sw1-Pl", "0 0.000000 '000000' 0 0 0 ''", " CODE '' '000000' 'A1B2C3' '' ''",
         "05 00004 HM-WS550STH-I", "1 0 ''", " CODE '' '112233' '' '' ''", " TRANS 0 0 0 0 0 0 0 0 0 0"},
        {"TTYADD=ttyACM0", "TTYASSIGN=ttyACM0:QOV", "HM-HOST=127.0.0.1",
         "HM-REGA-PORT=" + std::to_string(ccu_.port(CcuProcess::Logic)),
         "HM-SCRIPT-PORT=" + std::to_string(engine_.port())});
  ASSERT_TRUE(ccu_.init_daemon(env_.rpc_port(), CcuProcess::Logic, "logic-id"));
  ASSERT_TRUE(stick_.wait_for("T01", 10000));

  // The sender: 0x1A with 10 s.
  stick_.send_line("F1234563A353C");
  ASSERT_TRUE(wait_values("QOV0300001:1", "ON_TIME", 1));
  std::vector<std::string> order;
  for (const auto& r : ccu_.events())
    if (r.event.address == "QOV0300001:1") order.push_back(r.event.datapoint);
  EXPECT_EQ(order, (std::vector<std::string>{"WORKING", "EVENTCTR", "STATE", "VALUE", "ON_TIME"}));
  EXPECT_EQ(values_of("QOV0300001:1", "STATE")[0], v_bool(true));
  EXPECT_EQ(values_of("QOV0300001:1", "WORKING")[0], v_bool(true));
  EXPECT_EQ(values_of("QOV0300001:1", "VALUE")[0], qovtest::v_int(26));
  EXPECT_NEAR(values_of("QOV0300001:1", "ON_TIME")[0].d, 10.0, 1e-6);
  EXPECT_TRUE(qovtest::wait_until([&] { return !qovtest::read_file(out).empty(); }, 5000));
  EXPECT_EQ(qovtest::read_file(out), "1 26 10.0 10\nQOV0300001 1 26 10.0 10\n");
  const auto heard = std::chrono::steady_clock::now();

  // Two switches of one code.
  EXPECT_EQ(methods_e2e::hx(raw("setValue", {v_str("QOV0200002:1"), v_str("STATE"), v_bool(true)})), methods_e2e::hx(methods_e2e::response(v_str(""))));
  ASSERT_TRUE(stick_.wait_for("FA1B2C311", 3000));
  ASSERT_TRUE(wait_values("QOV0200003:1", "STATE", 1));
  ASSERT_TRUE(wait_values("QOV0200002:1", "STATE", 1));
  EXPECT_EQ(values_of("QOV0200002:1", "STATE")[0], v_bool(true));
  EXPECT_EQ(values_of("QOV0200003:1", "STATE")[0], v_bool(true));
  // Two characters short: "00" is the stick's reception strength, not the
  // off command; the whole line reaches both switches of the code.
  stick_.send_line("FA1B2C300");
  stick_.send_line("FA1B2C3003C");
  ASSERT_TRUE(wait_values("QOV0200002:1", "STATE", 2));
  ASSERT_TRUE(wait_values("QOV0200003:1", "STATE", 2));
  for (const char* address : {"QOV0200002:1", "QOV0200003:1"})
    EXPECT_EQ(values_of(address, "STATE"), (std::vector<Value>{v_bool(true), v_bool(false)})) << address;

  // The relay, bound to a controller channel.
  EXPECT_EQ(methods_e2e::hx(raw("putParamset", {v_str("QOV0500004:1"), v_str("MASTER"),
                                   qovtest::v_struct({{"HMSERIAL", v_str("ABC0123456:1")}})})),
            methods_e2e::hx(methods_e2e::response(v_str(""))));
  // (The daemon's own queries of the controller go to the engine as well.)
  ASSERT_TRUE(posted([](const std::string& s) { return s.find("sAddr = \"ABC0123456:1\"") != std::string::npos; }));
  stick_.send_line("F1122331100");
  ASSERT_TRUE(posted([](const std::string& s) { return s == "dom.GetObject(1240).State(1);"; }));

  // About ten seconds after the telegram the sender falls back.
  ASSERT_TRUE(wait_values("QOV0300001:1", "WORKING", 2, 14000));
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - heard).count();
  EXPECT_GT(waited, 7.0);
  EXPECT_EQ(values_of("QOV0300001:1", "STATE").back(), v_bool(false));
  EXPECT_EQ(values_of("QOV0300001:1", "WORKING").back(), v_bool(false));
}

}  // namespace
