// Parameter writes of the air-conditioning gateway, the battery valve and
// the 16-channel command sender: their telegrams on the fake module's wire,
// values kept only when a telegram went out, the valve's links and
// controller settings, the sender's command texts.
#include "tests/enocean/enocean_set_fixture.h"

namespace {

// Adds a connected gateway to the fixture. The base SetUp has to run first, because the module's
// terminal is linked below the /dev directory it creates.
class EnoSetGateway : public EnoSetTest {
 protected:
  void SetUp() override {
    EnoSetTest::SetUp();
    connect_gateway();
  }
};

// Base FF801280; the gateway device below sits on offsets 4, 5 and 6.
TEST_F(EnoSetGateway, AirConditioningGatewayTelegrams) {
  device* d = make(36, 3001);
  auto* g = as<eno_intesis_device>(d);
  set(d, -1, "ID", "4");
  set(d, 2, "SETPOINT", "21.5");
  // The set point is held in tenths: 137 is hex 89, the third byte. The sender is the base plus 6,
  // FF801286.
  EXPECT_EQ(sent(), std::vector<std::string>{"A50089FF08FF80128600"}) << "(215 x 255 + 200) / 400 = 137, from id + 2";
  EXPECT_EQ(g->setpoint, 215);
  set(d, 3, "STATE", "1");
  EXPECT_EQ(sent(), std::vector<std::string>{"A5FFFF0009FF80128400"});
  EXPECT_EQ(g->db0, 9);
  set(d, 4, "ROOM", "2");
  // Room 2 is stored shifted by one bit, so it adds 4 to the last data byte: 09 becomes 0D.
  EXPECT_EQ(sent(), std::vector<std::string>{"A5FFFF000DFF80128400"});
  set(d, 4, "ROOM", "2");
  EXPECT_TRUE(sent().empty()) << "bits 1-2 already hold 4";
  set(d, 4, "MODE", "3");
  set(d, 4, "SPEED", "20");
  set(d, 4, "VANE", "2");
  // The mode byte is 03 in the MODE telegram alone and FF again in the next two. Speed fills the
  // low half of the second data byte and the vane the high half: FF, then 2F.
  EXPECT_EQ(sent(), (std::vector<std::string>{"A503FF000DFF80128400", "A5FFFF000DFF80128400", "A5FF2F000DFF80128400"}));
  EXPECT_EQ(g->fanvane, 0x2F) << "speed held at 15";
  events();

  // From here the module answers each telegram with an error. The writes below must leave db0 and
  // mode as they were.
  module.set_send_answer(0x01);
  EXPECT_EQ(set(d, 3, "STATE", "0"), 1) << "a refused value is not echoed";
  EXPECT_EQ(g->db0, 0x0D);
  EXPECT_TRUE(events().empty());
  set(d, 4, "MODE", "5");
  EXPECT_EQ(g->mode, 3) << "kept only once a telegram went out";

  // A hand-set code shows that moving to another offset forgets the learned partner.
  g->code[1] = 7;
  set(d, -1, "ID", "200");
  EXPECT_EQ(g->id, 125) << "three offsets below 128";
  EXPECT_EQ(g->code[1], 0u);
  set(d, -1, "LEARN", "1");
  EXPECT_EQ(g->flags & 0x700, 0x700u);
}

TEST_F(EnoSetGateway, ValveSettingsAndLinks) {
  device* d = make(36, 4001);
  auto* v = as<eno_valve_device>(d);
  // Taken before the write to prove that choosing a data point leaves this unrelated flag alone.
  const uint32_t cyclic = v->flags & (1u << 17);
  set(d, 1, "USE_HMDATAPT", "2");
  EXPECT_TRUE(v->flags & (1u << 7));
  EXPECT_FALSE(v->flags & (1u << 5));
  EXPECT_EQ(v->flags & (1u << 17), cyclic);
  EXPECT_NE(get_device_paramset_rec(d, 1, "ACTUAL_TEMPERATURE"), nullptr) << "the user gives the temperature";
  events();
  EXPECT_EQ(set(d, 1, "ACTUAL_TEMPERATURE", "21.46"), 1);
  // Tenths are rounded, not cut: 21.46 gives 215 where truncation would give 214. The event
  // carries the rounded value.
  EXPECT_EQ(v->temperature, 215);
  EXPECT_EQ(events(), std::vector<std::string>{"1.TEMPERATURE=21.50"});
  EXPECT_EQ(d->_set_parameter(d, 1, "ACTUAL_TEMPERATURE", "21.5"), 0) << "unchanged";

  // With xp at 0 the hysteresis 0.5, five tenths, becomes 6. Once XP is 2.0 the same text stays 5.
  v->xp = 0;
  set(d, 2, "HYSTERESIS", "0.5");
  EXPECT_EQ(v->h, 6) << "raised to even without a proportional range";
  set(d, 2, "XP", "2.0");
  set(d, 2, "HYSTERESIS", "0.5");
  EXPECT_EQ(v->h, 5);
  set(d, 2, "SETPOINT", "19.5");
  EXPECT_EQ(v->setpoint, 195);
  set(d, 2, "VALVE_STATE", "150");
  // 150 is held at 100, and the low two flag bits become 1. Linking the set point below puts them
  // back to 0.
  EXPECT_EQ(v->valve, 100);
  EXPECT_EQ(v->flags & 3, 1u);
  set(d, 2, "USE_HMDATAPT", "1");
  EXPECT_TRUE(v->flags & (1u << 6));
  EXPECT_EQ(v->flags & 3, 0u);
  EXPECT_EQ(set(d, 2, "SETPOINT", "25"), 1) << "the linked set point decides";
  EXPECT_EQ(v->setpoint, 195);

  // A link is a controller address; anything else is refused and logged.
  set(d, 2, "HMSERIAL", "LEQ0123456:2");
  EXPECT_EQ(v->hmaddress1.value_or(""), "LEQ0123456:2");
  set(d, 2, "HMSERIAL", "x; reboot");
  // A refused text keeps the earlier link; the empty text further down is what removes it.
  EXPECT_EQ(v->hmaddress1.value_or(""), "LEQ0123456:2");
  EXPECT_TRUE(logged("QOV3604001:2 HMSERIAL: no controller address, refused"));
  set(d, 2, "HMSERIAL", std::string(40, 'A'));
  EXPECT_EQ(v->hmaddress1.value_or(""), "LEQ0123456:2") << "at most 32 characters";
  set(d, 2, "HMSERIAL", "");
  EXPECT_FALSE(v->hmaddress1);

  set(d, -1, "ID", "9");
  // Set by hand so that a repeated ID which wrongly counted as new would show by clearing it.
  v->code = 5;
  set(d, -1, "ID", "9");
  EXPECT_EQ(v->code, 5u) << "the same offset keeps the valve";
  set(d, -1, "EEP", "1");
  EXPECT_EQ(v->eeptype, 4);
  EXPECT_TRUE(sent().empty()) << "the valve's settings send nothing";
}

TEST_F(EnoSetGateway, CommandSenderTextsAndTelegrams) {
  device* d = make(36, 5001);
  auto* s = as<eno_sender_device>(d);
  const uint8_t offset = s->id;
  char from[16];
  // OR works as addition here because the base ends in 80 and the offset stays below 128.
  std::snprintf(from, sizeof from, "FF8012%02X00", 0x80 | offset);
  set(d, -1, "TEACH", "0");
  set(d, 3, "CMD", "3, 12, 0, 300");
  EXPECT_EQ(get(d, 3, "CMD"), "3,10,1,255");
  EXPECT_TRUE(sent().empty()) << "CMD only stores";
  events();
  EXPECT_EQ(set(d, 3, "SEND_CMD", "3, 12, 0, 300"), 1);
  // The first two numbers share a byte, 3 and 10 giving 3A; then follow 01 and FF for 255. The
  // last byte is 09 for this press and 08 for the long one below.
  EXPECT_EQ(sent(), std::vector<std::string>{std::string("A53A01FF09") + from});
  EXPECT_EQ(events(), (std::vector<std::string>{"3.SEND_CMD=3,10,1,255", "3.PRESS_SHORT=1"}));
  set(d, 3, "PRESS_LONG", "1");
  EXPECT_EQ(sent(), std::vector<std::string>{std::string("A500000008") + from});
  set(d, 3, "CMD", "");
  EXPECT_EQ(get(d, 3, "CMD"), "3,10,1,255") << "an empty text is ignored";
  set(d, 3, "CMD", "99");
  EXPECT_EQ(get(d, 3, "CMD"), "15,0,1,1") << "missing numbers are held at their lowest";

  set(d, 4, "ACTIVE", "0");
  set(d, 4, "PRESS_SHORT", "1");
  EXPECT_TRUE(sent().empty()) << "an inactive channel sends nothing";

  set(d, -1, "TEACH", "1");
  EXPECT_EQ(set(d, 3, "PRESS_SHORT", "1"), 0);
  // The press sends the teach-in in place of the stored command and clears bit 0, so teach mode
  // ends with it.
  EXPECT_EQ(sent(), std::vector<std::string>{std::string("A5FF7F0D80") + from}) << "the teach-in instead";
  EXPECT_FALSE(s->flags & 1);
}

}  // namespace
