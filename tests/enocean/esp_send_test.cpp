// The telegram senders: the bytes each one writes in the ESP3 and ESP2
// forms, the module's answers read as success or failure, which senders may
// send while the base ID is unknown, the teach-in wait and the Smart-Ack
// learn confirmation.
#include "enocean/esp_send.h"
#include "enocean/esp_startup.h"
#include "tests/enocean/esp_fixture.h"

namespace {

using qovtest::esp2_frame;
using qovtest::esp3_frame;
using qovtest::from_hex;
using qovtest::to_hex;

class EspSend : public EspTest {
 protected:
  // Set by socket_port to the test's end of the newest port; answer() writes there and drain()
  // reads there, so a second port in a test redirects both.
  int peer = -1;
  serial_interface* port(uint8_t type) { return socket_port(type, peer); }
  // What the module will have said by the time the daemon reads.
  void answer(const std::string& bytes) const {
    ASSERT_EQ(write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // The senders read the module's answer within the same call, so this has to be queued with
  // answer() before sending.
  static std::string ok3() { return esp3_frame(0x02, from_hex("00")); }
  static std::string ok2() { return esp2_frame(0x8B, from_hex("58")); }
  // The second member is left out here; the fixed base further down sets it to true, and that
  // decides whether sending may go on without the module's base ID.
  const esp_sender_base base{esp_id_of_number(0xFF801280)};  // the gateway's
};

TEST_F(EspSend, ClassicTelegramsOnEsp3) {
  serial_interface* p = port(IFACE_ESP3);
  answer(ok3());
  // The offset is added to the base: FF801280 + 5 = FF801285. RPS carries one data byte, so 11, 22
  // and 33 are dropped and the last 30 becomes the status.
  EXPECT_EQ(send_esp_command(p, base, 5, ESP_SEND_RPS, 0x30, 0x11, 0x22, 0x33, 0x30), 1);
  EXPECT_EQ(to_hex(drain(peer)), to_hex(esp3_frame(0x01, from_hex("F6 30 FF 80 12 85 30"))));
  EXPECT_EQ(log_count("TRXeo [ttyE1] <-- 01|F630FF80128530\n"), 1u);
  answer(ok3());
  EXPECT_EQ(send_esp_command(p, base, 0, ESP_SEND_1BS, 0x09, 0, 0, 0, 0), 1);
  EXPECT_EQ(to_hex(drain(peer)), to_hex(esp3_frame(0x01, from_hex("D5 09 FF 80 12 80 00"))));
  answer(esp3_frame(0x02, from_hex("02")));
  // Offset 127 gives FF8012FF. The telegram is written before the answer is read, so it is on the
  // wire although the result is 0.
  EXPECT_EQ(send_esp_command(p, base, 127, ESP_SEND_4BS, 1, 2, 3, 0x08, 0), 0) << "RET_NOT_SUPPORTED";
  EXPECT_EQ(to_hex(drain(peer)), to_hex(esp3_frame(0x01, from_hex("A5 01 02 03 08 FF 80 12 FF 00"))));
  EXPECT_EQ(log_count("syslog: USB(/ttyE1) ESP3 send RADIO (02:RET_NOT_SUPPORTED)"), 1u);
  EXPECT_EQ(send_esp_command(p, base, 0, 4, 1, 2, 3, 4, 0), 0);
  EXPECT_EQ(drain(peer, 50), "") << "kind 4 sends nothing";
  EXPECT_EQ(send_esp_command(nullptr, base, 0, ESP_SEND_RPS, 1, 2, 3, 4, 0), 0);
  EXPECT_EQ(log_count("syslog: USB(NULL) - data not send!"), 1u);
}

TEST_F(EspSend, ClassicTelegramsOnEsp2AndTheBusGatewayThatDoesNotAnswer) {
  serial_interface* p = port(IFACE_ESP2);
  answer(ok2());
  EXPECT_EQ(send_esp_command(p, base, 5, ESP_SEND_RPS, 0x30, 0, 0, 0, 0x30), 1);
  const std::string frame = to_hex(drain(peer));
  // ESP2 names the kind 05 instead of F6 and always has four data bytes, so the unused three are
  // sent as 00.
  EXPECT_EQ(frame, to_hex(esp2_frame(0x6B, from_hex("05 30 00 00 00 FF 80 12 85 30"))));
  // A literal check that does not lean on esp2_frame: 13 bytes from the sync A5 5A up to the
  // status, leaving out the checksum.
  EXPECT_EQ(frame.substr(0, 26), "A55A6B0530000000FF80128530");
  answer(esp2_frame(0x8B, from_hex("19")));
  EXPECT_EQ(send_esp_command(p, base, 0, ESP_SEND_4BS, 1, 2, 3, 8, 0), 0);
  EXPECT_EQ(log_count("syslog: USB(/ttyE1) ESP2 send (19:ERR)"), 1u);
  // Discards the refused telegram, which would otherwise stand in front of the next one.
  drain(peer);
  // The version text is what turns off the wait for an answer: none is queued here, and the send
  // still returns 1.
  p->version = "FGW14, ID 3";
  EXPECT_EQ(send_esp_command(p, base, 0, ESP_SEND_1BS, 8, 0, 0, 0, 0), 1) << "no answer awaited";
  EXPECT_EQ(to_hex(drain(peer)).substr(0, 10), "A55A6B0608");
}

// While the module's base ID is unknown a sender of the gateway's range is
// refused; one of a base the user fixed goes out, except while the start-up
// awaits an answer, which the telegram's answer would be taken for. Each
// refusal is logged once.
TEST_F(EspSend, AFixedBaseSendsWithoutTheGatewaysBaseButNotIntoTheStartUp) {
  serial_interface* p = port(IFACE_ESP3);
  // The start-up is moved on by hand in the steps below. These empty callbacks write nothing, so
  // bytes seen at the peer come from the senders.
  const esp_startup_link link = {"ESP3", "CO_RD_VERSION", "CO_RD_IDBASE", "", [](serial_interface*) {},
                                 [](serial_interface*) {}, nullptr};
  const esp_sender_base fixed{esp_id_of_number(0x0A0B0C80), true};
  esp_startup_begin(p, link);
  p->version = "TCM SW 2.11.1.0";  // the version came, the base ID does not
  // The order matters, as each step goes on from the state the one before it left. The first
  // missing base ID leads to a second query, the next to a third, and the one after that to the
  // pause, where no answer is awaited.
  struct step {
    const char* what;
    void (*next)(serial_interface*, const esp_startup_link&);
    bool fixed_sends;
  } steps[] = {
      {"version awaited", nullptr, false},
      {"base ID awaited", esp_startup_version_done, false},
      {"base ID asked again", esp_startup_base_missing, false},
      {"third try", esp_startup_base_missing, false},
      {"pause before the next try", esp_startup_base_missing, true},
  };
  for (const step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.next) s.next(p, link);
    ASSERT_FALSE(esp_base_known(p));
    EXPECT_EQ(send_esp_command(p, base, 1, ESP_SEND_1BS, 9, 0, 0, 0, 0), 0);
    EXPECT_EQ(drain(peer, 20), "") << "nothing from the gateway's unknown base";
    EXPECT_EQ(esp_sender_ready(p, true), s.fixed_sends);
    // Queued only when the send will go out, since an unread answer would wait in the socket for
    // whatever reads next.
    if (s.fixed_sends) answer(ok3());
    EXPECT_EQ(send_esp_command(p, fixed, 1, ESP_SEND_1BS, 9, 0, 0, 0, 0), s.fixed_sends ? 1 : 0);
    EXPECT_EQ(to_hex(drain(peer, 20)), s.fixed_sends ? to_hex(esp3_frame(0x01, from_hex("D5 09 0A 0B 0C 81 00"))) : "");
  }
  // Five refused sends from the gateway's base give one line, and so do the four from the fixed
  // base below.
  EXPECT_EQ(log_count("base ID unknown: telegrams from it are not sent"), 1u);
  EXPECT_EQ(log_count("start-up answer awaited: telegrams are not sent meanwhile"), 1u);
}

TEST_F(EspSend, VldAndUteTelegramsGoFromTheChipIdToTheirDestination) {
  serial_interface* p = port(IFACE_ESP3);
  set_esp_chip_id(p, esp_id_of_number(0x01A2B3C4));
  const uint32_t dest = esp_id_of_number(0x05060708);
  const std::string to_dest = from_hex("03 05 06 07 08 FF 00");
  answer(ok3());
  // Channel 0x21 goes out as 01: the bit 0x20 does not fit the channel field and is cut off.
  EXPECT_EQ(send_esp3_vld_status_query(p, dest, 0x21), 1);
  EXPECT_EQ(to_hex(drain(peer)), to_hex(esp3_frame(0x01, from_hex("D2 03 01 01 A2 B3 C4 00"), to_dest)));
  answer(ok3());
  // Channel 2 and the flag 1 share one byte: 0x20 + 2 = 22.
  EXPECT_EQ(send_esp3_vld_query_measurement(p, dest, 2, 1), 1);
  EXPECT_EQ(to_hex(drain(peer)), to_hex(esp3_frame(0x01, from_hex("D2 06 22 01 A2 B3 C4 00"), to_dest)));
  // No answer is queued, and the drain after the next send shows that this call wrote nothing.
  EXPECT_EQ(send_esp3_vld_status_query(p, 0, 1), 0) << "no destination";

  answer(ok3());
  const std::string request = from_hex("D4 A0 FF 46 00 01 01 D2 05 06 07 08 00");
  // The answer repeats the request's profile bytes, turns A0 into 91, puts the chip ID in as
  // sender and goes to the request's sender, 05060708.
  EXPECT_EQ(send_ute_response(p, reinterpret_cast<const uint8_t*>(request.data())), 1);
  EXPECT_EQ(to_hex(drain(peer)),
            to_hex(esp3_frame(0x01, from_hex("D4 91 FF 46 00 01 01 D2 01 A2 B3 C4 00"), to_dest)));
  serial_interface* esp2 = socket_port(IFACE_ESP2, peer, "ttyE3");
  EXPECT_EQ(send_esp3_vld_status_query(esp2, dest, 1), 0) << "ESP3 only";
}

TEST_F(EspSend, SetMeasurementSendsEnergyThenPowerAndStopsAtARefusal) {
  qovtest::fake_esp_module module;  // chip ID 01A2B3C4
  serial_interface* p = module_port(module, IFACE_ESP3);
  const uint32_t dest = esp_id_of_number(0x05060708);
  const std::string to_dest = from_hex("03 05 06 07 08 FF 00");
  module.clear();
  // The flags 1, 0, 1 give 81 and unit 02, the flags 0, 1, 0 further down give 41 and 01; the low
  // 1 of 81 and 41 is the channel. The power telegram adds 20, which makes A1.
  EXPECT_EQ(send_esp3_vld_set_measurement(p, dest, 1, 1, 0, 1, 10), 1);
  auto seen = module.packets();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(to_hex(seen[0].wire), to_hex(esp3_frame(0x01, from_hex("D2 05 81 02 00 1E 96 01 A2 B3 C4 00"), to_dest)));
  EXPECT_EQ(to_hex(seen[1].wire), to_hex(esp3_frame(0x01, from_hex("D2 05 A1 23 00 0C 0A 01 A2 B3 C4 00"), to_dest)));
  module.clear();
  // From here the module answers each telegram with an error code, so the energy telegram fails
  // and the power one must not follow.
  module.set_send_answer(0x01);
  EXPECT_EQ(send_esp3_vld_set_measurement(p, dest, 1, 0, 1, 0, 10), 0);
  seen = module.packets();
  ASSERT_EQ(seen.size(), 1u) << "nothing more after the first was refused";
  EXPECT_EQ(to_hex(seen[0].wire), to_hex(esp3_frame(0x01, from_hex("D2 05 41 01 00 1E 96 01 A2 B3 C4 00"), to_dest)));
}

TEST_F(EspSend, RemoteManagementTelegram) {
  serial_interface* p = port(IFACE_ESP3);
  answer(ok3());
  const uint8_t frame[] = {0xFF, 0x90};
  // Function 0450 and manufacturer 0047 lead the data, followed by the two payload bytes. The
  // optional part holds the destination and then a zero source.
  EXPECT_EQ(send_esp3_rmgmt_packet(p, 0x0450, 0x0047, esp_id_of_number(0x01020304), 2, frame), 1);
  EXPECT_EQ(to_hex(drain(peer)),
            to_hex(esp3_frame(0x07, from_hex("04 50 00 47 FF 90"), from_hex("01 02 03 04 00 00 00 00 FF 00"))));
  EXPECT_EQ(log_count("TRXeo [ttyE1] <-- 07|04500047FF90|0102030400000000FF00\n"), 1u);
  EXPECT_EQ(send_esp3_rmgmt_packet(p, 0x0450, 0x0047, 0, 0, frame), 0);
  EXPECT_EQ(send_esp3_rmgmt_packet(p, 0x0450, 0x0047, 0, 2, nullptr), 0);
  // The payload is valid this time, but no answer is queued, so the call has to give up by itself.
  EXPECT_EQ(send_esp3_rmgmt_packet(p, 0x0450, 0x0047, 0, 2, frame), 0) << "no answer: about a second, then 0";
}

TEST_F(EspSend, TeachInWaitSkipsQueriesAndTakesTheResponse) {
  serial_interface* p = port(IFACE_ESP3);
  const std::string query = from_hex("A5 08 28 46 80 01 02 03 04 00");
  const std::string response = from_hex("A5 08 28 46 90 01 02 03 04 00");
  // Both telegrams lie ready before the call. They differ in the fourth data byte, 80 against 90:
  // the bit 0x10 marks a response.
  answer(esp3_frame(0x01, query) + esp3_frame(0x01, response, from_hex("01 FF FF FF FF 40 00")));
  const std::vector<uint8_t> got = read_esp_lrn_response(p);
  EXPECT_EQ(to_hex(std::string(got.begin(), got.end())), to_hex(response));
  ASSERT_EQ(esp_test::telegrams.size(), 1u) << "the query was decoded as usual";
  EXPECT_EQ(esp_test::telegrams[0].data, to_hex(query));
  EXPECT_EQ(log_count("LRN response(ok): 0ms"), 1u);

  serial_interface* p2 = socket_port(IFACE_ESP2, peer, "ttyE3");
  answer(esp2_frame(0x0B, from_hex("07 08 28 46 90 01 02 03 04 00")));
  // Ten bytes as on ESP3: the kind, four data bytes, the sender and the status.
  EXPECT_EQ(read_esp_lrn_response(p2).size(), 10u);
  // Nothing is left to read, so the wait runs to its end and gives an empty result.
  EXPECT_TRUE(read_esp_lrn_response(p2).empty());
  EXPECT_EQ(log_count("LRN response(fail): 600ms"), 1u);
}

TEST_F(EspSend, SmartAckConfirmationChoosesTheBestPostmaster) {
  // Event: code 2, priority, manufacturer 0046, EEP, RSSI, postmaster, client 01020304, hops.
  auto event = [](int prio, const char* pm, int rssi, int hops, const char* eep = "A5 02 05") {
    char text[120];
    std::snprintf(text, sizeof text, "02 %02X 00 46 %s %02X %s 01 02 03 04 %02X", prio, eep, rssi, pm, hops);
    return from_hex(text);
  };
  // A higher priority wins whatever the rest says. At equal priority fewer hops win, even against
  // a larger RSSI byte (second case), and at equal hops the larger RSSI byte wins.
  struct {
    std::string first, other;
    const char* chosen;
  } cases[] = {
      {event(0x0C, "AA 00 00 01", 0x40, 1), event(0x0E, "BB 00 00 02", 0x40, 1), "BB000002"},
      {event(0x0E, "AA 00 00 01", 0x40, 2), event(0x0E, "BB 00 00 02", 0x30, 1), "BB000002"},
      {event(0x0E, "AA 00 00 01", 0x40, 1), event(0x0E, "BB 00 00 02", 0x30, 2), "AA000001"},
      {event(0x0E, "AA 00 00 01", 0x30, 1), event(0x0E, "BB 00 00 02", 0x40, 1), "BB000002"},
      {event(0x0E, "AA 00 00 01", 0x40, 1), event(0x0D, "BB 00 00 02", 0x50, 0), "AA000001"},
  };
  for (const auto& c : cases) {
    serial_interface* p = port(IFACE_ESP3);
    // One candidate is passed as the argument; the other has to be in the socket already, to be
    // found while the call waits for more.
    answer(esp3_frame(0x04, c.other));
    const uint32_t pm = send_sa_learnconfirm(p, reinterpret_cast<const uint8_t*>(c.first.data()));
    EXPECT_EQ(esp_id_number(pm), std::stoul(c.chosen, nullptr, 16)) << c.chosen;
    const std::string sent = to_hex(drain(peer));
    // The other candidate's RESPONSE, then SA_WR_LEARNCONFIRM.
    const std::string confirm =
        to_hex(esp3_frame(0x06, from_hex("03 01 F4 00") + from_hex(c.chosen) + from_hex("01 02 03 04")));
    // The call read the second event itself, so it owes the module a RESPONSE, and that goes out
    // before the confirmation.
    EXPECT_EQ(sent, to_hex(esp3_frame(0x02, from_hex("00 01 F4 00"))) + confirm) << c.chosen;
  }
  // BB000002 wins three of the five cases, each time with priority 0E, which is 14.
  EXPECT_EQ(log_count("syslog: EnOcean SA_WR_LEARNCONFIRM prio(14) EEP(A5-02-05) addr(01020304) via pm(BB000002)"),
            3u);

  serial_interface* p = port(IFACE_ESP3);
  // Priority 3 is below the minimum of 4, so the result is 0 and nothing is written.
  const std::string weak = event(0x03, "AA 00 00 01", 0x40, 1);
  EXPECT_EQ(send_sa_learnconfirm(p, reinterpret_cast<const uint8_t*>(weak.data())), 0u);
  EXPECT_EQ(log_count("syslog: EnOcean SA_CONFIRM_LEARN prio(3 < 4) failed!"), 1u);
  EXPECT_EQ(drain(peer, 50), "");

  // An all-zero EEP asks for removal: the confirmation carries 20 in place of 00. With no second
  // event queued, no RESPONSE comes before it.
  const std::string remove = event(0x0E, "AA 00 00 01", 0x40, 1, "00 00 00");
  EXPECT_EQ(esp_id_number(send_sa_learnconfirm(p, reinterpret_cast<const uint8_t*>(remove.data()))), 0xAA000001u);
  EXPECT_EQ(to_hex(drain(peer)),
            to_hex(esp3_frame(0x06, from_hex("03 01 F4 20 AA 00 00 01 01 02 03 04"))));
  EXPECT_EQ(log_count("SA_WR_LEARNCONFIRM delete mailbox addr(01020304) via pm(AA000001)"), 1u);
}

}  // namespace
