// The wM-Bus devices: construction by sub-type, parameters, values and
// settings, their store lines read back and the status-page line.

#include <cstdio>

#include "registry/paramset_store.h"
#include "tests/gateways/universal_env.h"
#include "tests/gateways/wmbus_fixture.h"

namespace {

// The gateway tests' store and listing helpers.
struct gateway_helpers : GatewayEnv {
  using GatewayEnv::listing;
  using GatewayEnv::loaded;
  using GatewayEnv::saved;
  // Google Test leaves TestBody pure virtual, so this empty body makes the struct a complete
  // class. It is used just as a way to the protected static helpers named above.
  void TestBody() override {}
};

class WmbusFamily : public WmbusEnv {
 protected:
  // This hides the inherited helper and leaves out its second argument, so the tests below can
  // write saved(d).
  static std::string saved(device* d) { return gateway_helpers::saved(d, ""); }
  // A fresh device of that number loaded from the lines; the next header
  // after them must be left for the store reader.
  template <class D>
  static D* load(int32_t number, const std::string& lines) {
    // Gets what the loader left unread. The appended header starts without a blank, unlike the
    // parameter lines, and must come back untouched, which shows that the loader stopped in time.
    std::string rest;
    // The cast is unchecked, so the number has to fit D: the tests use numbers such as 1 for
    // wmod_meter and 1001 or 1002 for wmod_power.
    auto* d = static_cast<D*>(gateway_helpers::loaded(WMBUS_TYPE, number, lines + "25 00099 HM-EM-CCM\n", &rest));
    EXPECT_EQ(rest, "25 00099 HM-EM-CCM\n");
    return d;
  }
  static std::string listed(device* d) { return gateway_helpers::listing(d); }
};

// The number alone selects the record: 1 gives a meter with one channel, 1001 a power device with
// three. Everything checked afterwards (version, timer, parameters) follows from that choice.
TEST_F(WmbusFamily, TheSubTypeChoosesTheDevice) {
  device* m = add(1);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->channels, 1);
  EXPECT_STREQ(m->version, "2.0");
  EXPECT_TRUE(static_cast<wmod_meter*>(m)->flags & WM_LRN);
  EXPECT_TRUE(static_cast<wmod_meter*>(m)->flags & WM_CHECK);
  device* p = add(1001);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->channels, 3);
  EXPECT_STREQ(p->version, "2.3");
  // A number outside the known sub-types and a type other than 25 both give no device at all, not
  // a default one.
  EXPECT_EQ(add(2001), nullptr);
  EXPECT_EQ(add_wmod_device(24, 1), nullptr);
  EXPECT_EQ(m->_delete_device, nullptr) << "the family owns nothing outside its record";
  EXPECT_NE(p->_check_timer, nullptr);
  // The parameters of the tables, by set and channel.
  EXPECT_NE(get_device_paramset_rec(m, 0xFFFF, "LEARN"), nullptr);
  EXPECT_NE(get_device_paramset_rec(m, 1, "SETMETER"), nullptr);
  EXPECT_EQ(get_device_paramset_rec(m, 1, "MAX_POWER"), nullptr);
  const param_rec* state = get_device_paramset_rec(p, 3, "STATE");
  ASSERT_NE(state, nullptr);
  EXPECT_STREQ(param_control(state), "SWITCH.STATE");
  const param_rec* active = get_device_paramset_rec(p, 3, "ACTIVE");
  ASSERT_NE(active, nullptr);
  // Compared as a whole, not bit by bit, so an additional operation would fail here as well as a
  // missing one.
  EXPECT_EQ(param_operations(active), OP_READ | OP_WRITE | OP_EVENT);
  EXPECT_EQ(param_operations(get_device_paramset_rec(p, 3, "COS_PHI")), OP_WRITE);
  EXPECT_EQ(param_flags(get_device_paramset_rec(p, 0, "UNREACH")), PF_VISIBLE | PF_SERVICE);
}

// The shown reading is the raw one plus the offset, reduced by the maximum once it passes it:
// 120.5 + 10 = 130.5, and with a maximum of 100 that becomes 30.5.
TEST_F(WmbusFamily, MeterValuesFollowOffsetRollOverAndSums) {
  wmod_meter* d = meter();
  d->meter = 120.5;
  d->diff_meter = 10;
  d->max_meter = 100;
  EXPECT_EQ(value(d, 1, "METER"), "30.500");
  EXPECT_EQ(value(d, 1, "SETMETER"), "30.500");
  EXPECT_EQ(value(d, 1, "MAXMETER"), "100.000");
  // A maximum of 0 turns the roll-over off, so the full 130.5 appears and MAXMETER itself reads as
  // empty text.
  d->max_meter = 0;
  EXPECT_EQ(value(d, 1, "METER"), "130.500");
  EXPECT_EQ(value(d, 1, "MAXMETER"), "");
  // A negative reading marks a meter without a value. It must not leak into the output as -1.000,
  // nor into the sums.
  d->meter = -1;
  d->diff_meter = 0;
  EXPECT_EQ(value(d, 1, "METER"), "0.000") << "no value yet shows 0";
  EXPECT_EQ(value(d, 1, "SUM"), "0.000");
  EXPECT_EQ(value(d, 1, "SUM_24H"), "0.000") << "no hour slot yet";
  EXPECT_EQ(value(d, 1, "SUM_DATE"), "not set!");
  EXPECT_EQ(value(d, 1, "SUM_DATE_ISO"), "not set!");
  EXPECT_EQ(value(d, 1, "INFO"), " ");
  d->mtype = 4;
  EXPECT_EQ(value(d, 1, "INFO"), "Heat");
  // A medium without a text gives one blank, the same as an unset medium, not an empty string.
  d->mtype = 9;
  EXPECT_EQ(value(d, 1, "INFO"), " ");
  // UNREACH shows only with CHECK.
  d->flags = WM_UNREACH;
  EXPECT_EQ(value(d, 0, "UNREACH"), "0");
  d->flags = WM_UNREACH | WM_CHECK;
  EXPECT_EQ(value(d, 0, "UNREACH"), "1");
  // SUM_24H: the slot of now minus the oldest sample after it.
  for (double& s : d->dmeter) s = -1;
  // Going round the ring from slot 3, the slots marked -1 are skipped and slot 10 is the first one
  // filled, hence the oldest: 112.5 - 100.25 = 12.25. Taking slot 20 would give 11.5.
  d->hidx = 3;
  d->dmeter[3] = 112.5;
  d->dmeter[10] = 100.25;
  d->dmeter[20] = 101;
  EXPECT_EQ(value(d, 1, "SUM_24H"), "12.250");
}

TEST_F(WmbusFamily, MeterSettings) {
  wmod_meter* d = meter();
  d->meter = 123.4;
  // SETMETER stores no reading. It keeps the raw value and solves for the offset, 500 - 123.4 =
  // 376.6, so later telegrams go on counting from 500. Empty text puts the offset back to 0.
  EXPECT_EQ(put_master(d, 1, "SETMETER", "500"), 1);
  EXPECT_NEAR(d->diff_meter, 376.6, 1e-9);
  EXPECT_EQ(value(d, 1, "METER"), "500.000");
  EXPECT_NEAR(last(events(), "QOV2500001:1", "METER"), 500.0, 1e-9);
  EXPECT_EQ(put_master(d, 1, "SETMETER", ""), 1);
  EXPECT_EQ(d->diff_meter, 0);
  // Takes out the events so far, because the list after SUM_RESET is compared as a whole and in
  // order.
  events();
  EXPECT_EQ(put_master(d, 1, "MAXMETER", "99999.5"), 0);
  EXPECT_EQ(d->max_meter, 99999.5);
  // The name is stored in a form without blanks or slashes, each replaced by an underscore while
  // dots stay. Longer names are cut to 15 characters, as the next case shows.
  EXPECT_EQ(put_master(d, -1, "DEVICE", "tty USB/../0"), 0);
  EXPECT_STREQ(d->iface_name, "tty_USB_.._0");
  EXPECT_EQ(put_master(d, -1, "DEVICE", "a-very-long-interface-name"), 0);
  EXPECT_STREQ(d->iface_name, "a-very-long-int");

  // SUM_RESET: from the MASTER flag or the channel's action.
  clock = 1700003600;
  // The sum starts from the raw reading, 123.4, and the moved clock proves that the time stamp is
  // taken at the reset and not left from the set-up.
  EXPECT_EQ(set_value(d, 1, "SUM_RESET", "1"), 1);
  EXPECT_EQ(d->smeter, 123.4);
  EXPECT_EQ(d->ts_smeter, clock);
  EXPECT_NE(value(d, 1, "SUM_DATE"), "not set!");
  // Checking the length holds in whatever time zone the test runs; a date and time to the second
  // in ISO form has 19 characters.
  EXPECT_EQ(value(d, 1, "SUM_DATE_ISO").size(), 19u);
  EXPECT_EQ(names(events()),
            (std::vector<std::string>{"QOV2500001:1.SUM", "QOV2500001:1.SUM_DATE", "QOV2500001:1.SUM_DATE_ISO"}));
  EXPECT_EQ(put_master(d, -1, "SUM_RESET", "0"), 0) << "a cleared flag does nothing";

  // CYCLIC_INFO_MSG reports UNREACH only when CHECK changes.
  EXPECT_EQ(put_master(d, -1, "CYCLIC_INFO_MSG", "1"), 1);
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(put_master(d, -1, "CYCLIC_INFO_MSG", "0"), 1);
  EXPECT_EQ(names(events()), std::vector<std::string>{"QOV2500001:0.UNREACH"});

  // CODE: a new number resets the values and ends learning.
  d->hidx = 4;
  // CODE is read as hexadecimal. The slot index was set to 4 just before so that its return to
  // WMBUS_NO_SLOT is visible.
  EXPECT_EQ(put_master(d, -1, "CODE", "0A0B0C0D"), 1);
  EXPECT_EQ(d->code, 0x0A0B0C0Du);
  EXPECT_EQ(d->hidx, WMBUS_NO_SLOT);
  EXPECT_LT(d->meter, 0);
  EXPECT_FALSE(d->flags & WM_LRN);
  EXPECT_EQ(value(d, -1, "CODE"), "0A0B0C0D");
  EXPECT_EQ(value(d, -1, "LEARN"), "0");
  // Text that is no hexadecimal number is not refused; the device ends up with number 0.
  EXPECT_EQ(put_master(d, -1, "CODE", "nonsense"), 1);
  EXPECT_EQ(d->code, 0u);
  // LEARN starts over.
  EXPECT_EQ(put_master(d, -1, "LEARN", "1"), 1);
  EXPECT_TRUE(d->flags & WM_LRN);
  EXPECT_EQ(put_master(d, -1, "LEARN", "0"), 0);
  EXPECT_FALSE(d->flags & WM_LRN);
}

TEST_F(WmbusFamily, PowerDeviceSettings) {
  wmod_power* d = power();
  EXPECT_EQ(put_master(d, -1, "CODE", "00A1B2C3"), 1);
  // The first request is due one interval later: 5 minutes, or 300 seconds. With 15 minutes below
  // it moves to 900 seconds from now.
  EXPECT_EQ(d->ts_next_req, clock + 300) << "a number starts the polling";
  EXPECT_EQ(put_master(d, -1, "MASTER", "11223344"), 1);
  EXPECT_EQ(value(d, -1, "MASTER"), "11223344");
  EXPECT_EQ(put_master(d, -1, "POLL_INTERVAL", "0"), 0);
  EXPECT_EQ(d->update_interval, 5);
  EXPECT_EQ(put_master(d, -1, "POLL_INTERVAL", "15"), 0);
  EXPECT_EQ(d->update_interval, 15);
  EXPECT_EQ(d->ts_next_req, clock + 900);
  EXPECT_EQ(put_master(d, 3, "POLL_TIMEOUT", "3"), 0);
  EXPECT_EQ(value(d, 3, "POLL_TIMEOUT"), "3");
  // 9 is binary 1001; the low three bits leave 001, so 1 is read back.
  EXPECT_EQ(put_master(d, 3, "POLL_TIMEOUT", "9"), 0);
  EXPECT_EQ(value(d, 3, "POLL_TIMEOUT"), "1") << "kept in three bits";
  // COS_PHI in thousandths, cut toward zero; both settings start a cycle a second on.
  const std::vector<std::pair<const char*, int16_t>> factors = {{"0.8", 800}, {"-0.9999", -999}, {"1", 1000}};
  for (const auto& [text, stored] : factors) {
    EXPECT_EQ(d->_set_parameter(d, 3, "COS_PHI", text), 0) << "the registry echoes the value";
    EXPECT_EQ(d->cos_phi_set, stored) << text;
  }
  EXPECT_EQ(d->_set_parameter(d, 3, "MAX_POWER", "600.000000"), 0);
  EXPECT_EQ(d->max_power_set, 600);
  EXPECT_EQ(d->wflags & WF_SET_PENDING, WF_SET_PENDING);
  // A setting does not wait for the 15-minute interval: the request state goes back to REQ_DONE
  // and the next request is due in one second.
  EXPECT_EQ(d->req_state, REQ_DONE);
  EXPECT_EQ(d->ts_next_req, clock + 1);
  EXPECT_EQ(set_value(d, 3, "ACTIVE", "0"), 0);
  EXPECT_FALSE(d->flags & WM_ACTIVE);
  // RESET: every hour slot the energy now.
  d->energy = 4711;
  EXPECT_EQ(put_master(d, -1, "RESET", "1"), 1);
  for (uint32_t s : d->dmeter) EXPECT_EQ(s, 4711u);
  // Energies are kept in thousandths of the shown unit: (4711 - 1711) / 1000 = 3.000. The
  // frequency below is in hundredths, so 4998 reads 49.980.
  d->senergy = 1711;
  EXPECT_EQ(value(d, 1, "SUM"), "3.000");
  EXPECT_EQ(value(d, 1, "ENERGY_COUNTER"), "4.711");
  d->freq = 4998;
  EXPECT_EQ(value(d, 2, "FREQUENCY"), "49.980");
  d->dc_t = -5;
  EXPECT_EQ(value(d, 2, "DC_TEMPERATURE"), "-5");
}

TEST_F(WmbusFamily, MeterStoreLinesReadBackTheSame) {
  wmod_meter* d = meter();
  put_master(d, -1, "DEVICE", "ttyWM0");
  d->code = 0x12345678;
  d->flags = WM_CHECK | WM_LOWBAT;
  d->mtype = 7;
  d->unit = UNIT_M3;
  d->max_meter = 100000;
  d->diff_meter = 12.5;
  d->ctr = 200;
  d->lasttr = 1700000000;
  d->meter = 999999.9;  // a float would make this 1000000.0
  d->smeter = 999000.1;
  d->hidx = 7;
  d->ts_smeter = 1699990000;
  d->ldsum = 123.4567;
  for (int i = 0; i < WMBUS_SLOTS; i++) d->dmeter[i] = 999990.1 + i;
  const std::string lines = saved(d);
  // Numbers are stored in decimal, the device number included: 0x12345678 becomes 305419896. The
  // interface name stands in quotes.
  EXPECT_EQ(lines.substr(0, lines.find('\n') + 1), " PARAM 'ttyWM0' 305419896 10 7 3 100000.0000 12.5000\n");
  EXPECT_NE(lines.find("\n VALUE 200 1700000000 999999.9000 999000.1000 7 1699990000 123.4567\n DMETER1 999990.1000 "),
            std::string::npos)
      << lines;
  // Twelve slots go on a line: the first line ends with slot 11, 999990.1 + 11 = 1000001.1, and
  // the second begins with slot 12.
  EXPECT_NE(lines.find(" 1000001.1000\n DMETER2 1000002.1000 "), std::string::npos) << lines;

  wmod_meter* back = load<wmod_meter>(2, lines);
  // Saving the loaded device again covers every stored field at once. The lines carry no device
  // number, so they can be loaded into device 2.
  EXPECT_EQ(saved(back), lines);
  // Exact equality holds here: both values lie between 2^19 and 2^20, where doubles have the same
  // spacing, so adding 24 causes no further rounding.
  EXPECT_EQ(back->dmeter[24], 999990.1 + 24);
}

TEST_F(WmbusFamily, PowerStoreLinesReadBackTheSame) {
  wmod_power* d = power();
  d->code = 0xA1B2C3;
  d->master = 0x11223344;
  d->update_interval = 15;
  d->lasttr = 1700000000;
  d->ldsum = 3000;
  d->energy = 123456;
  d->senergy = 100000;
  d->hidx = 24;
  d->ts_smeter = 1690000000;
  d->power = 300;
  d->cos_phi = -800;
  d->freq = 5000;
  d->voltage = 230;
  d->dc_t = -3;
  d->ac_t = 41;
  d->ts_next_req = 1700000300;
  // The first twelve slots stay empty, so the whole first line holds the empty mark, which must be
  // written unsigned as 4294967295 and read back as the same mark.
  for (int i = 0; i < WMBUS_SLOTS; i++) d->dmeter[i] = i < 12 ? WMBUS_EMPTY : 100000u + static_cast<uint32_t>(i);
  const std::string lines = saved(d);
  EXPECT_EQ(lines.substr(0, lines.find('\n') + 1), " PARAM '' 10597059 16 287454020 15\n");
  EXPECT_NE(lines.find(" VALUE 1700000000 3000 123456 100000 24 1690000000 300 -800 5000 230 -3 41 1700000300\n"),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find(" DMETER1 4294967295 "), std::string::npos);
  EXPECT_EQ(saved(load<wmod_power>(1002, lines)), lines);
}

TEST_F(WmbusFamily, StoreLinesWithMissingOrBadNumbersLoadSafely) {
  // The VALUE line ends after four numbers, just before the slot index, and DMETER1 fills slots 0
  // to 2. The unknown OTHER line must be consumed too, or the check in load would fail.
  wmod_meter* d = load<wmod_meter>(1, " VALUE 5 1700000000 1.5 1.0\n DMETER1 1 2 3\n OTHER 1 2\n");
  EXPECT_EQ(d->hidx, WMBUS_NO_SLOT) << "no hidx number: not started";
  EXPECT_EQ(d->ctr, 5);
  EXPECT_EQ(d->dmeter[2], 3);
  EXPECT_EQ(d->dmeter[3], -1) << "slots without a number keep their value";
  EXPECT_EQ(load<wmod_meter>(2, " VALUE 5 1 1.5 1.0 200 0 0\n PARAM\n DMETER2 x\n")->hidx, WMBUS_NO_SLOT)
      << "a slot beyond the ring is not taken";
  // The last PARAM number is the interval, 0 here, and the fifth VALUE number the slot index, 99.
  // Both are replaced while the numbers before them are still taken.
  wmod_power* p = load<wmod_power>(1001, " PARAM 'ttyWM9' 1 16 2 0\n VALUE 1 2 3 4 99\n");
  EXPECT_EQ(p->update_interval, 5) << "an interval of 0 would poll every second";
  EXPECT_STREQ(p->iface_name, "ttyWM9");
  EXPECT_EQ(p->hidx, WMBUS_NO_SLOT);
  EXPECT_EQ(p->senergy, 4u);
  // The finishing call without a file.
  EXPECT_EQ(d->_load_paramset(d, nullptr, nullptr, nullptr), 0);
}

TEST_F(WmbusFamily, TheStatusLineShowsTheSettings) {
  wmod_meter* m = meter();
  m->code = 0x12345678;
  m->diff_meter = 1.5;
  // CHECK and LRN come from the flags a new meter starts with; the test sets neither.
  EXPECT_EQ(listed(m), "\tdev('') code('12345678') diff(1.500) CHECK LRN");
  wmod_power* p = power();
  p->code = 0xA1B2C3;
  p->master = 0x11;
  // The line shows the time left, not the stored time stamp: clock + 42 appears as 42s.
  p->ts_next_req = clock + 42;
  p->flags |= WM_CHECK;
  EXPECT_EQ(listed(p), "\tdev('') code('00A1B2C3') master('00000011') update(5) next_req(42s) CHECK ACTIVE");
}

}  // namespace
