// The KLF 200 link layer: frames on the wire both ways, the pending-request
// rules of the decoder, the send ring and the hex command text.
#include "tests/gateways/klf200_fixture.h"

namespace {

using klftest::bytes;
using qovtest::fake_klf200;

std::string raw(std::initializer_list<int> b) {
  std::string out;
  for (int c : b) out += static_cast<char>(c);
  return out;
}

class KlfFrame : public KlfTest {
 protected:
  // The next frame of the receive ring after putting the bytes in.
  std::optional<bytes> decode(const std::string& wire_bytes) {
    write_ser_rawbuffer(port, wire_bytes.data(), static_cast<int>(wire_bytes.size()));
    return read_klf200_packet(port);
  }
  void pending(uint16_t command) {
    port->cmd_awaited = command;
    port->cmd_time = static_cast<uint32_t>(klftest::clock_now);
  }
};

TEST_F(KlfFrame, PacketsGoOnTheWireWithEscapesAndChecksum) {
  struct row {
    bytes packet;
    std::string wire;
  } rows[] = {
      {{3, 0x00, 0x0C}, raw({0xC0, 0x00, 0x03, 0x00, 0x0C, 0x0F, 0xC0})},
      // Data bytes C0 and DB are escaped; the checksum counts them unescaped.
      {{5, 0x02, 0x08, 0xC0, 0xDB}, raw({0xC0, 0x00, 0x05, 0x02, 0x08, 0xDB, 0xDC, 0xDB, 0xDD, 0x14, 0xC0})},
      // A checksum of C0 makes the frame one byte longer.
      {{4, 0x00, 0x08, 0xCC}, raw({0xC0, 0x00, 0x04, 0x00, 0x08, 0xCC, 0xDB, 0xDC, 0xC0})},
  };
  for (const row& r : rows) {
    EXPECT_EQ(send_klf200_packet(port, r.packet.data(), 0, 1), static_cast<int>(r.wire.size()));
    EXPECT_EQ(hex(wire()), hex(r.wire));
    EXPECT_EQ(port->cmd_awaited, klf200_command(r.packet.data()));
    // The same bytes read back give the packet again.
    std::optional<bytes> back = decode(r.wire);
    ASSERT_TRUE(back);
    EXPECT_EQ(bytes(back->begin(), back->end() - 1), r.packet);
  }
  // A length byte of C0 (189 data bytes) is escaped too, and so is the
  // checksum DB of this one.
  bytes big = {0xC0, 0x04, 0x0E};
  big.resize(0xC0, 0x11);
  ASSERT_EQ(send_klf200_packet(port, big.data(), 0, 1), 4 + 0xC0 + 2);
  const std::string w = wire();
  EXPECT_EQ(hex(w.substr(0, 4)), "C0 00 DB DC");
  std::optional<bytes> back = decode(w);
  ASSERT_TRUE(back);
  EXPECT_EQ(bytes(back->begin(), back->end() - 1), big);

  // Out of range and empty arguments send nothing.
  const bytes short_packet = {2, 0, 0};
  EXPECT_EQ(send_klf200_packet(port, short_packet.data(), 0, 1), 0);
  EXPECT_EQ(send_klf200_packet(port, nullptr, 0, 1), 0);
  EXPECT_EQ(send_klf200_packet(nullptr, big.data(), 0, 1), 0);
  EXPECT_EQ(wire(), "");
}

TEST_F(KlfFrame, SendFlagZeroPutsTheFrameIntoTheOwnReceiveRing) {
  const bytes state = {3, 0x00, 0x0D};
  EXPECT_EQ(send_klf200_packet(port, state.data(), 1, 0), 7);
  EXPECT_EQ(wire(), "");
  EXPECT_EQ(port->cmd_awaited, 0);
  std::optional<bytes> back = read_klf200_packet(port);
  ASSERT_TRUE(back);
  EXPECT_EQ(klf200_command(back->data()), 0x000D);
}

TEST_F(KlfFrame, DecoderSkipsNoiseShortFramesAndWaitsForTheRest) {
  // A pair of delimiters is skipped; the second opens the real frame.
  std::optional<bytes> f = decode(raw({0x55, 0xC0, 0xC0, 0x00, 0x03, 0x02, 0x05, 0x04, 0xC0}));
  ASSERT_TRUE(f);
  EXPECT_EQ(hex(std::string(f->begin(), f->end())), "03 02 05 04");
  EXPECT_FALSE(read_klf200_packet(port));

  // Too few bytes: nothing consumed, the frame completes later.
  const std::string state = fake_klf200::encode(0x000D, {2, 0x80, 0, 0, 0, 0});
  EXPECT_FALSE(decode(state.substr(0, 3)));
  EXPECT_EQ(ring_used(port), 3u);
  EXPECT_FALSE(decode(state.substr(3, 5)));  // no closing delimiter yet: it waits
  EXPECT_EQ(ring_used(port), 8u);
  f = decode(state.substr(8));
  ASSERT_TRUE(f);
  EXPECT_EQ(klf200_command(f->data()), 0x000D);
  EXPECT_EQ(ring_used(port), 0u);

  // Lengths that do not fit the frame are skipped, the next frame is read.
  const std::string good = fake_klf200::encode(0x0241, {});
  for (const std::string& broken : {raw({0xC0, 0x00, 0x02, 0x11, 0x22, 0x33, 0xC0}),
                                    raw({0xC0, 0x00, 0xFF, 0x11, 0x22, 0x33, 0xC0}),
                                    raw({0xC0, 0x00, 0x09, 0x11, 0x22, 0x33, 0xC0}),
                                    raw({0xC0, 0x00, 0x03, 0xDB, 0xDC, 0xDB, 0xC0})}) {
    f = decode(broken + good);
    ASSERT_TRUE(f) << hex(broken);
    EXPECT_EQ(klf200_command(f->data()), 0x0241) << hex(broken);
    EXPECT_EQ(ring_used(port), 0u);
  }
}

TEST_F(KlfFrame, AnOpeningDelimiterWithoutEndIsGivenUpOnlyPastTheLongestFrame) {
  // 513 bytes without a closing delimiter could still be a frame.
  std::string stray = raw({0xC0, 0x00, 0x03});
  stray += std::string(510, '\x11');
  EXPECT_FALSE(decode(stray));
  EXPECT_EQ(ring_used(port), 513u);
  // One more and it cannot be: the search goes on behind it.
  EXPECT_FALSE(decode("\x11"));
  EXPECT_EQ(ring_used(port), 0u);
  std::optional<bytes> f = decode(fake_klf200::encode(0x2001, {}));
  ASSERT_TRUE(f);
  EXPECT_EQ(klf200_command(f->data()), 0x2001);
}

TEST_F(KlfFrame, BadChecksumIsDroppedAndLoggedWithThePendingRequestKept) {
  pending(0x0202);
  std::string corrupt = fake_klf200::encode(0x0203, {0, 1});
  corrupt[corrupt.size() - 2] ^= 0x01;
  std::optional<bytes> f = decode(corrupt + fake_klf200::encode(0x0204, {}));
  ASSERT_TRUE(f);
  EXPECT_EQ(klf200_command(f->data()), 0x0204);  // the one after it
  EXPECT_EQ(port->cmd_awaited, 0x0202);
  EXPECT_TRUE(logged("KLF200(ttyKLF) RCV(0203) - CRC error"));
}

TEST_F(KlfFrame, ConfirmationsEndThePendingRequestAndErrorsAreNamed) {
  pending(0x0305);
  // Another request's confirmation and notifications leave it pending.
  ASSERT_TRUE(decode(fake_klf200::encode(0x0301, {0, 1, 1})));
  EXPECT_EQ(port->cmd_awaited, 0x0305);
  ASSERT_TRUE(decode(fake_klf200::encode(0x0306, {0, 1, 1})));
  EXPECT_EQ(port->cmd_awaited, 0);
  EXPECT_EQ(port->cmd_time, 0u);

  pending(0x0507);  // the activation log request is confirmed by 0509
  ASSERT_TRUE(decode(fake_klf200::encode(0x0508, {})));
  EXPECT_EQ(port->cmd_awaited, 0x0507);
  ASSERT_TRUE(decode(fake_klf200::encode(0x0509, {})));
  EXPECT_EQ(port->cmd_awaited, 0);

  // An empty scene list comes as error 1: it becomes the empty confirmation.
  pending(0x040C);
  std::optional<bytes> f = decode(fake_klf200::encode(0x0000, {1}));
  ASSERT_TRUE(f);
  EXPECT_EQ(hex(std::string(f->begin(), f->begin() + 4)), "04 04 0D 00");
  EXPECT_EQ(port->cmd_awaited, 0);
  EXPECT_TRUE(logged("KLF200(ttyKLF) REQ(040C) - GW_ERROR(1) Unknown Command or command is not accepted at this state."));

  pending(0x0300);
  f = decode(fake_klf200::encode(0x0000, {12}));
  ASSERT_TRUE(f);
  EXPECT_EQ(klf200_command(f->data()), 0x0000);
  EXPECT_EQ(port->cmd_awaited, 0);
  EXPECT_TRUE(logged("REQ(0300) - GW_ERROR(12) Not authenticated."));
  ASSERT_TRUE(decode(fake_klf200::encode(0x0000, {99})));
  EXPECT_TRUE(logged("GW_ERROR(99) not defined."));
}

TEST_F(KlfFrame, SendRingHoldsRequestsWhileOneIsPendingAndWraps) {
  init_klf200(port);  // the password request is pending
  EXPECT_EQ(commands(sent()), std::vector<uint16_t>({0x3000}));
  const bytes scene = {4, 0x04, 0x0F, 0x07};
  EXPECT_EQ(write_klf200(port, scene.data(), 1, 1), 4);
  EXPECT_EQ(wire(), "");
  // Queued behind the start-up queries, in arrival order.
  std::vector<uint16_t> order;
  while (const uint8_t* e = read_sendbuffer(port)) order.push_back(klf200_command(e));
  EXPECT_EQ(order, std::vector<uint16_t>({0x0202, 0x040C, 0x0229, 0x0240, 0x040F}));
  EXPECT_EQ(port->tx_rd, 0u);
  EXPECT_EQ(port->tx_wr, 0u);
  // With send flag 0 nothing waits.
  EXPECT_EQ(write_klf200(port, scene.data(), 1, 0), 8);

  // Wrap: 4 bytes left at the end are too few for 5; index 0 takes it.
  const bytes state = {3, 0x00, 0x0C};
  port->tx_rd = 1000;
  port->tx_wr = 2044;
  port->tx_buf[2044] = 0;
  EXPECT_EQ(write_sendbuffer(port, state.data(), 1), 3);
  EXPECT_EQ(port->tx_wr, 4u);
  port->tx_rd = 3;
  port->tx_wr = 2044;
  EXPECT_EQ(write_sendbuffer(port, state.data(), 1), 0);
  EXPECT_TRUE(logged("KLF200(ttyKLF) sendbuffer full, CMD(000C) - need(5 bytes) free(4 bytes)!"));

  // 511 entries of 4 bytes fill the ring; the reader follows the 0 at the
  // old end to index 0.
  port->tx_rd = port->tx_wr = 0;
  for (int i = 0; i < 511; i++) ASSERT_EQ(write_sendbuffer(port, state.data(), 1), 3) << i;
  EXPECT_EQ(write_sendbuffer(port, state.data(), 1), 0);
  for (int i = 0; i < 400; i++) ASSERT_NE(read_sendbuffer(port), nullptr);
  for (int i = 0; i < 300; i++) ASSERT_EQ(write_sendbuffer(port, state.data(), 1), 3) << i;
  int left = 0;
  while (const uint8_t* e = read_sendbuffer(port)) {
    ASSERT_EQ(klf200_command(e), 0x000C);
    left++;
  }
  EXPECT_EQ(left, 411);
}

TEST_F(KlfFrame, RefusedPasswordDiscardsEveryQueuedRequest) {
  init_klf200(port);
  sent();
  answer(0x3001, {1});
  EXPECT_FALSE(klf200_authenticated(port));
  EXPECT_EQ(read_sendbuffer(port), nullptr);
  EXPECT_EQ(port->version.value_or(""), "authentication failed");
  EXPECT_TRUE(logged("KLF200(ttyKLF) authentication failed!"));
  EXPECT_TRUE(sent().empty());
}

// A GW_COMMAND_SEND_REQ for node 3 with that main parameter.
bytes command_for_node_3(uint16_t mp) {
  std::vector<uint8_t> data(66, 0);
  data[7] = static_cast<uint8_t>(mp >> 8);
  data[8] = static_cast<uint8_t>(mp);
  data[41] = 1;
  data[42] = 3;
  return klf200_packet(GW_COMMAND_SEND_REQ, data);
}

TEST_F(KlfFrame, RequestsAreNamedWithTheirNodesAndValueWhenDropped) {
  struct row {
    bytes packet;
    const char* text;
  } rows[] = {
      {command_for_node_3(35840), "CMD(0300) node 3 MP 35840 (level 0.300)"},
      {klf200_packet(GW_ACTIVATE_PRODUCTGROUP_REQ, {0, 1, 8, 3, 5, 0, 0xC8, 0x00, 0}),
       "CMD(0447) group 5 MP 51200 (level 0.000)"},
      {klf200_packet(GW_COMMAND_SEND_REQ, {0, 1}), "CMD(0300) 0001"},  // too short for its fields
      {klf200_packet(GW_ACTIVATE_SCENE_REQ, {0, 2, 8, 3, 7, 0}), "CMD(0412) 000208030700"},
  };
  for (const row& r : rows) EXPECT_EQ(klf200_command_text(r.packet.data()), r.text);
}

TEST_F(KlfFrame, NodeCommandsAreKeptForTheNextStartUpOrLoggedWhenDropped) {
  init_klf200(port);
  const bytes level = command_for_node_3(35840), status = klf200_packet(GW_STATUS_REQUEST_REQ, {0, 2, 1, 3});
  ASSERT_EQ(write_klf200(port, level.data(), 1, 1), level[0]);
  ASSERT_EQ(write_klf200(port, status.data(), 1, 1), status[0]);
  // The link starts again (a reconnect): the queries are asked anew, the
  // command waits behind them.
  init_klf200(port);
  std::vector<uint16_t> order;
  while (const uint8_t* e = read_sendbuffer(port)) order.push_back(klf200_command(e));
  EXPECT_EQ(order, std::vector<uint16_t>({0x0202, 0x040C, 0x0229, 0x0240, 0x0300}));
  EXPECT_FALSE(logged("not sent"));

  // Queued longer than the link may take to come back: dropped and logged.
  ASSERT_EQ(write_klf200(port, level.data(), 1, 1), level[0]);
  klftest::clock_now += KLF200_QUEUE_KEEP + 1;
  init_klf200(port);
  EXPECT_TRUE(logged("KLF200(ttyKLF) CMD(0300) node 3 MP 35840 (level 0.300) not sent: waited too long"));

  // A refused log-in drops what waits, each command logged.
  ASSERT_EQ(write_klf200(port, level.data(), 1, 1), level[0]);
  answer(0x3001, {1});
  EXPECT_TRUE(logged("KLF200(ttyKLF) CMD(0300) node 3 MP 35840 (level 0.300) not sent: log-in refused"));
  EXPECT_EQ(read_sendbuffer(port), nullptr);
}

TEST_F(KlfFrame, HexCommandTextIssuesOneFramePerPiece) {
  struct row {
    const char* text;
    std::string wire;
  } rows[] = {
      {"02 08|03 41", raw({0xC0, 0x00, 0x05, 0x02, 0x08, 0x03, 0x41, 0x4D, 0xC0})},
      {"00-0c", raw({0xC0, 0x00, 0x03, 0x00, 0x0C, 0x0F, 0xC0})},
      {"02", ""},
      {"xx:000C", raw({0xC0, 0x00, 0x03, 0x00, 0x0C, 0x0F, 0xC0})},
      {"0208 c0 db", raw({0xC0, 0x00, 0x05, 0x02, 0x08, 0xDB, 0xDC, 0xDB, 0xDD, 0x14, 0xC0})},
      {"000C zz 11:", raw({0xC0, 0x00, 0x03, 0x00, 0x0C, 0x0F, 0xC0})},
      {"\xE4 0008", raw({0xC0, 0x00, 0x03, 0x00, 0x08, 0x0B, 0xC0})},
  };
  for (const row& r : rows) {
    // The command channel of the port (terminal page, alive command).
    write_serial_str_raw(port, r.text, 2);
    EXPECT_EQ(hex(wire()), hex(r.wire)) << r.text;
    clear_klf200_pending(port);
  }
  EXPECT_TRUE(logged("TRXio [ttyKLF] <-T 0208|0341"));
  port->tx_buf = std::make_unique<uint8_t[]>(SERIAL_RING_SIZE);  // as the start-up leaves it
  EXPECT_EQ(write_klf200_hex(port, "000C:0008", 1, 1), 7 + 3);  // the second waits for the first
  EXPECT_EQ(commands(sent()), std::vector<uint16_t>({0x000C}));
  EXPECT_EQ(write_klf200_hex(nullptr, "000C", 1, 1), 0);
  EXPECT_EQ(write_klf200_hexstr(nullptr, "000C", 1, 1), 0);
  clear_klf200_pending(port);

  // 252 bytes make the longest frame; 253 are neither sent nor queued.
  std::string longest = "0300", too_long = "0300";
  for (int i = 0; i < 250; i++) longest += "11";
  for (int i = 0; i < 251; i++) too_long += "11";
  EXPECT_GT(write_klf200_hexstr(port, longest.c_str(), 0, 1), 0);
  clear_klf200_pending(port);
  EXPECT_EQ(write_klf200_hexstr(port, too_long.c_str(), 0, 1), 0);
  std::vector<qovtest::klf_frame> frames = sent();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].data.size(), 250u);
}

}  // namespace
