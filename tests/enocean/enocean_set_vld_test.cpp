// Parameter writes of the VLD devices and the Smart-Ack client: telegrams
// from the gateway's chip ID to the device, BIDI answers awaited, work
// marked for the timer, and the settings the devices get with their next
// exchange.
#include "tests/enocean/enocean_set_fixture.h"

namespace {

// Connects the gateway for each test; the telegrams checked here carry its chip ID as sender,
// unlike those sent from a base ID offset.
class EnoSetVld : public EnoSetTest {
 protected:
  void SetUp() override {
    EnoSetTest::SetUp();
    connect_gateway();
  }
};

TEST_F(EnoSetVld, MeteringSwitchCommandsAndTheirEvents) {
  device* d = vld(1, "3");
  auto* m = as<eno_vld_switch_device>(d);
  // This output number is the third byte of the telegrams below: D2 01 02, then 64 for on (100) or
  // 00 for off.
  ASSERT_EQ(m->id, 2);
  set(d, -1, "BIDI", "0");
  events();
  EXPECT_EQ(set(d, 1, "STATE", "1"), 1);
  EXPECT_EQ(sent(), std::vector<std::string>{to_device("D2010264")});
  EXPECT_EQ(events(), (std::vector<std::string>{"1.STATE=1", "1.WORKING=0"}));
  // Pretends that a load of 120 was measured. Switching off must then zero it and report power and
  // the channel 3 state besides the switch state.
  m->flags |= 1u << 14;
  m->last = 120;
  set(d, 1, "STATE", "0");
  EXPECT_EQ(sent(), std::vector<std::string>{to_device("D2010200")});
  EXPECT_EQ(m->last, 0u);
  EXPECT_EQ(events(), (std::vector<std::string>{"1.STATE=0", "1.WORKING=0", "2.POWER=0.00", "3.STATE=0"}));

  // With BIDI the state waits for the device's answer.
  set(d, -1, "BIDI", "1");
  set(d, 1, "ON_TIME", "9.6");
  set(d, 1, "TOGGLE", "1");
  EXPECT_EQ(sent(), std::vector<std::string>{to_device("D2010264")});
  // Without BIDI the state was reported at once; now nothing may be reported before the device
  // confirms.
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(m->state & 3, 2) << "answer awaited";
  EXPECT_TRUE(m->pending & 1);
  EXPECT_EQ(m->reqts, now());
  // The on-time of 9.6 seconds ends 10 whole seconds from now, and the timer then goes to state 0,
  // off.
  EXPECT_EQ(m->timer, now() + 10);
  EXPECT_EQ(m->timerstate, 0);

  set(d, 1, "INFO_LED", "2");
  EXPECT_EQ(sent(), std::vector<std::string>{to_device("D102508000")});
  set(d, 1, "NIGHT_MODE", "1");
  EXPECT_TRUE(m->flags & (1u << 7));
  // Unlike INFO_LED above, this setting marks work in pending for the timer to do.
  EXPECT_TRUE(m->pending & 16) << "the local settings go out with the timer";
}

TEST_F(EnoSetVld, MeteringSwitchNewIdAndMeterReset) {
  // Made without vld(), so the device has no ID yet and the CODE write below is the one that
  // starts the work for a new device.
  device* d = make(37, 1, "3");
  auto* m = as<eno_vld_switch_device>(d);
  m->sum = 5000;
  m->dsum[3] = 9;
  events();
  EXPECT_EQ(set(d, -1, "CODE", "01020304"), 1);
  // The value is 0x34, bits 2, 4 and 5: several jobs are queued at once for the new device.
  EXPECT_EQ(m->pending, 0x34 | 4);
  EXPECT_EQ(m->statusts, now());
  EXPECT_EQ(m->sum, 0u);
  EXPECT_EQ(m->dsum[3], 0u);
  EXPECT_EQ(events(), (std::vector<std::string>{"0.UNREACH=0", "2.POWER=0.00", "2.ENERGY_COUNTER=0.00",
                                                 "2.SUM_1H=0.00", "2.SUM_24H=0.00"}));
  set(d, -1, "ID", "0");
  // 30 is 1E in hex, the output byte of the status request at the end of this test. Reading turns
  // it back into 0, and 99 is held at 30.
  EXPECT_EQ(m->id, 30) << "0 stands for all outputs";
  EXPECT_EQ(get(d, -1, "ID"), "0");
  set(d, -1, "ID", "99");
  EXPECT_EQ(m->id, 30);
  // Cleared so that the bit set by RESET can be seen alone.
  m->pending = 0;
  EXPECT_EQ(set(d, 2, "RESET", "1"), 1);
  EXPECT_EQ(m->pending, 8) << "the device's own counter is reset too";
  set(d, -1, "TYPE", "3");
  EXPECT_EQ(m->devtype, 3);
  EXPECT_NE(get_device_paramset_rec(d, 2, "VOLTAGE"), nullptr);

  // getValue of STATE asks the device first.
  sent();
  ASSERT_NE(d->_parameter_request, nullptr);
  d->_parameter_request(d, 1, "STATE");
  EXPECT_EQ(sent(), std::vector<std::string>{to_device("D2031E")});
  EXPECT_EQ(m->reqts, now());
}

TEST_F(EnoSetVld, SwitchAndDimmerActuatorTelegrams) {
  device* dim = vld(3001, "2");
  auto* w = as<eno_vld_actuator_device>(dim);
  set(dim, -1, "BIDI", "0");
  set(dim, 2, "RAMP_TIME", "1.2");
  EXPECT_EQ(sent(), std::vector<std::string>{to_device("D282E10002")});
  // Bit 7 marks a ramp that has not been used yet; the low bits hold the ramp itself, 2.
  EXPECT_EQ(w->ramp[1], 0x82);
  set(dim, 2, "LEVEL", "0.5");
  // The waiting ramp adds 20 to the output byte, giving 21; the next LEVEL telegram has plain 01.
  // Hex 32 is level 50.
  EXPECT_EQ(sent(), std::vector<std::string>{to_device("D2012132")});
  EXPECT_EQ(w->ramp[1], 2) << "the ramp is used once";
  EXPECT_EQ(w->rampend[1], now() + 2 + 1);
  EXPECT_EQ(events(), (std::vector<std::string>{"2.LEVEL=0.50", "2.WORKING=0"}));
  set(dim, 2, "ON_TIME", "4");
  set(dim, 2, "LEVEL", "0");
  EXPECT_EQ(sent(), std::vector<std::string>{to_device("D2010100")});
  EXPECT_EQ(w->laststate[1], 50);
  EXPECT_EQ(w->timer[1], now() + 4);
  EXPECT_EQ(w->timerstate[1], 50) << "the on-time ends at the last level";
  EXPECT_EQ(w->state[1], 0x80) << "off, an on-time running";
  events();
  set(dim, 1, "ID", "2");
  set(dim, 1, "OLD_LEVEL", "1");
  EXPECT_EQ(sent(), std::vector<std::string>{to_device("D2010164")}) << "I/O channel 1, the last level 100";

  device* sw = vld(2001, "3");
  set(sw, -1, "BIDI", "0");
  set(sw, 1, "STATE_ALL", "1");
  EXPECT_EQ(sent(), std::vector<std::string>{to_device("D2011E64")});
  // Three channels with two events each make six.
  EXPECT_EQ(events().size(), 6u) << "STATE and WORKING of every channel";
  set(sw, 2, "ID", "12");
  // 12 is held at 8. The wire counts from 0, so the toggle below goes to output 07, and it sends
  // 00 because STATE_ALL had switched the channel on.
  EXPECT_EQ(as<eno_vld_actuator_device>(sw)->iomap[1], 8);
  set(sw, 2, "TOGGLE", "1");
  EXPECT_EQ(sent(), std::vector<std::string>{to_device("D2010700")});
  set(sw, -1, "LEARN", "1");
  set(sw, 1, "STATE", "1");
  EXPECT_TRUE(sent().empty()) << "nothing in teach mode";
}

TEST_F(EnoSetVld, BlindPositionsAndRunningTimes) {
  device* d = vld(4001, "2");
  auto* b = as<eno_vld_blind_device>(d);
  set(d, -1, "BIDI", "0");
  set(d, 1, "LEVEL", "0.25");
  EXPECT_EQ(sent(), std::vector<std::string>{to_device("D24B7F0701")});
  // The device counts the position the other way round: 0.25 open is stored and sent as 75, hex
  // 4B, and reading turns it back.
  EXPECT_EQ(b->level[0], 75);
  EXPECT_EQ(get(d, 1, "LEVEL"), "0.25");
  EXPECT_EQ(events(), (std::vector<std::string>{"1.LEVEL=0.25", "1.LEVEL_SLATS=1.00"}));
  set(d, 2, "LEVEL_COMBINED", "0X64,0XC8");
  // Both parts are in half percent: 0X64 is 100, so 50 percent or hex 32, and 0XC8 is 200, so
  // fully open slats, sent as 00. The last byte is 11 for channel 2 and 01 for channel 1.
  EXPECT_EQ(sent(), std::vector<std::string>{to_device("D232000711")});
  set(d, 1, "ADJUST_SLATS", "1");
  set(d, 1, "DRIVING_MODE", "2");
  set(d, 1, "LEVEL", "0.5");
  EXPECT_EQ(sent(), std::vector<std::string>{to_device("D232002701")}) << "angle 0 going up, via the lower end";
  set(d, 2, "STOP", "1");
  EXPECT_EQ(sent(), std::vector<std::string>{to_device("D212")});
  EXPECT_EQ(b->cpend[1], 3) << "a new device gets its running times";
  // Cleared by hand so that the next two writes show their own bits: the travel time sets bit 0
  // and the slat time adds bit 1, giving 3. Their values are held at 500 and 254.
  b->cpend[1] = 0;
  set(d, 2, "REFERENCE_RUNNING_TIME_BOTTOM_TOP", "1");
  EXPECT_EQ(b->set_vt[1], 500);
  EXPECT_EQ(b->cpend[1], 1);
  set(d, 2, "REFERENCE_RUNNING_TIME_SLATS", "9");
  EXPECT_EQ(b->set_rot[1], 254);
  EXPECT_EQ(b->cpend[1], 3);
  set(d, 1, "LEVEL_COMBINED", "junk");
  // This also covers the two running times written since the last read: they were marked for later
  // and not sent.
  EXPECT_TRUE(sent().empty());
}

TEST_F(EnoSetVld, SensorsAndTheSmartAckClient) {
  device* h = vld(1001);
  auto* hd = as<eno_handle_device>(h);
  // The handle is taken to report 600 seconds. Writing that same interval needs no transfer, while
  // 900 sets the flag that one is due.
  hd->cfg_a = 600;
  hd->flags &= ~8u;
  set(h, -1, "UPDATE_INTERVAL", "600");
  EXPECT_FALSE(hd->flags & 8) << "the interval the handle reports";
  set(h, -1, "UPDATE_INTERVAL", "900");
  EXPECT_EQ(hd->want_interval, 900);
  EXPECT_TRUE(hd->flags & 8);
  set(h, -1, "HANDLE_CLOSED_CLICK", "1");
  // List index 1 is stored as 2 in bits 3 and 4, so reading has to translate it back.
  EXPECT_EQ((hd->cfg >> 3) & 3, 2);
  EXPECT_EQ(get(h, -1, "HANDLE_CLOSED_CLICK"), "1");
  set(h, 5, "LONGPRESS_TIME", "1.25");
  EXPECT_EQ(hd->longpresstime0, 12);
  set(h, 6, "INSTANT_LONGPRESS", "1");
  EXPECT_TRUE(hd->flags & (1u << 16));

  device* ms = vld(5001);
  events();
  EXPECT_EQ(set(ms, 1, "TEMP_OFFSET", "-0.5"), 1);
  EXPECT_EQ(as<eno_multisensor_device>(ms)->tempoffset, -50);
  // No temperature was measured yet, so the reported value is just the new offset, -50 hundredths.
  EXPECT_EQ(events(), std::vector<std::string>{"1.TEMPERATURE=-0.50"});

  device* key = vld(6001);
  auto* k = as<eno_d203_device>(key);
  // Pretends that a low battery was reported; a new limit withdraws it and says so with an event.
  k->flags |= 8;
  EXPECT_EQ(set(key, -1, "LOW_BAT_LIMIT", "25"), 1);
  EXPECT_FALSE(k->flags & 8);
  EXPECT_EQ(events(), std::vector<std::string>{"0.LOWBAT=0"});

  device* sa = vld(7001);
  auto* q = as<eno_smartack_device>(sa);
  // Cleared first, so that the flag found below must come from the PIR_SENS write. Index 2 is
  // stored as 3 in bits 18 and 19.
  q->flags &= ~(1u << 6);
  set(sa, 1, "PIR_SENS", "2");
  EXPECT_EQ((q->flags >> 18) & 3, 3u);
  EXPECT_TRUE(q->flags & (1u << 6)) << "sent with the next Smart-Ack exchange";
  set(sa, 1, "ALARM_ENABLED", "0");
  EXPECT_FALSE(q->flags & (1u << 23));
  q->flags |= 1u << 4;
  sa->_set_parameter(sa, 0, "STICKY_UNREACH", "1");
  EXPECT_FALSE(q->flags & (1u << 4));
  q->flags |= 4;
  EXPECT_EQ(set(sa, -1, "CYCLIC_INFO_MSG", "0"), 1);
  EXPECT_FALSE(q->flags & 4);
  // Switching the check off clears the unreachable flag and starts the silence anew at the present
  // time.
  EXPECT_EQ(q->lastts, now());
}

}  // namespace
