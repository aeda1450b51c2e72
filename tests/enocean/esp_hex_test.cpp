// Hex input of telegram texts: what the terminal, TTYINIT and the core's
// command writer send from a text, and the texts that send nothing.
#include "tests/enocean/esp_fixture.h"

namespace {

using qovtest::esp2_frame;
using qovtest::esp3_frame;
using qovtest::from_hex;
using qovtest::to_hex;

class EspHex : public EspTest {};

TEST_F(EspHex, TextsBecomePacketsOrNothing) {
  int peer = -1;
  serial_interface* p = socket_port(IFACE_ESP3, peer);
  // Forty bytes of AA, the most that one field takes. In the cases below a 41st byte is dropped,
  // and in the data field it also costs the optional field behind it: "AB|02" after the forty
  // sends no 02.
  const std::string forty = std::string(80, 'A');
  struct {
    std::string text;
    std::string packet;  // hex of what is written; empty: nothing
  } cases[] = {
      {"  01|F630FF801285 30", "55000700011" "1F630FF80128530CF"},
      {"01|F6500102030430|01FFFFFFFF2D00",
       to_hex(esp3_frame(1, from_hex("F6500102030430"), from_hex("01FFFFFFFF2D00")))},
      {"05|08", "5500010005700838"},
      {"\t,05|0g08|", "5500010005700838"},  // "0g" and "g0" start no pair
      {"01F630", ""},
      {"01|", ""},
      {"01||01", ""},
      {"0|12", ""},
      {"zz|12", ""},
      {"01", ""},
      {"", ""},
      {"01|" + forty + "AB", to_hex(esp3_frame(1, from_hex(forty)))},
      {"01|" + forty + "|02", to_hex(esp3_frame(1, from_hex(forty), from_hex("02")))},
      {"01|" + forty + "AB|02", to_hex(esp3_frame(1, from_hex(forty)))},
      {"01|01|" + forty + "AB", to_hex(esp3_frame(1, from_hex("01"), from_hex(forty)))},
  };
  for (const auto& c : cases) {
    // The third argument selects the trace mark, 1 for "<--" and 2 for "<-T". The last one is 1 to
    // write to the port and 0 to put the packet into its own receive ring.
    const int n = write_esp_hex(p, c.text.c_str(), 1, 1);
    // Where nothing is expected the whole timeout has to pass, so those cases get the shorter one.
    EXPECT_EQ(to_hex(drain(peer, c.packet.empty() ? 30 : 200)), c.packet) << c.text;
    EXPECT_EQ(n, static_cast<int>(c.packet.size() / 2)) << c.text;
  }
  EXPECT_EQ(write_esp_hex(p, nullptr, 1, 1), 0);
  EXPECT_EQ(write_esp_hex(nullptr, "05|08", 1, 1), 0);
  // The trace shows the parsed bytes, so the blanks of the first case are gone from it.
  EXPECT_EQ(log_count("TRXeo [ttyE1] <-- 01|F630FF80128530\n"), 1u);
}

TEST_F(EspHex, TerminalTelegramsAreMarkedAndCanBeInjectedAsReceived) {
  int peer = -1;
  serial_interface* p = socket_port(IFACE_ESP3, peer);
  EXPECT_EQ(write_esp_hex(p, "05|03", 2, 1), 8);
  EXPECT_EQ(log_count("TRXeo [ttyE1] <-T 05|03\n"), 1u);
  EXPECT_EQ(to_hex(drain(peer)), "5500010005700309");
  EXPECT_EQ(write_esp_hex(p, "01|F6500102030430", 2, 0), 14);
  EXPECT_EQ(drain(peer, 30), "") << "injected, not written";
  // The 2 marks what is read from the ring as terminal input, which turns the trace into "T->".
  process_esp3_received(p, 2);
  ASSERT_EQ(esp_test::telegrams.size(), 1u);
  EXPECT_EQ(log_count("TRXeo [ttyE1] T-> 01|F6500102030430\n"), 1u);
}

TEST_F(EspHex, Esp2TextsAreFramesAndTheCoreWriterUsesTheSamePath) {
  int peer = -1;
  serial_interface* p = socket_port(IFACE_ESP2, peer);
  EXPECT_EQ(write_serial_str(p, "AB|58", 1), 14);
  EXPECT_EQ(to_hex(drain(peer)), to_hex(esp2_frame(0xAB, from_hex("58"))));
  // Eleven bytes are refused as a whole, unlike an overlong ESP3 field, which is cut to forty and
  // still sent.
  EXPECT_EQ(write_esp_hex(p, "6B|0102030405060708090A0B", 1, 1), 0) << "more than 10 bytes do not fit a frame";
  EXPECT_EQ(drain(peer, 30), "");
}

}  // namespace
