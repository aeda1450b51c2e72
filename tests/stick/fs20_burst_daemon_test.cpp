// A burst of stick lines through the running daemon to a controller that is
// slow to answer: every event reaches it, in the order of the lines, also
// when it closes connections that bring no request within 0.5 s.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/methods_fixture.h"
#include "tests/harness/fake_ccu.h"
#include "tests/harness/pty_stick.h"

namespace {

using qovtest::CcuProcess;

// Sends 3000 switch telegrams in one write and compares the STATE events the controller receives
// with a list built alongside them. The index of a switch yields both its code on the radio side
// and its address on the controller side, which ties each line to its expected event. The same
// test runs once for each receiver case.
constexpr int SWITCHES = 100;
constexpr int LINES = 3000;

std::string code_of(int i) {
  char code[8];
  std::snprintf(code, sizeof code, "AB%04X", i);
  return code;
}
// Device numbers start at 1, so index 0 has code AB0000 and address QOV0200001:1.
std::string address_of(int i) {
  char address[24];
  std::snprintf(address, sizeof address, "QOV02%05d:1", i + 1);
  return address;
}

struct receiver_case {
  const char* name;
  int answer_delay_ms;
  int idle_close_ms;
};

// WithParamInterface supplies GetParam(), as the daemon fixture is the base class here.
class Fs20Burst : public methods_e2e::MethodsDaemon, public ::testing::WithParamInterface<receiver_case> {};

TEST_P(Fs20Burst, EveryEventArrivesInOrder) {
  qovtest::FakeCcu::Options o;
  o.answer_delay_ms = GetParam().answer_delay_ms;
  o.idle_close_ms = GetParam().idle_close_ms;
  qovtest::FakeCcu ccu(o);
  ASSERT_TRUE(ccu.start());
  qovtest::pty_stick stick;
  ASSERT_TRUE(stick.ok());
  stick.answer_like_cul();
  stick.link_as(env_.sys("/dev/ttyACM0"));
  stick.start();
  std::vector<std::string> store;
  for (int i = 0; i < SWITCHES; i++) {
    char head[40];
    std::snprintf(head, sizeof head, "02 %05d HM-LC-Sw1-Pl", i + 1);
    store.push_back(head);
    store.push_back("0 0.000000 '" + code_of(i) + "' 0 0 0 ''");
    store.push_back(" CODE '' '" + code_of(i) + "' '' '' ''");
  }
  start(store, {"TTYADD=ttyACM0", "TTYASSIGN=ttyACM0:QOV", "HM-HOST=127.0.0.1",
                "HM-REGA-PORT=" + std::to_string(ccu.port(CcuProcess::Logic)),
                "HM-SCRIPT-PORT=" + std::to_string(qovtest::free_port())});
  ASSERT_TRUE(ccu.init_daemon(env_.rpc_port(), CcuProcess::Logic, "logic-id"));
  ASSERT_TRUE(stick.wait_for("T01", 10000)) << "the stick's start-up did not finish";

  // Each switch is switched on and off in turn; one write holds them all.
  std::string burst;
  std::vector<std::string> want;
  for (int n = 0; n < LINES; n++) {
    const int i = n % SWITCHES;
    const bool on = (n / SWITCHES) % 2 == 0;
    // The trailing 3C stands for the reception strength digits; without it the command byte would
    // be taken for them.
    burst += "F" + code_of(i) + (on ? "11" : "00") + "3C\r\n";
    want.push_back(address_of(i) + (on ? "=true" : "=false"));
  }
  stick.send_bytes(burst);
  auto states = [&] {
    std::vector<std::string> got;
    for (const auto& r : ccu.events())
      if (r.event.datapoint == "STATE") got.push_back(r.event.address + "=" + qovtest::describe(r.event.value));
    return got;
  };
  // At 50 ms an answer, 3000 requests one after another would need 150 s, so the 60 s limit also
  // requires events to be grouped or overlapped. Surplus events pass this wait but fail the exact
  // comparison below.
  EXPECT_TRUE(qovtest::wait_until([&] { return states().size() >= want.size(); }, 60000)) << states().size();
  EXPECT_EQ(states(), want);
  EXPECT_TRUE(ccu.errors().empty());
  EXPECT_EQ(log().find("events to 127.0.0.1"), std::string::npos) << "nothing was dropped";
}

// The case name becomes part of the test name, so it must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Receivers, Fs20Burst,
                         ::testing::Values(receiver_case{"Slow", 50, 0}, receiver_case{"SlowClosingIdle", 50, 500}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
