// The once-a-second work of the transmitters and sensors on the test clock:
// reachability at the kinds' limits, long presses of held keys, the
// occupancy hold, the tracker's away state, the weather station's grouped
// events, the meters' hour sums, and time stamps and counters at their
// limits.
#include <climits>

#include "tests/enocean/enocean_set_fixture.h"

namespace {

// Runs the once-a-second upkeep of transmitters and sensors directly, on a clock that the tests
// move by hand. The tests write flags, time stamps and counters straight into a device's record,
// move the clock, call tick and compare the events that came out. Reading the events also empties
// their list, so a bare events() call throws away what the setup queued, and the next read shows
// only what is new. Limits are tried on both sides, since the work must not be done a second
// early.
class EnoTimerSensors : public EnoSetTest {
 protected:
  // The flags and last-telegram time of the kinds supervised here.
  template <class T>
  static std::pair<uint32_t*, int32_t*> fields_of(device* d) {
    // Hands out pointers, not copies, so that a test can change the record and see what the timer
    // later wrote there.
    return {&as<T>(d)->flags, &as<T>(d)->lastts};
  }
  // Each kind keeps these two fields in its own record type, so the cast has to follow the kind.
  // Type 35 serial 10001 is the one that lands in the default branch.
  static std::pair<uint32_t*, int32_t*> supervised(device* d) {
    switch (enocean_of(d)->kind) {
      case ENO_34: return fields_of<eno_contact_device>(d);
      case ENO_35_1: return fields_of<eno_temp_device>(d);
      case ENO_35_4: return fields_of<eno_light_device>(d);
      case ENO_35_9: return fields_of<eno_meter_device>(d);
      default: return fields_of<eno_gas_device>(d);
    }
  }
  static void tick(device* d) { d->_check_timer(d, 1); }
  // Carries full seconds over so that tv_usec stays below 1000000: from 700000, adding 400000
  // gives one more second and 100000. The carry works upwards only, so the step must not be
  // negative.
  static void advance_us(long us) {
    enoset::test_clock.tv_usec += us;
    while (enoset::test_clock.tv_usec >= 1000000) {
      enoset::test_clock.tv_usec -= 1000000;
      enoset::test_clock.tv_sec++;
    }
  }
};

TEST_F(EnoTimerSensors, ASilentSensorIsUnreachableOnceAtItsLimit) {
  // The limit is the last second at which the sensor still counts as reachable; the event is due
  // one second after it.
  const struct {
    int type, serial, limit;
  } kinds[] = {{35, 1001, 1800}, {35, 4001, 1800}, {35, 10001, 1800}, {35, 9001, 900}, {34, 1, 3600}};
  for (const auto& k : kinds) {
    device* d = make(k.type, k.serial);
    // Bit 1 is set and bits 0 and 2 are cleared below, so supervision is on and no earlier report
    // holds the event back.
    const auto [flags, lastts] = supervised(d);
    *flags = (*flags & ~5u) | 2;
    *lastts = now() - k.limit;
    events();
    tick(d);
    EXPECT_TRUE(events().empty()) << k.type << "/" << k.serial << " still reachable at the limit";
    advance(1);
    tick(d);
    EXPECT_EQ(events(), std::vector<std::string>{"0.UNREACH=1"}) << k.type << "/" << k.serial;
    advance(100);
    tick(d);
    EXPECT_TRUE(events().empty()) << "reported once";
    *flags &= ~6u;  // CYCLIC_INFO_MSG off: never unreachable
    *lastts = now() - 100000;
    tick(d);
    EXPECT_TRUE(events().empty());
    // Takes back the 1 and the 100 seconds of this round, so the next kind starts from the same
    // time.
    advance(-101);
  }
  // The number is the measured silence, not the limit: 1800 s at the start plus the one second
  // advanced.
  EXPECT_TRUE(logged("QOV3501001:0.UNREACH after 1801s"));
}

TEST_F(EnoTimerSensors, AHeldKeyIsALongPressOnceWhileHeld) {
  device* d = make(33, 1, "4");
  auto* r = as<eno_rps_device>(d);
  r->flags |= (1u << 8) | (1u << 9);
  // Counted in tenths of a second, so the long press is due 500000 microseconds after press_ts and
  // press_usec.
  r->longpresstime = 5;
  r->press_ts = now();
  r->press_usec = 0;
  r->db0_mode = 2;  // key 2 held
  r->lastts = now();
  set(d, 2, "CMD_EXEC_TRUE", "true");
  events();
  advance_us(400000);
  tick(d);
  EXPECT_TRUE(events().empty()) << "4 tenths";
  advance_us(100000);
  tick(d);
  EXPECT_EQ(events(), std::vector<std::string>{"2.PRESS_LONG=1"});
  EXPECT_EQ(r->keypresstime, 5);
  // The timer clears bit 9 with the event, which is why the tick a second later reports nothing
  // although the key is still held.
  EXPECT_FALSE(r->flags & (1u << 9));
  advance(1);
  tick(d);
  EXPECT_TRUE(events().empty()) << "once per press";
  r->presscount = 3;
  // The whole seconds add up to 1 + 178 = 179 since the last telegram; two more make 181 and pass
  // the three minutes.
  advance(178);
  tick(d);
  EXPECT_NE(r->lastts, 0) << "179 s";
  advance(2);
  tick(d);
  EXPECT_EQ(r->lastts, 0) << "a new press sequence after 3 minutes";
  EXPECT_EQ(r->presscount, 0);
}

TEST_F(EnoTimerSensors, HoldsAwayStatesAndGroupedEvents) {
  device* occ = make(35, 3001);
  auto* o = as<eno_occupancy_device>(occ);
  o->state = 1;
  // The hold still stands when the clock equals timer; the motion ends one second later, and timer
  // goes back to 0 to mark that no hold is running.
  o->timer = now() + 1;
  events();
  advance(1);
  tick(occ);
  EXPECT_TRUE(events().empty()) << "the hold ends after its time";
  advance(1);
  tick(occ);
  EXPECT_EQ(events(), std::vector<std::string>{"1.MOTION=0"});
  EXPECT_EQ(o->timer, 0);

  device* tr = make(35, 1);
  auto* k = as<eno_tracker_device>(tr);
  k->state = 0x80 | 4;
  k->lastts = now() - 91;
  tick(tr);
  EXPECT_EQ(k->state, 15);
  EXPECT_EQ(events(), std::vector<std::string>{"2.STATE=0"}) << "no WORKING: the key was not held";

  device* ws = make(35, 5001);
  auto* w = as<eno_weather_device>(ws);
  w->lastts = now();
  // One bit for each channel's group of values. Both groups wait for the third second, leave
  // together and clear their bits, so they are not sent again.
  w->flags |= 3u << 10;
  advance(2);
  tick(ws);
  EXPECT_TRUE(events().empty());
  advance(1);
  tick(ws);
  EXPECT_EQ(events(), (std::vector<std::string>{"1.TEMPERATURE=0.00", "1.WIND_SPEED=0.00", "1.RAINING=0",
                                                 "1.BRIGHTNESS=0", "2.BRIGHTNESS_WEST=0", "2.BRIGHTNESS_SOUTH=0",
                                                 "2.BRIGHTNESS_EAST=0"}));
  EXPECT_EQ(w->flags & (3u << 10), 0u);
}

TEST_F(EnoTimerSensors, MeterHourSumsFillTheHoursPassedOver) {
  device* d = make(35, 9001);
  auto* m = as<eno_meter_device>(d);
  m->flags |= 1u << 4;  // channel 1 ACTIVE
  // With bit 1 off the reachability check stays quiet and cannot add an UNREACH to the events
  // compared below.
  m->flags &= ~2u;
  enoset::test_clock.tv_sec = 1704067200 + 10 * 3600 + 5;  // 10:00:05 UTC
  eno_meter_channel& c = m->ch[0];
  // The last filed hour is 7 and the clock shows hour 10, so slots 8 and 9 were passed over. Their
  // old 77s must go, or the 24-hour sum would be 754 instead of 600.
  c.hidx = 7;
  c.osum = 1000;
  c.num1 = 1600;
  c.timerhh = now() - 5;
  c.dsum[8] = c.dsum[9] = 77;
  events();
  tick(d);
  EXPECT_EQ(c.dsum[8], 0u) << "hours without a report count 0";
  EXPECT_EQ(c.dsum[9], 0u);
  EXPECT_EQ(c.dsum[10], 600u);
  EXPECT_EQ(c.hhsum, 600u);
  EXPECT_EQ(c.hidx, 10);
  // The next filing is set to the full hour, not to one hour after this late tick at 10:00:05.
  EXPECT_EQ(c.timerhh, 1704067200 + 11 * 3600);
  EXPECT_EQ(events(), (std::vector<std::string>{"1.SUM_1H=600.00", "1.SUM_24H=600.00"}));
  // A counter below the last hour's restarts the difference.
  c.num1 = 100;
  advance(3600);
  tick(d);
  // The reading is now below the stored one, and a plain unsigned difference would wrap to a huge
  // sum. The hour gets 0 and osum takes the new reading as the base for the next hour.
  EXPECT_EQ(c.dsum[11], 0u);
  EXPECT_EQ(c.osum, 100u);
}

// Time stamps in the future or far past and counters at their limits: the
// work is done once or not at all, nothing wraps, nothing loops.
TEST_F(EnoTimerSensors, StoredTimesAndCountersAtTheirLimits) {
  device* t = make(35, 1001);
  auto* s = as<eno_temp_device>(t);
  s->lastts = INT32_MAX;
  events();
  tick(t);
  EXPECT_TRUE(events().empty()) << "a time in the future";
  // The silence since this time is larger than an int32_t can hold, so the difference has to be
  // taken in a wider type to come out as a long silence.
  s->lastts = INT32_MIN;
  tick(t);
  EXPECT_EQ(events(), std::vector<std::string>{"0.UNREACH=1"});
  tick(t);
  EXPECT_TRUE(events().empty());

  device* m = make(35, 9001);
  auto* mt = as<eno_meter_device>(m);
  mt->flags |= 1u << 4;
  eno_meter_channel& c = mt->ch[0];
  // Far outside the 24 hour slots: the index has to be brought into range before it is used to
  // clear or fill dsum.
  c.hidx = 200;
  c.timerhh = INT32_MIN;
  c.osum = 0;
  c.num1 = UINT32_MAX;
  tick(m);
  EXPECT_LT(c.hidx, 24);
  EXPECT_EQ(c.hhsum, UINT32_MAX);
  // However old the due time was, one tick has to move it past the present, otherwise the
  // following tick would file the hour again.
  EXPECT_GT(c.timerhh, now());
  tick(m);
  EXPECT_EQ(c.hhsum, UINT32_MAX) << "not filed again before the next hour";

  device* key = make(33, 1, "2");
  auto* r = as<eno_rps_device>(key);
  r->flags |= (1u << 8) | (1u << 9);
  // The held time in tenths is far beyond int32_t, so keypresstime stops at the largest value
  // instead of turning negative.
  r->press_ts = INT32_MIN;
  r->db0_mode = 1;
  r->lastts = INT32_MAX;
  tick(key);
  EXPECT_EQ(r->keypresstime, INT32_MAX) << "held at the field's limit";
  EXPECT_EQ(r->lastts, INT32_MAX);
}

}  // namespace
