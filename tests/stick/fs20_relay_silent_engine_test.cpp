// FS20 relays and the registration through the running daemon while the
// controller's script engine takes every script and never answers: the
// telegrams are relayed one after the other without waiting on the engine,
// other clients are served meanwhile, and each relay command gives up after
// its own time-out, logged.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/methods_fixture.h"
#include "tests/harness/fake_ccu.h"
#include "tests/harness/fake_script_engine.h"
#include "tests/harness/pty_stick.h"

namespace {

using qovtest::CcuProcess;
using qovtest::v_str;

constexpr const char* relay_target = "ABC0123456:1|SWITCH 1234|STATE 1240|ON_TIME 1241";
constexpr const char* relay_on = "dom.GetObject(1240).State(1);";
constexpr const char* relay_off = "dom.GetObject(1240).State(0);";
constexpr const char* given_up = "QOV0500004: script engine 127.0.0.1:";

class Fs20SilentEngine : public methods_e2e::MethodsDaemon {
 protected:
  void start_with_relay() {
    ASSERT_TRUE(ccu_.start());
    ASSERT_TRUE(stick_.ok());
    stick_.answer_like_cul();
    stick_.link_as(env_.sys("/dev/ttyACM0"));
    stick_.start();
    std::filesystem::copy_file(std::string(QOVD_SOURCE_DIR) + "/data/qovd.inc", env_.root() + "qovd.inc");
    start({"05 00004 HM-WS550STH-I", "1 0 ''", " CODE '' '112233' '' '' ''", " TRANS 0 0 0 0 0 0 0 0 0 0"},
          {"TTYADD=ttyACM0", "TTYASSIGN=ttyACM0:QOV", "HM-HOST=127.0.0.1",
           "HM-REGA-PORT=" + std::to_string(ccu_.port(CcuProcess::Logic)),
           "HM-SCRIPT-PORT=" + std::to_string(engine_.port())});
    ASSERT_TRUE(stick_.wait_for("T01", 10000));
  }
  size_t count_scripts(const std::string& text) {
    const std::vector<std::string> all = engine_.scripts();
    return static_cast<size_t>(std::count(all.begin(), all.end(), text));
  }
  size_t count_logged(const std::string& text) const {
    const std::string all = log();
    size_t n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) n++;
    return n;
  }
  // A getValue on a fresh connection, answered (or not) within the time.
  bool answered(int timeout_ms) const {
    qovtest::RawRpcClient c;
    if (!c.connect(env_.rpc_port())) return false;
    if (!c.send(qovtest::encode_request("getValue", {v_str("QOV0500004:1"), v_str("STATE")}))) return false;
    return c.read_message(timeout_ms).has_value();
  }
  qovtest::FakeCcu ccu_;
  qovtest::pty_stick stick_;
  FakeScriptEngine engine_;
};

TEST_F(Fs20SilentEngine, TwentyTelegramsGoOutAtOnceAndEachGivesUpOnItsOwn) {
  engine_.set_answer(relay_target);
  start_with_relay();
  EXPECT_EQ(methods_e2e::hx(raw("putParamset", {v_str("QOV0500004:1"), v_str("MASTER"),
                                                qovtest::v_struct({{"HMSERIAL", v_str("ABC0123456:1")}})})),
            methods_e2e::hx(methods_e2e::response(v_str(""))));
  // The target is known once a telegram makes its script.
  ASSERT_TRUE(qovtest::wait_until(
      [&] {
        stick_.send_line("F1122331100");
        return qovtest::wait_until([&] { return count_scripts(relay_on) > 0; }, 300);
      },
      6000));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the answered ones are done

  engine_.set_silent();
  const size_t before = count_scripts(relay_on) + count_scripts(relay_off);
  for (int i = 0; i < 20; i++) stick_.send_line(i % 2 ? "F1122331100" : "F1122330000");
  // Waiting on the engine, the twentieth script would go out after 95 s.
  EXPECT_TRUE(qovtest::wait_until([&] { return count_scripts(relay_on) + count_scripts(relay_off) >= before + 20; },
                                  8000))
      << count_scripts(relay_on) + count_scripts(relay_off) - before << " of 20 scripts posted";
  EXPECT_TRUE(answered(2000)) << "another client waits while the relays wait";
  // Every command gives up after its own 5 s, each logged once.
  EXPECT_TRUE(qovtest::wait_until([&] { return count_logged(given_up) >= 20; }, 20000))
      << count_logged(given_up) << " relay commands given up";
  EXPECT_EQ(count_logged(given_up), 20u);
  EXPECT_TRUE(answered(2000));
}

TEST_F(Fs20SilentEngine, RegistrationWaitsWithoutHoldingTheLoopAndIsAskedOnce) {
  engine_.set_silent();
  start_with_relay();
  ASSERT_TRUE(ccu_.init_daemon(env_.rpc_port(), CcuProcess::Logic, "logic-id"));
  // The registration's query of the controller's device list is out.
  ASSERT_TRUE(qovtest::wait_until([&] { return !engine_.requests().empty(); }, 5000));
  EXPECT_TRUE(answered(2000));
  // Seconds later it is still the one query: the step waits for its end
  // instead of asking every second.
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  EXPECT_TRUE(answered(2000));
  EXPECT_EQ(engine_.requests().size(), 1u);
}

}  // namespace
