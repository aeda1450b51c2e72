// Received events: the daemon's own events replayed from the event buffer
// and the controller's events reach every watching device and the
// device-value log (LOGIT rules); the power-supply flag unmounts and
// remounts the storage stick.
#include <gtest/gtest.h>

#include "tests/harness/binrpc_wire.h"
#include "tests/registry/events_fixture.h"

namespace {

using EventReceive = EventsTest;

// Decodes a message like the RPC server and hands its "event" calls over.
void process_events_of(std::vector<unsigned char> msg) {
  // The eight header bytes must be there before msg[3] is read and 8 is subtracted, or the
  // unsigned size would wrap. A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_GE(msg.size(), 8u);
  // msg[3] is the frame's type byte. The pointer is to the start of the frame, while the length
  // counts the body alone.
  ASSERT_EQ(decode_bin_message(msg[3], msg.data(), static_cast<uint32_t>(msg.size() - 8)), 1);
  for (const rpc_request& call : *requestroot)
    if (call.method == "event") process_subscribed_events(call);
  // The decoded calls and the source are global, so they are reset here for tests that process
  // several messages in a row.
  free_rpc_requests();
  set_rpc_source(nullptr, 0);
}

// The wire encoders return strings, whereas the decoder's input is a byte vector.
std::vector<unsigned char> bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST_F(EventReceive, OwnEventsReplayedReachWatchersAndTheDeviceLog) {
  evtest::CaptureReceiver rx;
  // A receiver has to be registered, since a queue sent to nobody leaves no copy to replay.
  update_init(rx.url().c_str(), "x");
  evtest::list_device(1, true);
  // The flag says whether a device watches events. Device 2 is the source of the events and does
  // not watch, so only 1 and 3 may see them.
  evtest::list_device(2, false);
  evtest::list_device(3, true);
  set_param(P_DEVLOGFILE, root + "/devlog.txt", 0);
  set_param(P_DEVLOGOLDALIAS, "1", 0);
  // A rule is an address pattern, a datapoint and an alias. This one takes every datapoint of
  // channel 1 and logs it under the name "temp".
  set_param(MP_LOGIT, ":1 * temp", 0);

  add_rpc_event("QOV9000002:1", "TEMPERATURE", "21.5", EV_FLOAT);
  add_rpc_event("QOV9000002:2", "STATE", "1", EV_BOOL);
  add_rpc_event("QOV9000002:2", "COUNT", "-7", EV_INTEGER);
  add_rpc_event("QOV9000002", "TEXT", "a b", EV_STRING);
  send_rpc_events(0);
  // The four events travel in one message, so there is one copy.
  ASSERT_EQ(eventbuffer_len, 1);

  // The main loop's replay: the oldest copy, as a message of type 0x14.
  std::vector<unsigned char> replay = eventbuffer.back();
  replay[3] = BINRPC_REPLAY;
  process_events_of(replay);
  const std::vector<evtest::seen_event> want_one = {{1, "QOV9000002:1", "TEMPERATURE", "21.5"},
                                                   {1, "QOV9000002:2", "STATE", "1"},
                                                   {1, "QOV9000002:2", "COUNT", "-7"},
                                                   {1, "QOV9000002", "TEXT", "a b"}};
  // Each event is handed to all watchers before the next one is taken: device 1, then device 3,
  // eight entries in all.
  std::vector<evtest::seen_event> want;
  for (const auto& e : want_one) {
    want.push_back(e);
    want.push_back({3, e.address, e.datapoint, e.value});
  }
  EXPECT_EQ(evtest::seen, want);
  const std::string devlog = read("/devlog.txt");
  EXPECT_NE(devlog.find(" temp 21.5"), std::string::npos) << devlog;
  // STATE comes from channel 2, which the rule does not cover. It must show up neither under its
  // own name nor, as "temp 1", under the alias.
  EXPECT_EQ(devlog.find("STATE"), std::string::npos) << devlog;
  EXPECT_EQ(devlog.find("temp 1"), std::string::npos) << devlog;
}

TEST_F(EventReceive, ControllerEventsGiveValueTexts) {
  evtest::list_device(1, true);
  process_events_of(bytes(qovtest::encode_event_multicall({
      {"BidCos-RF", "MEQ0000001:1", "LEVEL", qovtest::v_double(3.0)},
      {"BidCos-RF", "MEQ0000001:1", "LEVEL", qovtest::v_double(0.125)},
      {"BidCos-RF", "MEQ0000001:1", "PRESS", qovtest::v_bool_byte(1)},
      {"BidCos-RF", "MEQ0000001:1", "ERR", qovtest::v_int(-3)},
      {"BidCos-RF", "MEQ0000001:1", "LIST", qovtest::v_array({})},  // no text form
  })));
  // A whole number sent as a double keeps one decimal ("3.0"), and a true boolean becomes "1". A
  // value without a text form is still delivered, with an empty text.
  EXPECT_EQ(evtest::seen, (std::vector<evtest::seen_event>{{1, "MEQ0000001:1", "LEVEL", "3.0"},
                                                           {1, "MEQ0000001:1", "LEVEL", "0.125"},
                                                           {1, "MEQ0000001:1", "PRESS", "1"},
                                                           {1, "MEQ0000001:1", "ERR", "-3"},
                                                           {1, "MEQ0000001:1", "LIST", ""}}));
}

TEST_F(EventReceive, MalformedEventCallsAreDropped) {
  evtest::list_device(1, true);
  // In turn: a call with too few parameters, one with a number as its address, and one with a
  // parameter too many.
  process_events_of(bytes(qovtest::encode_multicall({
      {"event", {qovtest::v_str("id"), qovtest::v_str("A:1"), qovtest::v_str("X")}},
      {"event", {qovtest::v_str("id"), qovtest::v_int(5), qovtest::v_str("X"), qovtest::v_int(1)}},
      {"event", {qovtest::v_str("id"), qovtest::v_str("A:1"), qovtest::v_str("X"), qovtest::v_int(1),
                 qovtest::v_int(2)}},
  })));
  // Device 1 watches, so an empty list means that the calls were dropped, not that nobody
  // listened.
  EXPECT_TRUE(evtest::seen.empty());
}

struct LogCase {
  const char* name;
  // Tried in this order; the rule that settles the event ends the search.
  std::vector<const char*> rules;
  const char* address;
  const char* datapoint;
  // With "1" the alias stands in place of "address.datapoint"; with "0" that name is kept and the
  // alias follows the value.
  const char* old_alias;
  const char* logged;  // the line's text after the time stamp, or none
};

// Makes gtest show the case's name instead of a byte dump of the struct.
void PrintTo(const LogCase& c, std::ostream* os) { *os << c.name; }

class LogRules : public EventsTest, public ::testing::WithParamInterface<LogCase> {};

TEST_P(LogRules, SelectTheLoggedName) {
  const LogCase& c = GetParam();
  set_param(P_DEVLOGFILE, root + "/devlog.txt", 0);
  // A format without any conversion is written as it stands, so each line starts with a fixed "#"
  // and can be compared exactly.
  set_param(P_DEVTIMEFORMAT, "#", 0);
  set_param(P_DEVLOGOLDALIAS, c.old_alias, 0);
  // Setting MP_LOGIT again adds a rule rather than replacing the last one; the cases with two
  // rules depend on this.
  for (const char* r : c.rules) set_param(MP_LOGIT, r, 0);
  check_subscribed_device(c.address, c.datapoint, "12.5");
  const std::string devlog = read("/devlog.txt");
  if (c.logged)
    EXPECT_EQ(devlog, std::string("#") + c.logged + "\n");
  else
    EXPECT_EQ(devlog, "");
}

// The colon is part of the pattern: ":2" matches "QOV9000001:2" but not "QOV9000001:12", and a
// lone ":" accepts any channel address. A pattern without a channel, such as "QOV9000001", also
// covers its channels. When a rule names another datapoint the search goes on, so STATE passes
// "LEVEL a" and is logged as "b". A "!STATE" rule instead ends the search for LEVEL, and ": * all"
// is never reached.
INSTANTIATE_TEST_SUITE_P(
    Events, LogRules,
    ::testing::Values(
        LogCase{"ChannelOfAnyDevice", {":2 * temp"}, "QOV9000001:2", "HUMIDITY", "1", " temp 12.5"},
        LogCase{"OtherChannel", {":2 * temp"}, "QOV9000001:12", "HUMIDITY", "1", nullptr},
        LogCase{"AnyAddressOldAliasOff", {": STATE alias"}, "MEQ01:1", "STATE", "0", " MEQ01:1.STATE 12.5 alias"},
        LogCase{"PrefixAndEmptyPatternGoOn", {"QOV90 LEVEL a", "QOV9000001 STATE b"}, "QOV9000001:1", "STATE", "1",
                " b 12.5"},
        LogCase{"ExclusionEndsTheSearch", {"QOV9000001 !STATE", ": * all"}, "QOV9000001:1", "LEVEL", "1", nullptr},
        LogCase{"AliasWithBangLogsNothing", {": * !quiet"}, "QOV9000001:1", "LEVEL", "1", nullptr},
        LogCase{"NoAliasUsesAddressAndDatapoint", {"QOV9000001:1 LEVEL"}, "QOV9000001:1", "LEVEL", "1",
                " QOV9000001:1.LEVEL 12.5"},
        LogCase{"NoRuleMatches", {"MEQ *"}, "QOV9000001:1", "LEVEL", "1", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EventReceive, NoDeviceLogWithoutDevlogFile) {
  // This rule would match anything, so only the unset log file can keep the events from being
  // written. Both ways into the device log are tried.
  set_param(MP_LOGIT, ": * all", 0);
  check_subscribed_device("QOV9000001:1", "LEVEL", "1");
  trigger_device_log("QOV9000001:1", "LEVEL", "1");
  EXPECT_FALSE(std::filesystem::exists(root + "/devlog.txt"));
}

TEST_F(EventReceive, PasswordIsNotWrittenToTheDeviceLog) {
  set_param(P_DEVLOGFILE, root + "/devlog.txt", 0);
  set_param(MP_LOGIT, ": * all", 0);
  trigger_device_log("QOV9100001:1", "PASS", "hunter2");
  EXPECT_EQ(read("/devlog.txt").find("hunter2"), std::string::npos);
  // The line itself must be written, with the datapoint's name but without its value; otherwise
  // the check above would prove nothing.
  EXPECT_NE(read("/devlog.txt").find("QOV9100001:1.PASS"), std::string::npos);
}

TEST_F(EventReceive, PowerSupplyFailureUnmountsAndItsEndRemounts) {
  const std::string mark = root + "/umounted";
  // The command appends, so the file counts its runs: one "x" line for each unmount.
  set_param(P_UMOUNTCMD, "echo x >> " + mark, 0);
  set_param(P_MOUNTCMD, "mount-it", 0);
  // A start value different from both 1 and 30, so that each of the two changes can be seen.
  automount = 5;
  auto power = [](int v) {
    process_events_of(bytes(qovtest::encode_event_multicall({{"id", "System:1", "U_SOURCE_FAIL", qovtest::v_bool(v)}})));
  };
  power(1);
  EXPECT_EQ(read("/umounted"), "x\n");
  EXPECT_EQ(automount, 1);
  power(0);
  // The end of the failure is checked through automount alone, which goes from 1 to 30; the
  // unmount command does not run again.
  EXPECT_EQ(automount, 30);
  EXPECT_EQ(read("/umounted"), "x\n");
  // Another address or datapoint does nothing of the kind.
  process_events_of(bytes(qovtest::encode_event_multicall({{"id", "System:2", "U_SOURCE_FAIL", qovtest::v_bool(1)}})));
  EXPECT_EQ(read("/umounted"), "x\n");
  EXPECT_NE(log_text().find("system(echo x >> " + mark + ")"), std::string::npos);
}

}  // namespace
