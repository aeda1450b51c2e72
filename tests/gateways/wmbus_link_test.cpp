// The module link: CRCs, the frames the daemon sends, taking frames out of
// the receive ring (split, noisy and broken input), typed hex commands and
// the choice of a module port.
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/gateways/wmbus_fixture.h"

namespace {

using qovtest::fake_wmod_module;
using qovtest::to_hex;

class WmodLink : public WmbusEnv {
 protected:
  // Turns a missing frame into text too, so that a failed comparison prints both sides readably.
  static std::string hex_of(const std::optional<wmod_frame>& f) {
    return f ? to_hex(bytes(f->begin(), f->end())) : "none";
  }
  // Gives the frames as they came over the line, with header and CRC, so the tests compare exact
  // bytes.
  static std::vector<std::string> raw_frames(const fake_wmod_module& m) {
    std::vector<std::string> out;
    for (const auto& f : m.frames()) out.push_back(to_hex(f.raw));
    return out;
  }
};

// The check values are the usual ones for the digits 1 to 9. The fake module has its own CRC code;
// if both sides shared one routine, an error in it would go unnoticed in the other tests.
TEST(WmodCrc, BothRoutinesGiveTheirCheckValuesAndAgreeWithTheFakeModule) {
  const std::string digits = "123456789";
  const auto* b = reinterpret_cast<const uint8_t*>(digits.data());
  EXPECT_EQ(crc16(b, 9, WMOD_CRC_POLY, WMOD_CRC_START), 0x906E);
  EXPECT_EQ(crc16_(b, 9, WMBUS_BLOCK_POLY, WMBUS_BLOCK_START), 0xC2B7);
  EXPECT_EQ(qovtest::x25_crc(digits), 0x906E);
  EXPECT_EQ(qovtest::en13757_crc(digits), 0xC2B7);
  EXPECT_EQ(crc16(b, 0, WMOD_CRC_POLY, 0x1234), 0xEDCB) << "no bytes: the inverted start value";
  // The independent forms agree on every length of some arbitrary data.
  bytes data;
  for (int i = 0; i < 64; i++) data.push_back(static_cast<char>(i * 37 + 11));
  // Takes each prefix from 1 to 64 bytes. ASSERT stops at the first length that differs, which
  // points to the failing step.
  for (size_t n = 1; n <= data.size(); n++) {
    const auto* d = reinterpret_cast<const uint8_t*>(data.data());
    ASSERT_EQ(crc16(d, static_cast<uint16_t>(n), WMOD_CRC_POLY, WMOD_CRC_START), qovtest::x25_crc(data.substr(0, n)));
    ASSERT_EQ(crc16_(d, static_cast<uint16_t>(n), WMBUS_BLOCK_POLY, 0), qovtest::en13757_crc(data.substr(0, n)));
  }
}

TEST(WmodCrc, PlainTextNameIsItsLengthAndItsCharactersLastFirst) {
  uint8_t out[8] = {};
  smi_param_name(out, "cos_phi");
  // Byte 07 is the length, then come i, h, p, _, s, o, c. The eight bytes are filled completely
  // and no terminator is written, so a buffer needs one byte more than the name has characters.
  EXPECT_EQ(to_hex(bytes(out, out + 8)), "076968705F736F63");
  uint8_t untouched[2] = {0xEE, 0xEE};
  // Neither an empty nor a null name writes even the length byte.
  smi_param_name(untouched, "");
  smi_param_name(untouched, nullptr);
  EXPECT_EQ(untouched[0], 0xEE);
}

TEST_F(WmodLink, TheRequestsGoOutAsTheModuleExpectsThem) {
  fake_wmod_module& m = new_module();
  ASSERT_TRUE(m.ok());
  serial_interface* p = module_port(m);
  // Each answer is taken from the port before the next request goes out; otherwise the next read
  // would find the earlier answer. send_wmod_config reads its own answer, as the trace below
  // shows.
  send_wmod_devmgmt_request(p, DEVMGMT_MSG_GET_CONFIG_REQ);
  EXPECT_TRUE(read_wmod_response(p));
  send_wmod_devmgmt_request(p, DEVMGMT_MSG_GET_DEVICEINFO_REQ);
  EXPECT_TRUE(read_wmod_response(p));
  EXPECT_TRUE(send_wmod_config(p, WMOD_DEFAULT_CONFIG, sizeof WMOD_DEFAULT_CONFIG));
  // The fake module records frames on its own side of the link, so the test waits for the third
  // one before comparing.
  ASSERT_TRUE(m.wait_frames(3, 2000));
  EXPECT_EQ(raw_frames(m), (std::vector<std::string>{"A581050044EE", "A5810F003413",
                                                     "A581030A00030004F80001000000B3D8"}));
  for (const auto& f : m.frames()) EXPECT_TRUE(f.crc_ok);
  EXPECT_TRUE(logged("TRXwm [ttyWM0] <-- 0103|00030004F80001000000")) << "the configuration is traced as sent\n"
                                                                      << log();
  EXPECT_TRUE(logged("TRXwm [ttyWM0] --> 8104|00")) << "and its answer as received";
  EXPECT_FALSE(logged("SET_CONFIG_RSP missing"));
}

TEST_F(WmodLink, FramesComeOutOfTheRingWholeAndNoiseIsSkipped) {
  serial_interface* p = plain_port("ttyWM1", IFACE_WMOD);
  // Three bytes of a frame: nothing yet, the read index stays on the start.
  to_ring(p, from_hex("11 22 A5 81 05"));
  EXPECT_EQ(hex_of(read_wmod_packet(p)), "none");
  // The two noise bytes are passed over for good, while the start byte at index 2 is kept so that
  // the next call can try the frame again.
  EXPECT_EQ(p->rx_rd, 2u);
  EXPECT_EQ(p->rx_buf[p->rx_rd], 0xA5);
  // The rest arrives: the frame is completed.
  to_ring(p, from_hex("00 44 EE"));
  EXPECT_EQ(hex_of(read_wmod_packet(p)), "A581050044EE");
  EXPECT_EQ(p->rx_rd, p->rx_wr);
  // A frame without CRC bit is complete at its four header bytes and taken unchecked.
  to_ring(p, from_hex("A5 01 05 00"));
  // The CRC bit is the top bit of the second byte: 81 has it and 01 has not. With length 0 nothing
  // more is expected after the header.
  EXPECT_EQ(hex_of(read_wmod_packet(p)), "A5010500");
  // A frame split after its header waits for its payload and CRC.
  const bytes frame = qovtest::module_frame(2, 3, from_hex("44 2D 2C 78 56 34 12 01 07"), 0x80);
  // The first piece ends with the length byte, and the second brings five of the nine payload
  // bytes. Neither call may consume anything, or the frame could not come out whole at the end.
  to_ring(p, frame.substr(0, 4));
  EXPECT_EQ(hex_of(read_wmod_packet(p)), "none");
  to_ring(p, frame.substr(4, 5));
  EXPECT_EQ(hex_of(read_wmod_packet(p)), "none");
  to_ring(p, frame.substr(9));
  EXPECT_EQ(hex_of(read_wmod_packet(p)), to_hex(frame));
  EXPECT_EQ(hex_of(read_wmod_packet(p)), "none");
}

TEST_F(WmodLink, AFrameThatDoesNotCompleteWithinASecondIsDroppedAndTheReaderResyncs) {
  serial_interface* p = plain_port("ttyWM1", IFACE_WMOD);
  to_ring(p, from_hex("A5 82 03 20 44 2D"));  // promises 32 payload bytes and a CRC
  EXPECT_EQ(hex_of(read_wmod_packet(p)), "none");
  // Sleeps 100 ms past the limit. Without the drop, the six bytes of the next frame would be
  // counted into the 32 payload bytes the first header promised, and the reader would go on
  // waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(WMOD_PARTIAL_MS + 100));
  to_ring(p, from_hex("A58105 0044EE"));
  EXPECT_EQ(hex_of(read_wmod_packet(p)), "A581050044EE");
  EXPECT_EQ(p->rx_rd, p->rx_wr);
  EXPECT_TRUE(logged("WMOD frame incomplete after 1000ms, dropped"));
}

TEST_F(WmodLink, AFrameWithAWrongCrcIsLoggedAndTheSearchRestartsOneByteOn) {
  serial_interface* p = plain_port("ttyWM1", IFACE_WMOD);
  // The bad frame's payload holds the start of a good one.
  to_ring(p, from_hex("A5 81 05 02 A5 81 0F 00 34 13"));
  EXPECT_EQ(hex_of(read_wmod_packet(p)), "A5810F003413");
  EXPECT_TRUE(logged("USB(/ttyWM1) WMOD-DATA CE(81) ID(05) crc("));
  // Every byte value as noise, then a good frame: only the frame comes out.
  bytes noise;
  // A5 is replaced by 0, because a start byte within the noise would open a frame of its own and
  // change what is tested.
  for (int i = 0; i < 256; i++) noise.push_back(static_cast<char>(i == 0xA5 ? 0 : i));
  to_ring(p, noise + from_hex("A58105 0044EE"));
  EXPECT_EQ(hex_of(read_wmod_packet(p)), "A581050044EE");
}

struct hex_case {
  std::string text;
  std::vector<std::string> frames;  // as the module receives them
};

TEST_F(WmodLink, HexCommandTextSendsOneFramePerMessage) {
  // One pair more than a message carries: the last case expects the payload to be cut to 100
  // bytes.
  const std::string long_payload(202, 'A');  // 101 hex pairs
  const bytes hundred(100, static_cast<char>(0xAA));
  // Blanks and dashes between digits are ignored, and text after the ID is skipped up to the bar.
  // A message without a full endpoint and ID sends nothing, while an unreadable payload still
  // sends the frame with an empty one.
  const std::vector<hex_case> cases = {
      {"0105", {"A581050044EE"}},
      {"0103|0003000200", {to_hex(qovtest::module_frame(1, 3, from_hex("0003000200")))}},
      {"0105:010F", {"A581050044EE", "A5810F003413"}},
      {" 01 05 : 01-0F", {"A581050044EE", "A5810F003413"}},
      {"01", {}},
      {"0105|zz", {"A581050044EE"}},
      {"zz05", {}},
      {"0105 trailing|00", {to_hex(qovtest::module_frame(1, 5, from_hex("00")))}},
      {"0201|" + long_payload, {to_hex(qovtest::module_frame(2, 1, hundred))}},
  };
  for (const hex_case& c : cases) {
    fake_wmod_module& m = new_module();
    ASSERT_TRUE(m.ok());
    serial_interface* p = module_port(m);
    const int written = write_wmod_hex(p, c.text.c_str(), 1, 1);
    int expected = 0;
    // The frames are hex text, two characters a byte, and the return value is the sum over all
    // messages: 6 + 6 = 12 for 0105:010F.
    for (const auto& f : c.frames) expected += static_cast<int>(f.size() / 2);
    EXPECT_EQ(written, expected) << c.text;
    if (!c.frames.empty()) m.wait_frames(c.frames.size(), 2000);
    // When no frame is expected there is nothing to wait for, so a pause gives a wrongly sent one
    // time to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(c.frames.empty() ? 100 : 0));
    EXPECT_EQ(raw_frames(m), c.frames) << c.text;
    delusb(p, -1);
  }
  EXPECT_EQ(write_wmod_hex(nullptr, "0105", 1, 1), 0);
}

TEST_F(WmodLink, HexTextWithoutDirectGoesIntoTheOwnRingAsIfReceived) {
  fake_wmod_module& m = new_module();
  ASSERT_TRUE(m.ok());
  serial_interface* p = module_port(m);
  // The last argument, 0 here, selects the port's own ring as the target. The result counts the
  // six bytes of the built frame just as for a real write.
  EXPECT_EQ(write_wmod_hex(p, "0105", 2, 0), 6);
  EXPECT_EQ(hex_of(read_wmod_packet(p)), "A581050044EE");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(m.frames().empty()) << "nothing went to the module";
}

TEST_F(WmodLink, AShortWriteClosesThePort) {
  serial_interface* p = plain_port("ttyWM2", IFACE_WMOD);
  // The descriptor is valid but read-only, so write returns -1. The log then shows the six bytes
  // wanted and that result, and the port gives up its descriptor.
  p->fd = open("/dev/null", O_RDONLY | O_CLOEXEC);  // every write fails
  EXPECT_EQ(send_wmod_packet(p, 1, 5, 0, nullptr, 1, 1), 0);
  EXPECT_EQ(p->fd, -1);
  EXPECT_TRUE(logged("USB(/ttyWM2) write wmod (6:-1)"));
}

// A name decides at once; without one, open ports are ranked by the DEFAULT flag and their modes.
// Link mode 2 is the polling one in these cases, link mode 4 is not.
TEST_F(WmodLink, TheModulePortIsChosenByNameOrByRank) {
  struct port_case {
    const char* tty;
    uint16_t modes;
    uint8_t flags;
    bool open;
  };
  auto build = [&](const std::vector<port_case>& ports) {
    while (usbroot) delusb(usbroot, -1);
    // plain_port puts each port at the head of the list, so building from the back leaves them in
    // the order written, on which the rule for equal ranks depends.
    for (auto it = ports.rbegin(); it != ports.rend(); ++it) {
      serial_interface* p = plain_port(it->tty, IFACE_WMOD);
      p->link_state = static_cast<int8_t>(it->modes & 0xFF);  // device mode
      p->link_flags = static_cast<uint8_t>(it->modes >> 8);   // link mode
      p->flags = it->flags;
      // An open descriptor on /dev/null is enough to make the port count as open; nothing is sent
      // in this test.
      if (it->open) p->fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    }
  };
  auto chosen = [&] {
    serial_interface* p = get_wmod_interface("", 1);
    return std::string(p ? p->tty : "none");
  };
  build({{"a", 0x0400, 0, true}, {"b", 0x0200, 0, true}, {"c", 0x0200, 0, true}});
  EXPECT_EQ(chosen(), "b") << "polling modes rank highest; the first such port stays";
  // With equal modes the DEFAULT flag decides, even though the other port comes first in the list.
  build({{"a", 0x0400, 0, true}, {"b", 0x0400, IFACE_DEFAULT, true}});
  EXPECT_EQ(chosen(), "b");
  build({{"a", 0x0200, 0, true}, {"b", 0x0400, IFACE_DEFAULT, true}, {"c", 0x0200, IFACE_DEFAULT, true}});
  EXPECT_EQ(chosen(), "c") << "a DEFAULT port in polling modes at once";
  build({{"a", 0x0200, 0, false}, {"b", 0x0400, 0, true}});
  EXPECT_EQ(chosen(), "b") << "closed ports do not count";
  build({{"a", 0x0200, 0, false}});
  EXPECT_EQ(chosen(), "none");
  EXPECT_STREQ(get_wmod_interface("a", 1)->tty, "a") << "a name chooses whatever its state";
  build({{"a", 0x0200, 0, true}});
  // A null name works like an empty one: the choice goes by rank.
  serial_interface* first = get_wmod_interface(nullptr, 0);
  EXPECT_STREQ(first ? first->tty : "none", "a");
}

}  // namespace
