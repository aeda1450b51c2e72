// The receive classification: which packets go to the EnOcean decoder with
// which kind, sender and strength, what the address list records, what is
// logged and routed, the DALI gateway's answers and Smart-Ack learn events.
#include "tests/enocean/esp_fixture.h"

namespace {

using qovtest::esp2_frame;
using qovtest::esp3_frame;
using qovtest::from_hex;
using qovtest::to_hex;

class EspClassify : public EspTest {
 protected:
  // One packet through the receive loop of the port's type.
  static void receive(serial_interface* p, const std::string& bytes, int flag = 1) {
    feed(p, bytes);
    if (p->type == IFACE_ESP2)
      process_esp2_received(p, flag);
    else
      process_esp3_received(p, flag);
  }
  // Copies the ring by its size, since it holds zero bytes that would end a plain C string early.
  // They become line breaks so the text can be searched and printed.
  static std::string ring_text() {
    std::string s(log_ring.log_buffer.get(), log_ring.log_buffer_size);
    for (char& c : s)
      if (!c) c = '\n';
    return s;
  }
};

TEST_F(EspClassify, RadioTelegramsReachTheDecoderByKindWithSenderAndStrength) {
  serial_interface* p = ring_port(IFACE_ESP3);
  // The strength is the sixth optional byte, negated: 2D is 45, so -45 dBm. The low digit of the
  // status byte gives the repeater note, so 31 adds R1. Teach-in telegrams are recorded with 128
  // added to the kind: 130 is 2 + 128 and 131 is 3 + 128. For 1BS and 4BS a clear bit 3 in the
  // last data byte makes the teach-in, as in 01 against 09.
  struct {
    const char* data;
    const char* optional;
    int kind;      // 0: not handed on
    int record;    // the address list's kind byte, 0: no entry
    const char* info;
    int dbm;
  } cases[] = {
      {"F6 50 01 02 03 04 30", "01 FF FF FF FF 2D 00", ESP_KIND_RPS, 1, "-45dBm", -45},
      {"F6 50 01 02 03 04 31", "01 FF FF FF FF 2D 00", ESP_KIND_RPS, 1, "-45dBm R1", -45},
      {"F6 50 01 02 03 04 32", "", ESP_KIND_RPS, 1, "R2", 0},
      {"D5 09 01 02 03 04 00", "01 FF FF FF FF 50 00", ESP_KIND_1BS, 2, "-80dBm", -80},
      {"D5 01 01 02 03 04 00", "", ESP_KIND_1BS, 130, "", 0},
      {"A5 00 00 00 08 01 02 03 04 00", "", ESP_KIND_4BS, 3, "", 0},
      {"A5 08 28 46 80 01 02 03 04 00", "", ESP_KIND_4BS, 131, "", 0},
      {"D2 04 60 80 01 02 03 04 00", "", ESP_KIND_VLD, 4, "", 0},
      {"D1 00 46 01 01 02 03 04 00", "", ESP_KIND_MSC, 5, "", 0},
      {"D4 A0 FF 46 00 01 01 D2 01 02 03 04 00", "", ESP_KIND_UTE, 6, "", 0},
      {"D0 06 01 02 03 04 00", "", ESP_KIND_SIGNAL, 8, "", 0},
      // Too short for what the kind reads, or another first byte: routed only.
      {"F6 01 02 03 04", "", 0, 0, "", 0},
      {"A5 00 00 08 01 02 03 04 00", "", 0, 0, "", 0},
      {"D4 A0 FF 46 00 01 01 D2 01 02 03 00", "", 0, 0, "", 0},
      {"62 00 01 02 03 04 00", "", 0, 0, "", 0},
  };
  for (const auto& c : cases) {
    // Each row needs an empty address list and empty recordings, and reset also takes away the
    // recorder and the port, so both are made again.
    reset();
    routing_test::add_device(40, esp_test::RECORDER_SERIAL);
    p = ring_port(IFACE_ESP3);
    const std::string data = from_hex(c.data), optional = from_hex(c.optional);
    receive(p, esp3_frame(0x01, data, optional));
    // The recorder's text is the packet type, the data and, only if there is any, the optional
    // part, separated by bars.
    std::string text = "01|" + to_hex(data) + (optional.empty() ? "" : "|" + to_hex(optional));
    EXPECT_EQ(routed(), std::vector<std::string>{text}) << c.data;
    // Rows with kind 0 must leave no trace in the decoder or the address list, although the
    // routing check above has already seen the packet.
    if (!c.kind) {
      EXPECT_TRUE(esp_test::telegrams.empty()) << c.data;
      EXPECT_EQ(dev_addr_list, nullptr) << c.data;
      continue;
    }
    ASSERT_EQ(esp_test::telegrams.size(), 1u) << c.data;
    const auto& t = esp_test::telegrams[0];
    EXPECT_EQ(t.kind, c.kind) << c.data;
    EXPECT_EQ(t.sender, 0x01020304u) << c.data;
    EXPECT_EQ(t.dbm, c.dbm) << c.data;
    EXPECT_EQ(t.data, to_hex(data));
    EXPECT_EQ(t.optional, to_hex(optional));
    const rcv_address* a = address_entry("01020304");
    ASSERT_NE(a, nullptr) << c.data;
    EXPECT_EQ(a->kind, RCV_ENOCEAN);
    EXPECT_EQ(a->sub_kind, c.record) << c.data;
    EXPECT_EQ(a->info.value_or(""), c.info) << c.data;
  }
}

TEST_F(EspClassify, TheDecodersCountGoesToTheAddressList) {
  serial_interface* p = ring_port(IFACE_ESP3);
  esp_test::taken_by = 2;
  receive(p, esp3_frame(0x01, from_hex("F6 50 01 02 03 04 30")));
  ASSERT_NE(address_entry("01020304"), nullptr);
  EXPECT_EQ(address_entry("01020304")->consumers, 2);
}

TEST_F(EspClassify, TeachInAndSmartAckSignalsAreLogged) {
  serial_interface* p = ring_port(IFACE_ESP3);
  // The profile is packed into the first data bytes: for 08 28 46, 08 shifted right by 2 is
  // function 02, 28 shifted right by 3 is type 05, and the low three bits of 28 with 46 give
  // manufacturer 046. With 00 as the fourth byte the telegram carries no profile, so zeros are
  // logged.
  struct {
    const char* data;
    const char* optional;
    const char* line;
  } cases[] = {
      {"A5 08 28 46 80 01 02 03 04 00", "",
       "syslog: EnOcean LRN request EEP(4BS-02-05) manuf(046) addr(01020304)\n"},
      {"A5 08 28 46 00 01 02 03 04 00", "", "syslog: EnOcean LRN request EEP(4BS-00-00) manuf(000) addr(01020304)\n"},
      {"A5 08 28 46 90 01 02 03 04 00", "",
       "syslog: EnOcean LRN response EEP(4BS-02-05) manuf(046) addr(01020304) delete not supported\n"},
      {"A5 08 28 46 F0 01 02 03 04 00", "",
       "syslog: EnOcean LRN response EEP(4BS-02-05) manuf(046) addr(01020304) store\n"},
      {"D5 01 01 02 03 04 00", "", "syslog: EnOcean LRN request EEP(1BS-00-01) addr(01020304)\n"},
      {"D0 01 01 02 03 04 00", "03 AA BB CC DD FF 00",
       "syslog: TTY(ttyE0) EnOcean SMART ACK Mailbox empty from pm(01020304) for addr(AABBCCDD)\n"},
      {"D0 02 01 02 03 04 00", "", "syslog: TTY(ttyE0) EnOcean SMART ACK Mailbox does not exist from pm(01020304) "
                                   "for addr(00000000)\n"},
      {"D4 A0 FF 46 00 01 01 D2 01 02 03 04 00", "",
       "syslog: EnOcean bidi UTE request[2] EEP(D2-01-01) manuf(046) addr(01020304)\n"},
  };
  for (const auto& c : cases) {
    receive(p, esp3_frame(0x01, from_hex(c.data), from_hex(c.optional)));
    EXPECT_EQ(log_count(c.line), 1u) << c.line << log_text();
  }
  // Four 4BS rows and one 1BS row make five; the Smart-Ack and UTE rows use other wording.
  EXPECT_EQ(log_count("EnOcean LRN"), 5u) << "data telegrams are not teach-ins";
  receive(p, esp3_frame(0x01, from_hex("D5 09 01 02 03 04 00")));
  // The same bytes as a teach-in except for bit 3 of the last data byte, which turns it into
  // ordinary data and keeps the count at five.
  receive(p, esp3_frame(0x01, from_hex("A5 08 28 46 08 01 02 03 04 00")));
  EXPECT_EQ(log_count("EnOcean LRN"), 5u);
  EXPECT_EQ(log_count("ESP3-UTE: RP_COUNTER=0 Teach-In or deletion Query (D2-01-01) manufacturer-ID:0x046 - ch:ALL - "
                      "Bidirectional - Response expected\n"),
            1u)
      << log_text();
  // Only the three 4BS teach-ins with bit 7 set in the last data byte, 80, 90 and F0, carry a
  // profile and get this line.
  EXPECT_EQ(log_count("ESP3-4BS: RP_COUNTER=0, LRN-TYPE:1 (A5-02-05) manufacturer-ID:0x046\n"), 3u);
}

TEST_F(EspClassify, TracesCarryTheTerminalMarkerAndHiddenPortsKeepNoRingRecord) {
  serial_interface* p = ring_port(IFACE_ESP3);
  receive(p, esp3_frame(0x01, from_hex("F6 50 01 02 03 04 30")), 2);
  EXPECT_EQ(log_count("TRXeo [ttyE0] T-> 01|F6500102030430\n"), 1u);
  // The ring keeps its text escaped for HTML, so the arrow appears there as T-&gt; while the log
  // has it plain.
  EXPECT_NE(ring_text().find("[ttyE0] T-&gt; 01|F6500102030430"), std::string::npos);
  serial_interface* hidden = ring_port(IFACE_ESP3, "ttyH0");
  // Hiding a port affects the ring only: the log still gets its trace line, but the port's name
  // must not appear in the ring.
  hidden->flags |= IFACE_HIDE;
  receive(hidden, esp3_frame(0x01, from_hex("F6 50 01 02 03 04 30")));
  EXPECT_EQ(log_count("TRXeo [ttyH0] --> 01|F6500102030430\n"), 1u);
  EXPECT_EQ(ring_text().find("ttyH0"), std::string::npos);
}

TEST_F(EspClassify, RemoteManagementAnswersOfTheDaliGatewayGoToTheDaliReceiver) {
  const std::string optional = from_hex("FF FF FF FF 01 02 03 04 33 00");
  // The last three rows each spoil one condition of the first: the fourth data byte, the data
  // length of six, or the optional length of ten.
  struct {
    uint8_t port_type;
    const char* data;
    const char* optional;
    bool dali;
  } cases[] = {
      {IFACE_ESP3, "06 04 00 47 12 34", "FF FF FF FF 01 02 03 04 33 00", true},
      {IFACE_ESP3, "06 04 00 46 12 34", "FF FF FF FF 01 02 03 04 33 00", false},
      {IFACE_ESP3, "06 04 00 47 12", "FF FF FF FF 01 02 03 04 33 00", false},
      {IFACE_ESP3, "06 04 00 47 12 34", "FF FF FF FF 01 02 03 04 33", false},
  };
  for (const auto& c : cases) {
    reset();
    routing_test::add_device(40, esp_test::RECORDER_SERIAL);
    serial_interface* p = ring_port(c.port_type);
    receive(p, esp3_frame(0x07, from_hex(c.data), from_hex(c.optional)));
    // A packet is routed once whether or not the DALI receiver takes it.
    EXPECT_EQ(routed().size(), 1u) << c.data;
    EXPECT_TRUE(esp_test::telegrams.empty());
    ASSERT_EQ(esp_test::dali_answers.size(), c.dali ? 1u : 0u) << c.data;
    if (!c.dali) continue;
    // The sender comes from optional bytes 5 to 8, after the four-byte destination, and the
    // strength is the negated ninth byte.
    EXPECT_EQ(esp_test::dali_answers[0].source, 0x01020304u);
    EXPECT_EQ(esp_test::dali_answers[0].dbm, -0x33);
    EXPECT_EQ(esp_test::dali_answers[0].data, to_hex(from_hex(c.data)));
  }
  // The same telegram text typed on an ESP2 port never reaches the DALI receiver.
  serial_interface* esp2 = ring_port(IFACE_ESP2, "ttyE9");
  // Calls the common handler directly with lengths and type that would qualify on ESP3, so the
  // port type is the only thing that can keep the answer away.
  _process_esp_received(esp2, 0x07, 6, reinterpret_cast<const uint8_t*>(from_hex("06 04 00 47 12 34").data()), 10,
                        reinterpret_cast<const uint8_t*>(optional.data()), 1);
  EXPECT_TRUE(esp_test::dali_answers.empty());
}

TEST_F(EspClassify, SmartAckLearnEventsAreAnsweredAndHandedOnAsKindNine) {
  int peer = -1;
  // Uses a socket pair instead of a ring-only port, because the reply written by the receive loop
  // has to be read back at the other end.
  serial_interface* p = socket_port(IFACE_ESP3, peer);
  // Code 2, priority 0x0E, manufacturer, EEP A5-02-05, RSSI, postmaster, client, hops.
  const std::string event = from_hex("02 0E 00 46 A5 02 05 40 AA BB CC DD 01 02 03 04 01");
  receive(p, esp3_frame(0x04, event));
  const std::string answer = to_hex(drain(peer));
  // These are the first ten bytes: the sync byte 55, a header for four data bytes and no optional
  // ones, packet type 02, the header checksum A5, and the data 00 01F4 00. 01F4 is 500, the
  // response time. The full comparison below adds the data checksum.
  EXPECT_EQ(answer.substr(0, 20), "5500040002A50001F400");
  EXPECT_EQ(answer, to_hex(esp3_frame(0x02, from_hex("00 01 F4 00"))));
  EXPECT_EQ(log_count("syslog: EnOcean SA_CONFIRM_LEARN EEP(A5-02-05) addr(01020304) via pm(AABBCCDD) prio(0x0E) "
                      "hops(1) rssi(40)"),
            1u);
  ASSERT_EQ(esp_test::telegrams.size(), 1u);
  EXPECT_EQ(esp_test::telegrams[0].kind, ESP_KIND_SA_CONFIRM_LEARN);
  // The sender handed on is the client that wants to learn, not the postmaster AABBCCDD that
  // passed the request along.
  EXPECT_EQ(esp_test::telegrams[0].sender, 0x01020304u);
  EXPECT_EQ(dev_addr_list, nullptr) << "no sender record outside radio telegrams";
  // Any other event, and a stray RESPONSE, are only routed.
  receive(p, esp3_frame(0x04, from_hex("01 02")));
  receive(p, esp3_frame(0x02, from_hex("00")));
  EXPECT_EQ(esp_test::telegrams.size(), 1u);
  // The learn event, the other event and the response were all routed, but only the first reached
  // the decoder.
  EXPECT_EQ(routed().size(), 3u);
}

TEST_F(EspClassify, Esp2RadioFramesReachTheDecoderInTheEsp3Layout) {
  serial_interface* p = ring_port(IFACE_ESP2);
  // ESP2 pads an RPS telegram to four data bytes. The three zeros after 30 are dropped, which
  // gives the short ESP3 form, while the 4BS frame below keeps its four bytes.
  receive(p, esp2_frame(0x0B, from_hex("05 30 00 00 00 01 02 03 04 30")));
  receive(p, esp2_frame(0x2B, from_hex("07 08 28 46 80 0A 0B 0C 0D 00")));
  receive(p, esp2_frame(0x8B, from_hex("8C 01 02")));  // an answer outside a wait
  ASSERT_EQ(esp_test::telegrams.size(), 2u);
  EXPECT_EQ(esp_test::telegrams[0].data, "05300102030430");
  EXPECT_EQ(esp_test::telegrams[0].kind, ESP_KIND_RPS);
  EXPECT_EQ(esp_test::telegrams[0].type, 0x0B);
  EXPECT_EQ(esp_test::telegrams[1].kind, ESP_KIND_4BS);
  EXPECT_EQ(esp_test::telegrams[1].sender, 0x0A0B0C0Du);
  // The third frame is routed with its full padded length and does not reach the decoder.
  EXPECT_EQ(routed(), (std::vector<std::string>{"0B|05300102030430", "2B|07082846800A0B0C0D00",
                                                "8B|8C010200000000000000"}));
  EXPECT_EQ(log_count("ESP2-RPS: RP_COUNTER=0, T21=1, N-message, DB_3:30\n"), 1u);
  const rcv_address* a = address_entry("0A0B0C0D");
  ASSERT_NE(a, nullptr);
  // A 4BS teach-in as on ESP3: the fourth data byte 80 has bit 3 clear, so the entry is 3 + 128.
  EXPECT_EQ(a->sub_kind, 131);
  EXPECT_FALSE(a->info) << "ESP2 carries no strength";
}

}  // namespace
