// The request decoder: received frames (hand-written) become the request
// table with flattened parameter slots.
#include <gtest/gtest.h>

#include <string>

#include "registry/binrpc.h"
#include "tests/registry/hex_fixture.h"

namespace {

// Decodes a frame held in an allocation of exactly its size.
struct decoded {
  // Must stay declared before result: members are initialised in this order, and the initialiser
  // of result decodes from bytes.
  std::vector<unsigned char> bytes;
  int result;
  // Takes the body length separately, so that a test can state a length other than the one in the
  // frame's header.
  decoded(std::vector<unsigned char> msg, uint32_t body_length)
      : bytes(std::move(msg)),
        result(decode_bin_message(bytes[3], bytes.data(), body_length)) {}
  // Uses the true size of the body, the message without its header.
  explicit decoded(std::vector<unsigned char> msg)
      : decoded(msg, static_cast<uint32_t>(msg.size() - RPC_HEADER_LEN)) {}
  // The request table and the read source are globals, and the source may still point into bytes,
  // so both are cleared before bytes goes away.
  ~decoded() {
    free_rpc_requests();
    set_rpc_source(nullptr, 0);
  }
  // Needs a decoded request: responses and faults leave requestroot empty.
  const rpc_request& call(size_t i) const { return requestroot->at(i); }
};

// A string parameter in wire notation: type 3, length 12, then the characters.
const char* addr = "00000003 0000000C 'QOV2801001:1'";

// Builds the same notation for any text: "STATE" gives "00000003 00000005 'STATE'".
std::string text(const char* s) {
  char b[24];
  snprintf(b, sizeof b, "%08X", static_cast<unsigned>(strlen(s)));
  return std::string("00000003 ") + b + " '" + s + "'";
}

TEST(BinrpcRequest, PlainRequestGivesOneCallWithItsParameters) {
  decoded d(frame(0x00, hex(std::string("00000008 'getValue' 00000002 ") + addr + text("STATE"))));
  EXPECT_EQ(d.result, 1);
  EXPECT_EQ(mainrequest, "getValue");
  EXPECT_TRUE(cmp_mainrequest("getValue"));
  EXPECT_FALSE(cmp_mainrequest("setValue"));
  EXPECT_FALSE(cmp_mainrequest(nullptr));
  ASSERT_EQ(requestroot->size(), 1u);
  const rpc_request& c = d.call(0);
  EXPECT_EQ(c.method, "getValue");
  // For plain parameters the slot count equals the announced number.
  EXPECT_EQ(c.count, 2);
  ASSERT_EQ(c.values.size(), 2u);
  EXPECT_EQ(c.values[0].tag, RPC_STRING);
  EXPECT_EQ(*c.values[0].vs, "QOV2801001:1");
  EXPECT_EQ(*c.values[1].vs, "STATE");
  EXPECT_FALSE(rpc_is_replay());
}

TEST(BinrpcRequest, CallWithoutParametersTakesOneSlotForTheEndMarker) {
  decoded d(frame(0x00, hex("00000012 'system.listMethods' 00000000")));
  EXPECT_EQ(d.result, 1);
  const rpc_request& c = d.call(0);
  EXPECT_EQ(c.method, "system.listMethods");
  // The end marker is counted here, so a count of 1 does not prove that a parameter was sent.
  EXPECT_EQ(c.count, 1);
  EXPECT_EQ(c.param(0).tag, RPC_END);
}

TEST(BinrpcRequest, StructParameterTakesMoreSlotsThanTheParameterCount) {
  // putParamset("QOV2801001:1", "MASTER", {"A": 1, "B": 2.5, "C": {"X": true}})
  decoded d(frame(0x00, hex(std::string("0000000B 'putParamset' 00000003 ") + addr +
                            text("MASTER") +
                            "00000101 00000003"
                            "00000001 'A' 00000001 00000001"
                            "00000001 'B' 00000004 28000000 00000002"
                            "00000001 'C' 00000101 00000001 00000001 'X' 00000002 01")));
  EXPECT_EQ(d.result, 1);
  const rpc_request& c = d.call(0);
  // Three slots for the address, "MASTER" and the struct's member count, two for each of A, B and
  // C, and two for X inside C: 11 in all.
  EXPECT_EQ(c.count, 3 + 2 * 3 + 2 * 1);
  ASSERT_EQ(c.values.size(), 11u);
  // A struct leaves no slot type of its own; its head becomes an integer slot holding the number
  // of members.
  EXPECT_EQ(c.values[2].tag, RPC_INTEGER);
  EXPECT_EQ(c.values[2].vl, 3);  // member count
  EXPECT_EQ(*c.values[3].vs, "A");
  EXPECT_EQ(c.values[4].vl, 1);
  EXPECT_EQ(*c.values[5].vs, "B");
  EXPECT_EQ(c.values[6].tag, RPC_DOUBLE);
  EXPECT_EQ(c.values[6].vd, 2.5);
  EXPECT_EQ(*c.values[7].vs, "C");
  // The value slot of C is again a member count, and its members follow directly behind.
  EXPECT_EQ(c.values[8].tag, RPC_INTEGER);
  EXPECT_EQ(c.values[8].vl, 1);
  EXPECT_EQ(*c.values[9].vs, "X");
  EXPECT_EQ(c.values[10].tag, RPC_BOOL);
  EXPECT_EQ(c.values[10].vb, 1);
}

// One inner "event" call of a multicall with the given value.
std::string event(const char* dp, const std::string& value) {
  return "00000101 00000002"
         "0000000A 'methodName' " +
         text("event") +
         "00000006 'params' 00000100 00000004" + text("BidCos-RF") + text("QOV2801001:1") +
         text(dp) + value;
}

// A multicall has a single parameter, an array of structs that each hold a method name and its
// params. The type byte is left to the caller so that the same body can also be sent as a replay.
std::vector<unsigned char> multicall(uint8_t type) {
  return frame(type, hex("00000010 'system.multicall' 00000001 00000100 00000003" +
                         event("STATE", "00000002 01") + event("LEVEL", "00000004 20000000 00000000") +
                         event("COUNT", "00000001 0000002A")));
}

TEST(BinrpcRequest, MulticallGivesOneCallPerInnerCall) {
  decoded d(multicall(0x00));
  EXPECT_EQ(d.result, 1);
  // mainrequest keeps the outer name, while the table holds only the inner calls.
  EXPECT_EQ(mainrequest, "system.multicall");
  ASSERT_EQ(requestroot->size(), 3u);
  const char* dps[] = {"STATE", "LEVEL", "COUNT"};
  for (size_t i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    const rpc_request& c = d.call(i);
    EXPECT_EQ(c.method, "event");
    // The params array adds no slot for its own head: four elements give four slots.
    EXPECT_EQ(c.count, 4);
    ASSERT_EQ(c.values.size(), 4u);
    EXPECT_EQ(*c.values[0].vs, "BidCos-RF");
    EXPECT_EQ(*c.values[1].vs, "QOV2801001:1");
    EXPECT_EQ(*c.values[2].vs, dps[i]);
  }
  EXPECT_EQ(d.call(0).values[3].vb, 1);
  EXPECT_EQ(d.call(1).values[3].vd, 0.5);
  EXPECT_EQ(d.call(2).values[3].vl, 42);
}

TEST(BinrpcRequest, ReplayedMulticallIsToldApart) {
  {
    // The inner scope destroys this object before the next decode; its destructor clears the
    // global table, which would otherwise hit the newer one.
    decoded d(multicall(BINRPC_REPLAY));
    EXPECT_EQ(d.result, 1);
    EXPECT_TRUE(rpc_is_replay());
    EXPECT_EQ(btype, BINRPC_REPLAY);
    EXPECT_EQ(requestroot->size(), 3u);
  }
  decoded d(multicall(0x00));
  // The replay state follows the latest message and does not stick.
  EXPECT_FALSE(rpc_is_replay());
}

TEST(BinrpcRequest, InnerCallWithEmptyParamsIsRecordedWithoutParameters) {
  const std::string empty_call =
      "00000101 00000002 0000000A 'methodName' " + text("ping") + "00000006 'params' 00000100 00000000";
  decoded d(frame(0x00, hex("00000010 'system.multicall' 00000001 00000100 00000003" +
                            event("STATE", "00000002 01") + empty_call +
                            event("STATE", "00000002 00"))));
  ASSERT_EQ(requestroot->size(), 3u);
  EXPECT_EQ(d.call(1).method, "ping");
  // Zero here, unlike a plain request without parameters, which counts its end marker as one.
  EXPECT_EQ(d.call(1).count, 0);
  // The call after the empty one must still decode correctly, which shows that the reader stayed
  // in step.
  EXPECT_EQ(d.call(2).values[3].vb, 0);
}

TEST(BinrpcRequest, ResponsesAndFaultsBuildNoTable) {
  {
    decoded d(frame(0x01, hex("00000003 00000000  00000001 00000001")));
    // The result tells the kinds apart: 1 for a request, 0 for a response and -1 for a fault.
    EXPECT_EQ(d.result, 0);
    EXPECT_FALSE(requestroot);
    EXPECT_EQ(btype, BINRPC_RESPONSE);
  }
  decoded d(frame(0xFF, hex("00000101 00000002"
                            "00000009 'faultCode' 00000001 FFFFFFFE"
                            "0000000B 'faultString' 00000003 00000010 'Unknown instance'")));
  EXPECT_EQ(d.result, -1);
  EXPECT_FALSE(requestroot);
}

TEST(BinrpcRequest, MissingParametersReadAsEmptySlots) {
  // Announces three parameters, carries two.
  decoded d(frame(0x00, hex(std::string("00000008 'setValue' 00000003 ") + addr + text("STATE"))));
  const rpc_request& c = d.call(0);
  // count keeps the announced number while values holds only what arrived, so a loop up to count
  // must read through param(), which yields an end slot beyond the stored ones.
  EXPECT_EQ(c.count, 3);
  EXPECT_EQ(c.values.size(), 2u);
  EXPECT_EQ(c.param(2).tag, RPC_END);
  EXPECT_FALSE(c.param(2).vs);
}

TEST(BinrpcRequest, HostileCountsAllocateOnlyWhatArrived) {
  decoded d(frame(0x00, hex("00000010 'system.multicall' 00000001 00000100 FFFFFFFF"
                            "00000101 00000002 0000000A 'methodName' " +
                            text("event") + "00000006 'params' 00000100 7FFFFFFF 00000001 00000001")));
  EXPECT_EQ(d.result, 1);
  // requestnum repeats the announced number of inner calls; the size of the table is the number
  // really decoded.
  EXPECT_EQ(requestnum, 0xFFFFFFFFu);
  ASSERT_EQ(requestroot->size(), 1u);
  // 7FFFFFFF is announced for the inner call, yet just one integer follows, so a single value is
  // stored.
  EXPECT_EQ(d.call(0).count, INT32_MAX);
  EXPECT_EQ(d.call(0).values.size(), 1u);
}

TEST(BinrpcRequest, ReceivedLengthBoundsTheWalk) {
  // The frame declares more than arrived; only the received bytes are read.
  auto msg = frame(0x00, hex(std::string("00000008 'getValue' 00000002 ") + addr + text("STATE")));
  // Worked out before the resize, as it starts from the full size. The cut leaves "ST" of the five
  // characters announced for "STATE".
  const uint32_t received = static_cast<uint32_t>(msg.size() - RPC_HEADER_LEN - 3);
  msg.resize(msg.size() - 3);
  decoded d(msg, received);
  EXPECT_EQ(d.call(0).values.size(), 1u);  // the cut string is not taken
  EXPECT_EQ(mainrequest, "getValue");
}

TEST(BinrpcRequest, GarbageBodiesDecodeWithoutFault) {
  // In turn: no body, a name longer than the data, no parameter count, parameters announced but
  // absent, a multicall whose parameter is a string instead of an array, and a multicall without
  // parameters.
  for (const char* body : {"", "000000FF 4142", "00000002 'ab'", "00000002 'ab' 00000005",
                           "00000010 'system.multicall' 00000001 00000003 00000000",
                           "00000010 'system.multicall' 00000000"}) {
    SCOPED_TRACE(body);
    decoded d(frame(0x00, hex(body)));
    // The type byte says request, so even an unreadable body must not be reported as a fault,
    // which would be -1.
    EXPECT_GE(d.result, 0);
  }
}

}  // namespace
