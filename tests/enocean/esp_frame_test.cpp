// ESP3 packets and ESP2 frames: checksums, the writers and the ring readers
// with every way a byte stream can go wrong.
#include "tests/enocean/esp_fixture.h"

namespace {

using qovtest::esp2_frame;
using qovtest::esp3_frame;
using qovtest::from_hex;
using qovtest::to_hex;

std::string wire(const esp_packet& p) { return to_hex(std::string(p.begin(), p.end())); }

class EspFrame : public EspTest {};

TEST_F(EspFrame, CrcAndChecksumMatchTheFixedRequestsAndTheFakesOwnTable) {
  const uint8_t header[] = {0x00, 0x01, 0x00, 0x05};
  EXPECT_EQ(calc_u8CRC(header, 4, 0), 0x70);
  const uint8_t version = 0x03, idbase = 0x08;
  EXPECT_EQ(calc_u8CRC(&version, 1, 0), 0x09);
  EXPECT_EQ(calc_u8CRC(&idbase, 1, 0), 0x38);
  EXPECT_EQ(calc_u8CRC(header, 0, 0x5A), 0x5A) << "a count below 1 returns the initial value";
  // Continuing from a value is the same as one run over both parts.
  std::string all;
  for (int i = 0; i < 300; i++) all += static_cast<char>(i * 37);
  const auto* b = reinterpret_cast<const uint8_t*>(all.data());
  EXPECT_EQ(calc_u8CRC(b + 100, 200, calc_u8CRC(b, 100, 0)), qovtest::fake_crc8(all));
  EXPECT_EQ(calc_CSUM(b, 0), 0);
  const uint8_t sum[] = {0xAB, 0x4B, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(calc_CSUM(sum, 11), 0xF6);
}

TEST_F(EspFrame, Esp3WriterBuildsThePacketAndRefusesWhatCannotBeFramed) {
  int peer = -1;
  serial_interface* p = socket_port(IFACE_ESP3, peer);
  const uint8_t data[] = {0xF6, 0x30, 0xFF, 0x80, 0x12, 0x85, 0x30};
  EXPECT_EQ(send_esp3_packet(p, ESP3_RADIO_ERP1, 7, data, 0, nullptr, 1), 14);
  EXPECT_EQ(to_hex(drain(peer)), "55000700011" "1F630FF80128530CF");
  uint8_t optional[256] = {};
  EXPECT_EQ(send_esp3_packet(p, 1, 7, data, 256, optional, 1), 0) << "optional length 256";
  EXPECT_EQ(send_esp3_packet(p, 1, 0, nullptr, 0, nullptr, 1), 0) << "nothing to send";
  EXPECT_EQ(send_esp3_packet(p, 1, 1, data, 255, optional, 1), 263);
  EXPECT_EQ(drain(peer).size(), 263u);

  // Direct 0: the packet lands in the port's own ring as if received.
  EXPECT_EQ(send_esp3_packet(p, 1, 7, data, 0, nullptr, 0), 14);
  EXPECT_EQ(drain(peer, 50), "");
  EXPECT_EQ(wire(read_esp3_packet(p)), "55000700011" "1F630FF80128530CF");
}

TEST_F(EspFrame, Esp3ShortWriteIsLoggedAndDisconnectsThePort) {
  serial_interface* p = ring_port(IFACE_ESP3, "ttyE1");
  p->fd = open("/dev/null", O_RDONLY);  // every write fails
  const uint8_t data[] = {0x05, 0x08};
  EXPECT_EQ(send_esp3_packet(p, ESP3_COMMON_COMMAND, 2, data, 0, nullptr, 1), 0);
  EXPECT_EQ(p->fd, -1);
  EXPECT_EQ(log_count("syslog: USB(/ttyE1) write esp3 (9:-1) "), 1u) << log_text();
}

TEST_F(EspFrame, Esp3ReaderFindsPacketsInNoiseAndAfterBadChecks) {
  serial_interface* p = ring_port(IFACE_ESP3);
  const std::string good = esp3_frame(0x01, from_hex("F6 50 01 02 03 04 30"), from_hex("01 FF FF FF FF 2D 00"));
  struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"garbage before the sync byte", from_hex("00 13 AA FF") + good},
      // A bad CRC8H: the search restarts one byte after that sync byte, where
      // the real packet begins.
      {"packet inside a garbled header", std::string("\x55") + good},
      // A bad data CRC: the search resumes at the first data byte, where the
      // next packet hides.
      {"packet inside bad data", [&] {
         std::string outer = esp3_frame(0x01, good + "x");
         outer.back() ^= 1;
         return outer;
       }()},
      // Valid CRC8H announcing 2041 data bytes: a packet that can never fit
      // the ring is a bad header.
      {"header larger than the ring", [&] {
         std::string h = from_hex("07 F9 00 01");
         return std::string("\x55") + h + static_cast<char>(qovtest::fake_crc8(h)) + good;
       }()},
  };
  for (const auto& c : cases) {
    p->rx_rd = p->rx_wr = 0;
    feed(p, c.bytes);
    EXPECT_EQ(wire(read_esp3_packet(p)), to_hex(good)) << c.what;
    EXPECT_TRUE(read_esp3_packet(p).empty()) << c.what;
    EXPECT_EQ(p->rx_rd, p->rx_wr) << c.what;
  }
}

TEST_F(EspFrame, Esp3ReaderWaitsForTheRestOfAPacketSplitOverReads) {
  serial_interface* p = ring_port(IFACE_ESP3);
  const std::string good = esp3_frame(0x01, from_hex("A5 00 00 00 08 01 02 03 04 00"));
  p->rx_rd = p->rx_wr = 2040;  // the packet wraps round the ring's end
  for (size_t i = 0; i + 1 < good.size(); i++) {
    feed(p, good.substr(i, 1));
    EXPECT_TRUE(read_esp3_packet(p).empty()) << "after " << i + 1 << " bytes";
    EXPECT_EQ(p->rx_rd, 2040u) << "r stays on the sync byte";
  }
  feed(p, good.substr(good.size() - 1));
  EXPECT_EQ(wire(read_esp3_packet(p)), to_hex(good));
}

TEST_F(EspFrame, Esp3PacketNotCompleteWithinItsLineTimeIsGivenUp) {
  serial_interface* p = ring_port(IFACE_ESP3);
  p->cflag = 0x1031;  // 57600 baud, 8 bits
  // A header that checks and announces 1895 bytes (329 ms at 57600 baud),
  // then a good packet and nothing more.
  std::string h = from_hex("07 60 00 01");
  std::string bytes = std::string("\x55") + h + static_cast<char>(qovtest::fake_crc8(h));
  const std::string good = esp3_frame(0x01, from_hex("D5 09 01 02 03 04 00"));
  feed(p, bytes + std::string(100, '\0') + good);
  EXPECT_TRUE(read_esp3_packet(p).empty()) << "waits for the rest";
  const int limit = frame_line_ms(p, 1895, ESP_FRAME_MARGIN_MS);
  EXPECT_EQ(limit, 328 + ESP_FRAME_MARGIN_MS);  // 18950 bits at 57600 baud
  usleep(static_cast<useconds_t>(limit - 100) * 1000);
  EXPECT_TRUE(read_esp3_packet(p).empty()) << "still within its time";
  usleep(200 * 1000);
  EXPECT_EQ(wire(read_esp3_packet(p)), to_hex(good));
  EXPECT_EQ(log_count("ESP3 packet of 1895 bytes incomplete, dropped"), 1u);
}

TEST_F(EspFrame, Esp2WriterPadsSpreadsTheShortFormOnLoopBackAndRefusesBadLengths) {
  int peer = -1;
  serial_interface* p = socket_port(IFACE_ESP2, peer);
  const uint8_t rps[] = {0x05, 0x30, 0x01, 0x02, 0x03, 0x04, 0x30};
  EXPECT_EQ(send_esp2_packet(p, ESP2_RADIO_TX, 7, rps, 1), 14);
  EXPECT_EQ(to_hex(drain(peer)), to_hex(esp2_frame(0x6B, from_hex("05 30 01 02 03 04 30"))));
  EXPECT_EQ(send_esp2_packet(p, ESP2_RADIO_TX, 7, rps, 0), 14);
  esp_packet looped = read_esp2_packet(p);
  EXPECT_EQ(wire(looped), to_hex(esp2_frame(0x6B, from_hex("05 30 00 00 00 01 02 03 04 30"))));
  EXPECT_EQ(send_esp2_packet(p, ESP2_COMMAND, 0, rps, 1), 0);
  EXPECT_EQ(send_esp2_packet(p, ESP2_COMMAND, 11, rps, 1), 0);
  EXPECT_EQ(drain(peer, 50), "");
  const uint8_t version = 0x4B;
  send_esp2_packet(p, ESP2_COMMAND, 1, &version, 1);
  EXPECT_EQ(to_hex(drain(peer)), "A55AAB4B000000000000000000F6");
}

TEST_F(EspFrame, Esp2ReaderSkipsBrokenFramesAndTakesRelayedRadioTelegrams) {
  serial_interface* p = ring_port(IFACE_ESP2);
  const std::string good = esp2_frame(0x0B, from_hex("07 01 02 03 08 01 02 03 04 00"));
  std::string bad_sum = good;
  bad_sum[13] ^= 0x10;
  std::string bad_length = good;
  bad_length[2] = 0x0C;
  const std::string cases[] = {
      from_hex("A5 00 11") + good,               // missing 5A
      bad_length.substr(0, 3) + good,             // wrong length in the header
      bad_sum.substr(0, 3) + good,                // checksum, resumed at ORG
      bad_sum + good,
  };
  for (const auto& c : cases) {
    p->rx_rd = p->rx_wr = 0;
    feed(p, c);
    EXPECT_EQ(wire(read_esp2_packet(p)), to_hex(good)) << to_hex(c);
    EXPECT_TRUE(read_esp2_packet(p).empty());
  }
  // 13 bytes wait for the fourteenth.
  p->rx_rd = p->rx_wr = 0;
  feed(p, good.substr(0, 13));
  EXPECT_TRUE(read_esp2_packet(p).empty());
  EXPECT_EQ(p->rx_rd, 0u);
  feed(p, good.substr(13));
  EXPECT_FALSE(read_esp2_packet(p).empty());
  // A radio telegram relayed as a message telegram comes out as received.
  feed(p, esp2_frame(0x8B, from_hex("07 01 02 03 08 01 02 03 04 00")));
  EXPECT_EQ(wire(read_esp2_packet(p)).substr(0, 26), to_hex(good).substr(0, 26));
  feed(p, esp2_frame(0x8B, from_hex("58")));
  EXPECT_EQ(read_esp2_packet(p)[2], 0x8B) << "an answer stays a message telegram";
}

}  // namespace
