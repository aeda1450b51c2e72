// Decoding of the answers of actuators driven with the daemon's own sender
// IDs: switch, dimmer and blind channels with their answer IDs, the
// air-conditioning gateway and the battery valve with its answer.
#include "tests/enocean/enocean_decode_fixture.h"

namespace {

using A = eno_actuator_device;
using G = eno_intesis_device;
using V = eno_valve_device;
using strings = std::vector<std::string>;

constexpr uint32_t ACTOR = 0x0A0B0C0D;

TEST_F(EnoDecode, TheAnswerOfANewTeachInBecomesTheChannelsId) {
  A* a = make<A>(36, 1, 0, "2");
  a->flags = (a->flags & ~7u) | 4;  // "4BS-Eltako"
  a->ack = 2;
  a->movets[1] = eno_dec::fake_now.tv_sec - 2;
  EXPECT_EQ(rx(rps(0x70, ACTOR)), 1);
  EXPECT_EQ(esp_id_number(a->code[1]), ACTOR);
  EXPECT_EQ(a->code[0], 0u);
  EXPECT_EQ(a->ack, 0);
  EXPECT_EQ(events(), (strings{"2.STATE=1", "2.WORKING=0"}));
  EXPECT_EQ(a->movets[1], 0) << "the answer ends the wait";
  EXPECT_EQ(a->lastts[1], eno_dec::fake_now.tv_sec);
  rx(rps(0x50, ACTOR));
  EXPECT_EQ(value(events(), "2.STATE"), "0");
  EXPECT_EQ(rx(rps(0x70, ACTOR + 1)), 0) << "no channel waits for another ID";
}

TEST_F(EnoDecode, SwitchAnswersByTheirType) {
  A* a = make<A>(36, 1, 0, "1");
  a->code[0] = eno_dec::id(ACTOR);
  struct {
    uint8_t eeptype, db0, state;
  } cases[] = {{1, 0x30, 1}, {1, 0x10, 0}, {3, 0xB0, 1}, {6, 0x70, 0}, {6, 0x50, 1}, {8, 0xF0, 0}};
  for (const auto& c : cases) {
    a->eeptype[0] = c.eeptype;
    a->state[0] = 7;
    rx(rps(c.db0, ACTOR));
    EXPECT_EQ(a->state[0], c.state) << static_cast<int>(c.eeptype) << "/" << static_cast<int>(c.db0);
  }
  a->state[0] = 7;
  rx(rps(0x31, ACTOR));
  EXPECT_EQ(a->state[0], 7) << "other codes change nothing";
  // An on-time that the actuator has already ended is over.
  a->eeptype[0] = 1;
  a->state[0] = 1;
  a->offtime[0] = eno_dec::fake_now.tv_sec + 60;
  a->target[0] = 0;
  rx(rps(0x10, ACTOR));
  EXPECT_EQ(a->offtime[0], 0);
}

TEST_F(EnoDecode, MeteringAndLevelAnswersIn4bs) {
  A* a = make<A>(36, 1, 0, "2");
  a->code[0] = a->code[1] = eno_dec::id(ACTOR);
  a->func[0] = 0x12;
  a->eeptype[0] = 1;
  a->func[1] = 0x11;
  a->eeptype[1] = 4;
  a->unreach = 1;
  a->flags |= 1u << 18;
  EXPECT_EQ(rx(bs4(0, 0x04, 0xD2, 0x0D, ACTOR), -50), 1);  // current 1234, divisor 10
  EXPECT_EQ(a->power[0], 123u);
  EXPECT_EQ(a->unreach, 0);
  EXPECT_EQ(log_count("syslog: QOV3600001:1.UNREACH OK"), 1u);
  EXPECT_EQ(events(), (strings{"1.POWER=123", "0.RSSI_PEER=-50", "0.UNREACH=0"}))
      << "channel 2 (A5-11-04) knows no unit 0xD2";
  rx(bs4(0, 0, 7, 0x08, ACTOR));  // counter 7 kWh; channel 2 still off
  EXPECT_EQ(a->energy[0], 7000u);
  EXPECT_EQ(events(), strings{"1.ENERGY_COUNTER=7000"});
  rx(bs4(0, 0, 80, 0x09, ACTOR));
  EXPECT_EQ(value(events(), "2.STATE"), "1") << "A5-11-04 level 80";
  rx(bs4(0x01, 0x2C, 1, 0x0C, ACTOR));  // A5-11-04 metering: 300 W
  EXPECT_EQ(a->power[1], 300u);
  // A teach-in deletion telegram forgets the answer ID.
  rx(bs4(0, 0, 0, 0x10, ACTOR));
  EXPECT_EQ(a->code[0], 0u);
  EXPECT_EQ(log_count("syslog: QOV3600001:1 4BS delete Teach-in code(0A0B0C0D)"), 1u);
}

TEST_F(EnoDecode, DimmerAnswersOnWithoutALevel) {
  A* a = make<A>(36, 1001, 0, "1");
  a->flags = (a->flags & ~7u) | 1;
  a->code[0] = eno_dec::id(ACTOR);
  rx(rps(0x70, ACTOR));
  EXPECT_EQ(events(), (strings{"1.LEVEL=0.01", "1.WORKING=1"}));
  EXPECT_TRUE(a->cflags[0] & 2);
  rx(bs4(0x02, 60, 0, 0x09, ACTOR));
  EXPECT_EQ(events(), (strings{"1.LEVEL=0.6", "1.WORKING=0"}));
  EXPECT_FALSE(a->cflags[0] & 2);
  rx(rps(0x50, ACTOR));
  EXPECT_EQ(value(events(), "1.LEVEL"), "0");
}

TEST_F(EnoDecode, BlindRunTimeMovesThePosition) {
  A* a = make<A>(36, 2001, 0, "1");
  a->flags = (a->flags & ~7u) | 3;
  a->code[0] = eno_dec::id(ACTOR);
  a->state[0] = 100;
  a->bdir[0] = 2;
  a->rt_down[0] = 40;
  rx(bs4(0, 100, 2, 0x0A, ACTOR));  // 10.0 s toward 0
  EXPECT_EQ(a->state[0], 75);
  EXPECT_EQ(a->bdir[0] & 3, 0);
  EXPECT_EQ(value(events(), "1.LEVEL"), "0.75");
  // Its key telegram right after the answer only says it lives.
  later(2);
  rx(rps(0x70, ACTOR));
  EXPECT_EQ(a->state[0], 75);
  // A run toward the top begins, then the top is reached.
  later(5);
  rx(rps(0x01, ACTOR));
  EXPECT_EQ(a->bdir[0] & 3, 1);
  EXPECT_EQ(a->startts[0], eno_dec::fake_now.tv_sec);
  rx(rps(0x70, ACTOR));
  EXPECT_EQ(a->state[0], 100);
  EXPECT_EQ(a->runs[0], 0);
  // Inverted, the reference times change places.
  a->flags |= 1u << 16;
  a->rt_up[0] = 20;
  a->bdir[0] = 2;
  rx(bs4(0, 50, 2, 0x0A, ACTOR));
  EXPECT_EQ(a->state[0], 75) << "5 s over 20 s";
}

TEST_F(EnoDecode, IntesisBoxTeachInAndItsThreeAnswers) {
  G* g = make<G>(36, 3001);
  g->flags |= 0x700;
  g->id = 4;
  EXPECT_EQ(rx(teach4(0x20, 0x11, 0x019, ACTOR + 1)), 1);
  EXPECT_EQ(esp_id_number(g->code[1]), ACTOR + 1);
  EXPECT_EQ(g->flags & 0x700, 0x500u);
  const strings out = sent();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], "A5808819F0FF80128500") << "the response from the second offset";
  EXPECT_EQ(log_count("syslog: QOV3603001 LRN EnOcean IntesisBox EEP(4BS-20-11) code(0A0B0C0E) id(5)"), 1u);
  events();
  // Errors: none and no alarm raises only ERROR.
  rx(bs4(0, 0, 0, 0x08, ACTOR + 1));
  EXPECT_EQ(events(), strings{"5.ERROR=0"});
  rx(bs4(0x01, 0x02, 0, 0x09, ACTOR + 1));
  EXPECT_EQ(events(), (strings{"5.ALARM=1", "5.ERROR=258"}));
  g->code[2] = eno_dec::id(ACTOR + 2);
  rx(bs4(0, 128, 0xFF, 0x08, ACTOR + 2));
  EXPECT_EQ(events(), strings{"2.SETPOINT=20.1"});
}

TEST_F(EnoDecode, ValveGetsItsAnswerBeforeTheEvents) {
  V* v = make<V>(36, 4001);
  module_ok();
  EXPECT_EQ(rx(teach4(0x20, 0x01, 0x7FF, ACTOR)), 1) << "teach mode is bit 8";
  EXPECT_FALSE(v->flags & (1u << 8));
  char want[64];
  std::snprintf(want, sizeof want, "A5800FFFF0FF8012%02X00", 0x80 | v->id);
  EXPECT_EQ(sent(), strings{want}) << "the teach-in response";
  events();
  // Without the controller: set point and room temperature go back.
  v->flags |= 1u << 7;  // the temperature is set by hand
  v->setpoint = 200;
  v->temperature = 215;
  module_ok();
  rx(bs4(40, 0x20, 128, 0x08, ACTOR));
  std::snprintf(want, sizeof want, "A5807604" "08FF8012%02X00", 0x80 | v->id);
  EXPECT_EQ(sent(), strings{want});
  EXPECT_EQ(v->valve, 40);
  EXPECT_EQ(v->valve_temp, 200);
  const strings ev = events();
  EXPECT_EQ(value(ev, "3.VALVE_STATE"), "40");
  EXPECT_EQ(value(ev, "0.LOWBAT"), "0");
  // The daemon's two-point control: too warm closes the valve.
  v->flags |= 1u << 9;
  v->temperature = 230;
  v->xp = 0;
  v->h = 10;
  module_ok();
  rx(bs4(40, 0x20, 128, 0x08, ACTOR));
  EXPECT_EQ(v->valve, 0);
  std::snprintf(want, sizeof want, "A5000000" "08FF8012%02X00", 0x80 | v->id);
  EXPECT_EQ(sent(), strings{want});
}

}  // namespace
