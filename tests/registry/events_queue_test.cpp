// Queueing events for the current device channel: addresses, the type of the
// parameter record, the current value and the refusals.
#include <gtest/gtest.h>

#include "tests/registry/events_fixture.h"

namespace {

using EventQueue = EventsTest;

// A comparable copy of four rpc_event fields. The defaulted operator== lets a single EXPECT_EQ
// compare the whole queue, so a missing, extra or misplaced event fails as well. The encoded size
// is left out and has to be checked on rpc_events itself.
struct queued {
  std::string address, datapoint, value;
  uint16_t type;
  bool operator==(const queued&) const = default;
};
// Lets gtest print a failed comparison as "address.datapoint=value (type)" instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const queued& q) {
  return os << q.address << "." << q.datapoint << "=" << q.value << " (" << q.type << ")";
}
// Copies the queue in order and leaves rpc_events as it is, so a test can still look at the
// entries afterwards.
std::vector<queued> queue() {
  std::vector<queued> out;
  for (const rpc_event& e : rpc_events) out.push_back({e.address, e.datapoint, e.value, e.type});
  return out;
}

TEST_F(EventQueue, EventForWdTakesAddressAndTypeOfTheParameterRecord) {
  device* dev = evtest::list_device(1, false);
  evtest::params[{90, 1, 2, "LEVEL"}] = {EV_FLOAT, "0.5"};
  evtest::params[{90, 1, 0, "UNREACH"}] = {EV_BOOL, "0"};
  // Channel -1 holds the record of the device itself. It is reached below through 0xFFFF, the same
  // value in 16 bits, and the queued address then carries no channel suffix.
  evtest::params[{90, 1, -1, "NAME"}] = {EV_STRING, "x"};

  make_wd(dev, 2);
  execute_event_put_s("LEVEL", "0.25");
  make_wd(dev, 0);
  // No value is passed here, so the record's current one, "0", goes into the queue.
  execute_event_put("UNREACH");
  make_wd(dev, 0xFFFF);
  execute_event_put_s_va("NAME", "%s-%d", "dev", 7);
  make_wd(dev, 99);  // any channel
  // There is no record for channel 99, yet the event gets EV_FLOAT from the LEVEL record of
  // channel 2, while its address keeps ":99".
  execute_event_put_s("LEVEL", "1");
  // The address is given outright and no record exists for it; such an event is queued as
  // EV_STRING.
  execute_event_put_dp("CENTRAL", "PONG", "id");
  EXPECT_EQ(queue(), (std::vector<queued>{{"QOV9000001:2", "LEVEL", "0.25", EV_FLOAT},
                                          {"QOV9000001:0", "UNREACH", "0", EV_BOOL},
                                          {"QOV9000001", "NAME", "dev-7", EV_STRING},
                                          {"QOV9000001:99", "LEVEL", "1", EV_FLOAT},
                                          {"CENTRAL", "PONG", "id", EV_STRING}}));
  // Encoded sizes: value + address + 8 + datapoint.
  EXPECT_EQ(rpc_events[0].size, 8u + 12 + 8 + 5);
  // A string value counts 4 bytes for its length plus its text, so "dev-7" gives 9 and the whole
  // event 31.
  EXPECT_EQ(rpc_events[2].size, 4u + 5 + 10 + 8 + 4);
}

TEST_F(EventQueue, MissingDeviceDatapointOrRecordQueuesNothing) {
  device* dev = evtest::list_device(1, false);
  // Only device 1 is listed, so the lookup for this one fails. The log lines can still name its
  // address.
  wd = {2, 90, 1};
  execute_event_put_s("STATE", "1");
  execute_event_put("STATE");
  make_wd(dev, 1);
  // A null datapoint is refused and appears in the log as an empty name after the dot.
  execute_event_put_s(nullptr, "1");
  execute_event_put_s("NOPE", "1");
  EXPECT_TRUE(rpc_events.empty());
  const std::string log = log_text();
  EXPECT_NE(log.find("QOV9000002:1.STATE (1) device not found!"), std::string::npos);
  EXPECT_NE(log.find("execute_event_put(STATE) device QOV9000002 not found!"), std::string::npos);
  EXPECT_NE(log.find("QOV9000001:1. (1) parameter undefined!"), std::string::npos);
  EXPECT_NE(log.find("QOV9000001:1.NOPE (1) parameter not found!"), std::string::npos);
}

TEST_F(EventQueue, AddRpcEventNumbersTheQueueAndRefusesMissingNames) {
  // The result is the queue length after adding, or 0 for a refusal. Refused calls use up no
  // number, which is why the last call gives 3.
  EXPECT_EQ(add_rpc_event("A:1", "X", "1", EV_INTEGER), 1);
  // An empty value for a numeric type is only reported in the log; the event is queued all the
  // same.
  EXPECT_EQ(add_rpc_event("A:1", "Y", "", EV_FLOAT), 2);
  EXPECT_EQ(add_rpc_event(nullptr, "Y", "1", EV_FLOAT), 0);
  EXPECT_EQ(add_rpc_event("A:1", nullptr, "1", EV_FLOAT), 0);
  EXPECT_EQ(add_rpc_event("A:1", "S", nullptr, EV_STRING), 3);
  EXPECT_EQ(rpc_events.size(), 3u);
  const std::string log = log_text();
  EXPECT_NE(log.find("add_rpc_event(A:1.Y = '') value undefined!"), std::string::npos);
  EXPECT_NE(log.find("add_rpc_event(.Y = '1') device or dp not set!"), std::string::npos);
  // An empty STRING is a value like any other.
  EXPECT_EQ(log.find("A:1.S = '') value undefined"), std::string::npos);
}

TEST_F(EventQueue, FormattedValueIsBoundByTheFormatLength) {
  device* dev = evtest::list_device(1, false);
  evtest::params[{90, 1, 1, "TEXT"}] = {EV_STRING, ""};
  make_wd(dev, 1);
  const std::string big(1000, 'x');
  execute_event_put_s_va("TEXT", "%s!", big.c_str());
  ASSERT_EQ(rpc_events.size(), 1u);
  // 258 belongs to this three-character format. The cut falls inside the run of x, so the closing
  // "!" is lost too.
  EXPECT_EQ(rpc_events[0].value, std::string(258, 'x'));
}

TEST_F(EventQueue, ExecuteEventSendsAtOnce) {
  evtest::CaptureReceiver rx;
  update_init(rx.url().c_str(), "x");
  device* dev = evtest::list_device(1, false);
  evtest::params[{90, 1, 1, "STATE"}] = {EV_BOOL, "1"};
  make_wd(dev, 1);
  execute_event("STATE");
  // The queue is empty again because the call both queues the current value and sends it.
  EXPECT_TRUE(rpc_events.empty());
  ASSERT_TRUE(rx.wait(1));
  auto m = qovtest::decode_message(rx.messages()[0]);
  ASSERT_TRUE(m);
  EXPECT_EQ(qovtest::events_of(*m), (std::vector<qovtest::Event>{{"x", "QOV9000001:1", "STATE", qovtest::v_bool(true)}}));
}

TEST_F(EventQueue, SecretValuesAreMaskedInQueueTraces) {
  set_param(P_LOGLEVEL, "3", 0);
  device* dev = evtest::list_device(1, false);
  make_wd(dev, 1);
  add_rpc_event("QOV9100001:1", "APIKEY", "hunter2-key", EV_STRING);
  execute_event_put_s("PASS", "hunter2-pass");  // no record: logged with the value
  const std::string log = log_text();
  // This check alone would also pass on an empty log, so the masked line is required as well.
  // Masking concerns the trace only: the queued value stays readable for the receiver.
  EXPECT_EQ(log.find("hunter2"), std::string::npos);
  EXPECT_NE(log.find("add_rpc_event(QOV9100001:1.APIKEY = '********')"), std::string::npos);
  EXPECT_EQ(rpc_events.at(0).value, "hunter2-key");
}

}  // namespace
