// Delivery of queued events: the exact multicall on the wire, the ids each
// receiver gets, failure counting and dropping with the receiver file
// following, the replay copies and their bound.
#include <gtest/gtest.h>

#include "tests/harness/binrpc_wire.h"
#include "tests/harness/fake_ccu.h"
#include "tests/registry/events_fixture.h"

namespace {

using qovtest::CcuProcess;
using qovtest::Event;
using qovtest::v_bool;
using qovtest::v_double;
using qovtest::v_int;
using qovtest::v_str;

using EventSend = EventsTest;

// One event for each value type used here, several with texts that do not convert plainly.
// sample_events() lists the resulting wire values in the same order, so the two must be changed
// together.
void queue_sample_events() {
  add_rpc_event("QOV9000001:1", "TEMPERATURE", "21.5", EV_FLOAT);
  add_rpc_event("QOV9000001:1", "STATE", "true", EV_BOOL);  // integer value 0: false
  // A missing number is sent as 0 and reported in the log.
  add_rpc_event("QOV9000001:2", "COUNT", nullptr, EV_INTEGER);
  add_rpc_event("QOV9000001:2", "LEVEL", "65536", EV_ACTION);  // 16 bits of it: 0
  add_rpc_event("QOV9000001:3", "MODE", "3", EV_ENUM);
  add_rpc_event("QOV9000001", "TEXT", "hello", EV_STRING);
}

// On the wire an EV_ACTION value is a boolean like EV_BOOL, and an EV_ENUM value is an integer.
std::vector<Event> sample_events(const std::string& id) {
  return {{id, "QOV9000001:1", "TEMPERATURE", v_double(21.5)}, {id, "QOV9000001:1", "STATE", v_bool(false)},
          {id, "QOV9000001:2", "COUNT", v_int(0)},             {id, "QOV9000001:2", "LEVEL", v_bool(false)},
          {id, "QOV9000001:3", "MODE", v_int(3)},              {id, "QOV9000001", "TEXT", v_str("hello")}};
}

TEST_F(EventSend, QueueArrivesAsTheExactMulticallAndIsReplayed) {
  evtest::CaptureReceiver rx;
  update_init(rx.url().c_str(), "rx-id");
  queue_sample_events();
  send_rpc_events(0);
  ASSERT_TRUE(rx.wait(1));
  const std::string got = rx.messages()[0];
  // Compared as hex text so that a mismatch can be read in the test output.
  EXPECT_EQ(qovtest::to_hex(got), qovtest::to_hex(qovtest::encode_event_multicall(sample_events("rx-id"))));

  // The body length is 32 + sum(65 + encoded size) + n * (8 + id length),
  // the encoded size being value size + address length + 8 + datapoint length.
  struct {
    const char* address;
    const char* datapoint;
    size_t value_size;
  } rows[] = {{"QOV9000001:1", "TEMPERATURE", 8}, {"QOV9000001:1", "STATE", 1}, {"QOV9000001:2", "COUNT", 4},
              {"QOV9000001:2", "LEVEL", 1},        {"QOV9000001:3", "MODE", 4},  {"QOV9000001", "TEXT", 4 + 5}};
  // Worked through: the encoded sizes are 39, 26, 29, 26, 28 and 31, together 179. With 6 x 65 =
  // 390, 6 x (8 + 5) = 78 and the fixed 32, the body has 679 bytes and the frame 687.
  size_t body = 32;
  for (const auto& r : rows)
    body += 65 + (r.value_size + strlen(r.address) + 8 + strlen(r.datapoint)) + 8 + strlen("rx-id");
  ASSERT_GE(got.size(), 8u);
  EXPECT_EQ(got.size(), 8 + body);

  // 21.5 travels as mantissa 43 x 2^24 and exponent 5.
  EXPECT_EQ(qovtest::double_fields(21.5), std::make_pair(721420288, 5));
  // The type tag 4 comes first, then 0x2B000000 = 721420288, then the exponent: 0.671875 x 2^5 =
  // 21.5.
  EXPECT_NE(qovtest::to_hex(got).find("00000004" "2B000000" "00000005"), std::string::npos);

  ASSERT_EQ(eventbuffer_len, 1);
  // The copy is byte for byte what the receiver got, with that receiver's id in it.
  EXPECT_EQ(std::string(eventbuffer.front().begin(), eventbuffer.front().end()), got);
  EXPECT_TRUE(rpc_events.empty());
  EXPECT_NE(log_text().find("add_rpc_event(QOV9000001:2.COUNT = '') value undefined!"), std::string::npos);
}

TEST_F(EventSend, LogicLayerGetsItsOwnIdOthersTheConfiguredOne) {
  qovtest::FakeCcu ccu;
  ASSERT_TRUE(ccu.start());
  // A receiver counts as the logic layer by its port, so hm_regaport must be set before anything
  // is sent.
  hm_regaport = ccu.port(CcuProcess::Logic);
  // A configured identifier replaces the id of the other receiver. When it is empty, that receiver
  // gets the id it registered with.
  for (const char* configured : {"qov-configured", ""}) {
    SCOPED_TRACE(configured);
    // Records, receivers and copies of the first round must go, or the counts of the second would
    // include them.
    ccu.clear_records();
    init_list.clear();
    eventbuffer.clear();
    set_param(P_RPC_IDENTIFIER, configured, 0);
    update_init(ccu.url(CcuProcess::Logic).c_str(), "rega-id");
    update_init(ccu.url(CcuProcess::Rf).c_str(), "rf-id");
    add_rpc_event("QOV9000001:1", "STATE", "1", EV_BOOL);
    send_rpc_events(0);
    ASSERT_TRUE(ccu.wait_events(2));
    const std::string other = *configured ? configured : "rf-id";
    // Each event is judged by the process that received it, so the order of arrival does not
    // matter.
    for (const auto& e : ccu.events()) {
      const std::string want = e.process == CcuProcess::Logic ? "rega-id" : other;
      EXPECT_EQ(e.event, (Event{want, "QOV9000001:1", "STATE", v_bool(true)}));
    }
    // Only the first receiver's message is kept for the replay.
    ASSERT_EQ(eventbuffer.size(), 1u);
    auto replay = qovtest::decode_message(std::string(eventbuffer.front().begin(), eventbuffer.front().end()));
    ASSERT_TRUE(replay);
    // The logic layer was registered first, so the copy carries its id in both rounds.
    EXPECT_EQ(qovtest::events_of(*replay)[0].interface_id, "rega-id");
  }
}

TEST_F(EventSend, NoReceiverDropsTheQueueWithoutReplay) {
  add_rpc_event("QOV9000001:1", "STATE", "1", EV_BOOL);
  send_rpc_events(0);
  EXPECT_TRUE(rpc_events.empty());
  // Without a receiver no message is built that could be kept, so these events are lost to the
  // replay too.
  EXPECT_EQ(eventbuffer_len, 0);
}

// Sends one event n times.
void send_times(int n) {
  // Sending after every event makes each one a message of its own, and so a separate success or
  // failure for every receiver.
  for (int i = 0; i < n; i++) {
    add_rpc_event("QOV9000001:1", "STATE", "1", EV_BOOL);
    send_rpc_events(0);
  }
}

TEST_F(EventSend, OtherReceiverIsDroppedAtItsTwelfthFailureAndTheFileFollows) {
  evtest::CaptureReceiver live;
  const std::string dead = evtest::dead_url();
  // Must not be 0, or a failure of this receiver would be counted as one of the logic layer, which
  // is dropped much sooner.
  canconnecthm = 1000;
  process_init(dead.c_str(), "dead");
  process_init(live.url().c_str(), "live");
  // Eleven failures leave the receiver both in the list and in the file; the next one removes it
  // from both.
  send_times(11);
  ASSERT_EQ(init_list.size(), 2u);
  EXPECT_EQ(init_list.front().failures, 11);
  EXPECT_NE(handlers_file().find(dead), std::string::npos);
  send_times(1);
  ASSERT_EQ(init_list.size(), 1u);
  EXPECT_EQ(init_list.front().id, "live");
  EXPECT_EQ(handlers_file(), live.url() + "\tlive\n");
  const std::string port = dead.substr(dead.rfind(':') + 1);
  EXPECT_NE(log_text().find("disable events to 127.0.0.1:" + port), std::string::npos);
  EXPECT_NE(log_text().find("sendbinrpc(127.0.0.1:" + port + ") connect("), std::string::npos) << log_text();
  EXPECT_TRUE(live.wait(12));
  // The dead receiver came first but no message could reach it; the copy is
  // still the first receiver's message.
  EXPECT_EQ(eventbuffer_len, 12);
  // Failures of another receiver leave this value alone; only the logic layer's set it to 0.
  EXPECT_EQ(canconnecthm, 1000);
}

TEST_F(EventSend, SuccessResetsTheFailureCount) {
  evtest::CaptureReceiver rx;
  update_init(rx.url().c_str(), "x");
  // Set by hand to stand for nine earlier failures. One delivery clears them all, so only failures
  // in a row lead to a drop.
  init_list.front().failures = 9;
  send_times(1);
  EXPECT_EQ(init_list.front().failures, 0);
}

TEST_F(EventSend, LogicLayerFailingTwiceIsDroppedAndTheIdentifierCleared) {
  const uint16_t port = evtest::dead_port();
  // Nothing listens on this port, and being the configured one it makes the receiver the logic
  // layer.
  hm_regaport = port;
  canconnecthm = 1000;
  const std::string url = "xmlrpc_bin://127.0.0.1:" + std::to_string(port);
  process_init(url.c_str(), "rega-id");
  ASSERT_TRUE(rpc_ccuinit_identifier);
  send_times(1);
  // The first failure already resets canconnecthm, although the receiver itself stays registered
  // with a count of 1.
  EXPECT_EQ(canconnecthm, 0);
  ASSERT_EQ(init_list.size(), 1u);
  EXPECT_EQ(init_list.front().failures, 1);
  send_times(1);
  EXPECT_TRUE(init_list.empty());
  EXPECT_FALSE(rpc_ccuinit_identifier);
  EXPECT_EQ(handlers_file(), "");
  // Dropping the logic layer in this way does not ask for a restart.
  EXPECT_EQ(sw_restart, 0);
}

TEST_F(EventSend, FailureWhileTheLogicLayerRestartsAsksForARestartInstead) {
  // Four processes are taken as a logic layer that is restarting; with three, as in the next test,
  // a failure is counted normally.
  fake_logic_processes(4);
  const uint16_t port = evtest::dead_port();
  hm_regaport = port;
  process_init(("xmlrpc_bin://127.0.0.1:" + std::to_string(port)).c_str(), "rega-id");
  // The first send fails and sets the restart bit. The other two are cancelled because of it, so
  // the failure count is still 0 after three sends.
  send_times(3);
  EXPECT_EQ(sw_restart & 1, 1);
  ASSERT_EQ(init_list.size(), 1u);
  EXPECT_EQ(init_list.front().failures, 0);
  // While the restart is pending nothing is sent; that counts as success.
  EXPECT_NE(log_text().find("cancel sendbinrpc() -> waiting for restart"), std::string::npos);
  EXPECT_EQ(log_text().find("device update"), std::string::npos);
  // Only adds the reason to the log line; the send is cancelled either way.
  device_update_pending = 1;
  send_times(1);
  EXPECT_NE(log_text().find("cancel sendbinrpc() -> waiting for restart, device update"), std::string::npos);
}

TEST_F(EventSend, ThreeLogicProcessesStillCountTheFailure) {
  fake_logic_processes(3);
  const std::string dead = evtest::dead_url();
  process_init(dead.c_str(), "other");  // canconnecthm is 0: counted as for the logic layer
  send_times(1);
  EXPECT_EQ(sw_restart, 0);
  EXPECT_EQ(init_list.front().failures, 1);
}

TEST_F(EventSend, ReplayCopiesAreBoundedOldestDropped) {
  // Each copy is a single byte holding its number, 0 to 258. New ones go in at the front, so with
  // a limit of 256 the copies 0, 1 and 2 fall off the back: 3 is the oldest left, and the newest,
  // 258, reads as 2 in one byte.
  for (int i = 0; i < EVENTBUFFER_LIMIT + 3; i++) queue_eventbuffer(std::vector<unsigned char>(1, static_cast<unsigned char>(i)));
  EXPECT_EQ(eventbuffer_len, EVENTBUFFER_LIMIT);
  EXPECT_EQ(eventbuffer.size(), static_cast<size_t>(EVENTBUFFER_LIMIT));
  EXPECT_EQ(eventbuffer.front()[0], static_cast<unsigned char>(EVENTBUFFER_LIMIT + 2));
  EXPECT_EQ(eventbuffer.back()[0], 3);
  EXPECT_NE(log_text().find("eventbuffer full (256), oldest event buffer dropped"), std::string::npos);
}

TEST_F(EventSend, PingQueuesAndSendsCentralPong) {
  evtest::CaptureReceiver rx;
  update_init(rx.url().c_str(), "x");
  // Queues and sends in one call, so no send_rpc_events() follows. The caller's id becomes the
  // value, while the event's interface id remains the receiver's.
  process_ping("caller");
  ASSERT_TRUE(rx.wait(1));
  auto m = qovtest::decode_message(rx.messages()[0]);
  ASSERT_TRUE(m);
  EXPECT_EQ(qovtest::events_of(*m), (std::vector<Event>{{"x", "CENTRAL", "PONG", v_str("caller")}}));
}

TEST_F(EventSend, SecretValuesNeverReachTheTraces) {
  evtest::CaptureReceiver rx;
  update_init(rx.url().c_str(), "x");
  // The message dumps counted at the end of the test are written to this directory.
  std::filesystem::create_directories(root + "/tmp/binrpc");
  set_param(P_LOGLEVEL, "5", 0);
  // A long run of one letter, so that part of it is still found where a dump breaks its lines.
  // Eight in a row are searched for, as text and as hex, 0x5A being 'Z'.
  const std::string secret(34, 'Z');
  for (const char* dp : {"PASS", "APIKEY", "P_APIKEY"}) add_rpc_event("QOV9100001:1", dp, secret.c_str(), EV_STRING);
  send_rpc_events(1);
  ASSERT_TRUE(rx.wait(1));
  EXPECT_NE(rx.messages()[0].find(secret), std::string::npos);  // the receiver gets the value
  const std::string log = log_text();
  // Proves that the message was dumped to the log at all; without it the two searches below could
  // pass on nothing.
  EXPECT_NE(log.find("DUMP:"), std::string::npos);
  EXPECT_EQ(log.find("ZZZZZZZZ"), std::string::npos);
  EXPECT_EQ(log.find("5A 5A 5A 5A 5A 5A 5A 5A"), std::string::npos);
  int dumps = 0;
  for (const auto& f : std::filesystem::directory_iterator(root + "/tmp/binrpc")) {
    dumps++;
    EXPECT_EQ(read("/tmp/binrpc/" + f.path().filename().string()).find("ZZZZ"), std::string::npos);
  }
  // With no dump file the loop above would check nothing and still pass.
  EXPECT_GT(dumps, 0);
}

// ---- The client's parked calls ----

int handled = 0;
// Only counts its calls, to show that a call that times out never reaches its answer handler.
void count_answer(int, uint32_t, const char*) { handled++; }

TEST_F(EventSend, CallAwaitingAnAnswerIsParkedAndTimesOut) {
  evtest::CaptureReceiver rx;
  device_update_pending = 2;
  // The smallest frame: a header of type 0 with a body length of 0. The receiver sends no answer
  // to it.
  const unsigned char msg[] = {'B', 'i', 'n', 0, 0, 0, 0, 0};
  // rc starts at a value the call does not return, so it shows whether the call has set it.
  int answer = 0, rc = -5;
  sendbinrpc("127.0.0.1", rx.port(), msg, sizeof msg, &answer, count_answer, "5|listDevices", &rc);
  EXPECT_EQ(rc, 0);
  ASSERT_GE(last_handle_index, 0);
  tcp_handler& slot = tcphd[static_cast<size_t>(last_handle_index)];
  // The call returns at once with its connection still open; the slot keeps the descriptor, which
  // is also in the set of watched ones.
  ASSERT_GE(slot.fd, 0);
  EXPECT_TRUE(FD_ISSET(slot.fd, &active_fd_set));
  EXPECT_EQ(slot.data, std::optional<std::string>("5|listDevices"));
  EXPECT_EQ(slot.arg, 1u);
  // Parking the call has turned the 2 set above into 1.
  EXPECT_EQ(device_update_pending, 1);
  // Saved because the slot's own fd is -1 after the expiry, and the old number is needed to look
  // into the set.
  const int fd = slot.fd;

  // The limit itself is still in time; one second more closes the connection. The log's "31s" is
  // that first second past a timeout of 30.
  expire_tcp_handlers(slot.parked + TCPHANDLER_TIMEOUT);
  EXPECT_EQ(slot.fd, fd);
  expire_tcp_handlers(slot.parked + TCPHANDLER_TIMEOUT + 1);
  EXPECT_EQ(slot.fd, -1);
  EXPECT_FALSE(slot.data);
  EXPECT_FALSE(FD_ISSET(fd, &active_fd_set));
  EXPECT_EQ(handled, 0);
  EXPECT_NE(log_text().find("'5|listDevices' no answer in 31s, closed"), std::string::npos);
  EXPECT_TRUE(rx.wait(1));  // the receiver saw the end of the connection
}

TEST_F(EventSend, FailedCallReleasesItsSlot) {
  const unsigned char msg[] = {'B', 'i', 'n', 0, 0, 0, 0, 0};
  int answer = 0, rc = -5;
  sendbinrpc("127.0.0.1", evtest::dead_port(), msg, sizeof msg, &answer, count_answer, "t", &rc);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(last_handle_index, -1);
  // A refused connection must leave no slot occupied, or failed calls would use up the table.
  for (const auto& s : tcphd) EXPECT_LT(s.fd, 0);
  // Reset so that an untouched rc can be told from the 1 of the failed call.
  rc = -5;
  sendbinrpc("127.0.0.1", 0, msg, sizeof msg, &answer, count_answer, "t", &rc);
  EXPECT_EQ(rc, -5);  // port 0: nothing is tried
}

}  // namespace
