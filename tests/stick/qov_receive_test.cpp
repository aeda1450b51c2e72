// The qov receive decoder: the gate every frame passes, the EM1000 counter
// rules and accounting, FHT8v valves, window contacts, HMS100 sensors and
// the ESA, with the events each frame queues.
#include <cstdio>
#include <string>
#include <vector>

#include "core/weather_stat.h"
#include "tests/stick/qov_fixture.h"

namespace {

using qov_test::QovTest;
using V = std::vector<std::string>;

// Builds an EM frame of 19 characters. The last three values are 16 bits with the low byte first:
// em_frame(1, 1, 17, 12, 3, 5) gives E0101110C0003000500. The counter c is not masked and must
// stay within 0 to 255, or the frame grows.
std::string em_frame(int t, int addr, int c, int s, int l, int m) {
  char text[32];
  std::snprintf(text, sizeof text, "E%02X%02X%02X%02X%02X%02X%02X%02X%02X", t, addr, c, s & 255, s >> 8, l & 255,
                l >> 8, m & 255, m >> 8);
  return text;
}

class QovReceive : public QovTest {};

TEST_F(QovReceive, TheGateRefusesOtherLettersShortFramesOtherPortsAndCodes) {
  device* em = make(6, 1, "1");  // code 0101
  // Each refusal below changes one thing about this frame or its port. The last line feeds it
  // unchanged, which proves that those changes caused the refusals.
  const std::string good = em_frame(1, 1, 17, 12, 3, 5);
  EXPECT_EQ(feed(em, "T" + good.substr(1)), 0);
  // One digit short of the 19 a frame needs.
  EXPECT_EQ(feed(em, good.substr(0, 18)), 0);
  EXPECT_EQ(feed(em, em_frame(1, 2, 17, 12, 3, 5)), 0) << "another address";
  EXPECT_EQ(feed(em, "E0101110C00030005G0"), 0) << "a digit that is not hex";
  // A general number parser such as strtol would accept -1 and +C, so the digits have to be
  // checked one by one.
  EXPECT_EQ(feed(em, "E0101-1+C00030005000"), 0) << "signs are no digits";
  std::snprintf(em->iface_name, sizeof em->iface_name, "ttyUSB9");
  EXPECT_EQ(feed(em, good), 0) << "bound to another port";
  // An empty interface name binds the device to no port, so from here on the port type is what
  // decides.
  em->iface_name[0] = 0;
  stick->type = IFACE_WDE1;
  EXPECT_EQ(feed(em, good), 0);
  stick->type = IFACE_QOV;
  EXPECT_EQ(feed(em, ""), 0);
  EXPECT_EQ(process_qov_received(good.c_str(), stick, make(9)), 0) << "the driver hears nothing";
  EXPECT_TRUE(taken().empty());
  EXPECT_EQ(feed(em, good), 1);
}

TEST_F(QovReceive, AFirstEnergyFrameGivesEveryValue) {
  device* em = make(6, 1, "1");
  // With STICK_RSSI set, the final pair 3C is reception strength and not part of the data.
  stick->stick_state |= STICK_RSSI;
  ASSERT_EQ(feed(em, "E0101110C00030005003C"), 1);
  // At 75 turns per kWh, interval value 3 is 0.040 kWh or 40 Wh, and 3 x 12 / 75 is 0.480 kW. The
  // sum 12 gives 0.160. The shortest interval 5 gives 36000 / 5 / 75 = 96 kW.
  EXPECT_EQ(taken(), (V{"QOV0600001:1.ENERGY_COUNTER=40", "QOV0600001:1.POWER=480", "QOV0600001:2.COUNTER=17",
                        "QOV0600001:2.SUM=0.160", "QOV0600001:2.METER=0.040", "QOV0600001:2.MEAN5MINUTES=0.480",
                        "QOV0600001:2.MAX5MINUTES=96.000", "QOV0600001:2.SUM_1H=0.040",
                        "QOV0600001:2.MAX_1H=96.000", "QOV0600001:2.IDLE=0.000"}));
  EXPECT_NE(log().find("EMM new monitor!"), std::string::npos);
}

TEST_F(QovReceive, EnergyCounterRulesAcceptLateFramesAndWrapTheSum) {
  device* d = make(6, 1, "2");  // EM type 2, code 0205
  auto* em = as_em(d);
  ASSERT_EQ(feed(d, em_frame(2, 5, 10, 1000, 60, 70)), 1);
  const double start = em->meter;
  qov_test::clock_now += 300;
  ASSERT_EQ(feed(d, em_frame(2, 5, 11, 1040, 48, 70)), 1);
  // The interval value 48 would give another amount, so 40 shows that the sum was used.
  EXPECT_DOUBLE_EQ(em->meter - start, 40) << "the sum difference";
  qov_test::clock_now += 900;  // two frames missed
  // Three steps in 900 s fit one frame per 300 s, so the sum is still trusted and the two frames
  // in between count as missed.
  ASSERT_EQ(feed(d, em_frame(2, 5, 14, 1100, 60, 70)), 1);
  EXPECT_DOUBLE_EQ(em->meter - start, 100);
  EXPECT_EQ(em->hour_mis, 2);
  // A frame whose counter does not fit adds its interval value.
  qov_test::clock_now += 300;
  ASSERT_EQ(feed(d, em_frame(2, 5, 40, 1200, 60, 70)), 1);
  // The difference of 100 in the sum is ignored. The interval value gives 606 / 12 = 50 in whole
  // numbers, on top of the 100 so far. The log shows the expected counter 15 in brackets.
  EXPECT_DOUBLE_EQ(em->meter - start, 150) << "(60 x 10 + 6) / 12";
  EXPECT_NE(log().find("EMM COUNTER=40 (15) invalid!"), std::string::npos);

  // The list is emptied so that the same type and serial can be created again with fresh counters.
  clear_devices();
  d = make(6, 1, "1");
  em = as_em(d);
  feed(d, em_frame(1, 1, 200, 65530, 1, 0));
  qov_test::clock_now += 300;
  const double before = em->meter;
  feed(d, em_frame(1, 1, 201, 4, 1, 0));
  // The sum is 16 bits wide: 6 turns up to 65536 and 4 beyond it. Multiplying by 75 turns the
  // meter's kWh back into turns.
  EXPECT_DOUBLE_EQ((em->meter - before) * 75, 10) << "65530 to 4 is 10 turns";
}

TEST_F(QovReceive, CounterWrapAndHsmMode) {
  struct row {
    int option, t;
    bool hsm;
    int next;  // the counter expected after 255
  };
  // Types 1 and 2 go on at 2 after 255, while type 3 and a type 2 meter in HSM mode go on at 0. A
  // wrong expectation would show as "invalid!" in the log, which is shared by all rows.
  for (const row& r : {row{1, 1, false, 2}, row{2, 2, false, 2}, row{3, 3, false, 0}, row{2, 2, true, 0}}) {
    clear_devices();
    device* d = make(6, 1, std::to_string(r.option).c_str());
    auto* em = as_em(d);
    const int addr = r.option == 1 ? 1 : r.option == 2 ? 5 : 9;
    feed(d, em_frame(r.t, addr, 255, 100, 1, 0));
    // Set by hand after the first frame, because its counter 255 does not reveal the mode as a
    // counter of 0 does below.
    if (r.hsm) em->flags |= QOV_EM_HSM;
    qov_test::clock_now += 300;
    feed(d, em_frame(r.t, addr, r.next, 101, 1, 0));
    EXPECT_EQ(em->sum, 101u);
    EXPECT_EQ(log().find("invalid!"), std::string::npos) << "type " << r.t << " hsm " << r.hsm;
  }
  // Type 2 with counter 0 turns HSM on; a counter of 1 is then no restart.
  clear_devices();
  device* d = make(6, 1, "2");
  auto* em = as_em(d);
  feed(d, em_frame(2, 5, 0, 500, 12, 12));
  EXPECT_TRUE(em->flags & QOV_EM_HSM);
  qov_test::clock_now += 300;
  const double before = em->meter;
  feed(d, em_frame(2, 5, 1, 505, 12, 12));
  // 505 - 500 = 5 is the sum difference; the interval value would have added 126 / 12 = 10.
  EXPECT_DOUBLE_EQ(em->meter - before, 5);
  EXPECT_EQ(log().find("EMM reset!"), std::string::npos);
}

TEST_F(QovReceive, WzMetersKeepTheShortestIntervalAndALongSilenceClearsTheDay) {
  device* d = make(6, 1, "1");
  auto* em = as_em(d);
  feed(d, em_frame(1, 1, 1, 10, 2, 40));
  qov_test::clock_now += 60;
  feed(d, em_frame(1, 1, 2, 12, 2, 25));
  qov_test::clock_now += 60;
  // An interval of 0 means that none was measured, so it must not replace the 25 as the shortest.
  feed(d, em_frame(1, 1, 3, 14, 2, 0));
  EXPECT_EQ(em->hmax[0], 25u);
  EXPECT_EQ(em->hour_max, 25);
  EXPECT_EQ(value(d, 2, "MAX_1H"), "19.200") << "36000 / 25 / 75";
  taken();
  // Just over 23 hours of silence leaves nothing of the day to keep. Every hour is marked with 12
  // missed frames, one per five minutes; the total of 288 is published as 255.
  qov_test::clock_now += 82801;
  feed(d, em_frame(1, 1, 4, 16, 2, 0));
  for (int h = 0; h < 24; h++) EXPECT_EQ(em->dmis[h], 12) << h;
  const V evs = taken();
  EXPECT_EQ(named(evs, "MISS_24H"), (V{"QOV0600001:2.MISS_24H=255"}));
  EXPECT_EQ(named(evs, "SUM_24H").size(), 1u);
  EXPECT_EQ(named(evs, "MAX_24H").size(), 1u);
}

TEST_F(QovReceive, ValvesAndContacts) {
  device* valve = make(7);
  std::snprintf(as_fht8v(valve)->code, 7, "1A2B01");
  struct row {
    const char* line;
    const char* event;
  };
  // Positions are 256ths: 0xFF gives 25500 / 256 = 99 and 0x80 gives 50. The third row uses valve
  // number 00, which this valve obeys too, and its 2 / 256 rounds down to 0. In the offset 0x85,
  // bit 7 is the sign and the rest is 5.
  for (const row& r : {row{"T1A2B0126FF", "QOV0700001:1.VALVE_STATE=99"},
                       row{"T1A2B012680", "QOV0700001:1.VALVE_STATE=50"},
                       row{"T1A2B002202", "QOV0700001:1.VALVE_STATE=0"},
                       row{"T1A2B012885", "QOV0700001:1.VALVE_OFFSET_VALUE=-5"}}) {
    ASSERT_EQ(feed(valve, r.line), 1) << r.line;
    EXPECT_EQ(taken(), V{r.event}) << r.line;
  }
  // Status 06 lacks bit 0x20, which all the rows above have set.
  EXPECT_EQ(feed(valve, "T1A2B010680"), 1) << "no value bit: taken, no event";
  EXPECT_EQ(feed(valve, "T1A2B022680"), 0) << "another valve";
  EXPECT_TRUE(taken().empty());

  device* contact = make(10);
  std::snprintf(as_contact(contact)->code, 7, "123456");
  ASSERT_EQ(feed(contact, "T12345681"), 1);
  ASSERT_EQ(feed(contact, "T12345602"), 1);
  EXPECT_EQ(taken(), (V{"QOV1000001:2.STATE=1", "QOV1000001:1.STATE=0"}));

  // With reception strength a contact frame is two digits longer, and still
  // no thermostat frame.
  device* thermo = make(8);
  std::snprintf(as_fht80b(thermo)->code, 5, "1234");
  stick->stick_state |= STICK_RSSI;
  // The contact frame now has 11 characters, as many as a thermostat frame without reception
  // strength, and it starts with this thermostat's code 1234. The stick's flag is what tells them
  // apart.
  EXPECT_EQ(feed(thermo, "T123456813C"), 0);
  EXPECT_EQ(feed(contact, "T123456813C"), 1);
}

TEST_F(QovReceive, HmsKindsDigitsAndModes) {
  EXPECT_EQ(cmp_dev_code('5', 16), 3);
  EXPECT_EQ(cmp_dev_code('E', 26), 2);
  EXPECT_EQ(cmp_dev_code('1', 12), 0);
  device* tf = make(12, 1);
  auto* h = as_hms(tf);
  std::snprintf(h->code, 5, "1234");
  EXPECT_EQ(feed(tf, "H12340115325"), 0) << "a kind '1' frame is no HMS100-TF's";
  // The digits are out of order: positions 10, 7 and 8 hold 2, 1, 5 for 21.5 degrees, and
  // positions 11, 12 and 9 hold 5, 5, 3 for 55.3 percent.
  ASSERT_EQ(feed(tf, "H123400153255"), 1);
  EXPECT_EQ(h->temperature, 215);
  EXPECT_EQ(h->humidity, 553);
  EXPECT_EQ(taken(), (V{"QOV1200001:1.TEMPERATURE=21.5", "QOV1200001:1.HUMIDITY=55", "QOV1200001:1.HUMIDITYF=55.3",
                        "QOV1200001:1.DEW_POINT=12.2", "QOV1200001:1.ABS_HUMIDITY=10.4"}));
  // Digits 2, 3, 4, 5 at positions 7 to 10, bit 7 of byte 3 negative; a
  // short line keeps the old humidity.
  ASSERT_EQ(feed(tf, "H12348023450"), 1);
  // Positions 10, 7 and 8 now hold 5, 2, 3, and the 8 in byte 3 makes the value negative.
  EXPECT_EQ(h->temperature, -523);
  EXPECT_EQ(h->humidity, 553);
  EXPECT_EQ(named(taken(), "HUMIDITY"), V{"QOV1200001:1.HUMIDITY=55"});
  set(tf, -1, "MODE", "2");
  EXPECT_EQ(feed(tf, "H123400153255"), 0) << "SET_STATES takes no frame";

  // Two sensors in TTY_ALL both take one frame; a new battery teaches a
  // learning sensor its house code.
  device* a = make(14, 1);
  device* b = make(14, 2);
  set(a, -1, "MODE", "1");
  set(b, -1, "LEARN", "1");
  // Neither sensor has code 5555 yet: the first takes the frame because of its mode, the second
  // because it is learning. Learning ends with this frame, so the battery frames below reach the
  // second sensor by its new code.
  ASSERT_EQ(feed(a, "H55554201FF00"), 1);
  ASSERT_EQ(feed(b, "H55554201FF00"), 1);
  EXPECT_STREQ(as_hms(b)->code, "5555");
  EXPECT_FALSE(as_hms(b)->mode & HMS_LEARN);
  const V evs = taken();
  EXPECT_EQ(named(evs, "STATE"), (V{"QOV1400001:1.STATE=1", "QOV1400002:1.STATE=1"}));
  EXPECT_EQ(named(evs, "COUNTER"), (V{"QOV1400001:1.COUNTER=255", "QOV1400002:1.COUNTER=255"}));
  // Battery low (bit 5 of byte 3) is reported once.
  ASSERT_EQ(feed(b, "H55552200FF00"), 1);
  ASSERT_EQ(feed(b, "H55552200FF00"), 1);
  EXPECT_EQ(named(taken(), "LOWBAT"), V{"QOV1400002:0.LOWBAT=1"});
}

TEST_F(QovReceive, HmsStatisticsCountMissedReports) {
  device* t = make(13, 1, "1");
  auto* h = as_hms(t);
  // The new device still has code 0000, which this frame carries. Digits 1, 2, 1 at positions 10,
  // 7 and 8 give 12.1 degrees.
  ASSERT_EQ(feed(t, "H0000012101"), 1);
  EXPECT_EQ(h->stat->TMIN[0], 121);
  qov_test::clock_now += 2 * 3600 + 1000;  // hour 2, six reports missed
  ASSERT_EQ(feed(t, "H0000011101"), 1);
  EXPECT_EQ(h->stat->SIDX, 2);
  // One report is due every 320 s, so the hour without any counts 3600 / 320 = 11 missed.
  EXPECT_EQ(h->stat->DMIS[1], 11);
  EXPECT_EQ(h->stat->DMIS[2], 14) << "(8200 - 200) / 320 = 25, less 11 for the hour passed";
  EXPECT_EQ(h->stat->TMIN[2], 111);
  EXPECT_EQ(value(t, 1, "MISS_24H"), "25");
  // Minimum and maximum are kept per hour. The day's values combine hour 0 with 12.1 and hour 2
  // with 11.1.
  EXPECT_EQ(value(t, 1, "TEMP_MIN_24H"), "11.1");
  EXPECT_EQ(value(t, 1, "TEMP_MAX_24H"), "12.1");
}

TEST_F(QovReceive, EsaFramesGoToTheAccountingUnlessRepeatedOrSetByTheController) {
  device* d = make(27);
  auto* e = as_esa(d);
  std::snprintf(e->code, 9, "12345678");
  // After S come the counter 05, the code, the sum 00000064 = 100 in eight digits and the interval
  // value 0002.
  const std::string frame = "S05123456780000006400020000100000";
  ASSERT_EQ(frame.size(), 33u);
  ASSERT_EQ(feed(d, frame), 1);
  EXPECT_EQ(e->ctr, 5u);
  EXPECT_EQ(e->sum, 100u);
  EXPECT_DOUBLE_EQ(e->meter, 0.002) << "the first frame counts its interval value";
  EXPECT_FALSE(taken().empty());
  // The same counter again marks a repeat: it is still taken as this meter's frame, but nothing is
  // counted.
  ASSERT_EQ(feed(d, frame), 1);
  EXPECT_TRUE(taken().empty()) << "a repeat";
  EXPECT_EQ(feed(d, "S05123456790000006400020000100000"), 0);
  e->flags |= QOV_ESA_SET_DP;
  // The frame carries sum 0x6E = 110. It is accepted without effect, since the controller now owns
  // the values.
  ASSERT_EQ(feed(d, "S06123456780000006E00020000100000"), 1);
  EXPECT_EQ(e->sum, 100u);
}

}  // namespace
