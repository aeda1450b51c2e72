// The once-a-second work of the actuators with own sender IDs on the test
// clock, with the fake module as gateway: polls of silent channels and
// channels declared unreachable, polls while the base ID is unknown,
// unanswered commands and teach-ins, on-times that end, blind runs ended by
// time, the air-conditioning gateway's teach-in and the valve's supervision
// and controller.
#include "enocean/esp_startup.h"
#include "tests/enocean/enocean_set_fixture.h"

namespace {

// Fixture for actuators behind a connected gateway. A test moves the clock with advance(), runs
// one check with tick() and compares what sent() and events() return. Both hand out only what came
// since their last call, so a bare call discards the output of the set-up steps before the part
// under test.
class EnoTimerActuators : public EnoSetTest {
 protected:
  void SetUp() override {
    EnoSetTest::SetUp();
    connect_gateway();
  }
  // Calls the device's own timer handler directly, so the test picks the exact second at which a
  // limit is checked.
  static void tick(device* d) { d->_check_timer(d, 1); }
  // A taught-in channel 1 (answer ID 01020310) on offset 5 in that style,
  // with CYCLIC_INFO_MSG, last heard `silent` seconds ago.
  device* actuator(int serial, const char* style, int silent, const char* channels = "1") {
    device* d = make(36, serial, channels);
    auto* a = as<eno_actuator_device>(d);
    set(d, -1, "COMMAND", style);
    set(d, -1, "CYCLIC_INFO_MSG", "1");
    for (int c = 0; c < d->channels; c++) {
      // Written straight into the device, past the parameter setter, so several actuators in one
      // test may share offset 5. The sender in a telegram is the base plus the offset: FF801280 +
      // 5 gives FF801285.
      a->id[c] = static_cast<uint8_t>(5 + c);
      a->code[c] = esp_id_of_number(0x01020310u + static_cast<uint32_t>(c));
      // Each channel gets the same age, so with two channels both fall due in the same run.
      a->lastts[c] = now() - silent;
    }
    // Drops the telegrams and events of the set-up; otherwise they would show up in the test's
    // first comparison.
    sent();
    events();
    return d;
  }
};

TEST_F(EnoTimerActuators, SilentChannelIsPolledTwiceThenUnreachable) {
  device* d = actuator(1, "3", 3301);
  auto* a = as<eno_actuator_device>(d);
  tick(d);
  EXPECT_EQ(sent(), std::vector<std::string>{"A500000008FF80128500"});
  EXPECT_EQ(a->reqcount[0], 1);
  advance(100);
  tick(d);
  EXPECT_TRUE(sent().empty()) << "still within 3450 s";
  // The silence is now 3301 + 100 + 50 = 3451 s, one second past the limit for the second poll.
  advance(50);
  tick(d);
  EXPECT_EQ(sent(), std::vector<std::string>{"A500000008FF80128500"});
  EXPECT_EQ(a->reqcount[0], 2);
  // 3451 + 149 = 3600 s, the last second at which the channel still counts as reachable; one more
  // gives the 3601 s in the log line.
  advance(149);
  tick(d);
  EXPECT_TRUE(events().empty()) << "3600 s: not yet";
  advance(1);
  tick(d);
  EXPECT_EQ(a->unreach, 1);
  EXPECT_EQ(events(), (std::vector<std::string>{"0.UNREACH=1", "0.STICKY_UNREACH=1"}));
  EXPECT_TRUE(logged("syslog: QOV3600001:1.UNREACH last(3601s) request(0s)"));
  advance(1);
  tick(d);
  EXPECT_TRUE(events().empty() && sent().empty()) << "once";
}

TEST_F(EnoTimerActuators, OneRequestPerDeviceAndRun) {
  // Both channels are 3301 s silent, yet a run sends one request: offset 5 goes out first, offset
  // 6 (FF801286) with the next tick.
  device* d = actuator(1, "3", 3301, "2");
  tick(d);
  EXPECT_EQ(sent(), std::vector<std::string>{"A500000008FF80128500"});
  tick(d);
  EXPECT_EQ(sent(), std::vector<std::string>{"A500000008FF80128600"}) << "the second channel in the next run";

  // The "4BS-Eltako" style is polled once an hour and never counted out.
  device* e = actuator(2, "4", 3601);
  auto* a = as<eno_actuator_device>(e);
  tick(e);
  EXPECT_EQ(sent(), std::vector<std::string>{"A500000008FF80128500"});
  // The poll itself renews the time last heard, with no answer needed. The next one is therefore
  // due 3601 s after this poll, and the silence never adds up to an unreachable channel.
  EXPECT_EQ(a->lastts[0], now());
  advance(3600);
  tick(e);
  EXPECT_TRUE(sent().empty());
  advance(1);
  tick(e);
  EXPECT_EQ(sent().size(), 1u);
  advance(7201);
  tick(e);
  EXPECT_EQ(a->unreach, 0);
}

// A module that answers its version but never its base ID: a channel
// whose sender follows the gateway's base is not polled (nor counted as
// asked), one of an actuator with LOCK on is polled from its fixed base.
class EnoTimerUnknownBase : public EnoTimerActuators {
 protected:
  void SetUp() override {
    // Skips the SetUp of the direct parent on purpose: that one connects the gateway at once, and
    // the module has to be silent about its base before the connection is made.
    EnoSetTest::SetUp();
    module.set_base_silent(1 << 30);
    connect_gateway();
  }
};

TEST_F(EnoTimerUnknownBase, OnlyALockedActuatorIsPolled) {
  // Without this the test would prove nothing, as a known base would let both actuators poll.
  ASSERT_FALSE(esp_base_known(gw));
  device* follows = actuator(1, "3", 3301);
  device* locked = actuator(2, "3", 3301);
  set(locked, -1, "LOCK", "1");
  set(locked, -1, "ID_BASE", "0A0B0C80");
  tick(follows);
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(as<eno_actuator_device>(follows)->reqcount[0], 0) << "not counted as asked";
  tick(locked);
  // The sender is the fixed base plus the offset: 0A0B0C80 + 5 = 0A0B0C85.
  EXPECT_EQ(sent(), std::vector<std::string>{"A5000000080A0B0C8500"});
  EXPECT_EQ(as<eno_actuator_device>(locked)->reqcount[0], 1);
}

TEST_F(EnoTimerActuators, UnansweredCommandsAndTeachIns) {
  device* d1 = actuator(1001, "1", 10);
  device* d0 = actuator(1002, "0", 10);
  set(d1, 1, "LEVEL", "0.5");
  set(d0, 1, "LEVEL", "0.5");
  sent();
  events();
  // 11 s after the commands only the 10 s limit has passed; the 50 s added below make 61 s, just
  // over the other dimmer's 60 s.
  advance(11);
  tick(d1);
  tick(d0);
  EXPECT_EQ(as<eno_actuator_device>(d0)->unreach, 1) << "10 s for a 4BS-38-08 dimmer";
  EXPECT_EQ(as<eno_actuator_device>(d1)->unreach, 0);
  EXPECT_FALSE(as<eno_actuator_device>(d0)->cflags[0] & 2) << "WORKING taken back";
  advance(50);
  tick(d1);
  EXPECT_EQ(as<eno_actuator_device>(d1)->unreach, 1) << "60 s for the 4BS-Eltako dimmer";

  device* s = actuator(1, "4", 10);
  auto* a = as<eno_actuator_device>(s);
  a->ack = 1;
  // Together with ack this stands for a teach-in begun 8 s ago and still unanswered. The tick
  // clears both fields and logs that age.
  a->movets[0] = now() - 8;
  tick(s);
  EXPECT_EQ(a->ack, 0);
  EXPECT_EQ(a->movets[0], 0);
  EXPECT_TRUE(logged("syslog: QOV3600001:1.TEACH last(8s) no bidi response"));
}

TEST_F(EnoTimerActuators, OnTimesEndWithTheStylesTelegram) {
  device* d = make(36, 1, "1");
  auto* a = as<eno_actuator_device>(d);
  set(d, -1, "COMMAND", "0");
  set(d, 1, "ON_TIME", "2");
  set(d, 1, "STATE", "1");
  EXPECT_EQ(sent(), std::vector<std::string>{"F610FF80128030"});
  events();
  advance(1);
  tick(d);
  EXPECT_TRUE(sent().empty());
  advance(1);
  tick(d);
  EXPECT_EQ(sent(), std::vector<std::string>{"F600FF80128020"}) << "switched off as a command would";
  EXPECT_EQ(a->state[0], 0);
  EXPECT_EQ(events(), (std::vector<std::string>{"1.STATE=0", "1.WORKING=0"}));

  // The actuator's own timer (DEV_TIMER, 4BS-38-08): only the state follows.
  device* t = make(36, 2, "1");
  set(t, -1, "DEV_TIMER", "1");
  set(t, 1, "ON_TIME", "1");
  set(t, 1, "STATE", "1");
  sent();
  events();
  advance(1);
  tick(t);
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(events(), (std::vector<std::string>{"1.STATE=0", "1.WORKING=0"}));

  // The third device made in this test, so it sends from offset 2 (FF801282), after offsets 0 and
  // 1 of the two switches.
  device* dim = make(36, 1001, "1");
  set(dim, -1, "COMMAND", "1");
  set(dim, 1, "ON_TIME", "3");
  set(dim, 1, "LEVEL", "0.8");
  sent();
  advance(3);
  tick(dim);
  EXPECT_EQ(sent(), std::vector<std::string>{"A502000008FF80128200"}) << "LEVEL 0 through the setter";
}

TEST_F(EnoTimerActuators, BlindRunEndedByTimeIsStoppedWhereItIs) {
  device* d = make(36, 2001, "1");
  auto* a = as<eno_actuator_device>(d);
  set(d, -1, "COMMAND", "0");
  set(d, 1, "REFERENCE_RUNNING_TIME_BOTTOM_TOP", "30");
  a->state[0] = 40;
  set(d, 1, "LEVEL", "0.9");
  EXPECT_EQ(sent(), std::vector<std::string>{"F630FF80128030"});
  // From 40 to 90 is half the way, and half of the 30 s running time is 15 s.
  EXPECT_EQ(a->endts[0], now() + 15);
  advance(2);
  tick(d);
  EXPECT_EQ(sent(), std::vector<std::string>{"F600FF80128020"}) << "the key released";
  events();
  // 2 + 13 s reach the end of the run. The stop is a full key press, so this one tick sends press
  // and release.
  advance(13);
  tick(d);
  EXPECT_EQ(sent(), (std::vector<std::string>{"F630FF80128030", "F600FF80128020"})) << "pressed again to stop";
  EXPECT_EQ(a->state[0], 90);
  EXPECT_EQ(a->runs[0], 1);
  EXPECT_EQ(events(), (std::vector<std::string>{"1.LEVEL=0.90", "1.DIRECTION=0", "1.WORKING=0"}));

  // A reference run to the top keeps its level for afterwards.
  device* r = make(36, 2002, "1");
  auto* b = as<eno_actuator_device>(r);
  set(r, -1, "COMMAND", "1");
  set(r, 1, "REFERENCE_RUN_COUNTER", "1");
  set(r, 1, "REFERENCE_RUNNING_TIME_BOTTOM_TOP", "10");
  b->state[0] = 70;
  // The run counter is set to 1 and one run is already counted, so the next LEVEL goes by way of
  // the top first.
  b->runs[0] = 1;
  set(r, 1, "LEVEL", "0.6");
  // For a blind this field holds the wanted level during the reference run, not the WORKING bit it
  // has in a dimmer.
  EXPECT_EQ(b->cflags[0], 60);
  sent();
  // Goes 5 s past the planned end, where an unbounded estimate would run beyond 100.
  advance(b->endts[0] - now() + 5);
  tick(r);
  EXPECT_EQ(b->state[0], 100) << "the estimate is held at 100";
  EXPECT_TRUE(b->bdir[0] & 8);
  advance(2);
  tick(r);
  EXPECT_EQ(sent().size(), 1u) << "then the level kept";
  EXPECT_EQ(b->target[0], 60);
  EXPECT_FALSE(b->bdir[0] & 8);
}

TEST_F(EnoTimerActuators, GatewayTeachInAndValveSupervision) {
  device* g = make(36, 3001);
  set(g, -1, "ID", "4");
  set(g, -1, "TEACH", "1");
  tick(g);
  // The gateway uses three offsets in a row: ID 4 sends from FF801284, FF801285 and FF801286.
  EXPECT_EQ(sent(), (std::vector<std::string>{"A58087FF80FF80128400", "A5808FFF80FF80128500", "A5401FFF80FF80128600"}));
  EXPECT_FALSE(as<eno_intesis_device>(g)->flags & (1u << 11));

  device* v = make(36, 4001);
  auto* valve = as<eno_valve_device>(v);
  valve->flags |= (1u << 17) | (1u << 4);  // CYCLIC_INFO_MSG, SUMMER_MODE
  valve->lastts = now() - 7000;
  events();
  tick(v);
  EXPECT_TRUE(events().empty()) << "in summer the valve reports seldom";
  valve->flags &= ~(1u << 4);
  // Far less silence than the 7000 s accepted above, but with SUMMER_MODE cleared 1501 s is
  // already too long.
  valve->lastts = now() - 1501;
  tick(v);
  EXPECT_EQ(events(), (std::vector<std::string>{"0.UNREACH=1", "0.STICKY_UNREACH=1"}));

  valve->flags |= 1u << 9;  // CONTROLLER
  valve->tz = 600;
  valve->xp = 2.0f;
  valve->tn = 1500;
  // Set point and temperature are in tenths of a degree: 210 - 190 is 2.0 degrees, as much as the
  // whole proportional range xp.
  valve->setpoint = 210;
  valve->temperature = 190;
  // Puts the last step exactly tz seconds back, so the controller is due in the very next tick.
  valve->last_ctrl = now() - 600;
  tick(v);
  EXPECT_EQ(valve->last_ctrl, now());
  EXPECT_EQ(valve->valve, 100) << "2 degrees below the set point: fully open";
  valve->temperature = 210;
  advance(599);
  tick(v);
  EXPECT_EQ(valve->valve, 100) << "the next step after 600 s";
  advance(1);
  tick(v);
  EXPECT_LT(valve->valve, 100);
  valve->xp = 0;
  // A value set by hand that differs from the controller's earlier results, so a step taken by
  // mistake would show.
  valve->valve = 33;
  advance(600);
  tick(v);
  EXPECT_EQ(valve->valve, 33) << "no step without a proportional range";
  EXPECT_EQ(valve->last_ctrl, now()) << "but the step time advances";
}

}  // namespace
