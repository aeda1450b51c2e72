// Growth rule and state of rpc_buffer.
#include <gtest/gtest.h>

#include <string>

#include "registry/binrpc.h"
#include "tests/registry/hex_fixture.h"

namespace {

// Follows the capacity, length and write state of one message buffer kept in globals. init_rpc
// starts a message holding only its header, the put functions append and enlarge it as needed, and
// free_rpc drops it. As the state outlives a test, each one sets up what it needs and clears it at
// the end.
TEST(BinrpcBuffer, StartsWithThousandBytesAndOnlyTheHeader) {
  init_rpc(0);
  EXPECT_EQ(bsize, 1000u);
  EXPECT_EQ(rpc_length(), 8u);
  EXPECT_TRUE(is_empty_rpc());
  putlong(0);
  EXPECT_FALSE(is_empty_rpc());
  free_rpc();
  EXPECT_EQ(broot, nullptr);
  EXPECT_EQ(bptr, nullptr);
  EXPECT_FALSE(is_empty_rpc());
}

TEST(BinrpcBuffer, GrowsByThousandWhenLessThanFiveHundredRemainAfterAWord) {
  struct step {
    int words;
    uint32_t capacity;
  };
  // 8 header bytes + 4 per word: 123 words leave exactly 500 free, 124 leave 496.
  for (const step s : {step{123, 1000}, step{124, 2000}, step{373, 2000}, step{374, 3000}}) {
    SCOPED_TRACE(s.words);
    init_rpc(0);
    for (int i = 0; i < s.words; i++) putlongonly(static_cast<uint32_t>(i));
    EXPECT_EQ(bsize, s.capacity);
    EXPECT_EQ(rpc_length(), 8u + 4u * s.words);
    // The words survive the moves.
    const unsigned char* last = broot + 8 + 4 * (s.words - 1);
    // Each word holds its own index, so the last one must read words - 1.
    EXPECT_EQ((last[0] << 24) | (last[1] << 16) | (last[2] << 8) | last[3], s.words - 1);
  }
  free_rpc();
}

TEST(BinrpcBuffer, LongTextGrowsByItsLengthPlusThousandBeforeCopying) {
  init_rpc(0);
  const std::string text(3000, 'x');
  putstring(text);
  EXPECT_EQ(bsize, 1000u + 3000u + 1000u);
  EXPECT_EQ(rpc_length(), 8u + 8u + 3000u);
  // The text starts at 16: 8 header bytes, then type and length with 4 bytes each.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(broot) + 16, 3000), text);
  free_rpc();
}

TEST(BinrpcBuffer, CheckBufsizeMakesRoomByTheRule) {
  struct step {
    uint32_t n;
    uint32_t capacity;
  };
  // Fresh buffer: 992 free; growth when 992 - n <= 499.
  for (const step s : {step{492, 1000}, step{493, 2493}, step{5000, 7000}}) {
    SCOPED_TRACE(s.n);
    init_rpc(0);
    // 492 leaves 500 and nothing grows; 493 leaves 499, so the capacity becomes 1000 + 493 + 1000
    // = 2493. 5000 exceeds the free space and must grow as well.
    check_rpc_bufsize(s.n);
    EXPECT_EQ(bsize, s.capacity);
  }
  free_rpc();
}

TEST(BinrpcBuffer, NothingIsWrittenWithoutABufferOrWhileReading) {
  free_rpc();
  putlong(5);
  putstring("abc");
  EXPECT_EQ(rpc_length(), 0u);
  EXPECT_EQ(set_rpc_length(), 0u);

  auto body = hex("00000001 00000005");
  set_rpc_source(body.data(), static_cast<uint32_t>(body.size()));
  putlong(7);  // must not touch the received message
  EXPECT_EQ(to_hex(body), "0000000100000005");
  // The ignored write must not have moved the read position either, so reading starts at the first
  // word.
  EXPECT_EQ(getlong(), 1);
  EXPECT_EQ(getlong(), 5);
  set_rpc_source(nullptr, 0);
}

}  // namespace
