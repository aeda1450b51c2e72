// Readers on received bytes: values, double rounding, string limits and the
// bound of the received length.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "registry/binrpc.h"
#include "tests/registry/hex_fixture.h"

namespace {

// Holds a received body in an allocation of exactly its size, so that any
// read past it is caught.
struct received {
  std::vector<unsigned char> bytes;
  explicit received(std::vector<unsigned char> b) : bytes(std::move(b)) {
    set_rpc_source(bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  ~received() { set_rpc_source(nullptr, 0); }
};

TEST(BinrpcDecode, IntegersAndBooleans) {
  received r(hex("FFFFFFFE 7FFFFFFF 02 01"));
  EXPECT_EQ(getlong(), -2);
  EXPECT_EQ(getlong(), INT32_MAX);
  EXPECT_EQ(getbool(), 2);  // the byte unchanged
  EXPECT_EQ(getbool(), 1);
  EXPECT_EQ(rpc_position(), 10u);
}

TEST(BinrpcDecode, DoublesAreRoundedByTheirMagnitude) {
  struct double_case {
    const char* wire;
    double value;
  };
  const double_case cases[] = {
      {"00000000 00000000", 0.0},
      {"2B000000 00000005", 21.5},
      {"D0000000 00000001", -1.5},
      {"33333333 FFFFFFFD", 0.1},          // nearest double after rounding
      {"26948ADA 0000000B", 1234.5678},    // four decimals kept
      {"33333333 FFFFFFFC", 0.05},         // nine decimals kept
      {"2AAAAAAA FFFFFFFF", 0.33333333},   // eight decimals
      {"20000000 00000015", 1048576.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wire);
    received r(hex(c.wire));
    EXPECT_EQ(getdouble(), c.value);
  }
}

TEST(BinrpcDecode, ExtremeExponentsGiveInfinityOrZeroWithoutFault) {
  {
    received r(hex("20000000 7FFFFFFF"));
    EXPECT_TRUE(std::isinf(getdouble()));
  }
  {
    received r(hex("20000000 80000000"));
    EXPECT_EQ(getdouble(), 0.0);
  }
  {
    received r(hex("00000001 FFFFFBD0"));  // a denormal-range value stays as it is
    const double v = getdouble();
    EXPECT_TRUE(std::isfinite(v));
  }
}

TEST(BinrpcDecode, StringUpToTheLimitIsReadNormally) {
  const std::string text(9999, 'q');
  auto bytes = hex("0000270F");
  bytes.insert(bytes.end(), text.begin(), text.end());
  received r(bytes);
  const auto s = getstring();
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, text);
  EXPECT_EQ(rpc_position(), 4u + 9999u);
}

TEST(BinrpcDecode, CorruptStringLengthTakesAZeroTerminatedTextFromTheLengthField) {
  struct corrupt_case {
    const char* name;
    std::string wire;
    std::string text;
    uint32_t position;
  };
  const corrupt_case cases[] = {
      // 10001: the first length byte is 0, so the text is empty; one byte is consumed.
      {"length 10001", "00002711 'abcd'", "", 1},
      // The length bytes are printable: taken with what follows up to the zero.
      {"printable length", "7F414243 'DEF' 00 'GH'", "\x7F" "ABCDEF", 8},
      // No terminator before the body end: bounded by the received length.
      {"no terminator", "41414141 'B'", "AAAAB", 5},
      // More than 100 characters: empty text, position stays on the length field.
      {"long text", "41414141 '" + std::string(200, 'A') + "' 00", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    received r(hex(c.wire));
    const auto s = getstring();
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, c.text);
    EXPECT_EQ(rpc_position(), c.position);
  }
}

TEST(BinrpcDecode, ReadsPastTheReceivedLengthGiveNothing) {
  {
    received r(hex("0000"));
    EXPECT_EQ(getlong(), 0);
    EXPECT_EQ(rpc_position(), 2u);
    EXPECT_EQ(getbool(), 0);
  }
  {
    received r(hex("00000005 'abc'"));  // declares 5, has 3
    EXPECT_FALSE(getstring());
    EXPECT_EQ(rpc_position(), 7u);
  }
  {
    received r(hex("20000000 0000"));
    EXPECT_EQ(getdouble(), 0.0);
    EXPECT_EQ(rpc_position(), 6u);
  }
  {
    received r(hex("00"));
    EXPECT_FALSE(getstring());
  }
}

}  // namespace
