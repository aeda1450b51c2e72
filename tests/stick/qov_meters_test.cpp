// The energy meters: ESA accounting of frames and of values the controller
// sets, the hour closing, EM1000 upkeep, their value texts, writes and the
// settings listing.
#include <sys/socket.h>

#include <string>
#include <vector>

#include "tests/stick/qov_fixture.h"

namespace {

using qov_test::QovTest;
using V = std::vector<std::string>;

// The arguments of process_energy after the device are, as the first test's events show, the
// counter, the running sum, the interval value, the ticks and the units per turn. Amounts are in
// thousandths, so 500 reads as 0.500. listing() captures what a device writes to a descriptor.
class QovMeters : public QovTest {
 protected:
  qov_esa* esa() { return as_esa(make(27)); }
  static std::string listing(device* d) {
    int sv[2];
    // The pair is non-blocking, so a device that writes nothing gives an empty string instead of a
    // read that hangs. A question mark means that the pair could not be made.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv) != 0) return "?";
    d->_list_paramset(d, sv[0]);
    char buf[512] = {};
    const ssize_t n = read(sv[1], buf, sizeof buf - 1);
    close(sv[0]);
    close(sv[1]);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }
};

TEST_F(QovMeters, FirstEsaFrameCountsItsIntervalAndStartsTheHour) {
  qov_esa* e = esa();
  process_energy(e, 5, 500, 12, 7, 9, 3);
  // With no earlier sum to compare, the interval value 12 goes into the meter. The sum of 500
  // becomes osum, the start of the running hour, which closes at timerhh.
  EXPECT_DOUBLE_EQ(e->meter, 0.012);
  EXPECT_EQ(e->last, 12u);
  EXPECT_EQ(e->lastuse, qov_test::T0);
  EXPECT_EQ(e->osum, 500u);
  EXPECT_EQ(e->timerhh, qov_test::T0 + 3600);
  EXPECT_EQ(taken(), (V{"QOV2700001:1.ENERGY_COUNTER=12", "QOV2700001:1.POWER=0.012", "QOV2700001:2.COUNTER=5",
                        "QOV2700001:2.SUM=0.500", "QOV2700001:2.LAST_VALUE=0.012", "QOV2700001:2.LAST_TICKS=7",
                        "QOV2700001:2.UNITSPTURN=9", "QOV2700001:2.METER=0.012", "QOV2700001:2.IDLE=0.000"}));
}

TEST_F(QovMeters, EsaTrustsTheSumOnlyWhenTheCounterFitsTheTime) {
  qov_esa* e = esa();
  e->mode = ESA_POWER;
  process_energy(e, 1, 1000, 5, 0, 0, 3);
  const double base = e->meter;
  // One counter step in 150 s fits, so the meter takes the sum difference of 10 and not the
  // interval value 7. The power is 10 Wh x 3600 / 150 s = 240 W, kept as 240000 thousandths.
  qov_test::clock_now += 150;
  process_energy(e, 2, 1010, 7, 0, 0, 3);
  EXPECT_DOUBLE_EQ(e->meter - base, 0.010);
  EXPECT_EQ(e->last, 240000u);
  EXPECT_EQ(value(e, 1, "POWER"), "240.000");
  qov_test::clock_now += 150;
  // The sum difference would be 10 again, but three steps do not fit 150 s, so the interval value
  // 7 is added.
  process_energy(e, 5, 1020, 7, 0, 0, 3);  // three steps in 150 s
  EXPECT_DOUBLE_EQ(e->meter - base, 0.017);
  qov_test::clock_now += 20000;
  process_energy(e, 6, 1020 + 150000, 3, 0, 0, 3);
  EXPECT_DOUBLE_EQ(e->meter - base, 0.020) << "more than 100000: the interval value";
  // A difference of 90000 is below the limit of 100000 and is trusted again, adding 90.
  qov_test::clock_now += 20000;
  process_energy(e, 7, 1020 + 150000 + 90000, 3, 0, 0, 3);
  EXPECT_DOUBLE_EQ(e->meter - base, 90.020);
  // Two frames in one second: no division by zero.
  process_energy(e, 8, 1020 + 150000 + 90001, 3, 0, 0, 3);
  // No time has passed since the previous frame, so the power comes from the interval value 3
  // taken over one second: 3 x 3600 x 1000.
  EXPECT_EQ(e->last, 3u * 3600000u);
}

TEST_F(QovMeters, ValuesSetByTheControllerAndTheirWrites) {
  qov_esa* e = esa();
  // SET_DP makes the device take its values from the controller; the events of the switch itself
  // are discarded.
  ASSERT_EQ(set(e, -1, "SET_DP", "1"), 0);
  taken();
  ASSERT_EQ(set(e, 1, "SET_POWER", "1.5"), 0);
  EXPECT_EQ(e->last, 1500u);
  EXPECT_DOUBLE_EQ(e->meter, 0);
  EXPECT_EQ(e->lastuse, qov_test::T0) << "no energy, no use";
  EXPECT_EQ(e->timerhh, qov_test::T0 + 3600);
  EXPECT_EQ(taken(), (V{"QOV2700001:1.POWER=1.500", "QOV2700001:2.LAST_VALUE=1.500", "QOV2700001:2.IDLE=0.000"}));
  set(e, 1, "SET_ENERGY", "1.5");
  // In kWh, 1.5 is stored as 1500. Writing SET_ENERGY on channel 2 changes the unit to Wh, after
  // which 2 is stored as 2.
  EXPECT_EQ(e->sum, 1500u);
  set(e, 2, "SET_ENERGY", "1");  // Wh
  set(e, 1, "SET_ENERGY", "2");
  EXPECT_EQ(e->sum, 2u);
  set(e, 1, "SET_POWER_ENERGY", "2,10");
  // The text is power, then energy: 2 becomes 2000 thousandths, and 10 is taken in the Wh chosen
  // above.
  EXPECT_EQ(e->sum, 10u);
  EXPECT_EQ(e->last, 2000u);
  set(e, 1, "SET_POWER_ENERGY", "7");
  EXPECT_EQ(e->last, 2000u) << "no comma: ignored";
  set(e, 1, "SET_POWER", "inf");
  EXPECT_EQ(e->last, 2000u);

  // The meter follows the sum down as well as up: 1.5 - 1.498 + 0.008. Such fractions are not
  // exact in binary, hence the tolerance.
  EXPECT_NEAR(e->meter, 0.010, 1e-9) << "1.5, then back to 0.002, then 0.010";
  taken();
  qov_esa* f = as_esa(make(27, 2));
  f->mode = ESA_POWER;
  EXPECT_EQ(set(f, 2, "MODE", "1"), 0) << "unchanged";
  EXPECT_EQ(set(f, 2, "SETMETER", "1234.5"), 1);
  EXPECT_EQ(named(taken(), "METER"), V{"QOV2700002:2.METER=1234.500"});
  f->sum = UINT32_MAX;
  // The sum is unsigned but is shown as signed, so UINT32_MAX reads as -1 thousandth.
  EXPECT_EQ(value(f, 2, "SUM"), "-0.001");
  f->sum = 1500;
  EXPECT_EQ(value(f, 2, "SUM"), "1.500");
  // The code is cut to eight characters and put in capitals. Writing the same code again returns
  // 0, as nothing changes.
  EXPECT_EQ(set(f, 2, "CODE", "abcd1234xyz"), 1);
  EXPECT_STREQ(f->code, "ABCD1234");
  EXPECT_EQ(f->sum, 0u) << "a new code resets the counters";
  EXPECT_EQ(set(f, 2, "CODE", "ABCD1234"), 0);
}

TEST_F(QovMeters, EsaClosesItsHoursAndReportsSilence) {
  qov_esa* e = esa();
  process_energy(e, 1, 1000, 5, 0, 0, 3);
  // The hour began at 1000, so closing it at 1300 must give 300.
  e->sum = 1300;
  qov_test::clock_now += 3 * 3600 + 1;  // three hours late
  taken();
  e->_check_timer(e, 1);
  EXPECT_EQ(e->hhsum, 300u);
  // Closing late moves the index by all three hours and books the whole amount in the newest one.
  // The skipped hours stay 0, and the next closing time lies ahead of the clock again.
  EXPECT_EQ(e->dsum[3], 300u);
  EXPECT_EQ(e->dsum[1] + e->dsum[2], 0u);
  EXPECT_EQ(e->hidx, 3);
  EXPECT_EQ(e->timerhh, qov_test::T0 + 4 * 3600);
  EXPECT_EQ(taken(), (V{"QOV2700001:0.UNREACH=1", "QOV2700001:2.SUM_1H=0.300", "QOV2700001:2.SUM_24H=0.300",
                        "QOV2700001:2.IDLE=3.000"}));
  // A sum below osum would make a negative hour. The hour counts 0 instead and the next one starts
  // from 100.
  e->sum = 100;  // the sensor restarted
  qov_test::clock_now += 3600;
  e->_check_timer(e, 1);
  EXPECT_EQ(e->hhsum, 0u);
  EXPECT_EQ(e->osum, 100u);
  process_energy(e, 2, 200, 5, 0, 0, 3);
  EXPECT_EQ(named(taken(), "UNREACH"), V{"QOV2700001:0.UNREACH=0"});
}

TEST_F(QovMeters, SilentEnergyMonitorPublishesIdleHourly) {
  auto* em = as_em(make(6, 1, "1"));
  // Both stamps are set as if a frame had just arrived. After 3700 s the idle time is 3700 / 3600
  // = 1.028 hours.
  em->lastts = static_cast<int32_t>(qov_test::clock_now);
  em->lastuse = em->lastts;
  qov_test::clock_now += 3700;
  em->_check_timer(em, 1);
  EXPECT_EQ(taken(), (V{"QOV0600001:0.UNREACH=1", "QOV0600001:2.IDLE=1.028"}));
  // A second call in the same second adds nothing: UNREACH is raised once and IDLE waits for the
  // next hour.
  em->_check_timer(em, 1);
  EXPECT_TRUE(taken().empty());
  qov_test::clock_now += 3600;
  em->_check_timer(em, 1);
  EXPECT_EQ(taken(), V{"QOV0600001:2.IDLE=2.028"});
  // Without QOV_CYCLIC the hourly IDLE still goes out.
  em->flags &= ~QOV_CYCLIC;
  qov_test::clock_now += 3600;
  em->_check_timer(em, 1);
  EXPECT_EQ(taken(), V{"QOV0600001:2.IDLE=3.028"});
}

TEST_F(QovMeters, EnergyMonitorValuesAndWrites) {
  device* d = make(6, 1, "1");
  auto* em = as_em(d);
  em->last = 5;
  // Five turns in five minutes are 60 an hour; at 75 turns per kWh that is 0.8 kW, shown as 800 W
  // on channel 1.
  EXPECT_EQ(value(d, 1, "POWER"), "800");
  EXPECT_EQ(value(d, 2, "MEAN5MINUTES"), "0.800");
  EXPECT_EQ(value(d, 2, "MAX_1H"), "0.000");
  EXPECT_EQ(value(d, 2, "HUMIDITY"), "") << "not an energy parameter";
  em->rds = 0;
  em->sum = 7;
  // rds divides the sum, so reading it with rds at 0 first sets it to 1. A negative TURNPUNIT is
  // refused and leaves that 1 in place.
  EXPECT_EQ(value(d, 2, "SUM"), "7.000");
  EXPECT_EQ(em->rds, 1u);
  EXPECT_EQ(set(d, 2, "TURNPUNIT", "-4"), 0);
  EXPECT_EQ(em->rds, 1u);
  em->flags |= QOV_EM_HSM;
  set(d, 2, "CODE", "0101");
  EXPECT_TRUE(em->flags & QOV_EM_HSM) << "the same code";
  set(d, 2, "CODE", "0102");
  // A different code means another meter, so the HSM flag found for the old one is dropped.
  EXPECT_FALSE(em->flags & QOV_EM_HSM);
  em->hsum[3] = em->dsum[4] = 9;
  em->lastts = 5;
  EXPECT_EQ(set(d, 2, "RESET", "0"), 0);
  EXPECT_EQ(set(d, 2, "RESET", "1"), 1);
  EXPECT_EQ(em->hsum[3] + em->dsum[4], 0u);
  EXPECT_EQ(em->lastts, 0);
  EXPECT_EQ(named(taken(), "MISS_24H"), V{"QOV0600001:2.MISS_24H=0"});
  EXPECT_EQ(set(d, -1, "CYCLIC_INFO_MSG", "0"), 1);
  // Switching the cyclic supervision off publishes UNREACH=0 at once, without waiting for a frame.
  EXPECT_EQ(taken(), V{"QOV0600001:0.UNREACH=0"});
  em->flags |= QOV_EM_HSM;
  qov_test::clock_now += 30;
  EXPECT_EQ(listing(d), "\tdev('') code('0102') (HSM) TURNPUNIT(1) idle(30s)");
}

TEST_F(QovMeters, SettingsListingOfEveryKind) {
  device* esa_dp = make(27, 1);
  set(esa_dp, -1, "SET_DP", "1");
  // A device fed by the controller lists neither a dev nor a code entry, unlike the plain one
  // below.
  EXPECT_EQ(listing(esa_dp), "\tmode(0) idle(0s) CHECK");
  EXPECT_EQ(listing(make(27, 2)), "\tdev('') code('00000000') mode(0) TURNPUNIT(0) xor(0) idle(0s) CHECK");
  EXPECT_EQ(listing(make(8, 1, "1")), "\tdev('') code('0000') STAT CLOCK CHECK");
  device* hms = make(13, 1, "1");
  set(hms, -1, "LEARN", "1");
  EXPECT_EQ(listing(hms), "\tdev('') mode(0) LEARN code('0000') STAT");
  EXPECT_EQ(listing(make(10, 1)), "\tdev('') code('000000')");
  // A plain descriptor takes the listing as well.
  char path[] = "/tmp/qovd_listing_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  device* valve = make(7, 1);
  valve->_list_paramset(valve, fd);
  char buf[64] = {};
  // The listing has moved the file offset to its end, so the text is read back from offset 0 with
  // pread.
  EXPECT_GT(pread(fd, buf, sizeof buf - 1, 0), 0);
  EXPECT_STREQ(buf, "\tdev('') code('000000')");
  close(fd);
  unlink(path);
}

}  // namespace
