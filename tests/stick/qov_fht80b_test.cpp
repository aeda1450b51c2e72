// The FHT80b thermostat: its reports confirm pending command slots and queue
// the values the timer publishes; its transmissions to the valves arm the
// command buffer, which asks the stick for its FHT buffer and sends the
// slots, the clock synchronisation or a relative party end.
#include <string>
#include <vector>

#include "core/weather_stat.h"
#include "tests/stick/qov_fixture.h"

namespace {

using qov_test::QovTest;
using V = std::vector<std::string>;

// The tests drive everything by hand: reply() and actuator() feed received lines through the
// decoder, tick() stands for the timer, and check_fhtb_devices is called directly. With null
// arguments that call is the periodic pass, which queries a stick; with a text and a stick it is
// the stick's answer, on which pending slots go out. Time stands still until a test changes
// clock_now.
class QovFht80b : public QovTest {
 protected:
  qov_fht80b* thermo(int serial, const char* code, const char* control = nullptr) {
    auto* t = as_fht80b(make(8, serial, control));
    std::snprintf(t->code, sizeof t->code, "%s", code);
    return t;
  }
  // A report of the thermostat: command, status 0x69, value.
  int reply(qov_fht80b* t, int cmd, int value) {
    char line[16];
    // reply(t, 0x41, 42) with code 2A0F builds T2A0F41692A: 11 characters, well within the buffer
    // for a four digit code.
    std::snprintf(line, sizeof line, "T%s%02X69%02X", t->code, cmd, value);
    return feed(t, line);
  }
  // Its transmission to the valves (status byte 0xA6).
  int actuator(qov_fht80b* t) { return feed(t, std::string("T") + t->code + "00A600"); }
  void tick() { t_check(); }
  static void t_check() {
    for (device* d = device_list; d; d = d->next) d->_check_timer(d, 1);
  }
};

TEST_F(QovFht80b, ReportsConfirmSlotsAndQueueTheirValues) {
  qov_fht80b* t = thermo(1, "2A0F");
  // A slot holds the command in its high byte and the value in its low byte. 0x412A is command
  // 0x41 with 42, in half degrees, so the matching report clears the slot and stores 210 tenths.
  t->cmd[1] = 0x412A;
  ASSERT_EQ(reply(t, 0x41, 42), 1);
  EXPECT_EQ(t->cmd[1], 0u);
  EXPECT_EQ(t->setpoint, 210);
  // The slot now asks for 0x28 = 40 (20.0 degrees) while the thermostat reports 44 (22.0). As long
  // as they differ, the slot stays and the setpoint keeps its 210.
  t->cmd[1] = 0x4128;
  ASSERT_EQ(reply(t, 0x41, 44), 1);
  EXPECT_EQ(t->cmd[1], 0x4128u) << "another value: the command stays";
  EXPECT_EQ(t->setpoint, 210);
  EXPECT_EQ(reply(t, 0x41, 44 | 0), 1);
  EXPECT_TRUE(taken().empty()) << "published by the timer";
  tick();
  // Three reports queued three events, but the value is read when the timer publishes. So all
  // three show the stored 21.0, even though two of the reports carried 44.
  EXPECT_EQ(taken(), (V{"QOV0800001:2.SETPOINT=21.0", "QOV0800001:2.SETPOINT=21.0", "QOV0800001:2.SETPOINT=21.0"}));
  EXPECT_EQ(feed(t, "T2A0F41AA2A"), 1) << "no report: taken without effect";
  tick();
  EXPECT_TRUE(taken().empty());
}

TEST_F(QovFht80b, AFullEventQueueDropsReportsThatAddNames) {
  qov_fht80b* t = thermo(1, "2A0F");
  // Ten reports fill the event queue; evcount 10 is its limit.
  for (int i = 0; i < 10; i++) reply(t, 0x82, 40);
  ASSERT_EQ(t->evcount, 10);
  reply(t, 0x41, 42);
  EXPECT_NE(log().find("FHT eventbuffer full, skip(T2A0F41692A)"), std::string::npos);
  EXPECT_EQ(t->setpoint, 0) << "the dropped report stores nothing";
  // The temperature comes in two halves, low byte 0x42 and high byte 0x43. They are stored even
  // with the event queue full, unlike the setpoint above.
  reply(t, 0x42, 10);
  reply(t, 0x43, 1);
  EXPECT_EQ(t->temperature, 266) << "1 x 256 + 10: taken all the same";
  tick();
  // One place of ten is left. With party_a set, report 0x3E would queue two names, so it is
  // dropped as a whole and the mode is not stored.
  t->evcount = 9;
  t->party_a = 3;
  reply(t, 0x3E, 2);
  EXPECT_EQ(t->mode, 0) << "mode and party end need two places";
}

TEST_F(QovFht80b, TemperatureNeedsAFreshLowByteAndFillsTheStatistics) {
  qov_fht80b* t = thermo(1, "2A0F", "1");
  reply(t, 0x42, 200);
  // With 11 s between the halves the stored low byte is stale, so the high byte gives no
  // TEMPERATURE event.
  qov_test::clock_now += 11;
  reply(t, 0x43, 0);
  EXPECT_TRUE(named(taken(), "TEMPERATURE").empty());
  EXPECT_EQ(t->last_temperature, qov_test::clock_now) << "still a sign of life";
  reply(t, 0x42, 210);
  reply(t, 0x43, 0);
  // No tick is needed here, as the temperature and its statistics are published directly. This is
  // the first sample, so minimum and maximum are both 21.0.
  EXPECT_EQ(taken(), (V{"QOV0800001:1.TEMPERATURE=21.0", "QOV0800001:1.MISS_24H=0", "QOV0800001:1.TEMP_MIN_24H=21.0",
                        "QOV0800001:1.TEMP_MAX_24H=21.0"}));
  // Battery low at every report, its end once.
  reply(t, 0x44, 1);
  reply(t, 0x44, 1);
  reply(t, 0x44, 0);
  reply(t, 0x44, 0);
  EXPECT_EQ(named(taken(), "LOWBAT"), (V{"QOV0800001:0.LOWBAT=1", "QOV0800001:0.LOWBAT=1", "QOV0800001:0.LOWBAT=0"}));
  EXPECT_NE(log().find("FHT80B(T2A0F) - battery low!"), std::string::npos);
}

TEST_F(QovFht80b, SyncFramesAskForTheHouseCodeOnceAndDisarm) {
  qov_fht80b* t = thermo(1, "2A0F");
  // The buffer is armed by hand so that the sync frame can be seen to disarm it.
  t->send_flags = 1;
  ASSERT_EQ(feed(t, "T2A0F002C00"), 1);
  EXPECT_EQ(sent(), V{"T01"});
  EXPECT_TRUE(stick->stick_state & STICK_FHT_RESYNC);
  EXPECT_EQ(t->send_flags, 0);
  // STICK_FHT_RESYNC marks the query as pending and holds back a second T01. The valve
  // transmission below clears it, arms the buffer again and stamps lastts, from which the send
  // delay is measured.
  ASSERT_EQ(feed(t, "T2A0F002C00"), 1);
  EXPECT_TRUE(sent().empty()) << "the query is pending";
  ASSERT_EQ(actuator(t), 1);
  EXPECT_FALSE(stick->stick_state & STICK_FHT_RESYNC);
  EXPECT_EQ(t->send_flags, 1);
  EXPECT_EQ(t->lastts, qov_test::clock_now);
}

TEST_F(QovFht80b, TheBufferSendsPendingSlotsWhenTheStickHoldsNothingForTheHouseCode) {
  qov_fht80b* a = thermo(1, "2A0F");
  qov_fht80b* b = thermo(2, "5678");
  // Temperatures go out in half degrees: 21.0 becomes 42 = 0x2A in slot 1, and 22 becomes 44 =
  // 0x2C in slot 5.
  ASSERT_EQ(set(a, 2, "SETPOINT", "21.0"), 1);
  ASSERT_EQ(set(a, 2, "TEMPERATUR_COMFORT_VALUE", "22"), 1);
  set(b, 2, "SETPOINT", "18");
  EXPECT_EQ(a->cmd[1], 0x412Au);
  EXPECT_EQ(a->cmd[5], 0x822Cu);
  a->cmd[0] = b->cmd[0] = 0;  // the loader's full report is not asked here
  actuator(a);
  actuator(b);
  check_fhtb_devices(nullptr, nullptr);
  EXPECT_TRUE(sent().empty()) << "105 s after the thermostat's transmission";
  qov_test::clock_now += 106;
  check_fhtb_devices(nullptr, nullptr);
  EXPECT_EQ(sent(), (V{"T03", "T02"})) << "one query for both";
  EXPECT_EQ(a->send_flags | b->send_flags, 0);
  check_fhtb_devices(nullptr, nullptr);
  EXPECT_TRUE(sent().empty()) << "disarmed";

  // The answer names the house codes for which the stick still holds data, so 5678 is passed over.
  // The two slots of 2A0F leave in one line, in slot order.
  check_fhtb_devices("5678:0412", stick);
  EXPECT_EQ(sent(), V{"T2A0F412A822C"}) << "the stick still holds data for 5678";
  check_fhtb_devices("N/A", stick);
  EXPECT_EQ(sent(), (V{"T2A0F412A822C", "T56784124"})) << "slots stay until confirmed";
}

TEST_F(QovFht80b, ThermostatsOnTwoSticksAreQueriedOneStickASecond) {
  int other_end = -1;
  // The fixture closes just its own far end, so the test must close other_end itself. The
  // serial_interface belongs to the port list, which TearDown empties.
  serial_interface* other = add_stick("ttyACM1", &other_end);
  qov_fht80b* a = thermo(1, "1111");
  qov_fht80b* b = thermo(2, "2222");
  std::snprintf(b->iface_name, sizeof b->iface_name, "ttyACM1");
  std::snprintf(a->iface_name, sizeof a->iface_name, "ttyACM0");
  for (qov_fht80b* t : {a, b}) {
    t->send_flags = 1;
    t->cmd[1] = 0x4128;
    // A lastts of 0 puts the last transmission far in the past, so the 105 s delay is over for
    // both.
    t->lastts = 0;
  }
  check_fhtb_devices(nullptr, nullptr);
  EXPECT_EQ(sent(), (V{"T03", "T02"}));
  EXPECT_TRUE(written(other_end).empty());
  EXPECT_EQ(b->send_flags, 1) << "waits for the next second";
  check_fhtb_devices(nullptr, nullptr);
  EXPECT_EQ(written(other_end), (V{"T03", "T02"}));
  // Thermostat a has a pending slot too, but it is bound to ttyACM0, so an answer from ttyACM1
  // sends nothing on the first stick.
  check_fhtb_devices("N/A", other);
  EXPECT_EQ(written(other_end), V{"T22224128"});
  EXPECT_TRUE(sent().empty());
  close(other_end);
}

TEST_F(QovFht80b, ClockSynchronisationIsDueInTheFirst45MinutesOfAnHourOncePerHourForAll) {
  qov_fht80b* a = thermo(1, "1111");
  qov_fht80b* b = thermo(2, "2222");
  a->cmd[0] = b->cmd[0] = 0;
  // 3 December 2024, 14:05 UTC.
  qov_test::clock_now = 1733234700;
  // An age of 90001 s is just over 25 hours, which makes the synchronisation due.
  a->clocksync = b->clocksync = static_cast<int32_t>(qov_test::clock_now) - 90001;
  a->send_flags = b->send_flags = 1;
  check_fhtb_devices("N/A", stick);
  // The line carries five command and value pairs: 60 18 is year 24, 61 0C month 12, 62 03 day 3,
  // 63 0E hour 14 and 64 05 minute 5.
  EXPECT_EQ(sent(), V{"T11116018610C6203630E6405"});
  EXPECT_EQ(a->sync_sent, qov_test::clock_now);
  // Moving clocksync on by 3600 lowers its age from 90001 to 86401 s, so the second thermostat
  // becomes due again an hour later.
  EXPECT_EQ(b->clocksync, qov_test::clock_now - 90001 + 3600) << "the second waits an hour";
  EXPECT_NE(log().find("syslog: QOV0800001(1111) clocksync(03.12.2024 14:05)"), std::string::npos);
  // 2699 s into an hour is due, 2700 s is not.
  qov_test::clock_now = 1733234400 + 3600 * 5 + 2700;
  // Cleared so that the limit of one synchronisation per hour cannot hide what the minute check
  // does at 19:45:00.
  last_fht_clocksync = 0;
  a->clocksync = static_cast<int32_t>(qov_test::clock_now);  // confirmed
  b->clocksync = static_cast<int32_t>(qov_test::clock_now) - 90001;
  check_fhtb_devices("N/A", stick);
  EXPECT_TRUE(sent().empty());
  qov_test::clock_now -= 1;
  // clocksync moves back with the clock, so its age stays 90001 s and the minute of the hour is
  // the one condition that changes.
  b->clocksync -= 1;
  b->clksynflg = 0;
  check_fhtb_devices("N/A", stick);
  EXPECT_EQ(sent(), V{"T222266FF"});
}

TEST_F(QovFht80b, RelativePartyEndIsWorkedOutWhenSent) {
  qov_fht80b* t = thermo(1, "2A0F");
  t->cmd[0] = 0;
  qov_test::clock_now = qov_test::T0 + 2 * 86400 + 22 * 3600;  // day 3, 22:00
  ASSERT_EQ(set(t, 2, "PARTY_END_TIME", "+30"), 1);
  // The end is kept in steps of ten minutes from the start of the day: 22:30 is 1350 minutes, step
  // 135 = 0x87. Slot 4 holds mode 4 while waiting and goes out as mode 3.
  EXPECT_EQ(t->party_units, 135);
  EXPECT_EQ(t->cmd[2], 0x4003u);
  EXPECT_EQ(t->cmd[4], 0x3E04u);
  qov_test::clock_now += 120;
  check_fhtb_devices("N/A", stick);
  EXPECT_EQ(sent(), V{"T2A0F40033F873E03"});

  qov_test::clock_now = qov_test::T0 + 2 * 86400 + 23 * 3600 + 50 * 60;  // 23:50
  set(t, 2, "PARTY_END_TIME", "+30");
  // Steps may run past midnight: 23:50 plus 30 minutes is 1460 minutes, step 146. On sending, 146
  // - 144 = 2 gives 3F02 and the day moves from 3 to 4.
  EXPECT_EQ(t->party_units, 146);
  qov_test::clock_now += 120;
  check_fhtb_devices("N/A", stick);
  EXPECT_EQ(sent(), V{"T2A0F40043F023E03"}) << "00:20 on day 4";
  // An end less than 671 s ahead becomes the step of now + 671 s.
  qov_test::clock_now = qov_test::T0 + 2 * 86400 + 22 * 3600 + 13 * 60;
  set(t, 2, "PARTY_END_TIME", "+0");
  // 22:13:00 plus 671 s is 22:24:11, which falls in step 134 = 0x86, or 22:20.
  check_fhtb_devices("N/A", stick);
  EXPECT_EQ(sent(), V{"T2A0F40033F863E03"}) << "22:20, not 22:10";
}

TEST_F(QovFht80b, FailedClockSynchronisationAndSilenceStartAnInit) {
  qov_fht80b* t = thermo(1, "2A0F");
  const auto now = static_cast<int32_t>(qov_test::clock_now);
  t->clocksync = now - 2000;
  // A synchronisation sent after the last confirmed one, and still unconfirmed 1000 s later,
  // counts as failed at the next valve transmission.
  t->sync_sent = now - 1000;
  ASSERT_EQ(actuator(t), 1);
  EXPECT_EQ(sent(), V{"T01"});
  EXPECT_EQ(t->cmd[0], FHT_RESYNC_CMD);
  EXPECT_EQ(t->clocksync, now);
  EXPECT_NE(log().find("syslog: QOV0800001(2A0F) clocksync failed -> init"), std::string::npos);
  t->last_temperature = now - 3601;
  // Slot 0 is emptied so that the second init shows. Setting clocksync to now has already removed
  // the first cause, leaving the temperature silence of 3601 s.
  t->cmd[0] = 0;
  actuator(t);
  EXPECT_EQ(t->cmd[0], FHT_RESYNC_CMD);
  EXPECT_NE(log().find("no temperature values -> init"), std::string::npos);
}

TEST_F(QovFht80b, SilenceSinceTheLastTemperatureIsReportedOnce) {
  qov_fht80b* t = thermo(1, "2A0F");
  // Exactly 7200 s is still tolerated; one second more raises UNREACH, and a complete temperature
  // pair ends it.
  t->last_temperature = static_cast<int32_t>(qov_test::clock_now) - 7200;
  tick();
  EXPECT_TRUE(taken().empty());
  qov_test::clock_now += 1;
  tick();
  tick();
  EXPECT_EQ(taken(), V{"QOV0800001:0.UNREACH=1"});
  reply(t, 0x42, 1);
  reply(t, 0x43, 1);
  EXPECT_EQ(named(taken(), "UNREACH"), V{"QOV0800001:0.UNREACH=0"});
}

TEST_F(QovFht80b, SettingsFillTheSlots) {
  qov_fht80b* t = thermo(1, "2A0F");
  struct row {
    const char* name;
    const char* value;
    int slot;
    uint32_t want;
  };
  // The rows share one thermostat and their order matters: the mode row must follow the party row,
  // whose end it clears. 21.3 gives 42.6 half degrees, rounded to 43 = 0x2B; 120 is capped at 0xC7
  // = 199 (99.5), and a negative value or nan becomes 0.
  for (const row& r : {row{"SETPOINT", "21.3", 1, 0x412B}, row{"SETPOINT", "120", 1, 0x41C7},
                       row{"SETPOINT", "-3", 1, 0x4100}, row{"SETPOINT", "nan", 1, 0x4100},
                       row{"STATE", "1", 1, 0x413D}, row{"STATE", "0", 1, 0x410B},
                       row{"TEMPERATUR_LOWERING_VALUE", "17", 6, 0x8422},
                       row{"TEMPERATUR_WINDOW_OPEN_VALUE", "12", 7, 0x8A18},
                       row{"PARTY_END_TIME", "24.12", 3, 0x3F18}, row{"MODE_TEMPERATUR_REGULATOR", "2", 4, 0x3E00}}) {
    EXPECT_EQ(set(t, 2, r.name, r.value), 1) << r.name;
    EXPECT_EQ(t->cmd[r.slot], r.want) << r.name << " " << r.value;
  }
  EXPECT_EQ(t->cmd[2], 0u) << "the mode clears the party end";
  set(t, 2, "PARTY_END_TIME", "24.12");
  // A date puts the day in slot 3 and the month in slot 2: 24.12 gives 0x18 and 0x0C, with mode 2.
  // Unreadable text below leaves the mode slot as it was.
  EXPECT_EQ(t->cmd[2], 0x400Cu);
  EXPECT_EQ(t->cmd[4], 0x3E02u);
  set(t, 2, "PARTY_END_TIME", "garbage");
  EXPECT_EQ(t->cmd[4], 0x3E02u);
  // Until a time: 23:55 at 12:00 on day 5 ends on day 6 at 00:00.
  qov_test::clock_now = qov_test::T0 + 4 * 86400 + 12 * 3600;
  set(t, 2, "PARTY_END_TIME", "23:55");
  EXPECT_EQ(t->cmd[3], 0x3F00u);
  EXPECT_EQ(t->cmd[2], 0x4006u);
  EXPECT_EQ(t->cmd[4], 0x3E03u);
  qov_test::clock_now = qov_test::T0 + 4 * 86400 + 21 * 3600 + 1800;
  set(t, 2, "PARTY_END_TIME", "08:00");
  // 08:00 is 480 minutes, step 48 = 0x30. It has already passed at 21:30, so the end moves to day
  // 6.
  EXPECT_EQ(t->cmd[3], 0x3F30u);
  EXPECT_EQ(t->cmd[2], 0x4006u);
  // On the last day of the month the next day is the 1st.
  qov_test::clock_now = qov_test::T0 + 29 * 86400 + 12 * 3600;  // 30 June
  set(t, 2, "PARTY_END_TIME", "06:00");
  EXPECT_EQ(t->cmd[2], 0x4001u);
  // RESYNC asks the stick and arms the buffer for the next second.
  t->lastts = static_cast<int32_t>(qov_test::clock_now);
  EXPECT_EQ(set(t, -1, "RESYNC", "1"), 0);
  EXPECT_EQ(sent(), V{"T01"});
  EXPECT_EQ(t->lastts, 0);
  EXPECT_EQ(value(t, -1, "RESYNC"), "1");
}

}  // namespace
