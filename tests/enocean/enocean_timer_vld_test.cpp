// The once-a-second work of the VLD devices and the Smart-Ack client on the
// test clock, with the fake module as gateway: the metering switch's
// request slot, unanswered requests, polls of silent devices, the blind's
// running times, the handle's period, the client's configuration, on-time
// ends and the switch's hour sums.
#include "tests/enocean/enocean_set_fixture.h"

namespace {

// Drives the once-a-second work of the VLD devices by calling the timer directly and comparing the
// telegrams that reach the gateway with the events that come out. Tests place a device in a chosen
// state by writing its record or by setting data points, then move the clock and tick. Both sent()
// and events() empty their lists when read, so a call without a check discards what the setup
// caused. The time fields decide what is due: statusts holds back the switch's next request, and
// reqts marks a question still waiting for its answer.
class EnoTimerVld : public EnoSetTest {
 protected:
  // The gateway is connected after the base setup, so commands and requests have a port to leave
  // through; one test removes it again on purpose.
  void SetUp() override {
    EnoSetTest::SetUp();
    connect_gateway();
  }
  static void tick(device* d) { d->_check_timer(d, 1); }
};

TEST_F(EnoTimerVld, MeteringSwitchWorksThroughItsRequestSlot) {
  device* d = vld(1, "1");
  auto* m = as<eno_vld_switch_device>(d);
  // Three bits, 2, 4 and 5, stand for the work still to do; each request that leaves takes its
  // part out until pending is 0.
  ASSERT_EQ(m->pending, 0x34) << "a new device: measurement, local settings, status";
  ASSERT_EQ(m->statusts, now());
  tick(d);
  EXPECT_TRUE(sent().empty()) << "the slot is free after this second";
  advance(1);
  tick(d);
  EXPECT_EQ(sent(), (std::vector<std::string>{to_device("D2058001001E96"), to_device("D205A023000C05")}));
  // The slot opens only when statusts lies before the clock. Setting it one second ahead after the
  // measurement pair therefore costs two seconds: at the next tick both are equal and nothing
  // leaves.
  EXPECT_EQ(m->statusts, now() + 1);
  advance(1);
  tick(d);
  EXPECT_TRUE(sent().empty()) << "1 s after the set-measurement";
  advance(1);
  tick(d);
  EXPECT_EQ(sent(), std::vector<std::string>{to_device("D282200000")}) << "the local settings";
  advance(1);
  tick(d);
  EXPECT_EQ(sent(), std::vector<std::string>{to_device("D20300")}) << "the status";
  EXPECT_EQ(m->pending, 0);
  advance(1);
  tick(d);
  EXPECT_EQ(sent(), std::vector<std::string>{to_device("D20600")}) << "the energy, first of the queries";
  // The power query depends on the switch being on; while it was off, the energy query was the one
  // that came up.
  m->state = 1;  // on
  advance(150);
  tick(d);
  EXPECT_EQ(sent(), std::vector<std::string>{to_device("D20620")}) << "power every 150 s while on";
  advance(150);
  tick(d);
  EXPECT_EQ(sent(), std::vector<std::string>{to_device("D20620")});
  // 150 + 150 + 60 makes 360 s since the last energy query. Only 60 s have passed since the last
  // power query, so energy is the one due.
  advance(60);
  tick(d);
  EXPECT_EQ(sent(), std::vector<std::string>{to_device("D20600")}) << "energy every 360 s";
}

TEST_F(EnoTimerVld, AnUnansweredRequestMakesTheDeviceUnreachableOnce) {
  device* d = vld(1, "1");
  auto* m = as<eno_vld_switch_device>(d);
  m->pending = 1;
  m->statusts = now() - 1;
  m->lastts = now();
  tick(d);
  EXPECT_EQ(sent(), std::vector<std::string>{to_device("D20300")});
  EXPECT_EQ(m->reqts, now());
  // Keeps further requests from leaving, which would set reqts anew and push the end of the wait
  // back.
  m->statusts = now() + 100000;  // nothing more due
  events();
  // Ten seconds without an answer are still allowed; the eleventh makes the device unreachable.
  advance(10);
  tick(d);
  EXPECT_TRUE(events().empty());
  advance(1);
  tick(d);
  EXPECT_EQ(events(), (std::vector<std::string>{"0.UNREACH=1", "0.STICKY_UNREACH=1"}));
  EXPECT_TRUE(logged("syslog: QOV3700001:0.UNREACH last(11s) request(11s)"));
  advance(20);
  tick(d);
  EXPECT_TRUE(events().empty()) << "once";
  // Clearing reqts ends the wait, so the same unanswered question is not reported a second time.
  EXPECT_EQ(m->reqts, 0);

  // No gateway: the slot tries again 5 s later and keeps its work.
  while (usbroot) delusb(usbroot, -1);
  m->pending = 0x10;
  m->statusts = now() - 1;
  tick(d);
  // A failed attempt delays the slot but leaves pending alone, so the request is not lost while
  // there is no port.
  EXPECT_EQ(m->statusts, now() + 5);
  EXPECT_EQ(m->pending, 0x10);
}

TEST_F(EnoTimerVld, ActuatorsAreAskedAndTheirOnTimesEnd) {
  device* sw = vld(2001, "3");
  auto* w = as<eno_vld_actuator_device>(sw);
  // One second beyond ten minutes for both the last telegram and the last status, so a query is
  // due. Sending it is remembered, and the second tick in the same second stays silent.
  w->lastts = now() - 601;
  w->status_ts = now() - 601;
  tick(sw);
  EXPECT_EQ(sent(), std::vector<std::string>{to_device("D2031E")}) << "every output";
  tick(sw);
  EXPECT_TRUE(sent().empty()) << "asked a moment ago";

  // A BIDI command unanswered: asked again after 2 s, unreachable after 10 s.
  w->lastts = now();
  set(sw, 1, "STATE", "1");
  sent();
  events();
  advance(2);
  tick(sw);
  EXPECT_EQ(sent(), std::vector<std::string>{to_device("D2031E")});
  // By now 13 s have passed since the command and 11 s since the repeated question.
  advance(11);
  tick(sw);
  EXPECT_EQ(events(), (std::vector<std::string>{"0.UNREACH=1", "0.STICKY_UNREACH=1"}));

  device* dim = vld(3001, "1");
  // A fresh last telegram and status keep the poll for silent devices out of the telegrams
  // compared below.
  as<eno_vld_actuator_device>(dim)->lastts = as<eno_vld_actuator_device>(dim)->status_ts = now();
  set(dim, -1, "BIDI", "0");
  set(dim, 1, "LEVEL", "0.6");
  set(dim, 1, "ON_TIME", "5");
  set(dim, 1, "LEVEL", "0");
  sent();
  advance(5);
  tick(dim);
  // An on-time also runs for a level of 0: when it ends, the dimmer returns to its previous 0.6,
  // sent as 60, hexadecimal 3C.
  EXPECT_EQ(sent(), std::vector<std::string>{to_device("D201003C")}) << "back to the last level: 60 %";
}

TEST_F(EnoTimerVld, BlindRunningTimesAndItsStatus) {
  device* d = vld(4001, "2");
  auto* b = as<eno_vld_blind_device>(d);
  b->cpend[0] = 0;
  b->cpend[1] = 1;
  // 3000 is hexadecimal 0BB8, the first two bytes after D2 in the telegram. The index 1 shows up
  // as the leading digit of its last byte, 15, where index 0 gives 05.
  b->set_vt[1] = 3000;
  b->lastts = b->status_ts = now();
  tick(d);
  EXPECT_EQ(sent(), std::vector<std::string>{to_device("D20BB8FF0715")});
  EXPECT_EQ(b->cpend[1], 0);
  b->cpend[0] = 2;
  b->pending = 1;
  b->reqts = now() - 2;
  // Only one telegram leaves in a tick. The query takes this one, and cpend[0] keeps its request
  // for the next.
  tick(d);
  EXPECT_EQ(sent(), std::vector<std::string>{to_device("D2F3")}) << "the status query first";
  EXPECT_EQ(b->pending, 0);
  tick(d);
  EXPECT_EQ(sent(), std::vector<std::string>{to_device("D27FFFC80705")}) << "then the slat time";
}

TEST_F(EnoTimerVld, HandleKeysPeriodAndTheSmartAckClient) {
  device* h = vld(1001);
  auto* hd = as<eno_handle_device>(h);
  // The handle's limit follows this configured value: with 600 it is still reachable after 1600 s
  // of silence and unreachable after 1601 s.
  hd->cfg_a = 600;
  hd->flags = (hd->flags & ~4u) | 2;
  hd->lastts = now() - 1600;
  events();
  tick(h);
  EXPECT_TRUE(events().empty());
  advance(1);
  tick(h);
  EXPECT_EQ(events(), (std::vector<std::string>{"0.UNREACH=1", "0.STICKY_UNREACH=1"}));
  hd->keystate0 = 1;
  // Bits 12 and 13 belong to this held key; the timer clears bit 13 with the long press, so it is
  // reported once.
  hd->flags |= 3u << 12;
  hd->pressts0 = now() - 1;
  hd->pressus0 = 0;
  tick(h);
  EXPECT_EQ(events(), std::vector<std::string>{"5.PRESS_LONG=1"});
  EXPECT_FALSE(hd->flags & (1u << 13));

  device* sa = vld(7001);
  auto* q = as<eno_smartack_device>(sa);
  set(sa, 1, "ALARM_ENABLED", "0");
  set(sa, 1, "PIR_SENS", "1");
  // The reply byte was built by the two set calls and sits in bits 16 to 23 of flags, so the
  // expected telegram is made from the record itself.
  const uint8_t reply = static_cast<uint8_t>(q->flags >> 16);
  tick(sa);
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", reply);
  EXPECT_EQ(sent(), std::vector<std::string>{to_device(std::string("D2") + hex)});
  // Bit 6 marks a reply still to be sent and is cleared once it has left.
  EXPECT_FALSE(q->flags & (1u << 6));
  q->lastts = now() - 601;
  q->flags = (q->flags & ~4u) | 2;
  events();
  tick(sa);
  EXPECT_EQ(events(), (std::vector<std::string>{"0.UNREACH=1", "0.STICKY_UNREACH=1"}));
  EXPECT_TRUE(q->flags & (1u << 4));
}

TEST_F(EnoTimerVld, MeteringSwitchOnTimeAndHourSums) {
  device* d = vld(1, "1");
  auto* m = as<eno_vld_switch_device>(d);
  set(d, -1, "BIDI", "0");
  // Puts the scheduled queries far into the future, so that only the switching telegrams are seen.
  m->statusts = now() + 100000;
  set(d, 1, "ON_TIME", "3");
  set(d, 1, "STATE", "1");
  EXPECT_EQ(sent(), std::vector<std::string>{to_device("D2010064")});
  advance(3);
  tick(d);
  EXPECT_EQ(sent(), std::vector<std::string>{to_device("D2010000")}) << "the on-time ends with STATE off";

  enoset::test_clock.tv_sec = 1704067200 + 5 * 3600 + 1;
  m->sum = 250;
  m->osum = 200;
  m->hidx = 4;
  m->timerhh = now() - 1;
  events();
  tick(d);
  // At 05:00:01 the filing is one second overdue: 250 - 200 = 50 goes into slot 5, the one after
  // hidx 4.
  EXPECT_EQ(m->dsum[5], 50u);
  EXPECT_EQ(events(), (std::vector<std::string>{"2.SUM_1H=50.00", "2.SUM_24H=50.00"}));
}

}  // namespace
