// The message walker: the items a consumer sees, their order, depth and
// counts, and where the walk stops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registry/binrpc.h"
#include "tests/registry/hex_fixture.h"

namespace {

// A copy of what the walker hands on at one call. The walker leaves each item in the global adata,
// so record() must take the fields out at once, and the tests compare the copies in items after
// the walk has ended.
struct seen {
  uint32_t t;
  int depth;
  uint32_t count;
  std::string s;
  int32_t l;
  uint8_t b;
  double d;
  bool done;
};
std::vector<seen> items;

void record() {
  // An item without a string is stored as "", so these records cannot tell a missing string from
  // an empty one.
  items.push_back({adata.t, adata.depth, adata.count, adata.vs.value_or(""), adata.vl, adata.vb,
                   adata.vd, adata.done});
}

// Walks `params` top-level values in the body; the body is held in an
// allocation of exactly its size.
struct walk {
  std::vector<unsigned char> bytes;
  bool ok = false;
  walk(const std::vector<unsigned char>& body, uint32_t params) : bytes(body) {
    items.clear();
    clear_rpc_levels();
    tag_unknown = false;
    set_rpc_source(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // Level 1 stands for the top level and counts the values still to come there; level 0 lies
    // under it, and a complete walk ends with levelptr back at 0.
    level[0].count = 0;
    levelptr = 1;
    level[1].count = params;
    // The walker expects the first tag to be read already. With no values nothing is read, and the
    // tag 0 it gets comes back as RPC_END.
    const uint32_t tag = params ? static_cast<uint32_t>(getlong()) : 0;
    ok = analyze_data_to(tag, record);
  }
  ~walk() { set_rpc_source(nullptr, 0); }
};

// {"a": 1, "b": ["x", true]}, 2.5
const char* nested =
    "00000101 00000002"
    "00000001 'a' 00000001 00000001"
    "00000001 'b' 00000100 00000002 00000003 00000001 'x' 00000002 01"
    "00000004 28000000 00000002";

// A struct takes two levels, one for its keys and one for their values: the struct is at depth 1,
// "a" at 2, its 1 at 3. The array under "b" is at 3 as well and its elements at 4, then the double
// is back at 1.
TEST(BinrpcWalk, NestedValuesReachTheConsumerInOrder) {
  walk w(hex(nested), 2);
  EXPECT_TRUE(w.ok);
  struct want {
    uint32_t t;
    int depth;
  };
  const want expected[] = {{RPC_STRUCT, 1},     {RPC_MEMBER_COUNT, 1}, {RPC_MEMBER_KEY, 2},
                           {RPC_INTEGER, 3},    {RPC_MEMBER_KEY, 2},   {RPC_ARRAY, 3},
                           {RPC_STRING, 4},     {RPC_BOOL, 4},         {RPC_DOUBLE, 1}};
  ASSERT_EQ(items.size(), std::size(expected));
  for (size_t i = 0; i < items.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(items[i].t, expected[i].t);
    EXPECT_EQ(items[i].depth, expected[i].depth);
  }
  EXPECT_EQ(items[1].count, 2u);
  EXPECT_EQ(items[2].s, "a");
  EXPECT_EQ(items[3].l, 1);
  EXPECT_EQ(items[4].s, "b");
  EXPECT_EQ(items[5].count, 2u);
  EXPECT_EQ(items[6].s, "x");
  EXPECT_EQ(items[7].b, 1);
  // The double is a mantissa over 2^30 and an exponent of two: 0x28000000 / 2^30 = 0.625, times
  // 2^2 gives 2.5.
  EXPECT_EQ(items[8].d, 2.5);
  EXPECT_EQ(levelptr, 0);
}

TEST(BinrpcWalk, OneByteShortOfTheLastPayloadStopsWithAPositionError) {
  auto body = hex(nested);
  body.pop_back();
  walk w(body, 2);
  EXPECT_FALSE(w.ok);
  ASSERT_EQ(items.size(), 8u);  // the double is not handed on
  EXPECT_EQ(items.back().t, RPC_BOOL);
}

// Three values give four items, because a struct reports its member count even when that is 0. The
// depth of the last integer shows that both empty containers closed their level.
TEST(BinrpcWalk, EmptyArrayAndEmptyStructEachCountAsOneValue) {
  walk w(hex("00000100 00000000  00000101 00000000  00000001 00000005"), 3);
  EXPECT_TRUE(w.ok);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].t, RPC_ARRAY);
  EXPECT_EQ(items[0].count, 0u);
  EXPECT_EQ(items[1].t, RPC_STRUCT);
  EXPECT_EQ(items[2].t, RPC_MEMBER_COUNT);
  EXPECT_EQ(items[2].count, 0u);
  EXPECT_EQ(items[3].t, RPC_INTEGER);
  EXPECT_EQ(items[3].l, 5);
  EXPECT_EQ(items[3].depth, 1);
}

TEST(BinrpcWalk, EndMarkerIsHandedOnAsDone) {
  walk w(hex(""), 0);
  EXPECT_TRUE(w.ok);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].t, RPC_END);
  EXPECT_TRUE(items[0].done);
}

TEST(BinrpcWalk, UnknownTagStopsTheWalk) {
  walk w(hex("00000001 00000002 00000099 00000001 00000005"), 3);
  EXPECT_FALSE(w.ok);
  EXPECT_TRUE(tag_unknown);
  ASSERT_EQ(items.size(), 1u) << "the consumer sees the values before it only";
  EXPECT_EQ(items[0].t, RPC_INTEGER);
  EXPECT_EQ(items[0].l, 2);
}

TEST(BinrpcWalk, NestingDeeperThanTheStackStopsTheWalk) {
  std::string body;
  for (int i = 0; i < 40; i++) body += "00000100 00000001 ";
  body += "00000001 00000007";
  walk w(hex(body), 1);
  EXPECT_FALSE(w.ok);
  ASSERT_FALSE(items.empty());
  EXPECT_LT(items.size(), 40u);
  for (const auto& it : items) EXPECT_LT(it.depth, RPC_LEVELS);
  EXPECT_EQ(items.back().t, RPC_ARRAY);
}

// With two levels for each struct, 20 of them put the innermost integer at depth 41, as deep as
// the 40 arrays above do.
TEST(BinrpcWalk, DeepStructsStopTheWalkToo) {
  std::string body;
  for (int i = 0; i < 20; i++) body += "00000101 00000001 00000001 'k' ";
  body += "00000001 00000007";
  walk w(hex(body), 1);
  EXPECT_FALSE(w.ok);
  for (const auto& it : items) EXPECT_LT(it.depth, RPC_LEVELS);
}

// The declared count is handed on as it stands, and a body that ends between two values ends the
// walk without an error.
TEST(BinrpcWalk, HugeDeclaredCountEndsAtTheBodyEnd) {
  walk w(hex("00000100 FFFFFFFF 00000001 00000001 00000001 00000002"), 1);
  EXPECT_TRUE(w.ok);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].count, 0xFFFFFFFFu);
  EXPECT_EQ(items[2].l, 2);
}

TEST(BinrpcWalk, TruncatedContainerHeadsAreReported) {
  // Here the body ends inside a value instead: a missing count, a key length cut to two bytes, and
  // a string with two of its four bytes.
  for (const char* body : {"00000100", "00000101", "00000101 00000001 0000",
                           "00000003 00000004 'ab'"}) {
    SCOPED_TRACE(body);
    walk w(hex(body), 1);
    EXPECT_FALSE(w.ok);
  }
}

}  // namespace
