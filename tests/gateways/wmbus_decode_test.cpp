// Telegram decoding: meter values and units, error values, low battery,
// learning, reception levels, the security marks, the power device's
// telegrams and the address list.
#include "gateways/wmbus_telegram.h"
#include "registry/paramset_store.h"
#include "tests/gateways/wmbus_fixture.h"

namespace {

using qovtest::Event;

// Feeds hand-built telegrams to the decoder and checks the device fields, events, log lines and
// address list that result. telegram builds the bytes, radio_frame wraps them as the module would
// deliver them, and hear passes them to decode and returns its count of devices that took the
// telegram. A meter gets its number from known_meter or by learning it. events() empties the
// queue, so a call between two telegrams keeps their events apart. Time is the variable clock,
// which the tests move by hand, and the power device's tests build on the same fixture.
class WmbusDecode : public WmbusEnv {
 protected:
  void SetUp() override {
    WmbusEnv::SetUp();
    port = plain_port("ttyWM0", IFACE_WMOD);
  }
  // A meter that knows its number.
  wmod_meter* known_meter(int32_t n, const char* code) {
    // A meter made without a number is in learning mode; writing CODE gives it one, so it takes
    // the telegrams of that sender. The events of the write are dropped here.
    wmod_meter* d = meter(n);
    EXPECT_EQ(put_master(d, -1, "CODE", code), 1);
    events();
    return d;
  }
  // The default byte 0x64 stands for -72 dBm. std::nullopt builds a frame that carries no
  // reception byte.
  int hear(const bytes& t, std::optional<uint8_t> rssi = 0x64) { return decode(port, radio_frame(t, rssi), 1); }
  // Compares the address as text of eight hex digits. A sender that is not listed gives nullptr,
  // so callers assert the result before they read from it.
  static const rcv_address* entry(const char* address) {
    for (const rcv_address* a = dev_addr_list; a; a = a->next)
      if (!std::strcmp(a->address, address)) return a;
    return nullptr;
  }

  serial_interface* port = nullptr;
};

// record is the DIF, the VIF and four data bytes, low byte first: in "0403 40E20100" the data are
// 0x0001E240 = 123456 Wh. meter is the value after scaling to kWh or m3, here 123.456.
struct value_case {
  const char* record;
  double meter;
  uint8_t unit;
  const char* unit_text;
};

TEST_F(WmbusDecode, TheFirstRecordGivesTheMeterValueInItsUnit) {
  const std::vector<value_case> cases = {
      {"0403 40E20100", 123.456, UNIT_KWH, "kWh"},   // Wh, raw 123456
      {"0413 88130000", 5.0, UNIT_M3, "m&#179;"},    // litres, raw 5000
      {"0407 0C000000", 120.0, UNIT_KWH, "kWh"},     // 10^4 Wh, raw 12
      {"0416 07000000", 7.0, UNIT_M3, "m&#179;"},    // m3, raw 7
      {"0400 E8030000", 0.001, UNIT_KWH, "kWh"},     // mWh, raw 1000
  };
  int n = 1;
  for (const value_case& c : cases) {
    char code[9];
    // The meter number travels as one decimal digit per half byte, so the hex value 0x101 in the
    // telegram belongs to the CODE "00000101".
    std::snprintf(code, sizeof code, "%08X", 0x100 + n);
    wmod_meter* d = known_meter(n, code);
    // Filled beforehand so that the clearing by a change of unit can be seen below.
    d->firmware = "2.0";
    EXPECT_EQ(hear(telegram(0x100u + static_cast<uint32_t>(n), 7, std::string(c.record) + "2F2F")), 1) << c.record;
    EXPECT_NEAR(d->meter, c.meter, 1e-9) << c.record;
    EXPECT_EQ(d->unit, c.unit) << c.record;
    EXPECT_STREQ(param_unit(get_device_paramset_rec(d, 1, "SUM")), c.unit_text) << "the unit texts follow";
    EXPECT_EQ(d->firmware.value_or(""), "") << "a new unit announces the device again";
    n++;
  }
}

TEST_F(WmbusDecode, FirstTelegramReportsInOrderAndStartsTheHourSlots) {
  wmod_meter* d = known_meter(1, "12345678");
  EXPECT_EQ(hear(telegram(0x12345678, 7, "0413 88130000")), 1);
  // The order counts here, as the whole list is compared. INFO, SUM_DATE, SUM_DATE_ISO and UNREACH
  // come with this first telegram and are missing from the second.
  std::vector<std::string> expected = {"QOV2500001:1.INFO",         "QOV2500001:1.COUNTER", "QOV2500001:1.METER",
                                       "QOV2500001:1.SUM",          "QOV2500001:1.SUM_DATE",
                                       "QOV2500001:1.SUM_DATE_ISO", "QOV2500001:0.UNREACH", "QOV2500001:0.RSSI_PEER"};
  EXPECT_EQ(names(events()), expected);
  EXPECT_EQ(d->hidx, wmbus_slot_of(clock));
  EXPECT_EQ(d->ts_smeter, clock);
  EXPECT_EQ(d->lasttr, clock);
  // The next telegram: only what changes each time.
  clock += 60;
  EXPECT_EQ(hear(telegram(0x12345678, 7, "0413 89130000", 0, 0, 0x7A, 0x11)), 1);
  expected = {"QOV2500001:1.COUNTER", "QOV2500001:1.METER", "QOV2500001:1.SUM", "QOV2500001:0.RSSI_PEER"};
  const auto evs = events();
  EXPECT_EQ(names(evs), expected);
  // The first reading is the base of the sum: 0x1389 = 5001 litres less 5000 leaves 0.001 m3.
  EXPECT_NEAR(last(evs, "QOV2500001:1", "SUM"), 0.001, 1e-9);
  // The last argument of telegram is the access number, which is kept in ctr and reported as
  // COUNTER.
  EXPECT_EQ(d->ctr, 0x11);
}

TEST_F(WmbusDecode, AnErrorValueKeepsTheOldMeterValue) {
  wmod_meter* d = known_meter(1, "12345678");
  hear(telegram(0x12345678, 7, "0413 88130000"));
  // The data would read as 10000 litres. The telegram still counts as taken, but its 10.0 m3 must
  // not replace the 5.0.
  EXPECT_EQ(hear(telegram(0x12345678, 7, "3413 10270000")), 1);  // DIF 34: value during error state
  EXPECT_NEAR(d->meter, 5.0, 1e-9);
  EXPECT_TRUE(logged("QOV2500001 - scan error, using old value (5.000)!"));
}

TEST_F(WmbusDecode, LowBatteryIsReportedFromTheFollowingTelegramOn) {
  wmod_meter* d = known_meter(1, "12345678");
  hear(telegram(0x12345678, 7, "0413 88130000"));
  events();
  hear(telegram(0x12345678, 7, "0413 88130000", STATUS_LOWBAT));
  EXPECT_TRUE(d->flags & WM_LOWBAT);
  // The event follows the flag as it stood before the telegram. The flag was clear until now, so
  // this telegram sets it and reports nothing.
  EXPECT_TRUE(values(events(), "QOV2500001:0", "LOWBAT").empty());
  hear(telegram(0x12345678, 7, "0413 88130000", STATUS_LOWBAT));
  EXPECT_EQ(last(events(), "QOV2500001:0", "LOWBAT"), 1);
  hear(telegram(0x12345678, 7, "0413 88130000"));
  // The flag was still set when this telegram came in, so LOWBAT is sent once more with the new
  // value 0. The next telegram finds it clear and stays silent.
  EXPECT_EQ(last(events(), "QOV2500001:0", "LOWBAT"), 0) << "once more with the telegram that clears it";
  hear(telegram(0x12345678, 7, "0413 88130000"));
  EXPECT_TRUE(values(events(), "QOV2500001:0", "LOWBAT").empty());
}

TEST_F(WmbusDecode, OnlyOneLearningMeterTakesTheFirstTelegramThatMayTeach) {
  wmod_meter* a = meter(1);
  wmod_meter* b = meter(2);
  ASSERT_TRUE(a->flags & WM_LRN);
  // Configuration bit 0x20: does not teach.
  EXPECT_EQ(hear(telegram(0x11223344, 7, "0413 88130000", 0, CONFIG_NO_LEARN)), 0);
  // Both meters are still learning, so the refusal came from the telegram and not from a lack of
  // learners.
  EXPECT_TRUE(a->flags & WM_LRN);
  EXPECT_EQ(hear(telegram(0x11223344, 7, "0413 88130000")), 1);
  EXPECT_EQ(a->code, 0x11223344u);
  EXPECT_FALSE(a->flags & WM_LRN);
  EXPECT_TRUE(b->flags & WM_LRN) << "a learned telegram goes to one device only";
  EXPECT_NEAR(a->meter, 5.0, 1e-9) << "the learning telegram is decoded too";
  EXPECT_TRUE(logged("QOV2500001 LRN wMbus FFD code(11223344)"));
  // Learning asks for the paramsets to be saved and names the device by its serial, so that the
  // new number outlives a restart.
  EXPECT_EQ(save_paramsets_trigger.source, SAVE_SOURCE_LEARN);
  EXPECT_EQ(save_paramsets_trigger.serial, 1u);
  // A second sender teaches the second meter.
  EXPECT_EQ(hear(telegram(0x55667788, 7, "0413 88130000")), 1);
  EXPECT_EQ(b->code, 0x55667788u);
  EXPECT_EQ(hear(telegram(0x11223344, 7, "0413 88130000")), 1) << "the first sender stays with the first meter";
}

TEST_F(WmbusDecode, TheReceptionLevelIsLimitedAndBecomesRssiPeer) {
  // The two middle pairs fit byte / 2 - 122: 0x64 gives 50 - 122 = -72 and 0x20 gives 16 - 122 =
  // -106. At the ends that would be -122 and about 5, which are limited to -115 and -5.
  const std::vector<std::pair<uint8_t, int>> levels = {{0x00, -115}, {0xFF, -5}, {0x64, -72}, {0x20, -106}};
  wmod_meter* d = known_meter(1, "12345678");
  for (const auto& [byte, dbm] : levels) {
    EXPECT_EQ(wmbus_rssi_dbm(byte), dbm);
    hear(telegram(0x12345678, 7, "0413 88130000"), byte);
    EXPECT_EQ(d->rssi, dbm);
    EXPECT_EQ(last(events(), "QOV2500001:0", "RSSI_PEER"), dbm);
  }
  hear(telegram(0x12345678, 7, "0413 88130000"), std::nullopt);
  EXPECT_TRUE(values(events(), "QOV2500001:0", "RSSI_PEER").empty()) << "no RSSI byte, no level";
  // The level of the last telegram that had one is kept. It is -106 because 0x20 stands last in
  // the list.
  EXPECT_EQ(d->rssi, -106);
}

TEST_F(WmbusDecode, SendersAreListedWithLevelMakerAndSecurityMark) {
  known_meter(1, "12345678");
  // The records open with 2F2F and the sender is listed as secure; the next telegram has no such
  // opening and gets no mark.
  EXPECT_EQ(hear(telegram(0x12345678, 7, "2F2F 0413 88130000")), 1);
  EXPECT_EQ(hear(telegram(0xAABBCCDD, 4, "0413 88130000"), std::nullopt), 0);
  EXPECT_EQ(hear(telegram(0x01020304, 3, "0413 88130000", 0, 0x05)), 0);  // encrypted
  const rcv_address* known = entry("12345678");
  ASSERT_NE(known, nullptr);
  EXPECT_EQ(known->kind, RCV_WMBUS);
  EXPECT_EQ(known->sub_kind, 7);
  EXPECT_EQ(known->consumers, 1);
  // The maker's letters are packed in five bits each: 2D2C is 0x2C2D, which splits into 11, 1 and
  // 13, that is K, A and M.
  EXPECT_EQ(known->info.value_or(""), "-72dBm [KAM] secure");
  const rcv_address* stranger = entry("AABBCCDD");
  ASSERT_NE(stranger, nullptr);
  EXPECT_EQ(stranger->consumers, 0);
  // This frame had no reception byte, so the text starts with the maker.
  EXPECT_EQ(stranger->info.value_or(""), "[KAM]");
  const rcv_address* hidden = entry("01020304");
  ASSERT_NE(hidden, nullptr);
  // An encrypted sender is listed with its raw header as well: maker, number with the low byte
  // first, version 01 and device type 03.
  EXPECT_EQ(hidden->info.value_or(""), "-72dBm [KAM] encrypted [2D2C 04030201 0103]");
  // No device type: not listed.
  hear(telegram(0x99999999, 0, "0413 88130000"));
  EXPECT_EQ(entry("99999999"), nullptr);
}

TEST_F(WmbusDecode, EncryptedAndOtherTelegramsRefreshTheMeterWithoutValues) {
  wmod_meter* d = known_meter(1, "12345678");
  const std::vector<bytes> undecoded = {
      telegram(0x12345678, 7, "0413 88130000", 0, 0x05),              // encrypted
      telegram(0x12345678, 7, "0413 88130000", 0, 0, 0x72),           // another CI
      telegram(0x12345678, 7, "0213 8813 2F2F2F"),                    // two-byte data field
      telegram(0x12345678, 7, "2F2F 0413 8813"),                      // record cut short
  };
  for (const bytes& t : undecoded) {
    // The time moves before each telegram, so lasttr shows that this one refreshed the meter and
    // not an earlier one.
    clock += 10;
    EXPECT_EQ(hear(t), 1);
    EXPECT_EQ(d->lasttr, clock);
    // A meter that has not had a reading yet holds a negative value, which tells it from a true
    // reading of 0.
    EXPECT_LT(d->meter, 0) << "no value taken";
  }
  const auto evs = events();
  EXPECT_TRUE(values(evs, "QOV2500001:1", "METER").empty());
  // One event for four telegrams: being heard is enough to report the meter as reachable, even
  // without a value.
  EXPECT_EQ(values(evs, "QOV2500001:0", "UNREACH").size(), 1u) << "reported with the first telegram only";
}

// A telegram whose first record is no reading the decoder knows gives no
// METER value, never a zero: the meter keeps what it had, and the first such
// telegram of each meter is logged.
TEST_F(WmbusDecode, AFirstRecordThatIsNoKnownReadingGivesNoMeterValue) {
  wmod_meter* d = known_meter(1, "12345678");
  // Gives the meter a value and a unit first, so that a wrongly decoded record would show as a
  // change from 5.0 m3.
  ASSERT_EQ(hear(telegram(0x12345678, 7, "0413 88130000")), 1);
  ASSERT_NEAR(d->meter, 5.0, 1e-9);
  events();
  const std::vector<const char*> unknown = {
      "04FD17 00000000",             // error flags (VIF extension)
      "046D 2B0FC12C 0413 43EE0400",  // a date and time first, the volume behind it
      "0C13 23030000",               // a BCD counter
      "0420 10000000",               // operating time
      "2F2F 0413 8813",              // a record cut short
  };
  for (const char* records : unknown) {
    SCOPED_TRACE(records);
    clock += 10;
    EXPECT_EQ(hear(telegram(0x12345678, 7, records)), 1) << "the meter still hears it";
    EXPECT_EQ(d->lasttr, clock);
    EXPECT_NEAR(d->meter, 5.0, 1e-9);
    EXPECT_EQ(d->unit, UNIT_M3);
    const auto evs = events();
    EXPECT_TRUE(values(evs, "QOV2500001:1", "METER").empty());
    EXPECT_TRUE(values(evs, "QOV2500001:1", "SUM").empty());
  }
  // The log names the first three bytes of the record, here those of the first entry in the list.
  const std::string line = "QOV2500001 - first record (04 FD 17) is no meter reading, no METER value";
  EXPECT_TRUE(logged(line)) << log();
  // The first and the last place of the text are the same, so it was logged once for five
  // telegrams. This has to come before the second meter's telegram, which adds a line of its own.
  EXPECT_EQ(log().find("is no meter reading"), log().rfind("is no meter reading")) << "once per meter";
  wmod_meter* other = known_meter(2, "87654321");
  hear(telegram(0x87654321, 7, "046D 2B0FC12C"));
  EXPECT_LT(other->meter, 0);
  EXPECT_TRUE(logged("QOV2500002 - first record (04 6D 2B) is no meter reading, no METER value"));
}

// A four-byte first record that is no reading (a date and time, a VIF
// extension, another quantity) gives no value, but the telegram's status
// fields are taken as from any other: low battery, access number, medium.
TEST_F(WmbusDecode, AFirstRecordThatIsNoReadingStillGivesTheStatusFields) {
  for (const char* first : {"046D 2B0FC12C", "04FD17 00000000", "0420 10000000"}) {
    SCOPED_TRACE(first);
    // Device 1 is made anew for each record, so the first telegram again meets a meter without
    // flags or values.
    clear_devices();
    wmod_meter* d = known_meter(1, "12345678");
    ASSERT_EQ(hear(telegram(0x12345678, 7, "0413 88130000")), 1);
    events();
    clock += 60;
    // The device type changes from 7 to 6, which is why INFO is reported again. LOWBAT is missing
    // from the events because its flag was clear before this telegram.
    ASSERT_EQ(hear(telegram(0x12345678, 6, first, STATUS_LOWBAT, 0, 0x7A, 0x21)), 1);
    EXPECT_TRUE(d->flags & WM_LOWBAT);
    EXPECT_EQ(d->ctr, 0x21);
    EXPECT_EQ(d->mtype, 6);
    auto evs = events();
    EXPECT_EQ(names(evs), (std::vector<std::string>{"QOV2500001:1.INFO", "QOV2500001:1.COUNTER",
                                                    "QOV2500001:0.RSSI_PEER"}));
    EXPECT_EQ(last(evs, "QOV2500001:1", "COUNTER"), 0x21);
    clock += 60;
    ASSERT_EQ(hear(telegram(0x12345678, 6, first, STATUS_LOWBAT, 0, 0x7A, 0x22)), 1);
    evs = events();
    EXPECT_EQ(last(evs, "QOV2500001:0", "LOWBAT"), 1) << "from the following telegram on";
    EXPECT_TRUE(values(evs, "QOV2500001:1", "METER").empty());
    EXPECT_TRUE(values(evs, "QOV2500001:1", "SUM").empty());
    EXPECT_NEAR(d->meter, 5.0, 1e-9) << "the value is kept";
    EXPECT_EQ(d->unit, UNIT_M3);
    // The clock has moved by 60 twice since the reading, so clock - 120 is the time of the one
    // telegram that had a value. The two without a value leave the slot alone.
    EXPECT_EQ(d->hidx, wmbus_slot_of(clock - 120));
  }
}

TEST_F(WmbusDecode, FramesThatAreNoTelegramChangeNothing) {
  wmod_meter* d = known_meter(1, "12345678");
  const std::vector<bytes> frames = {
      qovtest::module_frame(1, 0x06, from_hex("030004")),                 // device management
      radio_frame(bytes(7, 0)),                                            // L of 7
      radio_frame(telegram(0x12345678, 7, "").substr(0, 9)),              // L of 9
      radio_frame(telegram(0x12345678, 7, "").substr(0, 12)),             // L 12: no record area
      from_hex("A5 02 03 30 44"),                                          // shorter than its header says
  };
  // One of these frames is cut within the telegram's header, and another declares 0x30 = 48 bytes
  // but brings one. They must be refused before a field beyond their end is read.
  for (const bytes& f : frames) EXPECT_EQ(decode(port, f, 1), 0) << qovtest::to_hex(f);
  // Still 0: the meter does not count as heard, unlike with an encrypted telegram of its number.
  EXPECT_EQ(d->lasttr, 0u);
  EXPECT_TRUE(events().empty());
}

TEST_F(WmbusDecode, TheFrameIsTracedAndOfferedAsAReceivedLine) {
  known_meter(1, "12345678");
  // Passing 2 as the last argument gives the line the mark T->. The byte 0x64 stands behind the
  // telegram, set off by bars.
  decode(port, radio_frame(telegram(0x12345678, 7, "0413 88130000")), 2);
  EXPECT_TRUE(logged("TRXwm [ttyWM0] T-> C203|442D2C78563412010" "77A10000000041388130000|64|"));
}

// ---- the power device ----

class WmbusPowerDecode : public WmbusDecode {
 protected:
  // The number 00A1B2C3 has to match the bytes C3B2A100 in power_telegram, where the low byte
  // comes first.
  void SetUp() override {
    WmbusDecode::SetUp();
    d = power(1001);
    ASSERT_EQ(put_master(d, -1, "CODE", "00A1B2C3"), 1);
    events();
  }
  // C field 08, manufacturer B4 B0, the device's number, version 01,
  // electricity, CI 7A, then the records (and 2F fillers up to length).
  static bytes power_telegram(const std::string& records, size_t length, uint8_t status = 0) {
    bytes t = from_hex("08 B4B0 C3B2A100 01 02 7A 20") + bytes(1, static_cast<char>(status)) + from_hex("0000");
    t += from_hex(records);
    while (t.size() < length) t.push_back(0x2F);
    return t;
  }
  // The power telegram's records with the switch state and maximum power.
  static std::string power_records(int on, uint16_t max_power) {
    char maxp[8];
    // Low byte first: 600 is 0x0258 and becomes 5802.
    std::snprintf(maxp, sizeof maxp, "%02X%02X", max_power & 0xFF, max_power >> 8);
    return std::string("022B") + maxp + "01FD66" + (on ? "01" : "00") +
           "027C07696870 5F736F63 2003"     // cos_phi 0x0320 = 800
           "027C0471657266 8813"            // freq 5000
           "017C08706D745F63646364 28"      // dcdc_tmp 40
           "017C08706D745F63616364 23"      // dcac_tmp 35
           "027C0B746C6F765F63645F636573 E600";  // sec_dc_volt 230
  }
  wmod_power* d = nullptr;
};

TEST_F(WmbusPowerDecode, EnergyTelegramGivesCounterAndPowerAndMovesTheCycle) {
  // The state decides what the telegram means for the cycle: as the answer to an energy request it
  // makes the power request due.
  d->req_state = REQ_ENERGY_SENT;
  EXPECT_EQ(hear(power_telegram("0403 10270000 022B 2C01", 32)), 1);
  EXPECT_EQ(d->energy, 10000u);
  EXPECT_EQ(d->power, 300);
  EXPECT_EQ(d->req_state, REQ_POWER_DUE);
  EXPECT_EQ(d->senergy, 10000u) << "the first energy starts the sums";
  const auto evs = events();
  EXPECT_EQ(last(evs, "QOV2501001:1", "POWER"), 300);
  // The field holds Wh and the event kWh, so 10000 is reported as 10.0.
  EXPECT_NEAR(last(evs, "QOV2501001:1", "ENERGY_COUNTER"), 10.0, 1e-9);
  // 12000 W: not reported, kept as 0; an energy telegram outside the cycle.
  d->req_state = REQ_DONE;
  EXPECT_EQ(hear(power_telegram("0403 20270000 022B E02E", 32)), 1);
  EXPECT_EQ(d->power, 0);
  // No request was open, so the telegram is marked as one outside the cycle. Its energy is still
  // taken: 0x2720 = 10016.
  EXPECT_EQ(d->req_state, REQ_ENERGY_OUTSIDE);
  EXPECT_TRUE(values(events(), "QOV2501001:1", "POWER").empty());
  // Too short for an energy telegram: taken, but nothing decoded.
  EXPECT_EQ(hear(power_telegram("0403 30270000 022B 2C01", 31)), 1);
  // The telegram of 31 bytes carried 0x2730 = 10032, and the value from the one before stays.
  EXPECT_EQ(d->energy, 10016u);
}

TEST_F(WmbusPowerDecode, PowerTelegramGivesGridValuesAndTheSwitchAndEndsTheCycle) {
  d->req_state = REQ_POWER_SENT;
  // Set beforehand so that the drop to 0 with the switch off can be seen. The power telegram
  // itself carries no present power.
  d->power = 300;
  ASSERT_GE(power_telegram(power_records(1, 600), 92).size(), 92u);
  EXPECT_EQ(hear(power_telegram(power_records(1, 600), 92)), 1);
  EXPECT_EQ(d->max_power, 600);
  EXPECT_EQ(d->cos_phi, 800);
  EXPECT_EQ(d->freq, 5000);
  EXPECT_EQ(d->dc_t, 40);
  EXPECT_EQ(d->ac_t, 35);
  EXPECT_EQ(d->voltage, 230);
  EXPECT_TRUE(d->flags & WM_STATE);
  EXPECT_TRUE(d->wflags & WF_POWER_KNOWN);
  EXPECT_EQ(d->req_state, REQ_DONE);
  auto evs = events();
  // The fields keep the raw numbers and the events are scaled: 800 / 1000 = 0.8 and 5000 / 100 =
  // 50.0.
  EXPECT_NEAR(last(evs, "QOV2501001:2", "COS_PHI"), 0.8, 1e-9);
  EXPECT_NEAR(last(evs, "QOV2501001:2", "FREQUENCY"), 50.0, 1e-9);
  EXPECT_EQ(last(evs, "QOV2501001:3", "STATE"), 1);
  EXPECT_TRUE(values(evs, "QOV2501001:1", "POWER").empty());
  // Switched off: power, frequency and voltage drop to 0.
  EXPECT_EQ(hear(power_telegram(power_records(0, 600), 92)), 1);
  evs = events();
  EXPECT_EQ(last(evs, "QOV2501001:1", "POWER"), 0);
  EXPECT_EQ(last(evs, "QOV2501001:3", "STATE"), 0);
  // The telegram still carries 230, so it is the switch state that brings the voltage to 0.
  EXPECT_EQ(d->voltage, 0);
}

TEST_F(WmbusPowerDecode, PowerDataThatArriveWhileASettingWaitsBringTheSetCommand) {
  // A wanted value waits in max_power_set, with its flag in wflags, until the device reports or
  // acknowledges it.
  d->wflags |= WF_MAXPOWER_SET;
  d->max_power_set = 700;
  d->req_state = REQ_POWER_SENT;
  hear(power_telegram(power_records(1, 600), 92));
  EXPECT_EQ(d->req_state, REQ_SET_DUE) << "power data were not known: the set command is due now";
  // With power data known, a reported value equal to the wanted one ends the setting.
  d->req_state = REQ_DONE;
  // 700 equals the value in max_power_set. The 600 of the telegram before did not, so the flag was
  // still set until now.
  hear(power_telegram(power_records(1, 700), 92));
  EXPECT_FALSE(d->wflags & WF_MAXPOWER_SET);
}

TEST_F(WmbusPowerDecode, TheAcknowledgementTakesThePendingSettingEffect) {
  d->wflags |= WF_MAXPOWER_SET | WF_COSPHI_SET;
  d->max_power_set = 650;
  d->cos_phi_set = -900;
  d->req_state = REQ_SET_SENT;
  // An acknowledgement has C field 00 and ends after the byte A4. It carries no values, so the new
  // ones can come only from max_power_set and cos_phi_set.
  const bytes ack = from_hex("00 B4B0 C3B2A100 01 02 A4");
  EXPECT_EQ(hear(ack), 0) << "an acknowledgement is not counted as taken";
  EXPECT_EQ(d->req_state, REQ_ENERGY_DUE);
  EXPECT_EQ(d->max_power, 650);
  EXPECT_EQ(d->cos_phi, -900);
  EXPECT_FALSE(d->wflags & WF_SET_PENDING);
  // An acknowledgement does not refresh the time of the last telegram either.
  EXPECT_EQ(d->lasttr, 0u);
  const auto evs = events();
  EXPECT_EQ(last(evs, "QOV2501001:2", "MAX_POWER"), 650);
  // A refusal takes nothing.
  d->wflags |= WF_MAXPOWER_SET;
  d->max_power_set = 100;
  d->req_state = REQ_SET_SENT;
  // C field 01 is the refusal. The wanted 100 is given up and 650 stays, but the cycle goes on
  // with the energy request, so one refused setting does not hold up the polling.
  hear(from_hex("01 B4B0 C3B2A100 01 02 A4"));
  EXPECT_EQ(d->max_power, 650);
  EXPECT_FALSE(d->wflags & WF_SET_PENDING);
  EXPECT_EQ(d->req_state, REQ_ENERGY_DUE);
}

TEST_F(WmbusPowerDecode, TelegramsOfOtherMakersNumbersOrVersionsAreNotTaken) {
  // Each differs from a good energy telegram in one byte: the maker, the high byte of the number,
  // the version and the C field. With 40 bytes they are long enough, so they are not refused for
  // their length.
  const std::vector<bytes> others = {
      from_hex("08 B4B1 C3B2A100 01 02 7A 20 00 0000 0403 10270000") + bytes(20, 0x2F),
      from_hex("08 B4B0 C3B2A101 01 02 7A 20 00 0000 0403 10270000") + bytes(20, 0x2F),
      from_hex("08 B4B0 C3B2A100 02 02 7A 20 00 0000 0403 10270000") + bytes(20, 0x2F),
      from_hex("44 B4B0 C3B2A100 01 02 7A 20 00 0000 0403 10270000") + bytes(20, 0x2F),
  };
  for (const bytes& t : others) EXPECT_EQ(hear(t), 0) << qovtest::to_hex(t);
  EXPECT_EQ(d->energy, 0u);
}

}  // namespace
