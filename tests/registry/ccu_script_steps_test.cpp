// Script calls while a main loop serves the connections: a call is handed
// on at once and its step runs when the engine has answered, a silent
// engine ends the call after its own time-out, the number of open calls is
// bounded, and the controller steps that ask the engine (registration,
// location) wait for their answer instead of asking again.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/sun.h"
#include "registry/rpc_outgoing.h"
#include "registry/script_calls.h"
#include "registry/script_text.h"
#include "tests/harness/daemon_harness.h"
#include "tests/registry/ccu_calls_fixture.h"
#include "tests/support/loop_pump.h"

namespace {

// Runs the controller steps with deferred TCP input and output: a call returns at once, and its
// step runs later while the test pumps the main loop. The descriptor sets, the open calls and the
// deferral are shared by the whole process, so they are cleared around each test.
class ScriptSteps : public CcuCallsTest {
 protected:
  void SetUp() override {
    CcuCallsTest::SetUp();
    FD_ZERO(&active_fd_set);
    FD_ZERO(&active_wfd_set);
    defer_tcp_io(true);
  }
  void TearDown() override {
    // Outgoing connections and script calls go first, while the descriptor sets and the deferral
    // they were opened under still stand. The base class comes last because it removes the root
    // directory and the global settings.
    close_outgoing();
    drop_script_calls();
    forget_connection_steps();
    defer_tcp_io(false);
    FD_ZERO(&active_fd_set);
    FD_ZERO(&active_wfd_set);
    latitude = 200.0;
    longitude = 0.0;
    CcuCallsTest::TearDown();
  }
  // The optional keeps two failures apart: no value when no connection was made, an empty string
  // when the engine was reached but sent nothing. The run count shows a step that is called twice.
  struct step_record {
    int runs = 0;
    std::optional<std::string> reply;
  };
  // A step that keeps what it got.
  static script_reply_step keep(step_record& r) {
    // The step holds a reference to the record, so the record has to outlive the call; the tests
    // keep it on their stack and pump until the step has run.
    return [&r](std::optional<std::string> reply) {
      r.runs++;
      r.reply = std::move(reply);
    };
  }
};

TEST_F(ScriptSteps, TheStepRunsWhenTheEngineHasAnswered) {
  engine.set_answer("42");
  step_record got;
  post_script_call("127.0.0.1", engine.port(), "Write(42);", keep(got));
  EXPECT_EQ(got.runs, 0) << "handed on, not waited for";
  ASSERT_TRUE(qovtest::pump_loop_until([&] { return got.runs > 0; }));
  EXPECT_EQ(got.runs, 1);
  ASSERT_TRUE(got.reply);
  EXPECT_EQ(script_output(*got.reply), std::optional<std::string>("42"));
  EXPECT_EQ(engine.scripts(), std::vector<std::string>{"Write(42);"});
  // The connection may be released later than the step runs, so its end is pumped for separately
  // instead of being checked at once.
  EXPECT_TRUE(qovtest::pump_loop_until([] { return outgoing_count() == 0; }));
}

TEST_F(ScriptSteps, FailuresReachTheStepOnce) {
  struct failure_case {
    const char* name;
    uint16_t port;
    bool silent;
    std::optional<std::string> reply;  // what the step gets
    const char* logged;
  };
  const uint16_t nobody = qovtest::free_port();
  const failure_case cases[] = {
      {"port 0", 0, false, std::nullopt, nullptr},
      {"nobody listens", nobody, false, std::nullopt, "sendscript(127.0.0.1:"},
      {"silent engine", engine.port(), true, std::string(), "sendscript() - read() Connection timed out"},
  };
  // The silent case has to stay last, as set_silent() is not undone within the loop. The two cases
  // before it do not reach the engine.
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.silent) engine.set_silent();
    step_record got;
    post_script_call("127.0.0.1", c.port, "Write(1);", keep(got), {200, 1});
    EXPECT_TRUE(qovtest::pump_loop_until([&] { return got.runs > 0; }, 3000));
    // The condition is never true, so the loop is pumped for the full 300 ms and a second run of
    // the step would be counted.
    qovtest::pump_loop_until([] { return false; }, 300);  // nothing more comes
    EXPECT_EQ(got.runs, 1);
    EXPECT_EQ(got.reply, c.reply);
    if (c.logged) {
      EXPECT_TRUE(logged(c.logged));
    }
  }
}

TEST_F(ScriptSteps, OpenCallsAreBoundedAndTheRestWaitInOrder) {
  engine.set_silent();
  const size_t calls = SCRIPT_CALLS_OPEN + 4;
  std::vector<int> order;
  for (size_t i = 0; i < calls; i++)
    post_script_call("127.0.0.1", engine.port(), "Write(" + std::to_string(i) + ");",
                     [&order, i](std::optional<std::string>) { order.push_back(static_cast<int>(i)); }, {300, 1});
  // The limit applies as soon as the calls are posted: of SCRIPT_CALLS_OPEN + 4 calls, four are
  // queued before the loop has run at all.
  EXPECT_EQ(script_calls_open(), SCRIPT_CALLS_OPEN);
  EXPECT_EQ(script_calls_waiting(), 4u);
  ASSERT_TRUE(qovtest::pump_loop_until([&] { return order.size() == calls; }, 5000));
  EXPECT_EQ(engine.requests().size(), calls);
  // The waiting ones went out after the first ones ended.
  std::vector<int> last(order.end() - 4, order.end());
  // The last four may end in any order among themselves, so they are sorted before the comparison.
  // What counts is that they are exactly the four posted last, with the indexes from
  // SCRIPT_CALLS_OPEN on.
  std::sort(last.begin(), last.end());
  const int open = static_cast<int>(SCRIPT_CALLS_OPEN);
  EXPECT_EQ(last, (std::vector<int>{open, open + 1, open + 2, open + 3}));
}

TEST_F(ScriptSteps, RegistrationIsAskedOnceAndTakenWhenItComes) {
  engine.set_answer("QOV9000001 HM-RC-19\r\n");
  engine.set_delay_ms(100);
  // This step sends the device query and returns without a result. The delay of 100 ms leaves time
  // for a second step while the query is out.
  controller_connection_step(time(nullptr));
  EXPECT_EQ(canconnecthm, 0) << "the answer has not come yet";
  controller_connection_step(time(nullptr));  // still out: no second query
  ASSERT_TRUE(qovtest::pump_loop_until([] { return canconnecthm != 0; }));
  // One request for two steps shows that the second step saw the query under way and did not send
  // another.
  EXPECT_EQ(engine.requests().size(), 1u);
  EXPECT_TRUE(logged("connection to 127.0.0.1:" + std::to_string(engine.port()) + " successfull!"));
  EXPECT_NE(internal_find_device(90, 1), nullptr) << "rebuilt from the controller's view";
}

TEST_F(ScriptSteps, LocationIsAskedOnceAndTakenWhenItComes) {
  // A connection time other than 0 stands for a finished registration, so the step goes on to the
  // location. A latitude of 200 lies outside the valid range of -90 to 90 and marks the location
  // as unknown.
  canconnecthm = time(nullptr);
  latitude = 200.0;
  engine.set_answer("49.5:8.25");
  engine.set_delay_ms(100);
  controller_connection_step(time(nullptr));
  EXPECT_EQ(latitude, 200.0);
  controller_connection_step(time(nullptr));
  // The condition tells the marker 200 from a real latitude. The answer "49.5:8.25" is split at
  // the colon into latitude and longitude.
  ASSERT_TRUE(qovtest::pump_loop_until([] { return latitude < 100.0; }));
  EXPECT_DOUBLE_EQ(latitude, 49.5);
  EXPECT_DOUBLE_EQ(longitude, 8.25);
  EXPECT_EQ(engine.requests().size(), 1u);
}

}  // namespace
