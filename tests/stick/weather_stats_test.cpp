// Weather sensors: the 24-hour statistics with a test clock: the roll to a
// new hour, missed reports, rain sums, the reset after a long silence, the
// statistics switch, and the block kept across a restart by the store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stick/stick.h"
#include "stick/weather_records.h"
#include "tests/stick/weather_env.h"

namespace {

using stick_test::StickEnv;
using stick_test::local_time;
using stick_test::test_now;
using strings = std::vector<std::string>;

// The tests feed lines built from chosen readings while moving test_now by hand, then compare the
// live stat block with the 24-hour values and events drawn from it. The block keeps one slot per
// hour of the day, and SIDX names the slot in use. Records have to be fed in clock order, because
// a new one is measured against lastts and, for rain, against the previous counter. Reading the
// events also empties their queue, so a bare events() call discards what earlier steps produced
// before the next check.
class WeatherStats : public StickEnv {
 protected:
  void SetUp() override {
    StickEnv::SetUp();
    cul = port(IFACE_QOV);
  }
  // Points at the live block and is null while statistics are off, so fetch it again after a
  // STATISTIC change or a store round trip.
  static weather_stat* stat(device* d) { return as_weather(d)->stat; }
  // A kind 1 line of address 1: tenths of a degree (0..999) and of a percent (0..999).
  static std::string th_line(int t, int h) {
    char out[32];
    // The digits of the two readings are interleaved in the line, with the hundreds of the
    // temperature after the last digit of the humidity: 215 and 455 give K11155245.
    std::snprintf(out, sizeof out, "K11%d%d%d%d%d%d", t / 10 % 10, t % 10, h % 10, t / 100, h / 100, h / 10 % 10);
    return out;
  }
  // A kind 7 line with that rain counter.
  static std::string station_line(int rain) {
    char out[20];
    // The counter is 12 bits in three hex digits, low byte first and the top digit last after a
    // fixed 0. 291 is 0x123 and gives 2, 3, 0, 1. Above 4095 the top digit would take two
    // characters and lengthen the line.
    std::snprintf(out, sizeof out, "K0723515610%X%X0%X", rain / 16 % 16, rain % 16, rain / 256);
    return out;
  }
  serial_interface* cul = nullptr;

};

TEST_F(WeatherStats, ARecordInANewHourRollsTheBlockAndCountsItsMisses) {
  device* d = create(1, 1, 0, "1");
  put_master(d, 1, "CODE", "1");
  ASSERT_NE(stat(d), nullptr);
  EXPECT_EQ(value(d, 1, "TEMP_MIN_24H"), "0.0") << "no hour has a value yet";

  // Two minutes before the hour, so that the next record, 536 s later, falls at 11:06:56 and has
  // to open slot 11.
  test_now = local_time(10, 58, 0);
  ASSERT_EQ(feed(th_line(215, 455), cul), 1);
  EXPECT_EQ(stat(d)->SIDX, 10);
  EXPECT_EQ(stat(d)->TMIN[10], 215);
  EXPECT_EQ(stat(d)->DMIS[10], 0) << "no miss counting after the first record";
  const strings first = event_texts();
  // The statistics events follow those of the readings, so only the tail is compared. MISS_24H is
  // not among them while no report has been missed.
  EXPECT_EQ(std::vector<std::string>(first.end() - 4, first.end()),
            (strings{"QOV0100001:1.HUM_MIN_24H=45.5", "QOV0100001:1.HUM_MAX_24H=45.5",
                     "QOV0100001:1.TEMP_MIN_24H=21.5", "QOV0100001:1.TEMP_MAX_24H=21.5"}));

  // 536 s later, past the hour: (536 - 120) / 176 = 2 missed reports.
  test_now += 536;
  ASSERT_EQ(feed(th_line(190, 500), cul), 1);
  EXPECT_EQ(stat(d)->SIDX, 11);
  EXPECT_EQ(stat(d)->TMIN[11], 190);
  EXPECT_EQ(stat(d)->TMAX[10], 215) << "the old hour is kept";
  EXPECT_EQ(stat(d)->DMIS[11], 2);
  const strings second = event_texts();
  // The range spans both hours: the lowest humidity comes from slot 10, the highest from slot 11.
  // Event texts drop a trailing zero (190 becomes 19), while value() keeps it, as in 17.0 below.
  EXPECT_EQ(std::vector<std::string>(second.end() - 5, second.end()),
            (strings{"QOV0100001:1.HUM_MIN_24H=45.5", "QOV0100001:1.HUM_MAX_24H=50", "QOV0100001:1.TEMP_MIN_24H=19",
                     "QOV0100001:1.TEMP_MAX_24H=21.5", "QOV0100001:1.MISS_24H=2"}));

  // Three hours of silence: the hours in between are reset and get their
  // 20 misses each; what is left of the missed reports goes to the new hour.
  test_now += 3 * 3600;
  ASSERT_EQ(feed(th_line(170, 500), cul), 1);
  EXPECT_EQ(stat(d)->SIDX, 14);
  EXPECT_EQ(stat(d)->DMIS[12], 20);
  EXPECT_EQ(stat(d)->DMIS[13], 20);
  // (10800 - 120) / 176 gives 60 missed reports; hours 12 and 13 take 20 each, which leaves 20 for
  // hour 14. With the 2 from hour 11 the total is 62.
  const long missed = (3 * 3600 - 120) / 176 - 2 * 20;
  EXPECT_EQ(stat(d)->DMIS[14], missed);
  EXPECT_EQ(stat(d)->TMIN[12], WEATHER_NO_MIN);
  EXPECT_EQ(value(d, 1, "MISS_24H"), std::to_string(2 + 40 + missed));
  EXPECT_EQ(value(d, 1, "TEMP_MIN_24H"), "17.0");
}

TEST_F(WeatherStats, ALongSilenceResetsTheBlock) {
  // The miss count is what a whole silent hour is charged: 3600 / 153 gives 23 for the station and
  // 3600 / 176 gives 20 for the kind 1 sensor. The other two rows are charged none.
  struct row {
    int type;
    int flag;
    const char* first;
    const char* later;
    int misses;
  } rows[] = {{31, 0, "K07235156102301", "K07235156102301", 23},
              {1, 0, "K11155245", "K11155245", 20},
              {30, 0, "K141552453C01", "K141552453C01", 0},
              {32, 1, "tA010123XX0", "tA010123XX0", 0}};
  for (const row& r : rows) {
    device* d = create(r.type, 1, r.flag, "1");
    put_master(d, 1, "CODE", r.type == 32 ? "8" : "1");
    test_now = local_time(9, 0, 0);
    ASSERT_EQ(feed(r.first, cul), 1) << r.type;
    // 23 hours and one second, so the later record arrives at 8:00:01 the next day and its slot is
    // 8, not the 9 of the first record.
    test_now += 82801;
    ASSERT_EQ(feed(r.later, cul), 1) << r.type;
    const int h = stat(d)->SIDX;
    int others = 0;
    // Counts the slots that hold exactly the expected misses; 23 means that every slot but the
    // current one does.
    for (int i = 0; i < 24; i++)
      if (i != h) others += stat(d)->DMIS[i] == r.misses;
    EXPECT_EQ(others, 23) << r.type;
    EXPECT_EQ(stat(d)->DMIS[h], 0) << r.type;
    // For the rows with 0 misses the count above would also hold for an untouched block, so this
    // is the check that shows the old maximum is gone.
    EXPECT_EQ(stat(d)->TMAX[9], WEATHER_NO_MAX) << r.type;
    clear_devices();
  }
}

TEST_F(WeatherStats, RepeatsOfTheWeatherReceiverCountAsNewWhenTheyComeOnTime) {
  serial_interface* wde = port(IFACE_WDE1, "ttyUSB4");
  device* d = create(1, 2, 0, "1");
  put_master(d, 1, "CODE", "1");
  test_now = local_time(12, 0, 0);
  route("K11155245", wde);
  events();
  test_now += 100;
  EXPECT_EQ(route("K11155245", wde), 1);
  EXPECT_TRUE(events().empty()) << "a repeat between two reports";
  // The next step depends on this: measured from the repeat at 100 s, only 252 s would have passed
  // and (252 - 120) / 176 would give no miss.
  EXPECT_EQ(as_weather(d)->lastts, local_time(12, 0, 0)) << "a repeat does not move the time";
  test_now = local_time(12, 0, 0) + 352;  // (352 - 120) / 176 = 1 miss, |352 - 2 * 176| = 0
  EXPECT_EQ(route("K11155245", wde), 1);
  EXPECT_FALSE(events().empty());
  EXPECT_EQ(stat(d)->DMIS[12], 1);
  EXPECT_NE(log_text().find("noskip"), std::string::npos);
}

TEST_F(WeatherStats, RainIsSummedPerHourWithinItsRate) {
  device* d = create(31, 3, 0, "1");
  test_now = local_time(15, 0, 0);
  // The first record only sets the counter to measure from; the sum of 11 after the next one shows
  // that it adds no rain itself.
  feed(station_line(4090), cul);
  test_now += 153;
  // The counter wraps at 4096: 5 + 4096 - 4090 = 11.
  feed(station_line(5), cul);  // wraps: 11 ticks
  EXPECT_EQ(stat(d)->RSUM[15], 11u);
  test_now += 153;
  feed(station_line(35), cul);  // 30 ticks in 153 s: 705 an hour
  EXPECT_EQ(stat(d)->RSUM[15], 41u);
  test_now += 153;
  // One tick more than the step before is enough to be refused, so the limit lies between 705 and
  // 729 ticks an hour. The sum must stay at 41.
  feed(station_line(66), cul);  // 31 ticks: 729 an hour, not counted
  EXPECT_EQ(stat(d)->RSUM[15], 41u);
  // 41 ticks at the default factor of 295 are 12.095, shown rounded to two decimals.
  EXPECT_EQ(value(d, 1, "RAIN_CTR_24H"), "12.10");
  EXPECT_EQ(stat(d)->WMAX[15], 105u);
  EXPECT_EQ(value(d, 1, "WIND_MAX_24H"), "10.5");
}

TEST_F(WeatherStats, ResetAndTheStatisticsSwitch) {
  device* d = create(1, 4);
  put_master(d, 1, "CODE", "1");
  EXPECT_EQ(get_device_paramset_rec(d, 1, "TEMP_MIN_24H"), nullptr);
  EXPECT_EQ(flags_of(d, 1, "RESET"), PF_INTERNAL);
  // A known firmware text is set first so that its clearing by the STATISTIC switch can be seen.
  d->firmware = "1.6";
  put_master(d, 1, "STATISTIC", "1");
  ASSERT_NE(stat(d), nullptr);
  EXPECT_EQ(as_weather(d)->control, 1u);
  EXPECT_NE(get_device_paramset_rec(d, 1, "MISS_24H"), nullptr);
  EXPECT_EQ(flags_of(d, 1, "RESET"), PF_VISIBLE);
  EXPECT_EQ(d->firmware.value_or(""), "") << "the controller fetches the new description";

  test_now = local_time(8, 10, 0);
  feed(th_line(215, 455), cul);
  test_now += 176;
  feed(th_line(200, 455), cul);
  events();
  put_master(d, 1, "RESET", "1");
  EXPECT_EQ(event_texts(), (strings{"QOV0100004:1.HUM_MIN_24H=0", "QOV0100004:1.HUM_MAX_24H=0",
                                    "QOV0100004:1.TEMP_MIN_24H=0", "QOV0100004:1.TEMP_MAX_24H=0",
                                    "QOV0100004:1.MISS_24H=0"}));
  // With lastts at 0 there is no interval to count. Measured from 8:12:56, the record at 11:00
  // would bring (10024 - 120) / 176 = 56 misses.
  EXPECT_EQ(as_weather(d)->lastts, 0);
  EXPECT_EQ(stat(d)->SIDX, 8) << "the hour index stays";
  // The first record after the reset counts no misses and rolls nothing.
  test_now = local_time(11, 0, 0);
  feed(th_line(100, 455), cul);
  EXPECT_EQ(stat(d)->SIDX, 11);
  EXPECT_EQ(value(d, 1, "MISS_24H"), "0");
  EXPECT_EQ(value(d, 1, "TEMP_MAX_24H"), "10.0");

  // Switching off drops the block and the 24-hour parameters together, while the plain readings
  // stay declared.
  put_master(d, 1, "STATISTIC", "0");
  EXPECT_EQ(stat(d), nullptr);
  EXPECT_EQ(get_device_paramset_rec(d, 1, "TEMP_MIN_24H"), nullptr);
  EXPECT_NE(get_device_paramset_rec(d, 1, "TEMPERATURE"), nullptr);
}

TEST_F(WeatherStats, TheBlockSurvivesARestartThroughTheStore) {
  device* d = create(31, 5, 0, "1");
  test_now = local_time(16, 30, 0);
  feed(station_line(100), cul);
  test_now += 153;
  feed(station_line(110), cul);
  // A copy, not a pointer, because the comparison comes after the device has been written out and
  // read back.
  const weather_stat before = *stat(d);
  const std::string min_before = value(d, 1, "TEMP_MIN_24H");
  store_round_trip();
  device* back = internal_find_device(31, 5);
  ASSERT_NE(back, nullptr);
  ASSERT_NE(stat(back), nullptr);
  EXPECT_EQ(std::memcmp(stat(back), &before, sizeof before), 0);
  EXPECT_EQ(value(back, 1, "TEMP_MIN_24H"), min_before);
  // Only the 10 ticks from 100 to 110 count: 10 * 295 / 1000 = 2.95.
  EXPECT_EQ(value(back, 1, "RAIN_CTR_24H"), "2.95");
  EXPECT_EQ(as_weather(back)->lastts, test_now);
  // The next record goes on from the stored time and counter.
  test_now += 153;
  feed(station_line(120), cul);
  // 10 stored ticks plus the 10 from 110 to 120. Without the stored counter this record could only
  // set a new starting point and the sum would stay at 10.
  EXPECT_EQ(stat(back)->RSUM[16], 20u);
}

}  // namespace
