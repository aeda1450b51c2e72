// The daemon's BIN-RPC answers, byte for byte, through its RPC port.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/rpc_daemon_fixture.h"
#include "tests/harness/binrpc_wire.h"

namespace rpc_e2e {
namespace {

using qovtest::encode_request;
using qovtest::v_bool;
using qovtest::v_int;
using qovtest::v_str;

// Sends requests to a running daemon and compares the bytes that come back, printed as hex, with
// frames spelled out by hand. The fixture starts a daemon for each test; requests go through call
// on a fresh connection or through exchange on one that stays open, and both read up to the
// expected number of bytes or until a timeout. Cases that share a connection depend on each other,
// because bytes left over from one answer would be read as the start of the next. Some tests also
// check the log, the time taken or the silence after an answer.
TEST_F(RpcDaemon, ListMethodsAnswersTheFourteenNamesInOrder) {
  // The second word is the body length: 8 bytes for the array type and count, 14 times 8 for the
  // type and length of each name, and 184 characters of names make 304, or 0x130. A change to the
  // list of methods has to be carried into this length as well as into the count 0000000E.
  const Bytes want = fx(
      "42696E01 00000130 00000100 0000000E"
      " 00000003 00000012 'system.listMethods'"
      " 00000003 00000011 'system.methodHelp'"
      " 00000003 00000004 'init'"
      " 00000003 0000000B 'listDevices'"
      " 00000003 0000000C 'deleteDevice'"
      " 00000003 00000014 'getDeviceDescription'"
      " 00000003 00000016 'getParamsetDescription'"
      " 00000003 0000000B 'getParamset'"
      " 00000003 0000000B 'putParamset'"
      " 00000003 00000008 'getValue'"
      " 00000003 00000008 'setValue'"
      " 00000003 00000010 'reportValueUsage'"
      " 00000003 00000016 'listReplaceableDevices'"
      " 00000003 00000004 'ping'");
  const Bytes request = fx("42696E00 00000016 00000012 'system.listMethods' 00000000");
  EXPECT_EQ(hx(call(request, want.size())), hx(want));
}

struct HelpCase {
  const char* name;
  std::vector<qovtest::Value> params;
  // Its size also sets how many bytes are read. For the unknown name the text has 38 characters,
  // so the fault body is 52 + 38 = 90 bytes and the whole frame 98.
  Bytes want;
};

TEST_F(RpcDaemon, MethodHelpKnownUnknownAndWithoutName) {
  // A name that is missing, empty or not a string gets the argument fault, while a non-empty
  // unknown one gets a text of its own. A known name is answered with an empty string, not with a
  // help text.
  const std::vector<HelpCase> cases = {
      {"known name", {v_str("getValue")}, fx(EMPTY_STRING)},
      {"unknown name", {v_str("getLinks")}, fault_fx("FFFFFFFF", "system.methodHelp: Unknown method name")},
      {"no name", {}, fault_fx("FFFFFFFF", "system.methodHelp: Invalid argument type")},
      {"empty name", {v_str("")}, fault_fx("FFFFFFFF", "system.methodHelp: Invalid argument type")},
      {"name not a string", {v_int(3)}, fault_fx("FFFFFFFF", "system.methodHelp: Invalid argument type")},
  };
  // All on one connection: it stays open across requests.
  qovtest::RawRpcClient c;
  connect(c);
  for (const auto& k : cases) {
    const Bytes got = exchange(c, encode_request("system.methodHelp", k.params), k.want.size());
    EXPECT_EQ(hx(got), hx(k.want)) << k.name;
  }
}

// The 21 bytes are the 8-byte header and 13 bytes of body: array type, count 1, boolean type, and
// a single byte for the value.
TEST_F(RpcDaemon, PingAnswersAnArrayWithTrue) {
  EXPECT_EQ(hx(call(encode_request("ping", {v_str("caller")}), 21)), hx(fx(PING_TRUE)));
  // Without the caller id all the same.
  EXPECT_EQ(hx(call(encode_request("ping", {}), 21)), hx(fx(PING_TRUE)));
}

TEST_F(RpcDaemon, MulticallOfEventsAnswersEachEventWithAnEmptyString) {
  const Bytes request = qovtest::encode_event_multicall({
      {"ccu", "BidCos-RF.ABC0000001:1", "STATE", v_bool(true)},
      {"ccu", "BidCos-RF.ABC0000001:2", "LEVEL", qovtest::v_double(0.5)},
      {"ccu", "System:1", "U_SOURCE_FAIL", v_int(0)},
  });
  const Bytes one = fx(EMPTY_STRING);
  qovtest::RawRpcClient c;
  connect(c);
  // Three frames of 16 bytes, 48 in all, one after the other instead of one array of results.
  EXPECT_EQ(hx(exchange(c, request, 3 * one.size())), hx(one + one + one));
  // No combined answer follows.
  EXPECT_TRUE(exchange(c, Bytes(), 1, 300).empty());
}

TEST_F(RpcDaemon, AnswersOfAMulticallAreNotHeldBack) {
  // Each inner call answers on its own; a small answer written while the
  // previous one is not yet acknowledged must still go out at once (a
  // delayed acknowledgement costs tens of milliseconds per multicall).
  const Bytes request = qovtest::encode_event_multicall({
      {"ccu", "A:1", "STATE", v_bool(true)}, {"ccu", "A:2", "STATE", v_bool(true)}, {"ccu", "A:3", "STATE", v_bool(true)}});
  qovtest::RawRpcClient c;
  connect(c);
  // Left out of the timing, so that the first pass on a new connection does not count in the
  // average.
  exchange(c, request, 48);
  const int rounds = 10;
  const long long start = qovtest::now_ms();
  // The assert ends the test at the first incomplete answer; each such round could otherwise wait
  // for the full 2000 ms of the read.
  for (int i = 0; i < rounds; i++) ASSERT_EQ(exchange(c, request, 48).size(), 48u);
  // Integer division: the ten rounds together must stay below 200 ms, since 199 / 10 gives 19 and
  // 200 / 10 gives 20.
  EXPECT_LT((qovtest::now_ms() - start) / rounds, 20) << "ms per multicall";
}

TEST_F(RpcDaemon, RequestsSentInOneWriteAreAllAnswered) {
  // The daemon serves one connection a row of messages (and bytes) at a
  // time; what it read ahead beyond the row is still answered, though no
  // further byte comes to wake the connection.
  const Bytes ping = encode_request("ping", {v_str("caller")});
  const Bytes answer = fx(PING_TRUE);
  struct Case {
    const char* what;
    Bytes request;
    // Number of complete requests in the bytes, and so of 21-byte answers expected.
    size_t answers;
  };
  Bytes many;
  for (int i = 0; i < 40; i++) many += ping;
  const Bytes large = encode_request("ping", {v_str(std::string(100000, 'x'))});
  const Case cases[] = {{"forty pings", many, 40}, {"a ping of 100 kB, then a small one", large + ping, 2}};
  for (const Case& c : cases) {
    qovtest::RawRpcClient client;
    connect(client);
    Bytes want;
    for (size_t i = 0; i < c.answers; i++) want += answer;
    // Forty pings need 840 bytes and the second case 42; a request left unanswered shows as a
    // shorter result once the 3 seconds are over.
    EXPECT_EQ(hx(exchange(client, c.request, want.size(), 3000)), hx(want)) << c.what;
  }
}

// One request and the frame expected for it. It serves ordinary answers as well as faults, since
// want is compared as plain bytes.
struct FaultCase {
  const char* what;
  Bytes request;
  Bytes want;
};

TEST_F(RpcDaemon, FaultsForUnknownMethodsAndInstances) {
  // Two codes appear: FFFFFFFF (-1) where the method is not known, FFFFFFFE (-2) where the address
  // leads to no instance. Missing parameters fall under the second. getValue is known on its own
  // but not inside a multicall, and the fault then names the outer method.
  const std::vector<FaultCase> cases = {
      {"unknown method", encode_request("fooBar", {v_int(1)}), fault_fx("FFFFFFFF", "fooBar: unknown.method name")},
      {"device method inside a multicall",
       qovtest::encode_multicall({{"getValue", {v_str("QOV2801001:1"), v_str("STATE")}}}),
       fault_fx("FFFFFFFF", "system.multicall: unknown.method name")},
      {"unknown device", encode_request("getValue", {v_str("QOV2801001:1"), v_str("STATE")}),
       fault_fx("FFFFFFFE", "Unknown instance")},
      {"no address", encode_request("getDeviceDescription", {v_str("")}), fault_fx("FFFFFFFE", "Unknown instance")},
      {"address of another interface", encode_request("setValue", {v_str("ABC0000001:1"), v_str("STATE")}),
       fault_fx("FFFFFFFE", "Unknown instance")},
      {"negative channel", encode_request("getParamset", {v_str("QOV2801001:-1"), v_str("VALUES")}),
       fault_fx("FFFFFFFE", "Unknown instance")},
      {"missing parameters", encode_request("getValue", {}), fault_fx("FFFFFFFE", "Unknown instance")},
  };
  qovtest::RawRpcClient c;
  connect(c);
  for (const auto& k : cases) EXPECT_EQ(hx(exchange(c, k.request, k.want.size())), hx(k.want)) << k.what;
  EXPECT_TRUE(logged("127.0.0.1 called unknown request method 'fooBar'"));
  // The log also names the inner method, which the fault text leaves out.
  EXPECT_TRUE(logged("127.0.0.1 called unknown request method 'system.multicall' 'getValue'"));
  EXPECT_TRUE(logged("127.0.0.1 called unknown instance 'getValue' 'QOV2801001:1' ()"));
  // An empty address asked for a description is answered but not logged.
  EXPECT_EQ(log().find("unknown instance 'getDeviceDescription'"), std::string::npos);
}

// None of these six methods is among the fourteen that system.listMethods names, yet each gets an
// ordinary answer and not the fault for an unknown method.
TEST_F(RpcDaemon, SmallAnswersOfTheControllerCalls) {
  // Differs from the empty string frame only in the type word, 00000100 instead of 00000003, so a
  // mix-up of the two would not show in the length.
  const Bytes empty_array = fx("42696E01 00000008 00000100 00000000");
  const std::vector<FaultCase> cases = {
      {"getLinks", encode_request("getLinks", {v_str("QOV2801001"), v_int(0)}), empty_array},
      {"newDevices", encode_request("newDevices", {v_str("id"), qovtest::v_array({})}), fx(EMPTY_STRING)},
      {"deleteDevices", encode_request("deleteDevices", {v_str("id")}), fx(EMPTY_STRING)},
      {"updateDevice", encode_request("updateDevice", {v_str("id"), v_str("A"), v_int(1)}), fx(EMPTY_STRING)},
      {"readdedDevice", encode_request("readdedDevice", {v_str("id")}), fx(EMPTY_STRING)},
      {"replaceDevice", encode_request("replaceDevice", {v_str("QOV2801001"), v_str("QOV2801002")}),
       fx(EMPTY_STRING)},
  };
  qovtest::RawRpcClient c;
  connect(c);
  for (const auto& k : cases) EXPECT_EQ(hx(exchange(c, k.request, k.want.size())), hx(k.want)) << k.what;
}

}  // namespace
}  // namespace rpc_e2e
