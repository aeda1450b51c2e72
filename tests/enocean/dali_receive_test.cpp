// Gateway answers: the status, level and echo answers of the lamps, their
// events, the request sets that drive the next queries, errors, key
// presses and gateways that no lamp names.
#include "tests/enocean/dali_fixture.h"

namespace {

// Feeds gateway answers straight into process_dali_esp_received and checks what they do to the
// lamps, the events and the bus's query sets. An answer is matched to lamps by the address in its
// frame, then updates state and status, and may put a ballast into a request set from which the
// next query is built. SetUp holds sending back, so follow-up queries can be read from the ring.
// Tests that need a frame awaiting its answer call in_flight before answer.
class DaliReceive : public DaliTest {
 protected:
  serial_interface* port = nullptr;
  dali_bus* bus = nullptr;

  void SetUp() override {
    DaliTest::SetUp();
    port = ring_port(IFACE_ESP3, "ttyE0");
    bus = get_dalibus(gw(), "ttyE0");
    dali_send_free = false;  // the queued queries stay in the ring
  }
  // Pretends the frame went out, so that its answer lets it go.
  void in_flight(uint16_t frame) {
    // Emptying the ring first puts the new frame at rd, and attempts = 1 marks that frame as sent.
    // Queries queued earlier are dropped by this.
    bus->rd = bus->wr;
    queue_dali_packet(bus, nullptr, frame);
    bus->attempts = 1;
  }
};

TEST_F(DaliReceive, StatusThenLevelAnswersBringADimmersLevel) {
  dali_device* d = lamp(1001, 0x80, {3});
  d->flags |= DALI_UNREACH;
  bus->known_ballasts = ballast_bit(3);
  bus->status_request = ballast_bit(3);
  // 0x0790 is 3 << 9 | 0x190, the status query to ballast 3. Its answer 0x04 says the lamp is on
  // but not how bright, hence the level query 0x07A0. WORKING stays true until that level arrives.
  in_flight(0x0790);
  EXPECT_EQ(answer(port, 0x0790, 2, 0x04), 1);
  EXPECT_EQ(bus->status_request, 0u);
  EXPECT_EQ(ring(bus), std::vector<uint16_t>{0x07A0}) << "the level query follows";
  EXPECT_EQ(bus->level_request, 0u) << "moved into the ring";
  // Three events belong to the status answer and four more to the level answer. Waiting between
  // the two keeps the groups apart.
  ASSERT_TRUE(wait_events(3));
  in_flight(0x07A0);
  EXPECT_EQ(answer(port, 0x07A0, 2, 0xFE), 1);
  ASSERT_TRUE(wait_events(7));
  EXPECT_EQ(events(), (std::vector<std::string>{"QOV3901001:0.UNREACH=false", "QOV3901001:1.WORKING=true",
                                                "QOV3901001:0.RSSI_PEER=-50", "QOV3901001:1.LEVEL=1d",
                                                "QOV3901001:1.DAPC_LEVEL=254", "QOV3901001:1.WORKING=false",
                                                "QOV3901001:0.RSSI_PEER=-50"}));
  EXPECT_EQ(value(d, 1, "LEVEL"), "1.000");
  EXPECT_EQ(d->rssi, -50);
  const rcv_address* a = address_entry("01020304");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->sub_kind, 7);
  EXPECT_EQ(a->info.value_or(""), "-50dBm");
}

TEST_F(DaliReceive, StatusAnswersOfFadingAndDarkLamps) {
  dali_device* dimmer = lamp(1001, 0x80, {3});
  dali_device* sw = lamp(2, 0x80, {4});
  dimmer->state[0] = sw->state[0] = 200;
  bus->known_ballasts = ballast_bit(3) | ballast_bit(4);
  // Status 0x14 is lamp on (0x04) plus fade running (0x10). A level read now would soon be
  // outdated, so the ballast goes into the delayed set. A dark lamp needs no level query: status 0
  // sets its state to 0 at once.
  in_flight(0x0790);
  answer(port, 0x0790, 2, 0x14, 0);
  EXPECT_EQ(bus->status_request_delay3, ballast_bit(3)) << "still fading: asked again a little later";
  EXPECT_EQ(value(dimmer, 1, "WORKING"), "1");
  in_flight(0x0990);
  answer(port, 0x0990, 2, 0x00, 0);
  EXPECT_EQ(sw->state[0], 0);
  ASSERT_TRUE(wait_events(2));
  const auto ev = events();
  EXPECT_NE(std::find(ev.begin(), ev.end(), "QOV3900002:1.STATE=false"), ev.end());
}

TEST_F(DaliReceive, EchoesOfCommands) {
  dali_device* plain = lamp(1, 0x00, {5});   // no BIDI: the echo is the level
  dali_device* bidi = lamp(1002, 0x80, {6});  // BIDI: the echo asks for the status
  bus->known_ballasts = ballast_bit(5) | ballast_bit(6) | ballast_bit(7);
  // 0x0B05 is 5 << 9 | 0x105, recall maximum level, so the echo alone tells the new level, 254.
  // With bit 8 clear, as in 0x0C80, the low byte is the level itself.
  in_flight(0x0B05);
  answer(port, 0x0B05, 0, 0, 0);
  EXPECT_EQ(plain->state[0], 254);
  EXPECT_EQ(bus->status_request, 0u);
  in_flight(0x0C80);
  answer(port, 0x0C80, 0, 0, 0);  // direct level 0x80 to ballast 6
  EXPECT_EQ(bidi->state[0], 0x80);
  EXPECT_EQ(bus->status_request, ballast_bit(6));
  dali_run_bus_queries();
  EXPECT_EQ(ring(bus), std::vector<uint16_t>{6 << 9 | 0x190}) << "the next tick asks for the status";
  // A group command that no lamp takes for its ballast: every known lamp is asked.
  bus->rd = bus->wr;
  bus->status_query = 0;
  answer(port, (64 + 2) << 9 | 0x105, 0, 0, 0);
  // Ballast 7 is known to the bus but has no lamp here, and it is asked too. The union is compared
  // because a ballast may wait in either set.
  EXPECT_EQ(bus->status_request | bus->status_query, bus->known_ballasts);
}

TEST_F(DaliReceive, KeyPanelScenesArePresses) {
  dali_device* key = lamp(2001, 0x01, {67, 12});
  key->scene0[0] = 4;
  key->scene1[0] = 5;
  // 0x114 is go to scene 4 and matches scene0, the short press; 0x115 matches scene1, the long
  // one. Scene 6 matches neither and gives no event. The strength is 0 here, and no RSSI_PEER
  // event appears.
  answer(port, 67 << 9 | 0x114, 0, 0, 0);
  answer(port, 67 << 9 | 0x115, 0, 0, 0);
  answer(port, 67 << 9 | 0x116, 0, 0, 0);
  ASSERT_TRUE(wait_events(2));
  EXPECT_EQ(events(), (std::vector<std::string>{"QOV3902001:1.PRESS_SHORT=true", "QOV3902001:1.PRESS_LONG=true"}));
}

TEST_F(DaliReceive, AFailedQueryOfAReportingLampIsAnErrorUntilALevelComes) {
  dali_device* d = lamp(1001, 0x80, {3});
  bus->known_ballasts = ballast_bit(3);
  // Return code 2 brings a value. Codes 0 and 1 in reply to a query count as a failure, although 0
  // is normal for the echo of a command.
  in_flight(0x0790);
  answer(port, 0x0790, 0, 0, 0);
  EXPECT_TRUE(d->flags & DALI_STICKY_UNREACH);
  EXPECT_TRUE(d->flags & DALI_UNREACH_PENDING);
  EXPECT_EQ(value(d, 1, "IODEVICE_COMERROR"), "1");
  EXPECT_EQ(log_count("syslog: DALI QOV3901001:1 balast(3) error!"), 1u);
  in_flight(0x07A0);
  answer(port, 0x07A0, 1, 0, 0);
  flush_repeated_log(true);  // the same message again is counted, not written twice
  EXPECT_EQ(log_count("balast(3) error! (repeated 1 times)"), 1u) << "every failed query while in error";
  // A level clears the error and is logged once as ok.
  in_flight(0x07A0);
  answer(port, 0x07A0, 2, 0x80, 0);
  EXPECT_EQ(value(d, 1, "IODEVICE_COMERROR"), "0");
  EXPECT_EQ(log_count("syslog: DALI QOV3901001:1 balast(3) ok!"), 1u);
}

TEST_F(DaliReceive, TheGatewayIsReachableAgainWithAnyAnswer) {
  lamp(1001, 0x80, {3});
  bus->bus_flags |= DALI_BUS_UNREACH_LOGGED;
  // No frame is in flight here: the answer itself proves the gateway reachable, whatever was
  // asked.
  answer(port, 0x0790, 2, 0x00, 0);
  EXPECT_EQ(log_count("syslog: DALI EnOcean gateway(01020304) reachable!"), 1u);
  EXPECT_EQ(bus->bus_flags & DALI_BUS_UNREACH_LOGGED, 0);
}

TEST_F(DaliReceive, AnswersOfGatewaysNoLampNamesMakeNoRecordAndAnyBytesAreSafe) {
  // Returns 0, the mark of an answer not taken. Without this rule, foreign gateways in radio range
  // could fill the bounded list of bus records.
  EXPECT_EQ(answer(port, 0x0790, 2, 0x04, -40, 0x0A0B0C0D), 0);
  EXPECT_EQ(find_dalibus(esp_id_of_number(0x0A0B0C0D)), nullptr);
  // A lamp naming it lets its answers in.
  dali_device* d = lamp(1001, 0x80, {3});
  d->code = esp_id_of_number(0x0A0B0C0D);
  answer(port, 0x0790, 2, 0x04, -40, 0x0A0B0C0D);
  EXPECT_NE(find_dalibus(d->code), nullptr);
  uint8_t data[32];
  // Tries lengths from 0 to the whole buffer, so short telegrams must be refused before their
  // fields are read. From two bytes on, the start is that of a real answer, to get past the first
  // check. Gateway 0 is tried as well.
  for (int n = 0; n <= 32; n++) {
    for (int i = 0; i < n; i++) data[i] = static_cast<uint8_t>(i * 37 + n);
    if (n >= 2) data[0] = 0x0A, data[1] = 0x50;
    process_dali_esp_received(port, gw(), n, data, -1);
    process_dali_esp_received(port, 0, n, data, 0);
  }
}

}  // namespace
