// Calls and event deliveries while a main loop serves the connections: they
// are handed on at once and go on without waiting; a failure reported later
// counts as it did when it was reported at once.
#include <gtest/gtest.h>

#include "registry/events.h"
#include "registry/rpc_outgoing.h"
#include "registry/rpc_receivers.h"
#include "tests/registry/ccu_calls_fixture.h"
#include "tests/support/loop_pump.h"

namespace {

using qovtest::CcuProcess;
using qovtest::v_str;
using qovtest::v_struct;

class CcuDeferred : public CcuCallsTest {
 protected:
  void SetUp() override {
    CcuCallsTest::SetUp();
    FD_ZERO(&active_fd_set);
    FD_ZERO(&active_wfd_set);
    defer_tcp_io(true);
  }
  void TearDown() override {
    close_outgoing();  // the sockets of owned slots with them
    for (tcp_handler& h : tcphd) {
      if (!h.owned) continue;
      h = tcp_handler{};
      h.fd = -1;
    }
    defer_tcp_io(false);
    init_list.clear();
    FD_ZERO(&active_fd_set);
    FD_ZERO(&active_wfd_set);
    CcuCallsTest::TearDown();
  }
  // The main loop's passes for a while, or until `done` holds.
  template <class Done>
  bool pump_until(Done done, int timeout_ms = 3000) {
    return qovtest::pump_loop_until(done, timeout_ms);
  }
};

TEST_F(CcuDeferred, CallIsHandedOnAtOnceAndItsAnswerFollowsUp) {
  for (int serial = 1; serial <= 2; serial++) cctest::list_device(serial);
  ccu.set_device_list({v_struct({{"ADDRESS", v_str("QOV9000002")}, {"FIRMWARE", v_str("0.7")}})});
  EXPECT_EQ(get_firmware_version(), 0);
  EXPECT_EQ(cctest::parked_tags(), std::vector<std::string>{"5|listDevices"}) << "listed while it waits";
  ASSERT_TRUE(pump_until([] { return cctest::parked_calls() == 0; }));
  EXPECT_EQ(*internal_find_device(90, 2)->firmware, "0.7");
  EXPECT_EQ(firmwareversioncurrent, 1);
  EXPECT_EQ(outgoing_count(), 0u);

  // A subscription that succeeds keeps its bit, one to a dead process loses
  // it once the connect has failed.
  const uint16_t dead = cctest::dead_port();
  use_interfaces({{"BidCos-Wired", ccu.url(CcuProcess::Wired), "wired"},
                  {"BidCos-RF", "xmlrpc_bin://127.0.0.1:" + std::to_string(dead), "rf"}});
  EXPECT_EQ(send_init_request(2, 1), 0);
  EXPECT_EQ(send_init_request(3, 1), 0) << "handed on";
  EXPECT_EQ(subscribed_interfaces, 1 | 2);
  ASSERT_TRUE(pump_until([] { return outgoing_count() == 0; }));
  EXPECT_EQ(subscribed_interfaces, 1);
  EXPECT_TRUE(logged("sendbinrpc(127.0.0.1:" + std::to_string(dead) + ") connect("));
  EXPECT_EQ(cctest::parked_calls(), 0) << "the failed call gave its slot back";
  ASSERT_TRUE(ccu.wait_calls(CcuProcess::Wired, "init", 1));
}

TEST_F(CcuDeferred, FailedDeliveriesCountOneEachAndDropTheReceiverAtTheTwelfth) {
  const uint16_t dead = cctest::dead_port();
  const std::string url = "xmlrpc_bin://127.0.0.1:" + std::to_string(dead);
  update_init(url.c_str(), "gone");
  update_init(ccu.url(CcuProcess::System).c_str(), "alive");
  canconnecthm = time(nullptr);  // the controller is reachable: only the receiver is gone
  auto* dev = cctest::list_device(1, 1);
  set_device_paramset(dev, 1, PS_VALUES, "STATE", DP_INTEGER, nullptr, OP_READ | OP_EVENT, 1, nullptr, nullptr,
                      nullptr, nullptr, nullptr);
  for (int i = 0; i < 12; i++) {
    make_wd(dev, 1);
    execute_event_put_s("STATE", std::to_string(i).c_str());
    send_rpc_events(0);
  }
  // Each turn sends the multicall that failed again and counts one failure;
  // the turns come with the loop's seconds.
  auto gone = [] { return init_list.front().id == "gone" ? &init_list.front() : nullptr; };
  for (int turn = 1; turn <= 11; turn++) {
    ASSERT_TRUE(pump_until([&] { return outgoing_count() == 0 && gone() && gone()->failures >= turn; })) << turn;
    EXPECT_EQ(gone()->failures, turn);
    continue_event_deliveries();
  }
  ASSERT_TRUE(pump_until([&] { return init_list.size() == 1; }));
  EXPECT_EQ(init_list.front().id, "alive");
  // The same failure each time: written once, then counted.
  const std::string failure = "sendbinrpc(127.0.0.1:" + std::to_string(dead) + ") connect(0s) Connection refused";
  EXPECT_TRUE(logged(failure));
  EXPECT_TRUE(logged(failure + " (repeated 11 times)")) << log_text();
  EXPECT_TRUE(logged("disable events to 127.0.0.1:" + std::to_string(dead)));
  // The live receiver got every event, in order, in as few multicalls as
  // its turns allowed.
  ASSERT_TRUE(pump_until([&] { return ccu.events().size() >= 12; }));
  for (int i = 0; i < 12; i++) EXPECT_EQ(ccu.events()[size_t(i)].event.value, qovtest::v_int(i)) << "in order";
  EXPECT_LT(ccu.calls(CcuProcess::System, "system.multicall").size(), 12u);
}

// Queues n STATE events of one device, one send each, values from `first` on.
void send_states(device* dev, int first, int n) {
  for (int i = first; i < first + n; i++) {
    make_wd(dev, 1);
    execute_event_put_s("STATE", std::to_string(i).c_str());
    send_rpc_events(0);
  }
}

device* state_device() {
  auto* dev = cctest::list_device(1, 1);
  set_device_paramset(dev, 1, PS_VALUES, "STATE", DP_INTEGER, nullptr, OP_READ | OP_EVENT, 1, nullptr, nullptr,
                      nullptr, nullptr, nullptr);
  return dev;
}

TEST_F(CcuDeferred, EventsWaitingForTheirTurnGoInOneMulticallUpToTheBound) {
  qovtest::FakeCcu::Options o;
  o.answer_delay_ms = 100;
  qovtest::FakeCcu slow(o);
  ASSERT_TRUE(slow.start());
  update_init(slow.url(CcuProcess::System).c_str(), "slow");
  device* dev = state_device();
  send_states(dev, 0, 1);  // under way at once
  const int more = int(DELIVERY_EVENT_LIMIT) * 2 + 7;
  send_states(dev, 1, more);
  ASSERT_TRUE(pump_until([&] { return slow.events().size() >= size_t(more) + 1; }, 10000));
  std::vector<size_t> sizes;
  for (const auto& c : slow.calls(CcuProcess::System, "system.multicall"))
    sizes.push_back(c.params.empty() ? 0 : c.params[0].items.size());
  EXPECT_EQ(sizes, (std::vector<size_t>{1, DELIVERY_EVENT_LIMIT, DELIVERY_EVENT_LIMIT, 7}));
  const auto events = slow.events();
  for (size_t i = 0; i < events.size(); i++) ASSERT_EQ(events[i].event.value, qovtest::v_int(int(i))) << "in order";
}

TEST_F(CcuDeferred, FullQueueDropsTheOldestEventsWithOneLogLine) {
  // A receiver that takes the multicall and never answers: the first
  // delivery stays under way, every later event waits.
  qovtest::FakeCcu mute;
  mute.set_answer_bytes("system.multicall", {});
  ASSERT_TRUE(mute.start());
  update_init(mute.url(CcuProcess::System).c_str(), "mute");
  device* dev = state_device();
  const int sent = int(RECEIVER_QUEUE_LIMIT) + 1 + 500;
  send_states(dev, 0, sent);
  ASSERT_EQ(init_list.size(), 1u);
  const rpc_receiver& r = init_list.front();
  ASSERT_EQ(r.waiting.size(), RECEIVER_QUEUE_LIMIT);
  EXPECT_EQ(r.waiting.front().value, "501") << "the oldest waiting went";
  EXPECT_EQ(r.waiting.back().value, std::to_string(sent - 1));
  const std::string text = log_text();
  const std::string full = "events to 127.0.0.1:" + std::to_string(mute.port(CcuProcess::System)) +
                           ": queue full (50000), oldest events dropped";
  EXPECT_NE(text.find(full), std::string::npos);
  EXPECT_EQ(text.find(full), text.rfind(full)) << "one line for the whole overflow";
}

}  // namespace
