// The test-side BIN-RPC codec against hand-written byte fixtures.
#include "tests/harness/binrpc_wire.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qovtest;

namespace {

// A response frame around one value given as hex.
Bytes response_with(const std::string& value_hex) {
  // The value's length goes into the header: "00000001 00000001" is 8 bytes, so the length field
  // is 8 and the frame 16 bytes.
  Bytes body = from_hex(value_hex);
  Bytes out = from_hex("42696E01");
  append_u32(out, static_cast<uint32_t>(body.size()));
  return out + body;
}

struct ValueCase {
  const char* name;
  Value value;
  const char* hex;
};

// Each row is checked in both directions against hand-written bytes, so a mistake made alike in
// the encoder and the decoder cannot cancel out, as it could in a plain round trip.
TEST(BinrpcWire, ValuesEncodeAndDecodeAsTheFixtures) {
  // The rows include edge values: the lowest int, a boolean byte of 2 that must not be folded into
  // true, an empty member name, and a string whose explicit length of 3 carries it past the NUL.
  const ValueCase cases[] = {
      {"int 1", v_int(1), "00000001 00000001"},
      {"int -1", v_int(-1), "00000001 FFFFFFFF"},
      {"int min", v_int(INT32_MIN), "00000001 80000000"},
      {"bool true", v_bool(true), "00000002 01"},
      {"bool false", v_bool(false), "00000002 00"},
      {"bool byte 2", v_bool_byte(2), "00000002 02"},
      {"string", v_str("abc"), "00000003 00000003 616263"},
      {"empty string", v_str(""), "00000003 00000000"},
      {"string with NUL", v_str(std::string("a\0b", 3)), "00000003 00000003 610062"},
      {"double 21.5", v_double(21.5), "00000004 2B000000 00000005"},  // 43 * 2^24, exponent 5
      {"double 0", v_double(0), "00000004 00000000 00000000"},
      {"double -1.5", v_double(-1.5), "00000004 D0000000 00000001"},  // -0.75 * 2^30
      {"double 0.25", v_double(0.25), "00000004 20000000 FFFFFFFF"},  // 0.5 * 2^-1
      {"empty array", v_array({}), "00000100 00000000"},
      {"array", v_array({v_int(1), v_str("a")}), "00000100 00000002 00000001 00000001 00000003 00000001 61"},
      {"empty struct", v_struct({}), "00000101 00000000"},
      {"struct", v_struct({{"A", v_int(1)}, {"", v_bool(true)}}),
       "00000101 00000002 00000001 41 00000001 00000001 00000000 00000002 01"},
      {"nested", v_array({v_struct({{"L", v_array({v_double(21.5)})}})}),
       "00000100 00000001 00000101 00000001 00000001 4C 00000100 00000001 00000004 2B000000 00000005"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes encoded;
    append_value(encoded, c.value);
    // Both sides are compared as hex so that a failure prints readable digits. Passing the fixture
    // through from_hex and back drops its spaces.
    EXPECT_EQ(to_hex(encoded), to_hex(from_hex(c.hex)));
    std::string why;
    auto m = decode_message(response_with(c.hex), &why);
    // A failed ASSERT leaves the whole test, because m is dereferenced below, so the rows after it
    // are not run.
    ASSERT_TRUE(m) << why;
    EXPECT_EQ(m->type, MSG_RESPONSE);
    EXPECT_EQ(m->result, c.value);
  }
}

TEST(BinrpcWire, InitRequestMatchesTheFixture) {
  // The body length adds up as 8 for the method, 4 for the parameter count, 8 + 27 for the url and
  // 8 + 4 for the second string: 59, or 0x3B.
  const char* fixture =
      "42696E00 0000003B"  // "Bin", request, body length 59
      "00000004 696E6974"  // method "init"
      "00000002"           // two parameters
      "00000003 0000001B 786D6C7270635F62696E3A2F2F3132372E302E302E313A32303031"  // the url
      "00000003 00000004 77716F76";                                               // "wqov"
  Bytes bytes = encode_request("init", {v_str("xmlrpc_bin://127.0.0.1:2001"), v_str("wqov")});
  EXPECT_EQ(to_hex(bytes), to_hex(from_hex(fixture)));
  // Decoding starts from the fixture and not from the encoder's output, so this half still tests
  // the decoder when the encoder is wrong.
  auto m = decode_message(from_hex(fixture));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->type, MSG_REQUEST);
  EXPECT_EQ(m->method, "init");
  EXPECT_EQ(m->params, (std::vector<Value>{v_str("xmlrpc_bin://127.0.0.1:2001"), v_str("wqov")}));
}

TEST(BinrpcWire, FixedAnswersHaveTheirSizes) {
  // Empty string answer: 16 bytes; boolean plain 13, wrapped in an array 21.
  EXPECT_EQ(to_hex(encode_response(v_str(""))), "42696E010000000800000003" "00000000");
  // These are 8 header bytes, a 4-byte tag and 1 value byte. An array adds its own tag and count,
  // 8 bytes more, which makes the body 13, or 0x0D.
  EXPECT_EQ(encode_response(v_bool(true)).size(), 13u);
  EXPECT_EQ(to_hex(encode_response(v_array({v_bool(true)}))), "42696E010000000D000001000000000100000002" "01");
  // A fault is 60 bytes plus its text.
  const char* fault =
      "42696EFF 00000044"                           // fault, body 68
      "00000101 00000002"                           // struct of two members
      "00000009 6661756C74436F6465 00000001 FFFFFFFE"  // faultCode -2
      "0000000B 6661756C74537472696E67 00000003 00000010 556E6B6E6F776E20696E7374616E6365";
  // The 60 bytes are the header (8), the struct's tag and count (8), the faultCode member (21) and
  // the faultString member before its text (23). The 16 letters here bring the frame to 76 and the
  // body to 68, or 0x44.
  Bytes bytes = encode_fault(-2, "Unknown instance");
  EXPECT_EQ(to_hex(bytes), to_hex(from_hex(fault)));
  EXPECT_EQ(bytes.size(), 60u + 16u);
  auto m = decode_message(bytes);
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->is_fault());
  EXPECT_EQ(m->fault_code(), -2);
  EXPECT_EQ(m->fault_string(), "Unknown instance");
}

TEST(BinrpcWire, EventMulticallMatchesTheFixtureAndDecodesToTuples) {
  const char* fixture =
      "42696E00 00000085"
      "00000010 73797374656D2E6D756C746963616C6C"     // "system.multicall"
      "00000001 00000100 00000001"                    // one param: array of 1
      "00000101 00000002"                             // struct of 2
      "0000000A 6D6574686F644E616D65 00000003 00000005 6576656E74"  // methodName "event"
      "00000006 706172616D73 00000100 00000004"       // params: array of 4
      "00000003 00000002 6964"                        // id
      "00000003 0000000C 514F56323830313030313A31"    // QOV2801001:1
      "00000003 00000005 5354415445"                  // STATE
      "00000002 01";                                  // true
  // The body is 133 bytes, 0x85: 32 up to the array count, then 101 for the one event with its
  // 2-letter id, 12-letter address, 5-letter datapoint and 1-byte boolean.
  Event e{"id", "QOV2801001:1", "STATE", v_bool(true)};
  EXPECT_EQ(to_hex(encode_event_multicall({e})), to_hex(from_hex(fixture)));
  auto m = decode_message(from_hex(fixture));
  ASSERT_TRUE(m);
  EXPECT_EQ(events_of(*m), std::vector<Event>{e});
}

TEST(BinrpcWire, EventMulticallLengthFollowsTheSizeRule) {
  // Body = 32 + sum(65 + value size + address + 8 + datapoint) + n * (8 + id length).
  std::vector<Event> events = {
      {"rqov", "QOV2801001:1", "STATE", v_bool(true)},         // value size 1
      {"rqov", "QOV2801001:2", "TEMPERATURE", v_double(21.5)},  // 8
      {"rqov", "QOV2801001", "COUNT", v_int(7)},                // 4
      {"rqov", "QOV2801001:3", "TEXT", v_str("hello")},         // 4 + 5
  };
  // The fixed part is the method name with its length (20), the parameter count (4) and the outer
  // array's tag and count (8).
  size_t expected = 32;
  // These are the bytes after each value's type tag. A string carries its own 4-byte length, so
  // "hello" counts as 9.
  const size_t value_size[] = {1, 8, 4, 9};
  // Of the 65, 53 are the struct header, the methodName member and the start of params, 8 the
  // address's tag and length, and 4 the value's tag. The last 4 is the length of "rqov". The first
  // event thus adds 65 + 1 + 12 + 8 + 5 + 8 + 4 = 103.
  for (size_t n = 0; n < events.size(); n++)
    expected += 65 + value_size[n] + events[n].address.size() + 8 + events[n].datapoint.size() + 8 + 4;
  Bytes bytes = encode_event_multicall(events);
  EXPECT_EQ(bytes.size(), 8 + expected);
  auto m = decode_message(bytes);
  ASSERT_TRUE(m);
  EXPECT_EQ(events_of(*m), events);
}

TEST(BinrpcWire, DoubleFields) {
  // 21.5 is 0.671875 * 2^5, and 0.671875 * 2^30 is 721420288.
  EXPECT_EQ(double_fields(21.5), std::make_pair(721420288, 5));
  // Zero cannot be scaled to a mantissa between 0.5 and 1, so both fields are zero.
  EXPECT_EQ(double_fields(0.0), std::make_pair(0, 0));
  // 0.1 loses only what the 30-bit mantissa cannot hold.
  auto m = decode_message(encode_response(v_double(0.1)));
  ASSERT_TRUE(m);
  // 0.1 is 0.8 * 2^-3, so one mantissa step is 2^-33, about 1.2e-10, well inside the tolerance.
  EXPECT_NEAR(m->result.d, 0.1, 1e-9);
  auto [mant, exp] = double_fields(1234.5678);
  // 1234.5678 lies between 2^10 and 2^11, so dividing by 2^11 gives about 0.603. One mantissa step
  // is then 2^-19, about 0.000002.
  EXPECT_EQ(exp, 11);
  EXPECT_NEAR(std::ldexp(mant, exp - 30), 1234.5678, std::ldexp(1.0, exp - 30));  // one mantissa step
}

TEST(BinrpcWire, BrokenMessagesAreRejectedWithAReason) {
  struct Case {
    const char* name;
    const char* hex;
    const char* reason;
  };
  // Apart from the short header, "not Bin" and short body rows, the declared length matches the
  // bytes given, so the length check passes and the named defect is the one met. The string row,
  // for instance, declares and holds 8 bytes, but its text length of 16 has nothing behind it.
  const Case cases[] = {
      {"short header", "42696E01 0000", "short header"},
      {"not Bin", "504F5354 202F2048", "no \"Bin\" header"},
      {"body shorter than declared", "42696E01 00000008 00000003 0000", "body length 8"},
      {"bytes after the value", "42696E01 00000009 00000003 00000000 00", "1 bytes after"},
      {"unknown tag", "42696E01 00000008 00000005 00000000", "unknown tag 0005"},
      {"string beyond end", "42696E01 00000008 00000003 00000010", "beyond end"},
      {"count beyond end", "42696E01 00000008 00000100 7FFFFFFF", "count 2147483647"},
      {"truncated boolean", "42696E01 00000004 00000002", "truncated boolean"},
      {"unknown type", "42696E07 00000000", "unknown message type 7"},
      {"request without count", "42696E00 00000005 00000001 41", "truncated u32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_FALSE(decode_message(from_hex(c.hex), &why));
    // Only a part of the reason is compared, so the rest of the wording may change, but each
    // defect must still be told apart from the others.
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
  }
  // Deep nesting is refused, not recursed into without end.
  Bytes body;
  // Each turn opens an array of one element, which is the next array, giving 1000 levels in 8000
  // bytes. The innermost has no element, so the depth limit must strike before the data runs out
  // for the expected reason to appear.
  for (int n = 0; n < 1000; n++) {
    append_u32(body, 0x100);
    append_u32(body, 1);
  }
  Bytes deep = from_hex("42696E01");
  append_u32(deep, static_cast<uint32_t>(body.size()));
  std::string why;
  EXPECT_FALSE(decode_message(deep + body, &why));
  EXPECT_NE(why.find("too deep"), std::string::npos) << why;
}

TEST(BinrpcWire, FrameSizeNeedsTheWholeHeader) {
  // Seven bytes, one short of a full header, though the start is right.
  EXPECT_FALSE(frame_size(from_hex("42696E00 000000")));
  // This text is exactly 8 bytes long, so it is the missing "Bin" that is refused and not the
  // length.
  EXPECT_FALSE(frame_size("HTTP/1.1"));
  // The result is the size of the whole frame, header included, which a reader can use directly as
  // its target.
  EXPECT_EQ(frame_size(from_hex("42696E00 00000100")), 8u + 256u);
}

TEST(BinrpcWire, EventsOfSkipsOtherAndMalformedCalls) {
  // Valid events stand first and last with the unsuitable calls between them, which shows that a
  // skipped call does not end the walk and that order is kept.
  Bytes bytes = encode_multicall({
      {"event", {v_str("id"), v_str("A:1"), v_str("LEVEL"), v_double(0.5)}},
      {"setValue", {v_str("A:1"), v_str("LEVEL"), v_double(1)}},
      {"event", {v_str("id"), v_int(3), v_str("LEVEL"), v_int(1)}},  // address not a string
      {"event", {v_str("id"), v_str("A:2")}},                         // too few params
      {"event", {v_str("id"), v_str("A:2"), v_str("STATE"), v_bool(false)}},
  });
  auto m = decode_message(bytes);
  ASSERT_TRUE(m);
  EXPECT_EQ(events_of(*m), (std::vector<Event>{{"id", "A:1", "LEVEL", v_double(0.5)},
                                               {"id", "A:2", "STATE", v_bool(false)}}));
  // An event sent as a plain request, without the multicall around it, gives a list of one.
  auto single = decode_message(encode_request("event", {v_str("i"), v_str("B"), v_str("X"), v_str("t")}));
  ASSERT_TRUE(single);
  EXPECT_EQ(events_of(*single), (std::vector<Event>{{"i", "B", "X", v_str("t")}}));
}

TEST(BinrpcWire, HexHelpers) {
  // Spaces, line breaks and lower-case digits are accepted. The explicit length of 4 keeps the
  // NUL, which would otherwise end the expected string after "Bin".
  EXPECT_EQ(from_hex("42 69\n6e00"), std::string("Bin\0", 4));
  // The byte FF would show a sign-extension mistake where char is signed.
  EXPECT_EQ(to_hex(std::string("\x00\xff\x10", 3)), "00FF10");
  // The first input has a character that is no hex digit, the second an odd number of digits that
  // leaves half a byte.
  EXPECT_THROW(from_hex("4G"), std::invalid_argument);
  EXPECT_THROW(from_hex("426"), std::invalid_argument);
}

TEST(BinrpcWire, DescribeIsReadable) {
  Value v = v_struct({{"faultCode", v_int(-1)}, {"faultString", v_str("a\"b\n")}, {"ok", v_bool_byte(2)}});
  // Quotes are escaped and the line break becomes \x0A, so the text stays on one line. A boolean
  // byte other than 0 or 1 is shown with its number.
  EXPECT_EQ(describe(v), "{\"faultCode\":-1,\"faultString\":\"a\\\"b\\x0A\",\"ok\":bool(2)}");
  // The trailing d marks a double, so that it cannot be mistaken for an int in a failure message.
  EXPECT_EQ(describe(v_array({v_double(21.5), v_bool(true)})), "[21.5d,true]");
}

}  // namespace
