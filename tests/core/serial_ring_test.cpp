// The receive ring of RAW ports and the RAW and HEX receive step.
#include <fcntl.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "core/serial_ring.h"
#include "tests/core/serial_fixture.h"

namespace {

// A socket pair takes the place of the device: the port record holds one end directly, without
// connect_port, and the test writes to the other. Sizes and indexes of the ring can then be
// checked to the byte.
class RawPort : public PortTest {
 protected:
  int peer = -1;
  serial_interface* port = nullptr;

  void SetUp() override {
    PortTest::SetUp();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // A read with nothing waiting must return at once instead of hanging the test.
    fcntl(sv[0], F_SETFL, O_NONBLOCK);
    port = add_port("ttyR0", IFACE_NONE, IFACE_RAW);
    port->fd = sv[0];
    // The ring functions and the tests work on this buffer directly, so it has to exist before the
    // first byte.
    port->rx_buf = std::make_unique<uint8_t[]>(SERIAL_RING_SIZE);
    peer = sv[1];
  }
  void TearDown() override {
    if (peer >= 0) close(peer);
    PortTest::TearDown();
  }
  void feed(const std::string& bytes) const { ASSERT_EQ(write(peer, bytes.data(), bytes.size()), (ssize_t)bytes.size()); }
};

TEST_F(RawPort, RingTakesAtMost2047Bytes) {
  std::string block(2048, 'x');
  // A block that does not fit is refused whole; no part of it is stored.
  write_ser_rawbuffer(port, block.data(), 2048);
  EXPECT_EQ(ring_used(port), 0u) << "a 2048-byte block is refused";
  // One of the 2048 bytes stays unused, so that equal read and write indexes can only mean an
  // empty ring.
  EXPECT_EQ(write_ser_rawbuffer(port, block.data(), 2047), 2047);
  EXPECT_EQ(ring_used(port), 2047u);
  write_ser_rawbuffer(port, "y", 1);
  EXPECT_EQ(ring_used(port), 2047u) << "the last byte stays free";
}

TEST_F(RawPort, RingWrapsAndRendersAtMost255BytesAsHex) {
  // Starting at 2040, eight bytes reach the end of the buffer and the other 292 go to its
  // beginning, which leaves the write index at 292.
  port->rx_rd = port->rx_wr = 2040;
  std::string bytes;
  for (int i = 0; i < 300; i++) bytes += static_cast<char>(i & 0xFF);
  write_ser_rawbuffer(port, bytes.data(), 300);
  EXPECT_EQ(port->rx_wr, (2040u + 300u) % 2048u);
  // Room for 255 bytes of two digits each and the closing NUL. The first call takes 255 of the 300
  // bytes, the second the remaining 45 as 90 digits.
  char out[511];
  EXPECT_EQ(read_hex_rawbuffer(port, out), 510);
  EXPECT_EQ(std::string(out, 6), "000102");
  EXPECT_EQ(ring_used(port), 45u);
  EXPECT_EQ(read_hex_rawbuffer(port, out), 90);
  EXPECT_EQ(read_hex_rawbuffer(port, out), 0);
  EXPECT_STREQ(out, "");
}

// The search counts from the read index, across the end of the buffer, and
// sees no byte outside the ones in use (the stale 'E' behind the write index).
TEST_F(RawPort, RingFindCountsFromTheReadIndexAcrossTheWrap) {
  port->rx_buf[5] = 'E';
  port->rx_rd = port->rx_wr = 2044;
  write_ser_rawbuffer(port, "abEdxE", 6);  // 2044..2047, then 0 and 1
  // Results are offsets from the read index, not buffer positions. A value that is not found gives
  // the number of bytes in use, here 6, and so does a start beyond them, such as 9.
  struct {
    uint32_t from;
    uint8_t value;
    uint32_t at;
  } const cases[] = {
      {0, 'a', 0}, {0, 'E', 2}, {3, 'E', 5}, {4, 'x', 4}, {0, 'z', 6}, {6, 'E', 6}, {9, 'a', 6},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ring_find(port, c.from, c.value), c.at) << "from " << c.from << " '" << c.value << "'";
  port->rx_rd = port->rx_wr = 3;
  EXPECT_EQ(ring_find(port, 0, 'E'), 0u) << "an empty ring has nothing to find";
}

TEST_F(RawPort, ReaderTakesWhatFitsAndLeavesTheRestWithTheDriver) {
  feed(std::string(2000, 'a'));
  EXPECT_EQ(read_ser_rawbuffer(port), 2000);
  EXPECT_EQ(ring_used(port), 2000u);
  feed(std::string(100, 'b'));
  // 2047 less the 2000 already held leaves 47; the other 53 of the 100 bytes wait in the socket.
  EXPECT_EQ(read_ser_rawbuffer(port), 47) << "as much as the ring has room for";
  EXPECT_TRUE(ring_full(port));
  EXPECT_EQ(read_ser_rawbuffer(port), 0);
  port->rx_rd = (port->rx_rd + 2000) % SERIAL_RING_SIZE;  // a reader took the a's
  EXPECT_EQ(read_ser_rawbuffer(port), 53) << "the rest was kept by the driver";
  std::string ring;
  for (uint32_t i = 0; i < ring_used(port); i++) ring += static_cast<char>(port->rx_buf[(port->rx_rd + i) % SERIAL_RING_SIZE]);
  EXPECT_EQ(ring, std::string(100, 'b'));
}

TEST_F(RawPort, PortWithoutReaderLogsAndDiscardsItsRing) {
  feed("\x01\x02\x03");
  interface_receive_step(port);
  EXPECT_EQ(ring_used(port), 0u);
  EXPECT_TRUE(routed_texts().empty());
  // Three times 1500 bytes is more than the ring holds, so this works only if each step empties
  // it.
  for (int i = 0; i < 3; i++) {
    feed(std::string(1500, 'z'));
    interface_receive_step(port);
  }
  EXPECT_EQ(ring_used(port), 0u) << "later data is not lost to a full ring";
  EXPECT_GE(port->fd, 0);
}

TEST_F(RawPort, HexPortRoutesABurstInPiecesOfAtMost510CharactersInOrder) {
  port->flags = IFACE_RAW | IFACE_HEX;
  // The idle time is longer than the 20 ms between chunks, so all four count as one burst.
  port->hex_idle = 50;
  std::thread sender([this] {
    for (int i = 0; i < 4; i++) {
      std::string chunk(100, static_cast<char>(0xA0 + i));
      (void)!write(peer, chunk.data(), chunk.size());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  ASSERT_TRUE(pump_until(port, [] { return !qovtest::routed_snapshot().empty(); }, 2000));
  sender.join();
  pump_for(port, 100);
  auto texts = routed_texts();
  ASSERT_EQ(texts.size(), 2u) << "400 bytes of one pass, none lost";
  // 400 bytes give 800 digits: 510 for the first 255 bytes and 290 for the rest.
  EXPECT_EQ(texts[0].size(), 510u);
  EXPECT_EQ(texts[1].size(), 290u);
  EXPECT_EQ(texts[0].substr(0, 4), "A0A0");
  // Byte 99, at digit 198, is the last of the first chunk and byte 100 the first of the second.
  EXPECT_EQ(texts[0].substr(198, 4), "A0A1");
  EXPECT_EQ(texts[1].substr(0, 2), "A2") << "byte 255 opens the second piece";
  EXPECT_EQ(texts[1].substr(286), "A3A3");
}

TEST_F(RawPort, HiddenHexPortIsStillRouted) {
  port->flags = IFACE_RAW | IFACE_HEX | IFACE_HIDE;
  feed("\x7f\x80");
  interface_receive_step(port);
  EXPECT_EQ(routed_texts(), std::vector<std::string>{"7F80"});
}

TEST_F(RawPort, ReadableWithoutDataClosesThePort) {
  // A closed peer makes the descriptor readable with nothing to read, which is how a vanished
  // device looks to the receive step.
  close(peer);
  // Keeps TearDown from closing the same number a second time.
  peer = -1;
  interface_receive_step(port);
  EXPECT_EQ(port->fd, -1);
  auto changes = qovtest::changes_snapshot();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].state, 0);
}

}  // namespace
