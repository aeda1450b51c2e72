// Ultrasonic sensors in the registry: records parsed, lines received, the
// parameter sets that follow MODE, setting values, the store lines and the
// status text, the exit handler of the command children and the polling.
#include <sys/socket.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gateways/gateways.h"
#include "gateways/sonic_device.h"
#include "registry/receive_routing.h"
#include "tests/gateways/universal_env.h"

namespace {

using strings = std::vector<std::string>;

// The tests call the registry directly, with a clock they control (gwtest::fake_now) and a log
// file under root that log() reads back. The device keeps distance, level and volume in hundredths
// and percent as a whole number, so 123.4 is stored as 12340.
class SonicFamily : public GatewayEnv {
 protected:
  void SetUp() override {
    GatewayEnv::SetUp();
    set_param(P_LOGFILE, root + "/qovd.log", 0);
  }
  sonic_device* dev(int32_t n = 1) {
    sonic_device* d = sonic_of(make(SONIC_TYPE, n));
    // Events from creating the device are dropped, so that a test can compare the complete list of
    // what it caused itself.
    events();
    return d;
  }
  static bool has(device* d, int ch, const char* name) {
    const param_rec* p = get_device_paramset_rec(d, static_cast<int16_t>(ch), name);
    // A record found for another channel does not count. The device's own set is passed as 0xFFFF,
    // which the cast turns into -1 for the lookup.
    return p && p->channel == static_cast<uint16_t>(ch);
  }
  static int flags_of(device* d, int ch, const char* name) {
    const param_rec* p = get_device_paramset_rec(d, static_cast<int16_t>(ch), name);
    return p ? param_flags(p) : -1;
  }
  std::string log() const { return read_file(root + "/qovd.log"); }
};

TEST_F(SonicFamily, RecordsParse) {
  sonic_device* d = dev();
  // The result has a bit for what the record held: 1 distance, 4 level, 2 percent, 8 volume, and
  // 16 and 32 for relays that changed. The rows share one device, so a missing field keeps an
  // earlier row's value: percent 56 from the second row still stands in the third.
  struct Case {
    const char* text;
    int bits;
    int32_t distance, level, percent, volume;
  } cases[] = {
      {"123.4cm 56.7cm 78% 900l R1-", 1 | 4 | 2 | 8 | 16, 12340, 5670, 78, 90000},
      {"- 123.4 56 789", 4 | 2 | 8, 12340, 12340, 56, 78900},  // distance missing: kept
      {"123cm 45cm", 1 | 4, 12300, 4500, 56, 78900},
      {"12-34", 1 | 4, 1200, -3399, 56, 78900},
      {"0.004 1 66.5 2", 15, 0, 100, 67, 200},
      {"1 -- -x 3", 1 | 8, 100, 100, 67, 300},
      {"", 0, 100, 100, 67, 300},
      {"9e99999 1e300 -1e300 5", 15, INT32_MAX, 9999900, INT32_MAX, 30000},  // exponents are separators
  };
  // -34 becomes -3399, as adding 0.5 to -3400 and cutting towards zero gives; 66.5 percent becomes
  // 67 the same way. In the last row a value is read with its exponent, but the next field begins
  // behind the e: 9e99999 is capped at INT32_MAX, 99999 gives 9999900, 1e300 is capped again and
  // 300 gives 30000.
  for (const Case& c : cases) {
    EXPECT_EQ(parse_sonic_rcv(d, c.text), c.bits) << c.text;
    EXPECT_EQ(d->distance, c.distance) << c.text;
    EXPECT_EQ(d->level, c.level) << c.text;
    EXPECT_EQ(d->percent, c.percent) << c.text;
    EXPECT_EQ(d->volume, c.volume) << c.text;
  }
  // Relays: a 2 alone, then a letter turns both off and each that was on changed.
  d->relays = 1;
  // Relay 1 goes off while relay 2 goes on, so both bits are set. In the next record relay 2 alone
  // changes, and 16 is missing.
  EXPECT_EQ(parse_sonic_rcv(d, "1 2 3 4 R2"), 15 | 16 | 32);
  EXPECT_EQ(d->relays, 2);
  EXPECT_EQ(parse_sonic_rcv(d, "1 2 3 4 Rx"), 15 | 32);
  EXPECT_EQ(d->relays, 0);
  // With a stop character the result points at it, even after a second decimal point. Without one,
  // letters are skipped and the sign belongs to the next number.
  EXPECT_EQ(std::string(parse_sonic_next("12.5.3cm;x", ';')), ";x");
  EXPECT_EQ(std::string(parse_sonic_next("12.5 ab -3", 0)), "-3");
}

TEST_F(SonicFamily, LinesRaiseTheEnabledValues) {
  serial_interface* port = add_port("ttyS0", IFACE_SONIC);
  sonic_device* d = dev();
  EXPECT_EQ(process_received("D: 123.4cm 56.7cm 78% 900l R1-", port), 1);
  EXPECT_EQ(events(), (strings{"1.DISTANCE=123.400", "1.FILLING_LEVEL=78", "1.F_LEVEL=56.700", "1.VOLUME=900.000",
                               "1.RELAIS1=1"}));
  EXPECT_EQ(get(d, 1, "DISTANCE"), "123.40");
  EXPECT_EQ(process_received("123cm 45cm", port), 0);
  EXPECT_NE(log().find("QOV1100001 invalid SONIC record (123cm 45cm)!"), std::string::npos);
  EXPECT_EQ(d->level, 4500) << "an incomplete record's fields stay stored";
  EXPECT_EQ(process_received("no unit here 1 2 3 4", port), 0);
  EXPECT_EQ(events(), strings{});
  // A disabled value is stored but not raised.
  set(d, -1, "DISTANCE", "0");
  EXPECT_EQ(flags_of(d, 1, "DISTANCE"), 2);
  process_received("1cm 2 3 4", port);
  EXPECT_EQ(events(), (strings{"1.FILLING_LEVEL=3", "1.F_LEVEL=2.000", "1.VOLUME=4.000"}));
  EXPECT_EQ(d->distance, 100);
  // A device bound to another port takes only its lines.
  set(d, -1, "DEVICE", "ttyOther");
  EXPECT_EQ(process_received("1cm 2 3 4", port), 0);
}

TEST_F(SonicFamily, ParameterSetsFollowTheMode) {
  sonic_device* d = dev();
  // MODE decides which parameters exist, not just their values: DEVICE names a serial port and
  // disappears in mode 1, where the polling and command parameters appear.
  EXPECT_TRUE(has(d, 0xFFFF, "DEVICE"));
  EXPECT_FALSE(has(d, 1, "PARAM1"));
  EXPECT_FALSE(has(d, 1, "POLL_INTERVAL"));
  EXPECT_EQ(flags_of(d, 2, "STATE"), 2);
  EXPECT_EQ(d->tpreset, 15);
  EXPECT_EQ(d->cmd_query, sonic_default_query);
  set(d, -1, "MODE", "1");
  EXPECT_EQ(get(d, -1, "MODE"), "1");
  EXPECT_FALSE(has(d, 0xFFFF, "DEVICE"));
  for (const char* n : {"PARAM1", "PARAM2", "PARAM3", "POLL_INTERVAL", "CMD_QUERY"}) EXPECT_TRUE(has(d, 1, n)) << n;
  EXPECT_TRUE(has(d, 0xFFFF, "SYSLOG"));
  EXPECT_TRUE(has(d, 2, "CMD_TRIGGER"));
  EXPECT_EQ(flags_of(d, 2, "STATE"), 1);
  EXPECT_TRUE(!d->firmware || d->firmware->empty()) << "announced again";
}

TEST_F(SonicFamily, SettingValues) {
  sonic_device* d = dev();
  set(d, -1, "MODE", "1");
  set(d, 1, "POLL_INTERVAL", "30");
  EXPECT_EQ(d->qtimer, gwtest::fake_now + 1800);
  // 7 is a mark that a restarted timer would overwrite.
  d->qtimer = 7;
  set(d, 1, "POLL_INTERVAL", "30");
  EXPECT_EQ(d->qtimer, 7) << "the same interval changes nothing";
  EXPECT_EQ(set(d, 1, "SET_STATES", "RCV=- 10 20 30"), 1);
  EXPECT_EQ(events(), (strings{"1.FILLING_LEVEL=20", "1.F_LEVEL=10.000", "1.VOLUME=30.000"}));
  set(d, -1, "VOLUME", "0");
  EXPECT_EQ(set(d, 1, "SET_STATES", "RCV=1 2 3 4"), 1);
  EXPECT_EQ(events().size(), 4u) << "a record given as RCV raises what it holds";
  // Given as name=value pairs, VOLUME is stored as 500 but raises nothing, because it is switched
  // off. DISTANCE is raised and the result is 1; VOLUME alone gives 0 below.
  EXPECT_EQ(_set_sonic_parameter(d, 1, "SET_STATES", "DISTANCE=123.4&VOLUME=5"), 1);
  EXPECT_EQ(d->distance, 12340);
  EXPECT_EQ(d->volume, 500);
  EXPECT_EQ(events(), (strings{"1.DISTANCE=123.400"}));
  EXPECT_EQ(_set_sonic_parameter(d, 1, "SET_STATES", "VOLUME=7"), 0);
  set(d, 1, "PARAM2", "x y");
  EXPECT_EQ(get(d, 1, "PARAM2"), "x y");
  // Writing STICKY_UNREACH clears the flag even though the value written is 1.
  d->flags |= SONIC_STICKY;
  set(d, 0, "STICKY_UNREACH", "1");
  EXPECT_EQ(get(d, 0, "STICKY_UNREACH"), "0");
}

TEST_F(SonicFamily, StoreLinesAndStatus) {
  sonic_device* d = dev();
  std::snprintf(d->iface_name, sizeof d->iface_name, "ttyS0");
  d->percent = 78;
  d->distance = 12340;
  d->qtimer = 100;
  d->param_values[0] = "http://sensor <b>";
  d->cmd_query = "echo a\necho b";
  const std::string text = saved(d, "11 00002 HM-Sen-Wa-Od\n");
  EXPECT_EQ(text.substr(0, text.find('\n')), "78 12340 'ttyS0' 0 0 16128 100 15");
  // A raw line break inside the command would end its store line early and leave the rest to be
  // read as another entry.
  EXPECT_EQ(text.find("\necho b"), std::string::npos);

  std::string line;
  // Loading stops at the first line that is not the device's own and hands it back, so the next
  // device's header is not lost.
  sonic_device* back = sonic_of(loaded(SONIC_TYPE, 3, text, &line));
  EXPECT_EQ(line, "11 00002 HM-Sen-Wa-Od\n");
  EXPECT_STREQ(back->iface_name, "ttyS0");
  EXPECT_EQ(back->distance, 12340);
  EXPECT_EQ(back->qtimer, 100);
  EXPECT_EQ(back->param_values[0].value_or(""), "http://sensor <b>");
  EXPECT_EQ(back->cmd_query, "echo a\necho b");
  EXPECT_EQ(back->cmd_trigger, sonic_default_trigger);

  // A header in place of the first line stays for the store reader.
  const std::string next = "11 00005 HM-Sen-Wa-Od\n";
  loaded(SONIC_TYPE, 4, next, &line);
  EXPECT_EQ(line, next);

  back->qtimer = static_cast<int32_t>(gwtest::fake_now + 60);
  back->cmd_trigger.clear();
  // The timer is shown as the time left from now. PARAM1 is escaped for HTML, and the emptied
  // trigger gets no line.
  EXPECT_EQ(listing(back), "\tdev('ttyS0') active(3F) timer(60s)\n\t\t\tPARAM1(http://sensor &lt;b&gt;)"
                    "\n\t\t\tCMDQ(echo a\necho b)");
}

TEST_F(SonicFamily, QueryAndTriggerChildren) {
  sonic_device* d = dev();
  set(d, -1, "MODE", "1");
  set(d, 1, "PARAM1", "it's");
  set(d, 1, "CMD_QUERY", "printf -- '- 12 34 56\\n'; test \"$PARAM1$\" = \"it's\"");
  set(d, 2, "CMD_TRIGGER", "exit 3");
  // The query succeeds only if the quote in PARAM1 survives being put into the shell command;
  // otherwise test fails and UNREACH=0 would not follow.
  events();
  // The poll runs the query when due and schedules the next one.
  d->qtimer = static_cast<int32_t>(gwtest::fake_now);
  _check_sonic_timer(d, 0);
  // The next poll is set as the child starts, 15 minutes on by the default interval, without
  // waiting for its result.
  EXPECT_EQ(d->qtimer, gwtest::fake_now + 15 * 60);
  EXPECT_EQ(get(d, 1, "WORKING"), "1");
  ASSERT_TRUE(wait_children(5000));
  EXPECT_EQ(get(d, 1, "WORKING"), "0");
  // WORKING 1 comes from the child itself, straight to the receiver.
  EXPECT_EQ(events(), (strings{"1.WORKING=0", "1.FILLING_LEVEL=34", "1.F_LEVEL=12.000",
                               "1.VOLUME=56.000", "0.UNREACH=0"}));
  EXPECT_EQ(set(d, 2, "STATE", "1"), 1);
  ASSERT_TRUE(wait_children(5000));
  EXPECT_EQ(events(), (strings{"2.WORKING=0", "0.UNREACH=1", "0.STICKY_UNREACH=1"}));
  // Mode 0 never polls.
  set(d, -1, "MODE", "0");
  d->qtimer = 1;
  // The time 1 is long past, so it is the mode alone that keeps a child from starting.
  _check_sonic_timer(d, 0);
  EXPECT_TRUE(child_list.empty());
}

}  // namespace
