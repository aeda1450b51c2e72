// The DALI bus: the frame ring, the paced transmissions through the module,
// the answer that lets a frame go, the silent gateway and the scheduler of
// status and level queries.
#include <ctime>

#include "core/loop_later.h"
#include "core/tcp_handlers.h"
#include "tests/enocean/dali_fixture.h"

namespace {

using qovtest::esp3_frame;
using qovtest::fake_esp_module;
using qovtest::from_hex;
using qovtest::to_hex;

class DaliBus : public DaliTest {
 protected:
  // The DALI frames the module was handed, as four hex digits each.
  static std::vector<std::string> sent(const fake_esp_module& m) {
    std::vector<std::string> out;
    for (const auto& p : m.packets())
      if (p.type == 0x07 && p.data.size() == 6 && to_hex(p.data.substr(0, 4)) == "04500047")
        out.push_back(to_hex(p.data.substr(4)));
    return out;
  }
  // The bus on a fake module that accepts every telegram and whose gateway
  // never answers.
  dali_bus* bus_on(fake_esp_module& module) {
    serial_interface* p = module_port(module, IFACE_ESP3, "ttyE0");
    EXPECT_GE(p->fd, 0);
    module.clear();
    return get_dalibus(gw(), "ttyE0");
  }
};

TEST_F(DaliBus, RingHoldsSixtyThreeFrames) {
  dali_bus* b = get_dalibus(gw(), "");
  for (int i = 0; i < 63; i++) ASSERT_EQ(queue_dali_packet(b, nullptr, static_cast<uint16_t>(i)), 1) << i;
  EXPECT_EQ(queue_dali_packet(b, nullptr, 0x1234), 0);
  EXPECT_EQ(log_count("syslog: DALI buffer(63) overflow"), 1u);
  EXPECT_EQ(ring(b).size(), 63u);
  EXPECT_EQ(queue_dali_packet(nullptr, nullptr, 1), 0);
}

TEST_F(DaliBus, FramesGoOneAtATimeHalfASecondApartUnlessAnswered) {
  fake_esp_module module;
  dali_bus* b = bus_on(module);
  queue_dali_packet(b, nullptr, 0x0705);
  queue_dali_packet(b, nullptr, 0x0900);
  check_dali_buffer(nullptr, b);
  check_dali_buffer(nullptr, b);
  EXPECT_EQ(sent(module), std::vector<std::string>{"0705"}) << "the second waits, the first is not repeated at once";
  b->last_send_us -= 600000;
  check_dali_buffer(nullptr, b);
  EXPECT_EQ(sent(module), (std::vector<std::string>{"0705", "0705"})) << "unanswered, it goes again";
  dalibus_del_dalicmd(nullptr, b, 0x0900);
  EXPECT_EQ(ring(b).size(), 2u) << "an answer to another frame changes nothing";
  dalibus_del_dalicmd(nullptr, b, 0x0705);
  EXPECT_EQ(sent(module), (std::vector<std::string>{"0705", "0705", "0900"})) << "the answer clears the spacing";
  EXPECT_EQ(ring(b), std::vector<uint16_t>{0x0900});
}

// The gateway answers while the send still waits for the module's
// RESPONSE: the answer's own send check finds the frame being handed over,
// so the next frame goes from the loop once the spacing from that
// transmission has passed, not with the bus's next periodic work.
TEST_F(DaliBus, AFrameAnsweredDuringItsSendLetsTheNextGoAfterTheSpacing) {
  fake_esp_module module;
  module.set_answers_first(true);
  module.on_packet([](const qovtest::esp3_seen& p) -> std::vector<std::string> {
    if (p.type != 0x07 || p.data.size() != 6) return {};
    return {esp3_frame(0x07, from_hex("0A 50 00 47") + p.data.substr(4, 2) + from_hex("00 00"),
                       from_hex("FF FF FF FF 01 02 03 04 2D 00"))};
  });
  dali_bus* b = bus_on(module);
  queue_dali_packet(b, nullptr, 0x0705);
  queue_dali_packet(b, nullptr, 0x0900);
  check_dali_buffer(nullptr, b);
  EXPECT_EQ(sent(module), std::vector<std::string>{"0705"});
  EXPECT_EQ(ring(b), std::vector<uint16_t>{0x0900}) << "answered during the send";
  EXPECT_NE(b->last_send_us, 0) << "the spacing counts from that transmission";
  check_dali_buffer(nullptr, b);
  EXPECT_EQ(sent(module), std::vector<std::string>{"0705"}) << "not before the spacing";
  ASSERT_TRUE(later_steps_waiting()) << "the loop sends it";
  b->last_send_us -= 600000;  // the spacing has passed
  run_due_steps(steady_ms() + 1000);
  EXPECT_EQ(sent(module), (std::vector<std::string>{"0705", "0900"}));
  EXPECT_TRUE(ring(b).empty());
  run_due_steps(steady_ms() + 1000);  // the ring is empty: nothing more
  EXPECT_EQ(sent(module).size(), 2u);
}

TEST_F(DaliBus, AnAnswerOnlyCountsForAFrameThatWentOut) {
  dali_bus* b = get_dalibus(gw(), "ttyNone");
  dali_send_free = false;  // nothing is handed over
  queue_dali_packet(b, nullptr, 0x0705);
  dalibus_del_dalicmd(nullptr, b, 0x0705);
  EXPECT_EQ(ring(b), std::vector<uint16_t>{0x0705}) << "not yet sent: an older echo of the same frame";
  b->attempts = 1;
  dalibus_del_dalicmd(nullptr, b, 0x0705);
  EXPECT_TRUE(ring(b).empty());
}

TEST_F(DaliBus, FiveUnansweredTransmissionsMakeTheLampUnreachableAndAreLoggedOnce) {
  fake_esp_module module;
  dali_bus* b = bus_on(module);
  dali_device* own = lamp(1, 0x00, {5});
  dali_device* other = lamp(2, 0xA0, {6});
  queue_dali_packet(b, own, 0x0B05);
  for (int i = 0; i < 6; i++) {
    b->last_send_us = 0;
    check_dali_buffer(nullptr, b);
  }
  EXPECT_EQ(sent(module).size(), 5u);
  EXPECT_TRUE(ring(b).empty()) << "dropped after five";
  EXPECT_EQ(own->flags & 0x150, 0x150u);
  EXPECT_EQ(other->flags & DALI_UNREACH, 0u);
  EXPECT_EQ(log_count("syslog: DALI EnOcean gateway(01020304) unreachable! (QOV3900001)\n"), 1u);

  // A query frame has no device: every lamp of the gateway that reports back.
  queue_dali_packet(b, nullptr, 0x0D90);
  for (int i = 0; i < 6; i++) {
    b->last_send_us = 0;
    check_dali_buffer(nullptr, b);
  }
  EXPECT_EQ(other->flags & 0x150, 0x150u) << "CYCLIC_INFO_MSG makes it sticky";
  EXPECT_EQ(log_count("unreachable!"), 1u) << "once per outage";
}

TEST_F(DaliBus, ARefusedTelegramDropsItsFrameUnlessItWasAnsweredDuringTheWait) {
  int peer = -1;
  socket_port(IFACE_ESP3, peer, "ttyE0");
  dali_bus* b = get_dalibus(gw(), "ttyE0");
  const std::string from_gateway = from_hex("FF FF FF FF 01 02 03 04 2D 00");
  auto refuse = [&](const std::string& before) {
    const std::string bytes = before + esp3_frame(0x02, from_hex("01"));
    ASSERT_EQ(write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  };
  queue_dali_packet(b, nullptr, 0x0705);
  queue_dali_packet(b, nullptr, 0x0900);
  refuse("");
  send_next_dali_frame(nullptr, b);
  EXPECT_EQ(ring(b), std::vector<uint16_t>{0x0900}) << "refused: dropped at once";
  drain(peer);
  // The gateway's answer comes before the module's refusal: the answered
  // frame is gone already and the next one stays.
  queue_dali_packet(b, nullptr, 0x0B00);
  refuse(esp3_frame(0x07, from_hex("0A 50 00 47 09 00 00 00"), from_gateway));
  b->last_send_us = 0;
  send_next_dali_frame(nullptr, b);
  EXPECT_EQ(ring(b), std::vector<uint16_t>{0x0B00});
  EXPECT_EQ(b->attempts, 0);
}

TEST_F(DaliBus, QueriesVisitTheBallastsInTurnLevelsFirst) {
  ring_port(IFACE_ESP3, "ttyE0");
  dali_bus* b = get_dalibus(gw(), "ttyE0");
  dali_send_free = false;  // the queries stay in the ring
  b->known_ballasts = ballast_bit(3) | ballast_bit(8) | ballast_bit(40);
  b->status_request = ballast_bit(3) | ballast_bit(40);
  dali_run_bus_queries();
  EXPECT_EQ(ring(b), std::vector<uint16_t>{3 << 9 | 0x190});
  b->rd = b->wr;
  dali_run_bus_queries();
  EXPECT_EQ(ring(b), std::vector<uint16_t>{40 << 9 | 0x190}) << "bit 40 is its own ballast";
  b->rd = b->wr;
  dali_run_bus_queries();
  EXPECT_TRUE(ring(b).empty());

  b->status_query = ballast_bit(3);
  b->level_request = ballast_bit(40) | ballast_bit(9);  // 9 is not known
  dali_run_bus_queries();
  EXPECT_EQ(ring(b), std::vector<uint16_t>{40 << 9 | 0x1A0}) << "a level query first";
  EXPECT_EQ(b->level_request, 0u);
  b->rd = b->wr;

  // A ballast still fading waits for a second divisible by 3.
  b->status_query = 0;
  b->status_request_delay3 = ballast_bit(8);
  const time_t before = time(nullptr);
  dali_run_bus_queries();
  if (time(nullptr) == before) {
    if (before % 3 == 0)
      EXPECT_EQ(ring(b), std::vector<uint16_t>{8 << 9 | 0x190});
    else
      EXPECT_TRUE(ring(b).empty());
  }
  // Nothing while the bus work is held back.
  b->rd = b->wr;
  b->status_request = ballast_bit(3);
  block_query = static_cast<int32_t>(time(nullptr)) + 10;
  dali_run_bus_queries();
  EXPECT_TRUE(ring(b).empty());
}

TEST_F(DaliBus, TickDiscoversGatewaysAndGivesNewLampsOne) {
  fake_esp_module module;
  module_port(module, IFACE_ESP3, "ttyE0");
  module.clear();
  dali_device* d = lamp(1, 0x80, {3});
  d->code = 0;
  init_dali();
  EXPECT_EQ(block_query, 0) << "the pause at start is more than an hour old";
  dali_bus_tick();
  ASSERT_EQ(module.packets().size(), 1u);
  EXPECT_EQ(to_hex(module.packets()[0].data), "000400470000");
  EXPECT_EQ(to_hex(module.packets()[0].optional), "FFFFFFFF00000000FF00");
  EXPECT_GT(block_query, time(nullptr));
  const uint8_t reply[6] = {0x06, 0x04, 0x00, 0x47, 0x0A, 0x05};
  serial_interface* p = get_interface(IFACE_ESP3, "ttyE0");
  EXPECT_EQ(process_dali_esp_received(p, gw(), 6, reply, -60), 0);
  EXPECT_EQ(log_count("syslog: DALI found DEUTA(01020304) on TTY(ttyE0)"), 1u);
  ASSERT_NE(find_dalibus(gw()), nullptr);
  dev_created = true;
  dali_bus_tick();
  EXPECT_EQ(d->code, gw());
  EXPECT_FALSE(dev_created);
  EXPECT_EQ(log_count("syslog: DALI QOV3900001 set CODE to DEUTA(01020304)"), 1u);
}

}  // namespace
