// Telegrams from a radio stick's "b" lines: both kinds of block CRC, the
// telegram rebuilt and decoded, long telegrams with their later blocks
// stripped, and lines that are refused.
#include "tests/gateways/wmbus_fixture.h"

namespace {

const std::string WATER_LINE = "b19442D2C7856341201074FAF7A100000000413881300002F2F2F2F2F435D";

class WmbusStick : public WmbusEnv {
 protected:
  void SetUp() override {
    WmbusEnv::SetUp();
    stick = plain_port("ttyACM0", IFACE_QOV);
    m = meter(1);
    ASSERT_EQ(put_master(m, -1, "CODE", "12345678"), 1);
    events();
  }
  int receive(const std::string& line) { return process_wmbus_hex_received(stick, line.c_str()); }

  serial_interface* stick = nullptr;
  wmod_meter* m = nullptr;
};

TEST_F(WmbusStick, AWaterMeterLineIsCheckedRebuiltAndDecoded) {
  EXPECT_EQ(receive(WATER_LINE), 1);
  const auto evs = events();
  EXPECT_NEAR(last(evs, "QOV2500001:1", "METER"), 5.0, 1e-6);
  EXPECT_EQ(values(evs, "QOV2500001:1", "INFO"), std::vector<qovtest::Value>{qovtest::v_str("Water")});
  EXPECT_EQ(last(evs, "QOV2500001:1", "COUNTER"), 0x10);
  EXPECT_EQ(value(m, 1, "METER"), "5.000");
  EXPECT_EQ(m->unit, UNIT_M3);
  const param_rec* rec = get_device_paramset_rec(m, 1, "METER");
  ASSERT_NE(rec, nullptr);
  EXPECT_STREQ(param_unit(rec), "m&#179;");
  EXPECT_TRUE(logged("USB(/ttyACM0) WMOD-CUL crc ok!"));
  EXPECT_TRUE(values(evs, "QOV2500001:0", "RSSI_PEER").empty()) << "a stick's frame carries no RSSI";
}

TEST_F(WmbusStick, ALineAlteredInItsFirstBlockIsDroppedWithTheCrcMessage) {
  std::string line = WATER_LINE;
  line[5] = '3';
  EXPECT_EQ(receive(line), 0);
  EXPECT_TRUE(logged("USB(/ttyACM0) WMOD-CUL crc1(4FAF,"));
  EXPECT_TRUE(logged(line));
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(m->lasttr, 0u);
}

TEST_F(WmbusStick, LongTelegramsHaveTheirBlockCrcsCheckedAndStripped) {
  // 46 bytes after the L field: the first block, then blocks of 16, 16 and 5.
  bytes t = telegram(0x12345678, 0x02, "04 03 40E20100 2F2F2F2F2F2F2F2F2F2F2F2F2F2F2F2F2F2F2F2F2F2F2F2F0102");
  ASSERT_EQ(t.size(), 46u);
  const std::string line = qovtest::stick_line(t);
  ASSERT_EQ(line.size(), 1u + 2 * (1 + 46 + 2 * 4));
  EXPECT_EQ(receive(line), 1);
  EXPECT_TRUE(logged("WMOD-CUL crc ok!"));
  EXPECT_NEAR(last(events(), "QOV2500001:1", "METER"), 123.456, 1e-6);
  EXPECT_EQ(m->unit, UNIT_KWH);
  EXPECT_EQ(m->mtype, 0x02);

  // A later block's CRC wrong: the warning, the telegram is kept.
  std::string bad = line;
  bad[bad.size() - 1] = bad.back() == '0' ? '1' : '0';
  EXPECT_EQ(receive(bad), 1);
  EXPECT_TRUE(logged("USB(/ttyACM0) WMOD-CUL crc2("));
  EXPECT_EQ(value(m, 1, "METER"), "123.456");
}

TEST_F(WmbusStick, ARecordAcrossTwoLaterBlocksReadsWhole) {
  wmod_power* pd = power(1001);
  ASSERT_EQ(put_master(pd, -1, "CODE", "00A1B2C3"), 1);
  events();
  // Energy 1000 Wh, three volume records, then the power record 02 2B 2C01
  // (300 W) at telegram bytes 38-41: across the third and fourth block.
  bytes t = from_hex("08 B4B0 C3B2A100 01 02 7A 20 00 0000");
  t += from_hex("0403E8030000 041300000000 041300000000 041300000000 022B2C01 01FD0000");
  ASSERT_EQ(t.size(), 46u);
  EXPECT_EQ(receive(qovtest::stick_line(t)), 1);
  const auto evs = events();
  EXPECT_EQ(last(evs, "QOV2501001:1", "POWER"), 300);
  EXPECT_NEAR(last(evs, "QOV2501001:1", "ENERGY_COUNTER"), 1.0, 1e-9);
  EXPECT_FALSE(logged("crc2"));
}

TEST_F(WmbusStick, ATrailingReceptionByteAfterTheLastCrcDoesNotMatter) {
  EXPECT_EQ(receive(WATER_LINE + "3C"), 1);
}

TEST_F(WmbusStick, LinesTooShortOrWithoutAFirstBlockAreRefusedSilently) {
  const std::vector<std::string> refused = {
      "", "b", "b1", "b19", WATER_LINE.substr(0, WATER_LINE.size() - 1), WATER_LINE.substr(0, 25),
      "b08442D2C785634120107", "b00", "bZZ442D2C7856341201074FAF",
  };
  for (const std::string& line : refused) EXPECT_EQ(receive(line), 0) << line;
  EXPECT_EQ(process_wmbus_hex_received(stick, nullptr), 0);
  EXPECT_FALSE(logged("WMOD-CUL crc"));
  EXPECT_TRUE(events().empty());
}

// A telegram of more than 110 bytes does not fit the 255 characters a stick
// line is read in: it arrives cut, is dropped, and is logged once per meter.
TEST_F(WmbusStick, ATelegramCutAtTheStickLineLimitIsLoggedOncePerMeter) {
  const std::string filler(2 * 110, 'F');
  const auto cut_line = [&](uint32_t id) {
    bytes t = telegram(id, 0x07, "0413 88130000" + filler);
    return qovtest::stick_line(t).substr(0, 255);
  };
  struct row {
    uint32_t id;
    size_t logged;  // lines of that meter logged so far
  } rows[] = {{0x12345678, 1}, {0x12345678, 1}, {0x0000ABCD, 1}, {0x12345678, 1}};
  for (const row& r : rows) {
    EXPECT_EQ(receive(cut_line(r.id)), 0);
    char text[96];
    std::snprintf(text, sizeof text, "WMOD-CUL telegram of %08X (L %d) longer than a stick line of 255 characters",
                  r.id, 14 + 6 + 110);
    const std::string log_now = log();
    size_t n = 0;
    for (size_t at = log_now.find(text); at != std::string::npos; at = log_now.find(text, at + 1)) n++;
    EXPECT_EQ(n, r.logged) << text;
  }
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(m->lasttr, 0u);
}

TEST_F(WmbusStick, AMeterBoundToAnotherInterfaceDoesNotTakeTheStick) {
  ASSERT_EQ(put_master(m, -1, "DEVICE", "ttyWM0"), 0);
  EXPECT_EQ(receive(WATER_LINE), 0);
  ASSERT_EQ(put_master(m, -1, "DEVICE", "ttyACM0"), 0);
  EXPECT_EQ(receive(WATER_LINE), 1);
}

}  // namespace
