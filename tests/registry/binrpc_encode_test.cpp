// Writers: every value type against hand-written wire bytes, into
// rpc_buffer and into a caller's buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "registry/binrpc.h"
#include "tests/registry/hex_fixture.h"

namespace {

// Body bytes written behind the header.
std::string body_hex() { return to_hex(broot + RPC_HEADER_LEN, rpc_length() - RPC_HEADER_LEN); }

// One writer call and the body it must produce; wire is in the notation of hex(), with quoted
// parts standing for their characters.
struct encode_case {
  const char* name;
  std::function<void()> write;
  const char* wire;
};

// Values start with a 4-byte type word, while bare words, bare texts and member names have none. A
// double is a mantissa scaled by 2^30 and a power of two: 21.5 is 0.671875 * 2^5, giving 2B000000
// and 00000005. NaN and infinity are written as zero. For bool, positive numbers become 01, -1
// becomes 02, and zero or any other negative number 00.
const encode_case cases[] = {
    {"integer", [] { putlong(1); }, "00000001 00000001"},
    {"negative integer", [] { putlong(-2); }, "00000001 FFFFFFFE"},
    {"bare u32", [] { putlongonly(0x01020304); }, "01020304"},
    {"bool true", [] { putbool(1); }, "00000002 01"},
    {"bool above one", [] { putbool(7); }, "00000002 01"},
    {"bool minus one", [] { putbool(-1); }, "00000002 02"},
    {"bool zero", [] { putbool(0); }, "00000002 00"},
    {"bool other negative", [] { putbool(-5); }, "00000002 00"},
    {"double zero", [] { putdouble(0.0); }, "00000004 00000000 00000000"},
    {"double 21.5", [] { putdouble(21.5); }, "00000004 2B000000 00000005"},
    {"double -1.5", [] { putdouble(-1.5); }, "00000004 D0000000 00000001"},
    {"double 0.1", [] { putdouble(0.1); }, "00000004 33333333 FFFFFFFD"},
    {"double NaN", [] { putdouble(NAN); }, "00000004 00000000 00000000"},
    {"double infinity", [] { putdouble(INFINITY); }, "00000004 00000000 00000000"},
    {"string", [] { putstring("abc"); }, "00000003 00000003 'abc'"},
    {"absent string", [] { putstring(static_cast<const char*>(nullptr)); }, "00000003 00000000"},
    {"std string with NUL", [] { putstring(std::string("a\0b", 3)); }, "00000003 00000003 610062"},
    {"bare text", [] { putstringonly("ID"); }, "00000002 'ID'"},
    {"struct head", [] { putstructnum(2); }, "00000101 00000002"},
    {"array head", [] { putarraynum(3); }, "00000100 00000003"},
    {"member integer", [] { putstructelementlong("ID", 7); }, "00000002 'ID' 00000001 00000007"},
    {"member double", [] { putstructelementdouble("V", 1.0); },
     "00000001 'V' 00000004 20000000 00000001"},
    {"member bool", [] { putstructelementbool("B", -1); }, "00000001 'B' 00000002 02"},
    {"member string", [] { putstructelementstring("S", "x"); },
     "00000001 'S' 00000003 00000001 'x'"},
    {"member array", [] { putstructelementarray("A", 0); }, "00000001 'A' 00000100 00000000"},
    {"member struct", [] { putstructelementstruct("T", 1); }, "00000001 'T' 00000101 00000001"},
};

TEST(BinrpcEncode, EveryValueTypeWritesItsWireBytes) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh buffer per case, so that the body holds this value alone.
    init_rpc(0);
    c.write();
    // Passing the expected text through hex() and to_hex() brings both sides to the same notation,
    // without spaces and quotes.
    EXPECT_EQ(body_hex(), to_hex(hex(c.wire)));
    free_rpc();
  }
}

// init_rpc(0) puts 01 in the type byte after "Bin" and init_rpc(1) puts 00. The length field stays
// zero until set_rpc_length fills it in, so that call has to come after the last value.
TEST(BinrpcEncode, HeaderTypeFollowsTheKindAndLengthIsPatched) {
  init_rpc(0);
  EXPECT_EQ(to_hex(broot, rpc_length()), "42696E0100000000");
  putstring(static_cast<const char*>(nullptr));
  // The 16-byte answer with one empty string.
  EXPECT_EQ(set_rpc_length(), 16u);
  EXPECT_EQ(to_hex(broot, rpc_length()), to_hex(hex("'Bin' 01 00000008 00000003 00000000")));
  // Starting again without free_rpc drops the previous message and leaves just a new header.
  init_rpc(1);
  EXPECT_EQ(to_hex(broot, rpc_length()), "42696E0000000000");
  free_rpc();
}

TEST(BinrpcEncode, NestedRequestMatchesHandWrittenFrame) {
  // setValue("QOV2801001:1", "LEVEL", 0.5) as a request.
  init_rpc(1);
  // The method name and the parameter count are written bare; only the parameters themselves carry
  // type words.
  putstringonly("setValue");
  putlongonly(3);
  putstring("QOV2801001:1");
  putstring("LEVEL");
  // 0.5 is its own mantissa with exponent 0, hence 20000000 and 00000000.
  putdouble(0.5);
  // Without this call the length field would still be zero and the comparison of the whole frame
  // below would fail.
  set_rpc_length();
  const auto expected = frame(0x00, hex("00000008 'setValue' 00000003"
                                        "00000003 0000000C 'QOV2801001:1'"
                                        "00000003 00000005 'LEVEL'"
                                        "00000004 20000000 00000000"));
  EXPECT_EQ(to_hex(broot, rpc_length()), to_hex(expected));
  free_rpc();
}

// The underscore writers put a value at an offset in the caller's memory and return the offset
// just behind it, so calls can be chained by passing the result on. A u32 at offset 3 returns 7.
TEST(BinrpcEncode, CallerBufferWritersMatchAndReturnOffsets) {
  struct caller_case {
    const char* name;
    std::function<uint32_t(unsigned char*, uint32_t)> write;
    const char* wire;
  };
  // The wire form is that of the buffer writers except for bool: _putbool turns -1 into 01, where
  // putbool writes 02.
  const caller_case ccases[] = {
      {"u32", [](unsigned char* b, uint32_t o) { return _putlongonly(b, o, 16); }, "00000010"},
      {"integer", [](unsigned char* b, uint32_t o) { return _putlong(b, o, -1); },
       "00000001 FFFFFFFF"},
      {"bool minus one", [](unsigned char* b, uint32_t o) { return _putbool(b, o, -1); },
       "00000002 01"},
      {"bool zero", [](unsigned char* b, uint32_t o) { return _putbool(b, o, 0); }, "00000002 00"},
      {"double", [](unsigned char* b, uint32_t o) { return _putdouble(b, o, 21.5); },
       "00000004 2B000000 00000005"},
      {"bare text", [](unsigned char* b, uint32_t o) { return _putstringonly(b, o, "event"); },
       "00000005 'event'"},
      {"string", [](unsigned char* b, uint32_t o) { return _putstring(b, o, "params"); },
       "00000003 00000006 'params'"},
      {"absent string", [](unsigned char* b, uint32_t o) { return _putstring(b, o, nullptr); },
       "00000003 00000000"},
      {"struct head", [](unsigned char* b, uint32_t o) { return _putstructnum(b, o, 2); },
       "00000101 00000002"},
      {"array head", [](unsigned char* b, uint32_t o) { return _putarraynum(b, o, 4); },
       "00000100 00000004"},
      {"member integer",
       [](unsigned char* b, uint32_t o) { return _putstructelementlong(b, o, "faultCode", -2); },
       "00000009 'faultCode' 00000001 FFFFFFFE"},
      {"member string",
       [](unsigned char* b, uint32_t o) {
         return _putstructelementstring(b, o, "faultString", "Unknown instance");
       },
       "0000000B 'faultString' 00000003 00000010 'Unknown instance'"},
  };
  for (const auto& c : ccases) {
    SCOPED_TRACE(c.name);
    const auto expected = hex(c.wire);
    // Sized to end exactly behind the expected bytes and filled with 0xEE, so bytes a writer skips
    // stand out. Offset 3 also shows that no alignment is needed.
    std::vector<unsigned char> buf(3 + expected.size(), 0xEE);
    const uint32_t end = c.write(buf.data(), 3);
    EXPECT_EQ(end, 3 + expected.size());
    EXPECT_EQ(to_hex(buf.data() + 3, expected.size()), to_hex(expected));
    EXPECT_EQ(buf[0], 0xEE);  // nothing before the offset
  }
}

}  // namespace
