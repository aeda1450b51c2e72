// Value read-out of the system devices through the registry's get_parameter
// (what getValue and getParamset see), the level conversion, and input that
// is not the family's.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>

#include "logic/system_values.h"
#include "tests/logic/system_test_env.h"

namespace {

// Checks the text read back for datapoints after the device records have been filled by hand, so
// no tick or event is involved. Most cases create a device, write its fields and read them through
// value, covering scaling, inversion, limits, and names or channels that have nothing to report.
// Level conversion is tested on its own first: 128 of 255 is rounded to 0.502 and 1 of 3 to 0.3, a
// maximum of 0 gives 0, and a value above the maximum is not cut, so 200 of 100 gives 2. The last
// case compares millisecond stamps across a counter wrap.
TEST(SystemCalcLevel, DecimalPlacesFollowTheMaximum) {
  struct row {
    uint32_t value, maximum;
    double expected;
  };
  const row rows[] = {{50, 100, 0.5},  {33, 100, 0.33}, {1, 3, 0.3},     {128, 255, 0.502}, {255, 255, 1.0},
                      {0, 255, 0.0},   {1, 1, 1.0},     {7, 10, 0.7},    {999, 1000, 0.999}, {65535, 65535, 1.0},
                      {1, 65535, 0.00002}, {5, 0, 0.0}, {200, 100, 2.0}};
  for (const row& r : rows) EXPECT_DOUBLE_EQ(calc_level(r.value, r.maximum), r.expected) << r.value << "/" << r.maximum;
}

class SystemValues : public SystemEnv {};

TEST_F(SystemValues, CommandDeviceLevels) {
  auto* dim = as_cmd_rec(create(1001, "3", "CHANNELS=3"));
  // No maximum is set for channel 1, and 33 reads as 0.33, so the scale starts out at 100.
  dim->level[0] = 33;
  // Channel 2 is scaled to 255: 128 is rounded to 0.502 and then printed with five decimals.
  dim->max_val[1] = 255;
  dim->level[1] = 128;
  // Index 2 is channel 3. The lock replaces the level with the fixed reading -0.05.
  dim->chan_flags[2] |= SYS_CF_LOCK;
  EXPECT_EQ(value(dim, 1, "LEVEL"), "0.33000");
  EXPECT_EQ(value(dim, 2, "LEVEL"), "0.50200");
  EXPECT_EQ(value(dim, 3, "LEVEL"), "-0.05000");
  auto* blind = as_cmd_rec(create(1002, "2"));
  blind->level[0] = 30;
  EXPECT_EQ(value(blind, 1, "SET_STATE"), "30");
  // Inversion mirrors the reading around the 0 to 100 scale, so the stored 30 reads as 70; the
  // field itself is not rewritten.
  blind->flags |= SYS_INVERT;
  EXPECT_EQ(value(blind, 1, "SET_STATE"), "70");
  EXPECT_EQ(value(blind, -1, "INVERT"), "1");
  auto* rgbw = as_cmd_rec(create(1003, "4"));
  // One byte per colour part, highest first: 0x11, 0x22, 0x33 and 0x44 read as 17, 34, 51 and 68.
  rgbw->rgbw[0] = 0x11223344;
  EXPECT_EQ(value(rgbw, 1, "RGBW"), "rgb(17,34,51,68)");
  EXPECT_EQ(value(rgbw, 1, "WHITE"), "2000");
  // The same name means something else on the device itself: channel -1 gives a plain number,
  // channel 1 the colour text.
  EXPECT_EQ(value(rgbw, -1, "RGBW"), "1");
  EXPECT_EQ(value(rgbw, 1, "CONTROL"), "4");
}

TEST_F(SystemValues, CommandDeviceSettingsAndStates) {
  auto* c = as_cmd_rec(create(1001, "1", "CHANNELS=2"));
  c->cmd_short[0] = "echo short";
  c->cmd_long[0] = std::string(120, 'L');
  // Stored in seconds but read in minutes; 90 seconds must come back as 2 and not be cut to 1.
  c->exec_timeout[0] = 90;
  // Arrays count from 0 and names from 1: index 8 is PARAM9, and [1][4] below is CH_PARAM5 of
  // channel 2.
  c->dev_param[8] = "nine";
  c->ch_param[1][4] = "five";
  // UNREACH has two readings: the device gives this code, channel 0 gives the flag as 0 or 1.
  c->unreach_code = -1;
  c->flags |= SYS_UNREACH | sys_channel_bit(2);
  // WORKING follows from a pid being stored for the channel; no process with this number is
  // started.
  c->child_pid[1][SYS_PID_WORKING] = 1;
  EXPECT_EQ(value(c, 1, "CMD_SETS"), "echo short");
  EXPECT_EQ(value(c, 1, "CMD_SHORT"), "echo short");
  EXPECT_EQ(value(c, 1, "CMD_LONG"), std::string(120, 'L'));  // whole command texts are read back
  EXPECT_EQ(value(c, 1, "EXEC_TIMEOUT"), "2");
  EXPECT_EQ(value(c, -1, "PARAM9"), "nine");
  EXPECT_EQ(value(c, 2, "CH_PARAM5"), "five");
  EXPECT_EQ(value(c, -1, "UNREACH"), "-1");
  EXPECT_EQ(value(c, 0, "UNREACH"), "1");
  EXPECT_EQ(value(c, 0, "LOWBAT"), "0");
  EXPECT_EQ(value(c, 2, "STATE"), "1");
  EXPECT_EQ(value(c, 1, "STATE"), "0");
  EXPECT_EQ(value(c, 1, "WORKING"), "0");
  EXPECT_EQ(value(c, 2, "WORKING"), "1");
  EXPECT_EQ(value(c, -1, "CHANNELS"), "2");
  // Both ends of the range 0 to 10 are allowed results.
  c->rand_max[0] = 10;
  for (int i = 0; i < 20; i++) {
    const std::string r = get_parameter(c, 1, "RAND", "test").value_or("");
    char* end = nullptr;
    const long n = std::strtol(r.c_str(), &end, 10);
    EXPECT_TRUE(*end == '\0' && n >= 0 && n <= 10) << r;
  }
}

TEST_F(SystemValues, PowerMeterValues) {
  auto* m = as_cmd_rec(create(4001));
  m->energy = 1234.5;
  // On a power meter the white and slats fields hold LEVEL_ON and LEVEL_OFF of channel 3, so index
  // 0 does not mean channel 1 here.
  m->white[0] = 100;
  m->slats[0] = 10;
  m->flags |= sys_channel_bit(3);
  EXPECT_EQ(value(m, 2, "ENERGY_COUNTER"), "1234.500000");
  EXPECT_EQ(value(m, 2, "MAX_ENERGY_COUNTER"), "999999999");
  EXPECT_EQ(value(m, 3, "LEVEL_ON"), "100");
  EXPECT_EQ(value(m, 3, "LEVEL_OFF"), "10");
  EXPECT_EQ(value(m, 3, "STATE"), "1");
  EXPECT_EQ(value(m, 2, "BOOT"), "0");
  EXPECT_EQ(value(m, 2, "SET_ENERGY"), "0");
}

TEST_F(SystemValues, TimerValuesNeverNegative) {
  auto* t = as_timer_rec(create(1));
  const uint32_t now = static_cast<uint32_t>(time(nullptr));
  // The stamps are unsigned, so a plain subtraction would wrap to a huge number instead of giving
  // -1; the reading has to be 0.
  t->timer_next[0] = now - 1;  // fired a second ago, not armed again
  t->timer_next[1] = now + 90;
  // The elapsed time would be -5 seconds and must read as 0 as well.
  t->timer_set_time[1] = now + 5;  // set in the future (clock moved back)
  // TIMER_NUM must return only the item number 3, without the higher bit that shares the word.
  t->timer_word[1] = 0x1003;
  t->exec_timeout[0] = 60;
  // Each channel takes two bits, so channel 2 sits at a shift of 2 and reads back as 2.
  t->exec_func_bits = 2u << 2;
  t->timer_expr[1] = "07:00/22:00";
  EXPECT_EQ(value(t, 1, "TIMER_GET"), "0");
  const std::string in90 = value(t, 2, "TIMER_GET");
  // The clock may move on by one second between taking now and reading the value, so 89 is
  // accepted too.
  EXPECT_TRUE(in90 == "90" || in90 == "89") << in90;
  EXPECT_EQ(value(t, 2, "TIMER_SEC"), "0");
  EXPECT_EQ(value(t, 3, "TIMER_SEC"), "0");
  EXPECT_EQ(value(t, 2, "TIMER_NUM"), "3");
  EXPECT_EQ(value(t, 2, "WORKING"), "1");
  EXPECT_EQ(value(t, 3, "WORKING"), "0");
  EXPECT_EQ(value(t, 2, "TS"), std::to_string(now + 90));
  EXPECT_EQ(value(t, 2, "EXEC_FUNC"), "2");
  EXPECT_EQ(value(t, 2, "TIMER_PRESET"), "07:00/22:00");
  EXPECT_EQ(value(t, 1, "EXEC_TIMEOUT"), "1");
  EXPECT_EQ(value(t, 1, "STATE"), "1");
  EXPECT_EQ(value(t, 1, "FILTER_EVENT"), "255");
}

TEST_F(SystemValues, HostWatchValues) {
  auto* p = as_ping_rec(create(3001));
  // INFO drops the leading "!" and the blanks after it, while IP_DNS_ADR returns the text as
  // entered.
  p->host[0] = "!  router.local";
  // The reading stops at 255, although the field can hold more.
  p->unreach_ctr[0] = 300;
  // Addresses are kept in network byte order, hence htonl. A port that is set is appended to the
  // address, as channel 2 shows.
  p->ip_addr[0] = htonl(0xC0A80001);
  p->port[1] = 8080;
  p->ip_addr[1] = htonl(0x0A000002);
  // Stored as one less than the setting, so 2 reads as 3.
  p->threshold_m1[0] = 2;
  EXPECT_EQ(value(p, 1, "INFO"), "router.local");
  EXPECT_EQ(value(p, 1, "IP_DNS_ADR"), "!  router.local");
  EXPECT_EQ(value(p, 1, "UNREACH_CTR"), "255");
  EXPECT_EQ(value(p, 1, "IP"), "192.168.0.1");
  EXPECT_EQ(value(p, 2, "IP"), "10.0.0.2:8080");
  EXPECT_EQ(value(p, 1, "THRESHOLD"), "3");
  EXPECT_EQ(value(p, 1, "ACTIVE"), "1");
  EXPECT_EQ(value(p, 1, "STATE"), "0");
}

TEST_F(SystemValues, MultiDimmerAndStartUp) {
  auto* m = as_mdim_rec(create(2001));
  // Index 0 is channel 2, since the dimmer's levels begin there; 128 is scaled against 255.
  m->level[0] = 128;
  EXPECT_EQ(value(m, 2, "LEVEL"), "0.50200");
  EXPECT_EQ(value(m, 2, "EXEC_ON_CHANGE"), "1");
  EXPECT_EQ(value(m, -1, "CHANNELS"), "3");
  // Channel 1 has no LEVEL.
  EXPECT_EQ(_get_system_parameter(m, 1, "LEVEL", nullptr, 0), std::string());
  auto* b = as_boot_rec(create(5001));
  EXPECT_EQ(value(b, 1, "REBOOT"), "1");
  // REBOOT reads 1 until this flag records that the signal has been sent.
  b->flags |= SYS_BOOT_SENT;
  EXPECT_EQ(value(b, 1, "REBOOT"), "0");
}

TEST_F(SystemValues, QueriedCommandsDoNotRunInTheMainLoop) {
  auto* c = as_cmd_rec(create(1001, "1"));
  const std::string marker = dir() + "/ran";
  // Run inline, this command would hold the read for three seconds, far beyond the 500 ms limit
  // below.
  c->cmd_short[0] = "sleep 3; touch " + marker;
  c->query_time = static_cast<uint32_t>(time(nullptr));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(value(c, 1, "CMD_RETS"), "");
  EXPECT_EQ(value(c, 1, "CMD_RETL"), "");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
  // Covers a command started in the background, which the elapsed time alone would not reveal.
  EXPECT_TRUE(child_list.empty());
  EXPECT_TRUE(read_file(marker).empty());
}

TEST_F(SystemValues, NamesAndChannelsThatDoNotApplyReadEmpty) {
  for (int n : {1, 1001, 2001, 3001, 4001, 5001}) create(n, n == 1001 ? "6" : nullptr);
  // Far longer than the 50 characters offered for the result; such a name must simply read as
  // empty.
  const std::string long_name(5000, 'N');
  const char* names[] = {"", "STATE", "LEVEL", "PARAM", "PARAM0", "PARAM10", "CH_PARAM", "CH_PARAM0",
                         "CH_PARAM99", "PARAMETER_S_1", long_name.c_str()};
  for (device* d = device_list; d; d = d->next)
    for (int16_t ch : {-32768, -2, 18, 99, 1000, 32767})
      for (const char* name : names) {
        // Starts as "x", so an unchanged buffer handed back as the result would fail the check for
        // empty text. The extra byte leaves room for the terminator beyond the length of 50.
        char buffer[51] = "x";
        const char* got = _get_system_parameter(d, ch, name, buffer, 50);
        ASSERT_NE(got, nullptr);
        EXPECT_STREQ(got, "") << d->serial << ":" << ch << "." << name;
      }
  // A device of another family with the system type's number never reaches
  // the family's records.
  device other;
  other.type = SYSTEM_TYPE;
  // Type and serial both match a command device, so as_cmd_rec must tell the plain device apart by
  // something else.
  other.serial = 1001;
  EXPECT_EQ(as_cmd_rec(&other), nullptr);
  EXPECT_STREQ(_get_system_parameter(&other, 1, "LEVEL", nullptr, 0), "");
  EXPECT_EQ(_fget_system_parameter(&other, 1, "CMD_RETS"), 0);
}

}  // namespace

namespace {

// Being before is strict, so equal stamps give false. Across the wrap the numerically larger stamp
// is the earlier one, which a plain less-than would get wrong in both directions.
TEST(SystemClock, MillisecondStampsCompareAcrossTheWrap) {
  EXPECT_TRUE(sys_ms_before(5, 6));
  EXPECT_FALSE(sys_ms_before(6, 6));
  EXPECT_FALSE(sys_ms_before(7, 6));
  // 0xFFFFFF00 is 512 ms before 0x100 once the clock wrapped.
  EXPECT_TRUE(sys_ms_before(0xFFFFFF00u, 0x100u));
  EXPECT_FALSE(sys_ms_before(0x100u, 0xFFFFFF00u));
}

}  // namespace
