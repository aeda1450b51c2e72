// Writes to the HMS100 sensors and the FHT8v valve driver: modes, learning,
// offsets, statistics, values given by the controller, valve commands.
#include <string>
#include <vector>

#include "core/weather_stat.h"
#include "tests/stick/qov_fixture.h"

namespace {

using qov_test::QovTest;
using V = std::vector<std::string>;

// Each test writes parameters with set and then looks at up to three results: the fields of the
// device's record, the events from taken() and the stick lines from sent(). Both calls empty what
// they return, so a check covers just the writes since the previous call, and the order of the
// checks matters. Channel -1 addresses the device level, other numbers a channel. A return of 0
// does not mean that nothing was sent: a LEVEL write gives 0 although its line goes out.
class QovSensorsSet : public QovTest {};

TEST_F(QovSensorsSet, SetStatesGivesTemperatureHumidityAndBattery) {
  device* tf = make(12, 1);
  auto* h = as_hms(tf);
  EXPECT_EQ(set(tf, 1, "SET_STATES", "TEMPERATURE=21.46;HUMIDITY=55"), 1);
  // The record keeps tenths: 21.46 becomes 214.6, plus 0.5 and cut to 215, which the event shows
  // as 21.5.
  EXPECT_EQ(h->temperature, 215);
  EXPECT_EQ(h->humidity, 550);
  EXPECT_EQ(taken(), (V{"QOV1200001:1.TEMPERATURE=21.5", "QOV1200001:1.HUMIDITY=55", "QOV1200001:1.HUMIDITYF=55.0",
                        "QOV1200001:1.DEW_POINT=12.1", "QOV1200001:1.ABS_HUMIDITY=10.4"}));
  EXPECT_EQ(set(tf, 1, "SET_STATES", "LOWBAT=0"), 0) << "nothing to apply";
  EXPECT_TRUE(taken().empty());
  device* t = make(13, 1, "1");
  // Pairs may be joined by & as well as by a semicolon. The "1" given to make switches on the
  // statistics block, so this first reading becomes both minimum and maximum.
  EXPECT_EQ(set(t, 1, "SET_STATES", "TEMPERATURE=-2.04&LOWBAT=1"), 1);
  EXPECT_EQ(as_hms(t)->temperature, -19) << "trunc(-20.4 + 0.5)";
  EXPECT_EQ(as_hms(t)->batstate, 1);
  EXPECT_EQ(as_hms(t)->stat->TMIN[0], -19);
  EXPECT_EQ(taken(), (V{"QOV1300001:1.TEMPERATURE=-1.9", "QOV1300001:1.TEMP_MIN_24H=-1.9",
                        "QOV1300001:1.TEMP_MAX_24H=-1.9", "QOV1300001:0.LOWBAT=1"}));
  EXPECT_EQ(set(t, 1, "SET_STATES", "TEMPERATURE=nan"), 0);
}

TEST_F(QovSensorsSet, ModesLearningOffsetsAndStatistics) {
  device* tf = make(12, 1);
  auto* h = as_hms(tf);
  set(tf, -1, "LEARN", "1");
  EXPECT_TRUE(h->mode & HMS_LEARN);
  set(tf, -1, "MODE", "2");
  // The exact compare shows that writing MODE also cleared the learn bit; the LEARN write after it
  // has no effect while mode 2 is set.
  EXPECT_EQ(h->mode, 2u) << "SET_STATES ends learning";
  set(tf, -1, "LEARN", "1");
  EXPECT_FALSE(h->mode & HMS_LEARN);
  set(tf, -1, "TEMP_OFFSET", "-1.25");
  set(tf, -1, "HUM_OFFSET", "3");
  // -12.5 plus 0.5, cut to a whole number, is -12, so the offset reads back as -1.2.
  EXPECT_EQ(h->temp_offset, -12);
  EXPECT_EQ(h->hum_offset, 30);
  EXPECT_EQ(value(tf, -1, "TEMP_OFFSET"), "-1.2");
  EXPECT_EQ(value(tf, -1, "DEW_POINT"), "1");
  set(tf, 1, "DEW_POINT", "0");
  EXPECT_FALSE(h->mode & HMS_NO_DEWPOINT) << "only the device-level switch";
  set(tf, -1, "DEW_POINT", "0");
  EXPECT_TRUE(h->mode & HMS_NO_DEWPOINT);

  EXPECT_EQ(set(tf, -1, "STATISTIC", "1"), 0);
  ASSERT_NE(h->stat, nullptr);
  EXPECT_EQ(h->control, 1);
  EXPECT_NE(get_device_paramset_rec(tf, 1, "HUM_MIN_24H"), nullptr);
  // A marked minimum makes the reset visible: the slot goes back to WEATHER_NO_MIN, which the
  // event reports as 0.0.
  h->stat->TMIN[0] = 100;
  EXPECT_EQ(set(tf, -1, "RESET", "1"), 1);
  EXPECT_EQ(h->stat->TMIN[0], WEATHER_NO_MIN);
  EXPECT_EQ(taken(), (V{"QOV1200001:1.HUM_MIN_24H=0.0", "QOV1200001:1.HUM_MAX_24H=0.0",
                        "QOV1200001:1.TEMP_MIN_24H=0.0", "QOV1200001:1.TEMP_MAX_24H=0.0",
                        "QOV1200001:1.MISS_24H=0"}));
  set(tf, -1, "STATISTIC", "0");
  // Switching off drops the block and leaves a null pointer, so code that reads stat has to test
  // it first.
  EXPECT_EQ(h->stat, nullptr);
  EXPECT_EQ(value(tf, 1, "TEMP_MIN_24H"), "") << "undeclared with the block";
  EXPECT_EQ(set(make(14, 1), -1, "STATISTIC", "1"), 0);
  EXPECT_EQ(as_hms(internal_find_device(14, 1))->stat, nullptr);
}

TEST_F(QovSensorsSet, ValveDriverSendsLevelsOnceAndPairs) {
  device* d = make(9);
  auto* drv = as_fht8v_drv(d);
  set(d, -1, "CODE", "1a2b");
  EXPECT_STREQ(drv->code, "1A2B");
  EXPECT_EQ(set(d, 3, "LEVEL", "0.5"), 0);
  // Channel n adds n - 1 to the first byte of the house code: channel 3 turns 1A into 1C. The last
  // two digits carry the level, 80 for 0.5.
  EXPECT_EQ(sent(), V{"T1C2B012680"});
  set(d, 3, "LEVEL", "0.5");
  EXPECT_TRUE(sent().empty()) << "the same level within 120 s";
  // In all 300 s pass after the line went out, but each write comes 100 s after the one before,
  // inside the 120 s window.
  for (int i = 0; i < 3; i++) {
    qov_test::clock_now += 100;
    set(d, 3, "LEVEL", "0.5");
  }
  EXPECT_TRUE(sent().empty()) << "every repeat renews the time";
  set(d, 1, "LEVEL", "1.0");
  set(d, 1, "LEVEL", "0.7");
  set(d, 1, "LEVEL", "0");
  set(d, 1, "LEVEL", "-2");
  EXPECT_EQ(sent(), (V{"T1A2B0126FF", "T1A2B0126B4", "T1A2B012600"})) << "a negative level is 0, sent already";
  EXPECT_DOUBLE_EQ(drv->old_level[0], 0.7) << "the last level other than 0";
  // Recalls the 0.7 kept in old_level. This write queues a LEVEL event; the direct LEVEL writes
  // above queued none.
  EXPECT_EQ(set(d, 1, "OLD_LEVEL", "1"), 1);
  EXPECT_EQ(sent(), V{"T1A2B0126B4"});
  EXPECT_EQ(taken(), V{"QOV0900001:1.LEVEL=0.700000"});
  set(d, 2, "PAIR", "1");
  EXPECT_EQ(sent(), (V{"T1B2B012600", "T1B2B012F00"}));
  EXPECT_EQ(value(d, -1, "QOV_HOUSE_CODE"), "");
  std::snprintf(stick->housecode, sizeof stick->housecode, "0A0B");
  EXPECT_EQ(value(d, -1, "QOV_HOUSE_CODE"), "0A0B");
}

TEST_F(QovSensorsSet, ValveCommandsThatCannotBeSentAreRefused) {
  device* d = make(9);
  auto* drv = as_fht8v_drv(d);
  set(d, 1, "LEVEL", "0.5");
  EXPECT_TRUE(sent().empty());
  // A new driver has the code 0000, which counts as not set, so the write stops before the level
  // is stored.
  EXPECT_DOUBLE_EQ(drv->level[0], 0) << "not sent: unchanged";
  EXPECT_NE(log().find("send_qov_valve_command(0000):0.50 - housecode not set!"), std::string::npos);
  set(d, -1, "CODE", "FE00");
  set(d, 1, "LEVEL", "0.5");
  set(d, 3, "LEVEL", "0.5");
  EXPECT_EQ(sent(), V{"TFE00012680"}) << "FE + 2 would pass FF";
  EXPECT_NE(log().find("out of the house code's range"), std::string::npos);
  set(d, -1, "CODE", "ZZ-1");
  set(d, 1, "LEVEL", "0.4");
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(set(d, 9, "LEVEL", "0.4"), 0) << "no channel 9";
  set(d, 1, "LEVEL", "nan");
  EXPECT_TRUE(sent().empty());
}

}  // namespace
