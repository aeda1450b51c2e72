// Decoding of the 4BS sensors, room panels, multifunction sensors, dimming
// keys, meters and air-quality sensors: one table of profiles with a
// telegram and the value it gives, then the behaviour around them (teach-in
// variants, hour statistics, filters, history, commands).
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/enocean/enocean_decode_fixture.h"

namespace {

// Base for the sender ids. Tests add a small offset for each device, so that a telegram sent to
// one device is not taken up by another one in the same list.
constexpr uint32_t SENSOR = 0x05060708;
using strings = std::vector<std::string>;

// One row is one device, one teach-in and one data telegram. The serial also picks the device
// class within type 35: 1001 is made as eno_temp_device, 2001 as eno_temphum_device, 9001 as
// eno_meter_device. A new row therefore needs a serial from the range of its own class.
struct profile_case {
  const char* name;
  int type, serial;
  uint8_t func, eeptype;  // taught in with this EEP
  uint16_t manuf;
  uint8_t db3, db2, db1, db0;
  const char* event;  // "channel.NAME=value" among the events
};

// Bit 3 of DB0 is set in every row, since a 4BS telegram with that bit clear is a teach-in.
// Inverted temperature scales: DB1 = 128 in A5-02-05 is (255 - 128) x 40 / 255 = 19.92, given as
// 20; DB1 = 200 in A5-02-01 is -40 + 8.63 = -31.37, given as -31.4. The power row joins DB3 to DB1
// into 0x0004D2 = 1234, and the low bits 01 of DB0 divide by 10. PM_1 takes its three low bits
// from DB0: 0x29 >> 5 = 1.
const profile_case profiles[] = {
    {"A5-02-05 40 degrees", 35, 1001, 0x02, 0x05, 0x7FF, 0, 0, 0, 0x08, "1.TEMPERATURE=40"},
    {"A5-02-05 0 degrees", 35, 1001, 0x02, 0x05, 0x7FF, 0, 0, 255, 0x08, "1.TEMPERATURE=0"},
    {"A5-02-05 rounded to 0.2", 35, 1001, 0x02, 0x05, 0x7FF, 0, 0, 128, 0x08, "1.TEMPERATURE=20"},
    {"A5-02-01 below zero rounds to nearest", 35, 1001, 0x02, 0x01, 0x7FF, 0, 0, 200, 0x08, "1.TEMPERATURE=-31.4"},
    {"A5-02-20 ten bits", 35, 1001, 0x02, 0x20, 0x7FF, 0, 0, 0, 0x08, "1.TEMPERATURE=41.2"},
    {"A5-02-30 ten bits", 35, 1001, 0x02, 0x30, 0x7FF, 0, 3, 0xFF, 0x08, "1.TEMPERATURE=-40"},
    {"A5-04-01 humidity", 35, 2001, 0x04, 0x01, 0x7FF, 0, 125, 0, 0x08, "1.HUMIDITY=50"},
    {"A5-04-01 temperature", 35, 2001, 0x04, 0x01, 0x7FF, 0, 125, 125, 0x0A, "1.TEMPERATURE=20"},
    {"A5-04-02 temperature", 35, 2001, 0x04, 0x02, 0x7FF, 0, 125, 125, 0x0A, "1.TEMPERATURE=20"},
    {"A5-04-03 humidity", 35, 2001, 0x04, 0x03, 0x7FF, 255, 0, 0, 0x08, "1.HUMIDITY=100"},
    {"A5-04-03 temperature", 35, 2001, 0x04, 0x03, 0x7FF, 0, 3, 0xFF, 0x08, "1.TEMPERATURE=60"},
    {"A5-08-01 brightness", 35, 3001, 0x08, 0x01, 0x7FF, 0, 255, 0, 0x08, "2.BRIGHTNESS=510"},
    {"A5-08-01 motion", 35, 3001, 0x08, 0x01, 0x7FF, 0, 0, 0, 0x08, "1.MOTION=1"},
    {"A5-08-01 temperature", 35, 3001, 0x08, 0x01, 0x7FF, 0, 0, 255, 0x08, "2.TEMPERATURE=51"},
    {"A5-08-03 temperature", 35, 3001, 0x08, 0x03, 0x7FF, 0, 0, 0, 0x08, "2.TEMPERATURE=-30"},
    {"A5-07-01 motion in DB1", 35, 3001, 0x07, 0x01, 0x7FF, 0, 0, 0x80, 0x08, "1.MOTION=1"},
    {"A5-07-03 brightness ten bits", 35, 3001, 0x07, 0x03, 0x7FF, 0, 0xFA, 0, 0x88, "1.BRIGHTNESS=1000"},
    {"A5-06-01 range DB1", 35, 4001, 0x06, 0x01, 0x7FF, 0, 0, 255, 0x08, "1.LUX=60000"},
    {"A5-06-01 range DB2", 35, 4001, 0x06, 0x01, 0x7FF, 0, 255, 0, 0x09, "1.LUX=30000"},
    {"A5-06-01 of Eltako", 35, 4001, 0x06, 0x01, 0x00D, 77, 0, 0, 0x08, "1.LUX=77"},
    {"A5-06-02", 35, 4001, 0x06, 0x02, 0x7FF, 0, 0, 100, 0x08, "1.LUX=400"},
    {"A5-06-03 voltage", 35, 4001, 0x06, 0x03, 0x7FF, 251, 0, 0, 0x08, "1.BAT_VOLTAGE=0"},
    {"A5-06-04 sixteen bits", 35, 4001, 0x06, 0x04, 0x7FF, 0, 0x12, 0x34, 0x08, "1.LUX=4660"},
    {"A5-06-04 temperature", 35, 4001, 0x06, 0x04, 0x7FF, 100, 0, 0, 0x0A, "1.TEMPERATURE=11.4"},
    {"A5-10-01 temperature", 35, 6001, 0x10, 0x01, 0x7FF, 200, 0, 0, 0x08, "1.TEMPERATURE=40"},
    {"A5-10-01 fan below 210", 35, 6001, 0x10, 0x01, 0x7FF, 200, 0, 0, 0x08, "3.SPEED=1"},
    {"A5-10-01 fan below all", 35, 6001, 0x10, 0x01, 0x7FF, 100, 0, 0, 0x08, "3.SPEED=4"},
    {"A5-10-10 humidity", 35, 6001, 0x10, 0x10, 0x7FF, 0, 125, 0, 0x08, "1.HUMIDITY=50"},
    {"A5-10-15 ten bits", 35, 6001, 0x10, 0x15, 0x7FF, 0, 0, 0, 0x08, "1.TEMPERATURE=41.2"},
    {"A5-10-18 set point", 35, 6001, 0x10, 0x18, 0x7FF, 0, 0, 0, 0x08, "3.SPEED=0"},
    {"A5-10-20 battery", 35, 6001, 0x10, 0x20, 0x7FF, 0, 0, 0, 0x18, "0.LOWBAT=1"},
    {"A5-14-01 contact", 35, 7001, 0x14, 0x01, 0x7FF, 150, 0, 0, 0x09, "1.STATE=1"},
    {"A5-14-02 brightness", 35, 7001, 0x14, 0x02, 0x7FF, 150, 100, 0, 0x08, "2.BRIGHTNESS=400"},
    {"A5-14-07 lock", 35, 7001, 0x14, 0x07, 0x7FF, 150, 0, 0, 0x0A, "2.LOCK=1"},
    {"A5-14-09 handle", 35, 7001, 0x14, 0x09, 0x7FF, 150, 0, 0, 0x0E, "3.STATE=2"},
    {"A5-38-08 dimming", 35, 8001, 0x38, 0x08, 0x7FF, 0x02, 150, 0, 0x09, "1.LEVEL=1"},
    {"A5-12-01 power", 35, 9001, 0x12, 0x01, 0x00D, 0, 0x04, 0xD2, 0x0D, "1.POWER=123.4"},
    {"A5-12-01 counter", 35, 9001, 0x12, 0x01, 0x00D, 0, 0, 50, 0x09, "1.ENERGY_COUNTER=5"},
    {"A5-09-02 CO", 35, 10001, 0x09, 0x02, 0x7FF, 0, 25, 0, 0x08, "1.VALUE=100"},
    {"A5-09-04 CO2", 35, 10001, 0x09, 0x04, 0x7FF, 100, 50, 50, 0x0E, "1.VALUE=500"},
    {"A5-09-04 humidity", 35, 10001, 0x09, 0x04, 0x7FF, 100, 50, 50, 0x0E, "1.HUMIDITY=50"},
    {"A5-09-05 VOC", 35, 10001, 0x09, 0x05, 0x7FF, 0x01, 0x2C, 3, 0x09, "1.VALUE=30"},
    {"A5-09-08 pure CO2", 35, 10001, 0x09, 0x08, 0x7FF, 0, 0, 60, 0x08, "1.VALUE=470"},
    {"A5-09-07 particles", 35, 10001, 0x09, 0x07, 0x7FF, 0, 0, 0, 0x29, "1.PM_1=1"},
};

TEST_F(EnoDecode, EveryProfileGivesItsValue) {
  // The device list is emptied before each row, so the device just made is the only one. That is
  // why rx must return exactly 1 and why device_list can be used below as the device under test.
  for (const profile_case& c : profiles) {
    while (device_list) internal_delete_device(device_list->type, device_list->serial);
    // Made without a sender id, the device starts in teach mode and takes both sender and variant
    // from the telegram that follows.
    make<enocean_device>(c.type, c.serial);
    const uint32_t sender = SENSOR + static_cast<uint32_t>(c.serial);
    ASSERT_EQ(rx(teach4(c.func, c.eeptype, c.manuf, sender)), 1) << c.name;
    // Runs for the meter rows only. Flag bits 4 to 19 stand for the 16 meter channels, and a
    // channel whose bit is clear gives no events, so the rows would find nothing without this.
    if (auto* m = eno_as<eno_meter_device>(device_list, ENO_35_9)) m->flags |= 0xFFFF0;  // every meter channel on
    // Drops whatever the teach-in has queued, so the search below sees the data telegram's events
    // alone.
    events();
    EXPECT_EQ(rx(bs4(c.db3, c.db2, c.db1, c.db0, sender)), 1) << c.name;
    const strings ev = events();
    // Only the one named event has to be there, as an exact string. A telegram may give several
    // more, so two rows can share the same bytes and look for different events.
    EXPECT_NE(std::find(ev.begin(), ev.end(), c.event), ev.end()) << c.name << ": " << ::testing::PrintToString(ev);
  }
}

// Bit 0 of flags is teach mode: a matching teach-in clears it, a refused one leaves it on. The eep
// field is the class's own index of the variant and not the EEP type byte, so type 0x15 is stored
// as 17.
TEST_F(EnoDecode, TeachInChoosesTheVariantAndLogsIt) {
  auto* t = make<eno_temp_device>(35, 1001);
  EXPECT_EQ(rx(teach4(0x04, 0x01, 0x7FF, SENSOR)), 0) << "another profile family";
  EXPECT_TRUE(t->flags & 1);
  EXPECT_EQ(rx(teach4(0x02, 0x15, 0x7FF, SENSOR)), 1);
  EXPECT_EQ(t->eep, 17);
  EXPECT_EQ(log_count("syslog: QOV3501001 LRN EnOcean thermo EEP(4BS-02-15) code(05060708)"), 1u);
  // Out of teach mode a teach-in telegram changes nothing and gives no values.
  EXPECT_EQ(rx(teach4(0x02, 0x01, 0x7FF, SENSOR)), 1);
  // The return value 1 only says that a device took the telegram. That nothing was relearnt shows
  // in eep, still 17 although the telegram named type 0x01.
  EXPECT_EQ(t->eep, 17);
  EXPECT_EQ(events(), strings{});

  auto* o = make<eno_occupancy_device>(35, 3001);
  // SENSOR already belongs to the temperature device, so this one is taught from SENSOR + 1. The
  // manufacturer id 0x00D takes part in the choice of the variant, not just func and type.
  rx(teach4(0x08, 0x01, 0x00D, SENSOR + 1));
  EXPECT_EQ(o->eep, 4) << "A5-08-01 of Eltako";
  EXPECT_FALSE(o->flags & 8) << "without supply voltage";
  // The first teach-in has ended teach mode; without setting the bit again the next telegram would
  // be ignored and eep would stay 4.
  o->flags |= 1;
  rx(teach4(0x07, 0x01, 0x00D, SENSOR + 1));
  EXPECT_EQ(o->eep, 5);
  // Choosing this variant also changes a timer setting, so a teach-in can alter more than eep.
  EXPECT_EQ(o->timer_set, 65);

  auto* g = make<eno_gas_device>(35, 10001);
  rx(teach4(0x09, 0x07, 0x7FF, SENSOR + 2));
  EXPECT_EQ(g->eep, 7);
  EXPECT_EQ(g->dps, 0x70);
  EXPECT_EQ(log_count("syslog: QOV3510001 LRN EnOcean gas EEP(4BS-09-07) code(0506070A)"), 1u);
}

// Both values are kept in hundredths. DB2 = 100 is 100 x 0.4 = 40 %, and bit 1 of DB0 is clear in
// 0x08, which says that there is no temperature, so DB1 = 200 must not be used. The odd 1234 is
// there to show an unwanted write.
TEST_F(EnoDecode, HumidityWithoutTemperatureKeepsTheOldTemperature) {
  auto* h = make<eno_temphum_device>(35, 2001, SENSOR);
  h->eep = 1;  // A5-04-02
  h->temp = 1234;
  rx(bs4(0, 100, 200, 0x08, SENSOR));
  EXPECT_EQ(events(), (strings{"1.HUMIDITY=40", "1.HUMIDITYF=40"}));
  EXPECT_EQ(h->temp, 1234);
  // The offset has the same unit as hum: 4000 + 7000 would be 11000, that is 110 %, and is cut to
  // 10000.
  h->humoffset = 7000;
  rx(bs4(0, 100, 200, 0x08, SENSOR));
  EXPECT_EQ(h->hum, 10000) << "limited to 100 %";
  // A5-04-04, chosen by the EEP setting only: twelve bits from -40 degrees.
  h->eep = 3;
  h->humoffset = 0;
  // The twelve bits are 0x06 and 0x3F joined to 0x63F = 1599, which spans 160 degrees: -40 + 160 =
  // 120, kept as 12000. The humidity byte ends at 199 here, not at 250 or 255, so 199 is already
  // 100 %.
  rx(bs4(199, 0x06, 0x3F, 0x08, SENSOR));
  EXPECT_EQ(h->temp, 12000) << "raw 1599 is the top of the range";
  EXPECT_EQ(h->hum, 10000);
  // An index past the known variants must not fail: rx still counts the device, and the last
  // temperature stays.
  h->eep = 4;
  EXPECT_EQ(rx(bs4(0, 0, 0, 0x08, SENSOR)), 1);
  EXPECT_EQ(h->temp, 12000) << "no such profile: nothing new";
}

// The record has one slot per hour of the day, and SIDX names the hour written last. A telegram
// has to clear the hours skipped since SIDX, or yesterday's values there would count in the
// 24-hour maximum.
TEST_F(EnoDecode, HourStatisticsResetTheHoursPassedOver) {
  auto* t = make<eno_temp_device>(35, 1001, SENSOR);
  t->stat.reset(init_weather_stat(nullptr, 1));
  t->eep = 5;
  at(10, 20, 0);
  rx(bs4(0, 0, 0, 0x08, SENSOR));  // 40 degrees at 10:xx
  // 777 marks the slots beforehand, so that a cleared slot can be told from an untouched one.
  // Going from hour 10 to 13 must clear 11 and 12, fill 13 and leave 14 alone.
  for (int h = 11; h <= 14; h++) t->stat->TMAX[h] = 777;
  at(13, 5, 0);
  rx(bs4(0, 0, 255, 0x08, SENSOR));  // 0 degrees at 13:xx
  EXPECT_EQ(t->stat->TMAX[10], 4000);
  EXPECT_EQ(t->stat->TMAX[11], WEATHER_NO_MAX);
  EXPECT_EQ(t->stat->TMAX[12], WEATHER_NO_MAX);
  EXPECT_EQ(t->stat->TMAX[13], 0);
  EXPECT_EQ(t->stat->TMAX[14], 777);
  EXPECT_EQ(t->stat->SIDX, 13);
  // The 4000 of hour 10 is the largest value in the record. The marker left in slot 14 is only
  // 7.77 degrees and does not get in the way.
  EXPECT_EQ(value(events(), "1.TEMP_MAX_24H"), "40");
  // After a day and more without a telegram the record starts again.
  eno_dec::fake_now.tv_sec += 82801;
  // The clock went on by 23 hours and one second, from 13:05:00 to 12:05:01. Slots 10 and 14 lose
  // their 4000 and 777, and hour 12 gets the new 0.
  rx(bs4(0, 0, 255, 0x08, SENSOR));
  EXPECT_EQ(t->stat->TMAX[10], WEATHER_NO_MAX);
  EXPECT_EQ(t->stat->TMAX[14], WEATHER_NO_MAX);
  EXPECT_EQ(t->stat->TMAX[12], 0) << "12:05 the next day";
}

// The event filter holds back motion until it has been seen in more telegrams in a row than
// efilter says: with 2 the third one reports. The brightness filter gives the smaller of the last
// two readings.
TEST_F(EnoDecode, OccupancyEventFilterAndBrightnessFilter) {
  auto* o = make<eno_occupancy_device>(35, 3001, SENSOR);
  o->eep = 2;  // A5-08-02, brightness up to 1020 lux
  o->efilter = 2;
  o->bfilter = 1;
  strings motion;
  for (int i = 0; i < 3; i++) {
    // DB2 runs 200, 100, 0, which is 800, 400 and 0 lux at 4 lux a step. Bit 1 of DB0 is clear in
    // 0x08, and for this sensor that means motion.
    rx(bs4(150, static_cast<uint8_t>(200 - 100 * i), 0, 0x08, SENSOR));
    motion.push_back(value(events(), "1.MOTION"));
  }
  // An empty string means that the telegram brought no MOTION event at all, which is not the same
  // as "0".
  EXPECT_EQ(motion, (strings{"", "", "1"}));
  EXPECT_EQ(o->illu, 0);
  EXPECT_EQ(o->illu_ret, 0) << "the least of the last two";
  EXPECT_EQ(o->bslots[1], 400);
  // With bit 1 set there is no motion. This is reported at once, without the filter, and ecount
  // goes back to 0 so that the next motion is counted from the start.
  rx(bs4(150, 0, 0, 0x0A, SENSOR));
  EXPECT_EQ(value(events(), "1.MOTION"), "0");
  EXPECT_EQ(o->ecount, 0);
  // A low battery: the lower of the last two readings counts.
  rx(bs4(100, 0, 0, 0x0A, SENSOR));
  EXPECT_EQ(value(events(), "0.LOWBAT"), "1");
}

// The history is a ring of hist_size entries, and hist has to be sized to match before the first
// telegram.
TEST_F(EnoDecode, LightHistoryFeedsMeanAndMedian) {
  auto* l = make<eno_light_device>(35, 4001, SENSOR);
  l->eep = 2;  // A5-06-02: DB1 x 4
  l->hist_size = 3;
  l->hist.assign(3, 0);
  l->_sync_paramsets(l, 1, 2);
  // The readings are 40, 80, 240 and 120 lux. The fourth finds the ring full and overwrites the
  // oldest in slot 0, while hist_count stays at 3.
  for (uint8_t v : {10, 20, 60, 30}) rx(bs4(0, 0, v, 0x08, SENSOR));
  EXPECT_EQ(l->hist, (std::vector<uint16_t>{120, 80, 240}));
  EXPECT_EQ(l->hist_count, 3);
  const strings ev = events();
  // Median and mean are those after the fourth telegram, over 80, 120 and 240: the middle one is
  // 120, and 440 / 3 = 146.7 is rounded to 147. After three telegrams they would be 80 and 120.
  EXPECT_EQ(value(ev, "1.MEDIAN"), "120");
  EXPECT_EQ(value(ev, "1.MEAN"), "147");
}

// The high half of DB0 tells the two telegrams apart: 1 brings dawn, temperature, wind and rain, 2
// the sun values. Decoding only fills the record, and no event may come from it.
TEST_F(EnoDecode, WeatherStationKeepsItsValuesForTheTimer) {
  auto* w = make<eno_weather_device>(35, 5001, SENSOR);
  rx(bs4(255, 128, 255, 0x1A, SENSOR));
  EXPECT_EQ(w->dawn, 1000);
  EXPECT_EQ(w->temp, 202) << "-40 + 128 x 120 / 255, rounded";
  EXPECT_EQ(w->wind, 700);
  EXPECT_TRUE(w->flags & (1u << 8)) << "rain";
  // 255 is the top of the range, 150 klx, kept in tenths as 1500; 17 x 150 / 255 = 10 klx is kept
  // as 100.
  rx(bs4(255, 0, 17, 0x28, SENSOR));
  EXPECT_EQ(w->sun_west, 1500);
  EXPECT_EQ(w->sun_east, 100);
  EXPECT_EQ(w->flags & 0xC00, 0xC00u);
  EXPECT_EQ(events(), strings{});
}

// Waits for a file that a command child writes.
std::string wait_file(const std::string& path) {
  // Tries for about five seconds. On a timeout the caller gets an empty string, so its comparison
  // fails instead of the test hanging.
  for (int i = 0; i < 500; i++) {
    std::ifstream f(path);
    std::string text((std::istreambuf_iterator<char>(f)), {});
    // A text without its final newline may be half written, so it is read again on the next round.
    if (!text.empty() && text.back() == '\n') return text;
    // Collects the command children that have ended, so they do not pile up as zombies; WNOHANG
    // keeps this from waiting for one still running.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "";
}

TEST_F(EnoDecode, RoomPanelRunsItsCommandWhenTheValueChanges) {
  auto* p = make<eno_panel_device>(35, 6001, SENSOR);
  p->eep = 0x01;
  const std::string file = root + "/value.txt";
  // Both commands append, so a command that ran once too often would show up as an extra line.
  p->cmd_exec_true = "echo on $VALUE$ >> " + file;
  p->cmd_exec_false = "echo off $VALUE$ >> " + file;
  rx(bs4(220, 128, 100, 0x08, SENSOR));  // unoccupied: VALUE stays 0
  rx(bs4(220, 128, 100, 0x09, SENSOR));
  EXPECT_EQ(wait_file(file), "on 1\n");
  rx(bs4(220, 128, 100, 0x09, SENSOR));
  // The file already holds a full line, so wait_file would return at once. The pause gives a
  // wrongly started child time to write.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(wait_file(file), "on 1\n") << "the same value runs nothing";
  const strings ev = events();
  EXPECT_EQ(value(ev, "3.VALUE"), "1");
  EXPECT_EQ(value(ev, "3.SETPOINT_DIFF"), "128");
}

TEST_F(EnoDecode, MultifunctionHandleFollowsTheMessageSettings) {
  auto* m = make<eno_multi_device>(35, 7001, SENSOR);
  m->eep = 8;  // A5-14-09
  // MSG_FOR_POS_A is the two-bit field at bits 4 and 5; it is cleared first so that its default
  // does not mix with the 1.
  m->flags = (m->flags & ~0x30u) | 0x10;  // MSG_FOR_POS_A = 1 (closed)
  m->_sync_paramsets(m, 99, 0);
  // Bits 2 and 1 of DB0 are the handle's position: 01 in 0x0A follows the setting just made, so
  // STATE is 0 for closed.
  rx(bs4(150, 0, 0, 0x0A, SENSOR));
  EXPECT_EQ(value(events(), "3.STATE"), "0");
  EXPECT_EQ(multifunc_rhs_state(m->flags, 0x20), 3);
  // With this bit the same device reports on channel 1 as an open or closed contact rather than on
  // channel 3 as a handle.
  m->flags |= 1u << 11;  // SHUTTER_CONTACT: a contact instead
  m->_sync_paramsets(m, 99, 0);
  rx(bs4(150, 0, 0, 0x0E, SENSOR));
  EXPECT_EQ(value(events(), "1.STATE"), "1");
}

// The second telegram comes half a second after the first (later counts tenths of a second). It
// still updates LEVEL to 0.6, but the command has run for the first one only, with the value in
// two decimals.
TEST_F(EnoDecode, DimmingKeyRunsItsCommandOncePerBurst) {
  auto* k = make<eno_dimkey_device>(35, 8001, SENSOR);
  const std::string file = root + "/dim.txt";
  k->cmd_exec = "echo $VALUE$ >> " + file;
  rx(bs4(0x02, 40, 0, 0x09, SENSOR));
  later(5);
  rx(bs4(0x02, 60, 0, 0x09, SENSOR));
  EXPECT_TRUE(k->flags & 8) << "the second is a repeat";
  EXPECT_EQ(wait_file(file), "0.40\n");
  EXPECT_EQ(value(events(), "1.LEVEL"), "0.6");
  EXPECT_EQ(k->lastts, eno_dec::utc(10, 0, 0)) << "the tail leaves the command time alone";
}

TEST_F(EnoDecode, MeterCountsUnitsAndSeesJumps) {
  auto* m = make<eno_meter_device>(35, 9001, SENSOR);
  m->flags |= 1u << 4;
  // Bit 2 of DB0 is clear, so this is a counter reading and not a power. The meter is compared
  // with its value after this telegram, as only the growth from here on matters.
  rx(bs4(0, 0x03, 0xE8, 0x09, SENSOR));  // 1000 with divisor 10
  const double start = m->ch[0].meter;
  events();
  rx(bs4(0, 0x03, 0xED, 0x09, SENSOR));  // 1005
  // Five counts more at divisor 10 add 0.5 to the meter.
  EXPECT_DOUBLE_EQ(m->ch[0].meter, start + 0.5);
  strings ev = events();
  EXPECT_NE(value(ev, "1.METER"), "");
  rx(bs4(0, 0x13, 0x88, 0x09, SENSOR));  // 5000: a jump
  ev = events();
  // 3995 counts in one step are no real use of energy, so the meter stays and gives no event. The
  // raw reading is still passed on as ENERGY_COUNTER, 5000 / 10 = 500.
  EXPECT_DOUBLE_EQ(m->ch[0].meter, start + 0.5);
  EXPECT_EQ(value(ev, "1.METER"), "");
  EXPECT_EQ(value(ev, "1.ENERGY_COUNTER"), "500");
  EXPECT_EQ(m->ch[0].osum, 1000u);
  EXPECT_EQ(m->ch[0].timerhh, eno_dec::utc(11, 0, 0));
  // The high half of DB0 is the meter channel counted from 0, so 0x19 is channel 2. Its flag bit 5
  // is clear, hence no events.
  rx(bs4(0, 0x03, 0xE8, 0x19, SENSOR));  // channel 2 is not active
  EXPECT_EQ(events(), strings{});
}

TEST_F(EnoDecode, VocFilterPicksTheIdentification) {
  auto* g = make<eno_gas_device>(35, 10001, SENSOR);
  // Only the wanted identification and 255 pass the filter; a telegram with any other one must
  // leave voc_id alone.
  g->valuefilter = 36;
  for (uint8_t id : {255, 36, 1}) {
    // Cleared in each round, or the 36 of the round before would hide that id 1 was turned down.
    g->voc_id = 0;
    rx(bs4(0, 10, id, 0x0A, SENSOR));
    EXPECT_EQ(g->voc_id, id == 1 ? 0 : id) << static_cast<int>(id);
  }
  EXPECT_FLOAT_EQ(g->value, 10.0f);
}

}  // namespace
