// Commands of the switch, dimmer and blind actuators with the daemon's own
// sender IDs: the telegrams of every style on the fake module's wire, the
// teach-in and its answer, on-times and run times on the test clock, the
// sender base and LOCK, a refused telegram and a missing gateway.
#include "tests/enocean/enocean_set_fixture.h"

namespace {

using qovtest::esp3_frame;
using qovtest::esp3_seen;
using qovtest::from_hex;

// Base ID FF801280, so offset n sends from FF8012(80 | n).
class EnoSetActuators : public EnoSetTest {
 protected:
  // The ports are connected before each test body, so senders come from the gateway's base; the
  // test without a gateway removes them again itself.
  void SetUp() override {
    EnoSetTest::SetUp();
    connect_gateway();
  }
  // A switch, dimmer or blind with channel 1 on offset 5 and the style given.
  device* actuator(int serial, const char* style, const char* channels = "2") {
    // Callers pick the kind by serial: from 1 a switch, from 1001 a dimmer, from 2001 a blind.
    // Offset 5 makes FF801285 the sender in the telegrams below.
    device* d = make(36, serial, channels);
    set(d, -1, "COMMAND", style);
    set(d, 1, "ID", "5");
    // Both calls hand out what has gathered and empty it, so a test sees only what its own writes
    // cause.
    sent();
    events();
    return d;
  }
  // The teach-in answer of an actuator with ID 01020310 to every teach-in query.
  void answer_teach_in(const std::string& eep_bytes) {
    // A 4BS telegram has 10 bytes: A5, four data bytes, four of sender ID and the status. The last
    // data byte, at index 4, is 80 in a query but 08 or 09, say, in a command, so a command gets
    // no answer.
    module.on_packet([this, eep_bytes](const esp3_seen& p) -> std::vector<std::string> {
      if (p.type != 0x01 || p.data.size() != 10 || static_cast<uint8_t>(p.data[4]) != 0x80) return {};
      // FUNC takes six bits, TYPE seven and the manufacturer eleven. In hex, 44 08 0D gives 44 >>
      // 2 = 11, 08 >> 3 = 1 and 00D.
      inject_later(100, esp3_frame(0x01, from_hex("A5") + from_hex(eep_bytes) + from_hex("01 02 03 10 00"),
                                   from_hex("01 FF FF FF FF 2D 00")));
      return {};
    });
  }
};

// Style 0 sends one key telegram, with status 30 for pressed and 20 for released. Style 1 sends a
// press and its release at once, key 10 for on and 30 for off. The others send a single contact
// (D5) or 4BS (A5) telegram.
TEST_F(EnoSetActuators, SwitchTelegramsOfEveryStyle) {
  const struct {
    const char* style;
    const char* value;
    std::vector<std::string> wire;
  } cases[] = {
      {"0", "1", {"F630FF80128530"}},
      {"0", "0", {"F600FF80128520"}},
      {"1", "1", {"F610FF80128530", "F600FF80128520"}},
      {"1", "0", {"F630FF80128530", "F600FF80128520"}},
      {"2", "1", {"D509FF80128500"}},
      {"3", "1", {"A5010000 09FF80128500"}},
      {"4", "0", {"A5010000 08FF80128500"}},
      {"5", "1", {"A5000000 2AFF80128500"}},
      {"5", "0", {"A5000000 1AFF80128500"}},
  };
  int serial = 1;
  for (const auto& c : cases) {
    device* d = actuator(serial++, c.style);
    // Style 0 is tried on channel 2, which gets the same offset 5 so that the sender in the table
    // holds for it too.
    const int channel = std::string(c.style) == "0" ? 2 : 1;
    if (channel == 2) set(d, 2, "ID", "5");
    sent();
    EXPECT_EQ(set(d, static_cast<int16_t>(channel), "STATE", c.value), 1);
    std::vector<std::string> want;
    for (std::string w : c.wire) {
      w.erase(std::remove(w.begin(), w.end(), ' '), w.end());
      want.push_back(w);
    }
    EXPECT_EQ(sent(), want) << "style " << c.style << " value " << c.value;
    EXPECT_EQ(get(d, static_cast<int16_t>(channel), "STATE"), c.value);
    EXPECT_EQ(events(), (std::vector<std::string>{std::to_string(channel) + ".STATE=" + c.value,
                                                   std::to_string(channel) + ".WORKING=0"}));
  }
}

TEST_F(EnoSetActuators, SwitchOnTimeInhibitAndARefusedTelegram) {
  device* d = actuator(1, "3");
  auto* a = as<eno_actuator_device>(d);
  set(d, -1, "DEV_TIMER", "1");
  set(d, 1, "INHIBIT", "1");
  set(d, 1, "ON_TIME", "10.09");
  // On-times are kept in whole tenths of a second with the rest cut off: 10.09 s is 100.9 tenths
  // and gives 100.
  EXPECT_EQ(a->ontime[0], 100);
  events();
  EXPECT_EQ(set(d, 1, "STATE", "1"), 1);
  // With DEV_TIMER on, the time travels along: 0064 is 100 tenths. 0D is the plain on byte 09 with
  // 04 added for INHIBIT.
  EXPECT_EQ(sent(), std::vector<std::string>{"A50100640DFF80128500"});
  EXPECT_EQ(a->offtime[0], now() + 10);
  EXPECT_EQ(a->target[0], 0) << "off when the on-time ends";
  EXPECT_EQ(a->ontime[0], 0) << "the on-time is used once";
  EXPECT_EQ(events(), (std::vector<std::string>{"1.STATE=1", "1.WORKING=1"}));

  set(d, 1, "INVERT", "1");
  EXPECT_EQ(get(d, 1, "STATE"), "0") << "the channel's sense is inverted";
  module.set_send_answer(0x01);  // RET_ERROR
  EXPECT_EQ(set(d, 1, "STATE", "1"), SET_REFUSED) << "a telegram the gateway refused is no success";
  // The telegram did reach the module, which then answered with an error, so it still counts as
  // seen on the wire.
  EXPECT_EQ(sent().size(), 1u);
  // Under INVERT a written 1 asks for a stored 0, so a state changed in spite of the refusal would
  // show here.
  EXPECT_EQ(a->state[0], 1) << "a refused telegram changes nothing";
  EXPECT_TRUE(events().empty()) << "and raises no event";
}

TEST_F(EnoSetActuators, SenderBaseFollowsTheGatewayUnlessLocked) {
  device* d = actuator(1, "5");
  auto* a = as<eno_actuator_device>(d);
  EXPECT_EQ(param_operations(get_device_paramset_rec(d, -1, "ID_BASE")), OP_READ);
  set(d, -1, "LOCK", "1");
  EXPECT_EQ(param_operations(get_device_paramset_rec(d, -1, "ID_BASE")), OP_READ | OP_WRITE);
  set(d, -1, "ID_BASE", "12345600");
  set(d, 1, "STATE", "1");
  // The locked base replaces the gateway's: 12345600 with offset 5 sends from 12345605.
  EXPECT_EQ(sent(), std::vector<std::string>{"A50000002A1234560500"});
  set(d, -1, "LOCK", "0");
  EXPECT_EQ(a->id_base, 0u);
  EXPECT_EQ(param_operations(get_device_paramset_rec(d, -1, "ID_BASE")), OP_READ);
  // A base foreign to the gateway is planted directly, as ID_BASE cannot be written without LOCK.
  // The next command must send from the gateway's base and store that.
  a->id_base = esp_id_of_number(0x11111100);
  set(d, 1, "STATE", "0");
  EXPECT_EQ(sent(), std::vector<std::string>{"A50000001AFF80128500"});
  EXPECT_EQ(esp_id_number(a->id_base), 0xFF801280u) << "a known base follows the gateway";
}

TEST_F(EnoSetActuators, TeachInTakesTheAnsweredActuator) {
  device* d = actuator(1, "3");
  auto* a = as<eno_actuator_device>(d);
  // The answer has to be set up before STATE is written: with TEACH set, that write sends the
  // query and has stored the answering ID by the time it returns.
  answer_teach_in("44 08 0D F0");  // 4BS-11-01, manufacturer 0x00D
  set(d, 1, "TEACH", "1");
  EXPECT_EQ(set(d, 1, "STATE", "1"), 1);
  // The query goes out in place of the switching telegram. E0 47 FF reads as FUNC 38, TYPE 08,
  // manufacturer 7FF.
  EXPECT_EQ(sent(), std::vector<std::string>{"A5E047FF80FF80128500"});
  EXPECT_EQ(esp_id_number(a->code[0]), 0x01020310u);
  EXPECT_EQ(a->func[0], 0x11);
  EXPECT_EQ(a->eeptype[0], 1);
  EXPECT_EQ(a->manuf[0], 0x00D);
  EXPECT_FALSE(a->flags & (1u << 8)) << "TEACH ends with the teach-in";
  EXPECT_EQ(get(d, 1, "CODE"), "01020310");
  EXPECT_TRUE(logged("syslog: QOV3600001:1 4BS Teach-in EEP(4BS-11-01) manuf(00D) code(01020310)"));
  EXPECT_EQ(get(d, 1, "EEP"), "0");
  EXPECT_TRUE(events().empty()) << "a teach-in is no command";

  // A blind profile does not fit a switch; a dimmer style 2 asks with 38-09.
  device* s2 = actuator(2, "5");
  answer_teach_in("44 18 0D F0");
  set(s2, 1, "TEACH", "1");
  set(s2, 1, "STATE", "1");
  EXPECT_EQ(sent(), std::vector<std::string>{"A5E04FFF80FF80128500"});
  // The answer is logged but its ID is not taken. It differs from the first one only in TYPE: 18
  // >> 3 is 3.
  EXPECT_EQ(as<eno_actuator_device>(s2)->code[0], 0u);
  EXPECT_TRUE(logged("4BS Teach-in UNKNOWN EEP(4BS-11-03) manuf(00D) code(01020310)"));

  // Without an answer the TEACH bit ends all the same.
  module.on_packet(nullptr);
  device* s3 = actuator(3, "3");
  set(s3, 1, "TEACH", "1");
  set(s3, 1, "STATE", "1");
  EXPECT_FALSE(as<eno_actuator_device>(s3)->flags & (1u << 8));
  EXPECT_EQ(as<eno_actuator_device>(s3)->lastts[0], now());
}

TEST_F(EnoSetActuators, EltakoStylesAndTheirLearnTelegrams) {
  device* d = actuator(1, "4");
  EXPECT_EQ(param_flags(get_device_paramset_rec(d, 1, "LEARN")), PF_VISIBLE);
  EXPECT_EQ(param_flags(get_device_paramset_rec(d, 1, "EEP")), PF_INTERNAL);
  set(d, 1, "LEARN", "1");
  EXPECT_EQ(sent(), std::vector<std::string>{"A501000028FF80128500"});
  set(d, 1, "TEACH", "1");
  set(d, 1, "STATE", "1");
  // LEARN sent its telegram by itself, whereas TEACH waits for the next STATE. E0 40 00 is FUNC
  // 38, TYPE 08 again, now with manufacturer 000.
  EXPECT_EQ(sent(), std::vector<std::string>{"A5E0400080FF80128500"});
  auto* a = as<eno_actuator_device>(d);
  EXPECT_TRUE(a->ack & 1) << "the answer is awaited";
  EXPECT_EQ(a->movets[0], now());

  device* dim = actuator(1001, "1");
  set(dim, 1, "TEACH", "1");
  set(dim, 1, "LEVEL", "0.5");
  // The dimmer sends a learn telegram of its own ahead of the query, and the comparison fixes that
  // order.
  EXPECT_EQ(sent(), (std::vector<std::string>{"A502000000FF80128500", "A5E0400D80FF80128500"}));
  EXPECT_TRUE(as<eno_actuator_device>(dim)->ack & 1);

  device* blind = actuator(2001, "3");
  set(blind, 1, "TEACH", "1");
  set(blind, 1, "LEVEL", "1");
  EXPECT_EQ(sent(), std::vector<std::string>{"A5FFF80D80FF80128500"});
}

TEST_F(EnoSetActuators, DimmerLevelsRampsAndOnTimes) {
  device* d = actuator(1001, "1");  // "4BS-Eltako": levels 0..100
  auto* a = as<eno_actuator_device>(d);
  EXPECT_EQ(set(d, 1, "LEVEL", "0.5"), 1);
  EXPECT_EQ(sent(), std::vector<std::string>{"A502320009FF80128500"});
  EXPECT_EQ(a->state[0], 50);
  EXPECT_EQ(events(), (std::vector<std::string>{"1.LEVEL=0.50", "1.WORKING=0"}));
  set(d, 1, "RAMP_TIME", "3");
  set(d, 1, "ON_TIME", "10");
  set(d, 1, "LEVEL", "1");
  EXPECT_EQ(sent(), std::vector<std::string>{"A502640309FF80128500"});
  // The sum is in tenths: 100 of on-time and 18 more make 118, which whole division turns into 11
  // s.
  EXPECT_EQ(a->offtime[0], now() + (100 + 3 + 10 + 5) / 10) << "the ramp lengthens the on-time";
  EXPECT_EQ(a->target[0], 0);
  EXPECT_EQ(a->laststate[0], 50);
  EXPECT_TRUE(a->cflags[0] & 1);
  set(d, 1, "TOGGLE", "1");
  // TOGGLE switches off from 100. The ramp byte is back to 00, as a ramp time serves one command.
  EXPECT_EQ(sent(), std::vector<std::string>{"A502000008FF80128500"});
  set(d, 1, "OLD_LEVEL", "1");
  EXPECT_EQ(sent(), std::vector<std::string>{"A502640009FF80128500"}) << "the last level other than off";

  device* d0 = actuator(1002, "0");  // "4BS-38-08": levels 0..255
  set(d0, 1, "INHIBIT", "1");
  set(d0, 1, "LEVEL", "0.5");
  // Half of 255 is 127.5, cut to 127, which is 7F.
  EXPECT_EQ(sent(), std::vector<std::string>{"A5027F0009FF80128500"}) << "no inhibit bit in this style";
  device* d2 = actuator(1003, "2");  // "4BS-38-09": ramp in 16 bits
  set(d2, 1, "RAMP_TIME", "70000");
  set(d2, 1, "LEVEL", "1");
  // Cut to 16 bits, 70000 would have become 4464, a far shorter ramp.
  EXPECT_EQ(sent(), std::vector<std::string>{"A5FFFFFF6AFF80128500"}) << "held at 65535, never wrapped";

  // With an answer ID the level waits for the actuator's answer.
  set(d, 1, "CODE", "01020310");
  events();
  set(d, 1, "LEVEL", "0.2");
  // Without an answer ID the levels above were stored at once. Here 0.2 is pending: no LEVEL event
  // is raised, and flag 2 with the time in movets marks the wait.
  EXPECT_EQ(a->state[0], 100) << "unchanged until the answer";
  EXPECT_EQ(events(), std::vector<std::string>{"1.WORKING=1"});
  EXPECT_TRUE(a->cflags[0] & 2);
  EXPECT_EQ(a->movets[0], now());
}

TEST_F(EnoSetActuators, BlindRunsInRpsStyleAndAStopByTime) {
  device* d = actuator(2001, "0");
  auto* a = as<eno_actuator_device>(d);
  set(d, 1, "REFERENCE_RUNNING_TIME_BOTTOM_TOP", "30");
  a->state[0] = 40;
  EXPECT_EQ(set(d, 1, "LEVEL", "1"), 1);
  EXPECT_EQ(sent(), std::vector<std::string>{"F630FF80128530"});
  // The blind stands at 40, yet a run to the end takes the full 30 s and the margin, not just the
  // missing 60 percent.
  EXPECT_EQ(a->endts[0], now() + 33) << "a full run plus 3 s";
  EXPECT_EQ(a->offtime[0], now() + 2) << "the key is released by the timer";
  EXPECT_EQ(a->bdir[0] & 3, 1);
  EXPECT_EQ(a->startts[0], now());
  EXPECT_EQ(events(), (std::vector<std::string>{"1.DIRECTION=1", "1.WORKING=1"}));
  // This only moves the clock. The key release due after 2 s is not sent by it, or it would come
  // before the stop's press below.
  advance(15);
  set(d, 1, "STOP", "1");
  EXPECT_EQ(sent(), (std::vector<std::string>{"F630FF80128530", "F600FF80128520"}));
  EXPECT_EQ(a->state[0], 90) << "40 + 15 s of 30";
  EXPECT_EQ(a->runs[0], 1);
  EXPECT_EQ(get(d, 1, "LEVEL"), "0.90");
  EXPECT_EQ(events(), (std::vector<std::string>{"1.LEVEL=0.90", "1.DIRECTION=0", "1.WORKING=0"}));
  set(d, 1, "LEVEL", "0");
  EXPECT_EQ(sent(), std::vector<std::string>{"F610FF80128530"}) << "closing with the lower key";
}

TEST_F(EnoSetActuators, BlindTelegramsOfThe4bsStyles) {
  struct blind_case {
    const char* style;
    bool dev_timer;
    int from;
    const char* level;
    const char* ramp;
    std::string wire;
    int state_after;
  };
  // Styles 1 and 3 send a run time, style 2 a position. 21 hex is 33 s, the 30 s set below plus 3;
  // down runs show 2B, 43 s, because that setting is for the way up. With its own timer the
  // actuator gets tenths: 01AE is 430. In the last row 19 hex is 2.5 s in tenths.
  const blind_case cases[] = {
      {"1", false, 40, "1", "0", "A5072100 5A", 40},   // timed: 33 s
      {"1", false, 0, "0", "0", "A5072B00 6A", 0},     // already closed: a full run down all the same
      {"2", false, 0, "0.5", "0", "A5073200 48", 50},  // to a position
      {"2", false, 20, "1", "0", "A5070000 28", 100},  // to the upper end
      {"3", true, 100, "0", "0", "A501AE02 0A", 100},  // 430 tenths down, timed by the actuator
      {"3", false, 100, "0", "0", "A5002B02 08", 100},
      {"1", false, 40, "1", "2.5", "A5072119 5A", 40},  // the second run travels with the telegram
  };
  int serial = 2001;
  for (const blind_case& c : cases) {
    device* d = actuator(serial++, c.style);
    auto* a = as<eno_actuator_device>(d);
    set(d, -1, c.style[0] == '3' ? "DEV_TIMER_MS" : "DEV_TIMER", c.dev_timer ? "1" : "0");
    set(d, 1, "REFERENCE_RUNNING_TIME_BOTTOM_TOP", "30");
    // The starting level is written directly, since a LEVEL write would start a run of its own.
    a->state[0] = static_cast<uint8_t>(c.from);
    set(d, 1, "RAMP_TIME", c.ramp);
    sent();
    set(d, 1, "LEVEL", c.level);
    std::string want = c.wire;
    want.erase(std::remove(want.begin(), want.end(), ' '), want.end());
    EXPECT_EQ(sent(), std::vector<std::string>{want + "FF80128500"}) << c.style << " " << c.level;
    // A timed run leaves the stored level alone when it starts, while style 2 takes the new
    // position over at once.
    EXPECT_EQ(a->state[0], c.state_after) << c.style << " " << c.level;
    EXPECT_EQ(a->nextrun[0], 0) << "no second run left";
  }
  // Serial 2001 was the first row, style 1 going up. The clock has not moved since, so its 33 s
  // still count from now.
  device* d = internal_find_device(36, 2001);
  EXPECT_EQ(as<eno_actuator_device>(d)->endts[0], now() + 33);
  set(d, 1, "STOP", "1");
  EXPECT_EQ(sent(), std::vector<std::string>{"A507000018FF80128500"});
}

TEST_F(EnoSetActuators, BlindReferenceRunAndSecondRun) {
  device* d = actuator(2001, "3");
  auto* a = as<eno_actuator_device>(d);
  set(d, 1, "REFERENCE_RUN_COUNTER", "2");
  a->state[0] = 60;
  // The runs have reached the counter setting of 2, so the next move begins with a run to an end.
  a->runs[0] = 2;
  set(d, 1, "LEVEL", "0.3");
  // Nearer is measured from the level asked for: 30 is closer to 0 than to 100, although the blind
  // at 60 is closer to the top.
  EXPECT_EQ(sent(), std::vector<std::string>{"A5002B0208FF80128500"}) << "to the nearer end first";
  // For a blind this field holds the level still to be reached, not flag bits as for a dimmer.
  EXPECT_EQ(a->cflags[0], 30) << "the level follows the reference run";
  EXPECT_EQ(a->target[0], 0);

  device* r = actuator(2002, "3");
  auto* b = as<eno_actuator_device>(r);
  b->state[0] = 100;
  set(r, 1, "RAMP_TIME", "1.5");
  set(r, 1, "LEVEL", "0");
  EXPECT_EQ(b->nextrun[0], 15) << "the second run's tenths";
  // Style 3 leaves the second run to the daemon. It is due after the 43 s of the first and 2 s
  // more, 45 s from now.
  EXPECT_EQ(b->nextrun_ts[0], now() + 430 / 10 + 2);
  EXPECT_EQ(b->nextrun_dir[0], 2);
}

TEST_F(EnoSetActuators, WithoutGatewayCommandsChangeNothing) {
  while (usbroot) delusb(usbroot, -1);
  device* d = actuator(1, "3");
  auto* a = as<eno_actuator_device>(d);
  EXPECT_EQ(set(d, 1, "STATE", "1"), SET_REFUSED) << "nothing to send it with";
  EXPECT_EQ(a->state[0], 0);
  EXPECT_TRUE(events().empty());
  set(d, 1, "ON_TIME", "5");
  EXPECT_EQ(a->ontime[0], 50) << "settings are still kept";
  // The device was made with two channels. A write to channel 5 is answered with 1, not as a
  // refusal.
  EXPECT_EQ(set(d, 5, "STATE", "1"), 1) << "a channel the device does not have";
}

TEST_F(EnoSetActuators, ChannelSettingsAndTheStyleSwitch) {
  device* d = actuator(1, "3");
  auto* a = as<eno_actuator_device>(d);
  set(d, 1, "CODE", "16909072.0");
  EXPECT_EQ(esp_id_number(a->code[0]), 16909072u) << "a decimal ID";
  set(d, 1, "EEP", "5");
  EXPECT_EQ(a->func[0], 0);
  EXPECT_EQ(a->eeptype[0], 3) << "RPS-C";
  set(d, 1, "ID", "5");
  // The answer ID goes with the offset: writing 5 again keeps it, while the change to 127 below
  // clears it.
  EXPECT_NE(a->code[0], 0u) << "the same offset keeps the answer ID";
  EXPECT_EQ(set(d, 1, "ID", "200"), SET_REFUSED) << "offsets are 0 to 127";
  EXPECT_EQ(a->id[0], 5);
  EXPECT_NE(a->code[0], 0u);
  EXPECT_EQ(set(d, -1, "COMMAND", "6"), SET_REFUSED) << "a style the kind does not have";
  EXPECT_EQ(a->flags & 7, 3u);
  set(d, 1, "ID", "127");
  EXPECT_EQ(a->id[0], 127);
  EXPECT_EQ(a->code[0], 0u);
  // A leftover off time is planted on channel 2 to see that a change of style clears it there too.
  // The profile chosen through EEP is reset as well.
  a->offtime[1] = 5;
  set(d, -1, "COMMAND", "4");
  EXPECT_EQ(a->offtime[1], 0);
  EXPECT_EQ(a->func[0], 0);
  EXPECT_EQ(param_flags(get_device_paramset_rec(d, 2, "LEARN")), PF_VISIBLE);
  set(d, -1, "COMMAND", "3");
  EXPECT_EQ(param_flags(get_device_paramset_rec(d, 2, "EEP")), PF_VISIBLE);

  const int32_t before = a->lastts[1];
  EXPECT_EQ(set(d, -1, "CYCLIC_INFO_MSG", "1"), 1);
  EXPECT_NE(a->lastts[1], before);
  EXPECT_EQ(events(), std::vector<std::string>{"0.UNREACH=0"});
  a->flags |= 1u << 20;
  set(d, 0, "STICKY_UNREACH", "0");
  EXPECT_FALSE(a->flags & (1u << 20));
}

}  // namespace
