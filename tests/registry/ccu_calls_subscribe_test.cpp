// Event subscriptions at the controller's interface processes: the order and
// ids of the registration, the switches, the cancellation on stop, and
// interfaces that are missing or dead.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include "daemon/lifecycle.h"
#include "tests/registry/ccu_calls_fixture.h"

namespace {

using qovtest::CcuProcess;
using Pairs = std::vector<std::pair<std::string, std::string>>;

using CcuSubscribe = CcuCallsTest;

// init_own_devices() first rebuilds the devices from the script engine's answer, then sends one
// init call per interface process. The calls are parked in the handler table, so the tags can be
// read before serve_parked() takes the answers.
TEST_F(CcuSubscribe, RegistrationSubscribesWiredRfAndSystemInThisOrder) {
  engine.set_answer("QOV9000001 HM-RC-19\r\n");
  cctest::list_device(1);
  // The result is the time of the registration; taking the clock before and after brackets it
  // without relying on an exact second.
  const time_t before = time(nullptr);
  const time_t result = init_own_devices();
  EXPECT_GE(result, before);
  EXPECT_LE(result, time(nullptr));
  EXPECT_TRUE(logged("connection to 127.0.0.1:" + std::to_string(engine.port()) + " successfull!"));

  // Sent in this order, each waiting for its answer under its tag.
  EXPECT_EQ(cctest::parked_tags(),
            (std::vector<std::string>{"1|1|wqov|init", "1|1|rqov|init", "1|1|sqov|init"}));
  // The mask holds one bit per interface: wired 1, RF 2 and system 4, together 7. It is already
  // complete here, before the answers are served.
  EXPECT_EQ(subscribed_interfaces, 7);
  for (CcuProcess p : {CcuProcess::Wired, CcuProcess::Rf, CcuProcess::System}) {
    ASSERT_TRUE(ccu.wait_calls(p, "init", 1)) << qovtest::process_name(p);
    const auto call = ccu.calls(p, "init")[0];
    ASSERT_EQ(call.params.size(), 2u);
    EXPECT_EQ(call.params[0], qovtest::v_str(daemon_url()));
  }
  EXPECT_EQ(ccu.subscription(CcuProcess::Wired)->id, "wqov");
  EXPECT_EQ(ccu.subscription(CcuProcess::Rf)->id, "rqov");
  EXPECT_EQ(ccu.subscription(CcuProcess::System)->id, "sqov");
  EXPECT_TRUE(ccu.calls(CcuProcess::Logic, "init").empty());

  // The answers come back through the main loop and free the slots.
  EXPECT_TRUE(cctest::serve_parked());
  EXPECT_TRUE(ccu.errors().empty());
}

TEST_F(CcuSubscribe, SwitchesLeaveOutTheirInterfaceAndCancelAnEarlierSubscription) {
  struct Case {
    int key;
    CcuProcess left_out;
    int destination;
    uint8_t bit;
    const char* id;
  } cases[] = {{P_SUBSCRIBE_RF, CcuProcess::Rf, 3, 2, "rqov"}, {P_SUBSCRIBE_WR, CcuProcess::Wired, 2, 1, "wqov"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // The round before leaves its bits in subscribed_interfaces, and stale records would spoil the
    // comparison of calls. Both switches are then turned on again before one is turned off, so
    // each round tests a single switch.
    reset_globals();
    ccu.clear_records();
    set_param(P_SUBSCRIBE_RF, "1", 0);
    set_param(P_SUBSCRIBE_WR, "1", 0);
    set_param(c.key, "0", 0);
    engine.set_answer("");
    ASSERT_NE(init_own_devices(), 0);
    // Leaving out RF gives 7 & ~2 = 5, leaving out wired gives 7 & ~1 = 6.
    EXPECT_EQ(subscribed_interfaces, 7 & ~c.bit);
    ASSERT_TRUE(cctest::serve_parked());
    Pairs expected;
    for (CcuProcess p : {CcuProcess::Wired, CcuProcess::Rf, CcuProcess::System})
      if (p != c.left_out) expected.emplace_back(qovtest::process_name(p), p == CcuProcess::Wired ? "wqov"
                                                                         : p == CcuProcess::Rf  ? "rqov"
                                                                                                : "sqov");
    EXPECT_TRUE(ccu.wait_calls(CcuProcess::System, "init", 1));
    // The first expected entry is the remaining one of wired and RF, as the list is still in
    // sending order here. This wait therefore has to come before the sort.
    EXPECT_TRUE(ccu.wait_calls(expected[0].first == "BidCos-Wired" ? CcuProcess::Wired : CcuProcess::Rf, "init", 1));
    Pairs got = init_calls();
    // Both lists are sorted because this check is about who was called with which id, not about
    // the order in which the calls were recorded.
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);

    // Switched off and not subscribed: nothing to send.
    EXPECT_EQ(send_init_request(c.destination, 1), 0);
    EXPECT_TRUE(cctest::parked_tags().empty());

    // Switched off but subscribed before: the subscription is cancelled.
    subscribed_interfaces |= c.bit;
    EXPECT_EQ(send_init_request(c.destination, 1), 0);
    // The second field of the tag tells the two kinds apart: 1 for a subscription, 0 for a
    // cancellation. The tag keeps the id, while the call itself carries an empty one.
    EXPECT_EQ(cctest::parked_tags(), std::vector<std::string>{std::string("1|0|") + c.id + "|init"});
    EXPECT_EQ(subscribed_interfaces & c.bit, 0);
    ASSERT_TRUE(ccu.wait_calls(c.left_out, "init", 1));
    // Index 0 is the cancellation because this process was left out of the registration and its
    // records were cleared at the start of the round.
    EXPECT_EQ(ccu.calls(c.left_out, "init")[0].params,
              (std::vector<qovtest::Value>{qovtest::v_str(daemon_url()), qovtest::v_str("")}));
    ASSERT_TRUE(cctest::serve_parked());
  }
}

TEST_F(CcuSubscribe, StopCancelsEverySubscriptionWithAnEmptyId) {
  engine.set_answer("");
  ASSERT_NE(init_own_devices(), 0);
  ASSERT_TRUE(cctest::serve_parked());
  ASSERT_TRUE(ccu.wait_calls(CcuProcess::System, "init", 1));
  // The registration's init calls are dropped from the records, so that index 0 below is the
  // cancellation of each process.
  ccu.clear_records();

  leave_service(0);
  EXPECT_EQ(subscribed_interfaces, 0);
  for (CcuProcess p : {CcuProcess::Wired, CcuProcess::Rf, CcuProcess::System}) {
    ASSERT_TRUE(ccu.wait_calls(p, "init", 1)) << qovtest::process_name(p);
    EXPECT_EQ(ccu.calls(p, "init")[0].params,
              (std::vector<qovtest::Value>{qovtest::v_str(daemon_url()), qovtest::v_str("")}));
    EXPECT_FALSE(ccu.subscription(p)) << qovtest::process_name(p);
  }
  EXPECT_EQ(cctest::parked_calls(), 0) << "the stop closes the parked calls";

  // Nothing subscribed: a second stop sends nothing.
  ccu.clear_records();
  for (int destination = 2; destination <= 4; destination++) unsubscribe_to_ccu_events(destination);
  // That nothing arrives cannot be waited for as an event, so a late call gets 50 ms to show up
  // before the records are read.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(ccu.calls().empty());
}

TEST_F(CcuSubscribe, MissingInterfaceCountsAsSubscribedDeadOneAsFailed) {
  const uint16_t dead = cctest::dead_port();
  // The list has no system entry, so destination 4 is missing, while destination 3 has an entry
  // whose port refuses the connection.
  use_interfaces({{"BidCos-Wired", ccu.url(CcuProcess::Wired), "wired"},
                  {"BidCos-RF", "xmlrpc_bin://127.0.0.1:" + std::to_string(dead), "rf"}});
  const auto started = std::chrono::steady_clock::now();
  // The three results differ in meaning: 0 for a call that was sent, 1 for a failed connection,
  // and 0 again for a missing interface, which leaves nothing to retry.
  EXPECT_EQ(send_init_request(2, 1), 0);
  EXPECT_EQ(send_init_request(3, 1), 1);
  EXPECT_EQ(send_init_request(4, 1), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  // Wired and the missing system interface give 1 | 4 = 5. The bit 2 of the dead one stays clear,
  // which is what lets a later call try it again.
  EXPECT_EQ(subscribed_interfaces, 1 | 4);
  EXPECT_TRUE(logged("sendbinrpc(127.0.0.1:" + std::to_string(dead) + ") connect("));
  EXPECT_TRUE(logged("finish_rpc(4) - sendbinrpc() receiver not found!"));
  EXPECT_EQ(cctest::parked_tags(), std::vector<std::string>{"1|1|wqov|init"}) << "the failed call gives its slot back";

  // Not subscribed: a retry of the dead one sends again; another
  // destination only traces.
  EXPECT_EQ(send_init_request(3, 1), 1);
  EXPECT_EQ(send_init_request(7, 1), 0);
  EXPECT_TRUE(logged("unsubscribe_to_ccu_events(7) [0]"));
}

TEST_F(CcuSubscribe, UnreachableScriptEngineFailsTheRegistration) {
  // The interface processes stay reachable, so the missing subscriptions and parked calls below
  // follow from the failed device query alone.
  hm_scriptport = cctest::dead_port();
  EXPECT_EQ(init_own_devices(), 0);
  EXPECT_TRUE(logged("query_CCU_device_params() is NULL"));
  EXPECT_TRUE(logged("connection to 127.0.0.1:" + std::to_string(hm_scriptport) + " failed!"));
  EXPECT_EQ(subscribed_interfaces, 0);
  EXPECT_EQ(cctest::parked_calls(), 0);
}

}  // namespace
