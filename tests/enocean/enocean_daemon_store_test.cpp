// EnOcean devices kept in the paramset store through the running daemon:
// every kind's block loads, reads back through getValue, and is written
// again byte for byte when the daemon stops; the light sensor's history and
// the key switch's command as the status listing shows them.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "tests/e2e/methods_fixture.h"

namespace {

using methods_e2e::MethodsDaemon;
using qovtest::Value;
using qovtest::v_bool;
using qovtest::v_double;
using qovtest::v_int;
using qovtest::v_str;

// " KEY a b c ..." with the numbers from..to.
std::string numbers(const std::string& key, int from, int to, int step = 1) {
  // Both bounds are included, and a step that does not land on the upper one stops below it. With
  // from above to, only the key remains. For example numbers("DSUM 2", 100, 2400, 100) gives 24
  // values, the hours of one day.
  std::string s = " " + key;
  for (int v = from; v <= to; v += step) s += " " + std::to_string(v);
  return s;
}
// Each row holds 24 hourly values in hundredths: TMIN runs from -200 to 2100, so (2100 + 200) /
// 100 + 1 = 24. The lowest and highest of them are what the TEMP_MIN_24H and HUM_MAX_24H cases
// read back, as -2.0 and 63.0.
std::string stat_rows(bool humidity) {
  std::vector<std::string> rows = {" SIDX 5", numbers("TMIN", -200, 2100, 100), numbers("TMAX", -100, 2200, 100)};
  if (humidity) {
    rows.push_back(numbers("HMIN", 3000, 5300, 100));
    rows.push_back(numbers("HMAX", 4000, 6300, 100));
  }
  std::string s;
  // The rows are joined into one string with line breaks between them and none at the end, because
  // block_text adds the last one. A break here as well would leave an empty line that the saved
  // store has to match.
  for (size_t i = 0; i < rows.size(); i++) s += (i ? "\n" : "") + rows[i];
  return s;
}

// Times of last telegrams a moment ago and hour marks ahead, so that the
// device timers find nothing due while the daemon runs.
const long recent = static_cast<long>(time(nullptr)) - 100;
// The offset k gives the time fields different values, so two of them swapped on the way through
// load and save would break the text comparison. The largest k in the table is 29, which is still
// 71 seconds before the program started.
std::string ago(int k) { return std::to_string(recent + k); }
// These marks lie nearly two hours after the program's start: ahead(11) is 7200 + 11 - 100 = 7111
// seconds away, far longer than the test runs.
std::string ahead(int k) { return std::to_string(recent + 7200 + k); }

// One device: its header and the lines its family writes, in the writer's form.
struct block {
  // The header goes to the store without a line break, as do the lines; block_text supplies them
  // when the saved file is searched.
  std::string header;
  std::vector<std::string> lines;
};

// The table calls ago() and ahead() while it is being built, and objects of one source file are
// initialized in the order of their definition. It therefore has to stay below recent; placed
// above it, the times would be counted from zero. Spacing and number format matter too, since the
// saved text is compared with these strings as they stand.
const std::vector<block> blocks = {
    {"33 00001 HM-PB-2-WM", {"'' 4278190081 5 -99 0 58624 -1 1 0", " SYSCMD 1 0 echo off", " SYSCMD 1 1 echo on"}},
    {"34 00001 HM-Sec-SC", {"'ttyUSB0' 16909060 1 3 " + ago(0)}},
    {"35 00001 HM-RC-P1", {"'' 16909061 120 15 " + ago(1) + " 12 1 90", " SYSCMD 1 0 echo away", " SYSCMD 1 1 echo home"}},
    {"35 01001 HM-WS550STH-I", {" PARAM '' 16909062 3 5 " + ago(2) + " 2150 1 -20", stat_rows(false)}},
    {"35 02001 HM-WS550STH-I", {" PARAM '' 16909063 3 " + ago(3) + " 2150 5049 1 0 0 2", stat_rows(true)}},
    {"35 03001 HM-Sec-MDIR", {" PARAM '' 16909064 11 3 " + ago(4) + " 1 2 131 1 0 -10 60 " + ahead(100)}},
    {"35 04001 HM-Sen-LI-O",
     {" PARAM '' 16909065 3 4 " + ago(5) + " 555", " HIDX 30 25 25", numbers("HIST", 1, 10), numbers("HIST", 11, 20),
      numbers("HIST", 21, 25)}},
    {"35 05001 HM-WDS100-C6-O", {" PARAM '' 16909066 3 0 " + ago(6), " PARAM1 500 215 33 -5 0", " PARAM2 1 2 3"}},
    {"35 06001 HM-CC-TC",
     {" PARAM '' 16909067 3 3 " + ago(7) + " 2100 0 0 2000 128 800 50 2 4500 0", " SYSCMD 1 0 echo cold",
      " SYSCMD 1 1 echo warm"}},
    {"35 07001 HM-Sec-SC", {" PARAM '' 16909068 435 8 " + ago(8) + " 131 17 150 300 255", " SYSCMD 0 echo window"}},
    {"35 08001 HM-PB-2-WM", {" PARAM '' 16909069 1 " + ago(9) + " 50", " SYSCMD 0 echo dim"}},
    {"35 09001 HM-EM-CMM",
     {" PARAM '' 16909070 51 1 " + ago(10), " CHANNEL 1 12345 1000 500 1 17.250 3 " + ahead(11) + " 7 8",
      numbers("DSUM 1", 1, 24), " CHANNEL 2 0 1 0 1 0.000 0 0 0 0", numbers("DSUM 2", 100, 2400, 100)}},
    {"35 10001 HM-WS550STH-I", {" PARAM '' 16909071 11 12 8 " + ago(12) + " -10 20 130 -1 0"}},
    {"36 00001 HM-LC-Sw1-FM",
     {" PARAM '' 4286578688 19 5", " CHANNEL 1 0 1 0 0 16909072 " + ago(13) + " 0 165 1 15 1500 0 0 0",
      " CHANNEL 2 1 0 0 0 0 0 0 0 0 0 0 0 0 0"}},
    {"36 01001 HM-LC-Dim1T-FM", {" PARAM '' 0 0 0", " CHANNEL 1 2 80 0 100 16909073 " + ago(14) + " 11 166 2 20 300 0 2 0"}},
    {"36 02001 HM-LC-Bl1-FM", {" PARAM '' 0 1 0", " CHANNEL 1 3 30 0 0 16909074 " + ago(15) + " 0 165 3 40 42 2 0 1"}},
    {"36 03001 HM-CC-VD", {" PARAM '' 0 8", " PARAMA 4 0 0 7 16909075 16909076 16909077 " + ago(16)}},
    {"36 04001 HM-CC-VD",
     {" LINK 'QOV-THFILE:1' ''", " PARAM '' 0 131360 32 1", " PARAMA 7 16909078 " + ago(17) + " 210 -5 205 30",
      " PARPI 1500 2.000 " + ago(18) + " 0.000000 0 0"}},
    {"36 05001 HM-RC-19", {" PARAM '' 0 1048561 8", numbers("COMMAND", -1, 14)}},
    {"37 00001 HM-ES-PMSw1-Pl",
     {" PARAM '' 16909079 11 3 4", " SWITCH 1 0 0", " POWER 120 5000 100 10 " + ago(19) + " " + ago(20) + " " + ago(21),
      " SIDX 5 " + ahead(22) + " 9 10", numbers("DSUM", 100, 100 + 23), " SYSCMD 0 echo plug"}},
    {"37 01001 HM-Sec-RHS", {" PARAM '' 16909080 2683 65535 " + ago(23), " SENSOR 5 -10 215 455 300 2 0", " KEYS 7 9 600 5"}},
    {"37 02001 HM-LC-Sw1-FM", {" PARAM '' 16909081 11 2 " + ago(24), " CHANNEL 1 100 0 0 100 1", " CHANNEL 2 0 0 0 100 2"}},
    {"37 03001 HM-LC-Dim1T-FM", {" PARAM '' 16909082 11 1 " + ago(25), " CHANNEL 1 50 0 0 100 0"}},
    {"37 04001 HM-LC-Ja1PBU-FM", {" PARAM '' 16909083 11 1 " + ago(26), " CHANNEL 1 30 40 3000 200 4 1"}},
    {"37 05001 HM-Sec-SC", {" PARAM '' 16909084 3 65 " + ago(27), " SENSOR 2150 4950 350 100 -200 980 80 -15 20"}},
    {"37 06001 HM-RC-P1", {" PARAM '' 16909085 1 10 " + ago(28), " SENSOR 15", " SYSCMD 0 echo key"}},
    {"37 07001 HM-Sec-SC", {" PARAM '' 16909086 262307 " + ago(29) + " 16909087 20 90"}},
};

// Keeps the table's order, each header directly followed by its own lines, as a line without a
// header of its own belongs to the device above it.
std::vector<std::string> store_lines() {
  std::vector<std::string> out;
  for (const block& b : blocks) {
    out.push_back(b.header);
    out.insert(out.end(), b.lines.begin(), b.lines.end());
  }
  return out;
}

// Ends the last line with a break too, so that a saved line with further fields or digits after
// the expected ones does not count as a match.
std::string block_text(const block& b) {
  std::string s = b.header + "\n";
  for (const std::string& l : b.lines) s += l + "\n";
  return s;
}

class EnoDaemonStore : public MethodsDaemon {
 protected:
  Value get(const std::string& address, const std::string& name) {
    return call("getValue", {v_str(address), v_str(name)}).result;
  }
};

// The expected values follow from the stored numbers: code 16909060 is hex 01020304, the light
// history 1 to 25 has median and mean 13, the second meter channel sums 100 to 2400 in steps of
// 100 to 30000, and the metering switch sums 100 to 123 to 2676. A changed line in the table needs
// its case here changed as well.
TEST_F(EnoDaemonStore, EveryKindRoundTripsAndReadsBack) {
  start(store_lines());
  struct value_case {
    const char* address;
    const char* name;
    Value want;
  } cases[] = {
      {"QOV3300001:1", "CMD_EXEC_TRUE", v_str("echo on")},
      {"QOV3300001", "LONGPRESS_TIME", v_double(0.5)},
      {"QOV3400001", "DEVICE", v_str("ttyUSB0")},
      {"QOV3400001", "CODE", v_str("01020304")},
      {"QOV3500001:2", "AWAY_TIME", v_int(120)},
      {"QOV3501001:1", "TEMPERATURE", v_double(21.5)},
      {"QOV3501001:1", "TEMP_MIN_24H", v_double(-2.0)},
      {"QOV3502001:1", "HUM_MAX_24H", v_double(63.0)},
      {"QOV3504001:1", "MEDIAN", v_double(13)},
      {"QOV3504001:1", "MEAN", v_double(13)},
      {"QOV3505001:2", "BRIGHTNESS_SOUTH", v_int(200)},
      {"QOV3506001:3", "SETPOINT", v_double(20.0)},
      {"QOV3507001", "CMD_EXEC", v_str("echo window")},
      {"QOV3509001:1", "ENERGY_COUNTER", v_double(12.345)},
      {"QOV3509001:2", "SUM_24H", v_double(30000)},
      {"QOV3600001:1", "CODE", v_str("01020310")},
      {"QOV3600001:2", "STATE", v_bool(false)},
      {"QOV3601001:1", "LEVEL", v_double(0.31)},
      {"QOV3602001:1", "REFERENCE_RUNNING_TIME_BOTTOM_TOP", v_int(42)},
      {"QOV3604001:1", "HMSERIAL", v_str("QOV-THFILE:1")},
      {"QOV3604001:2", "SETPOINT", v_double(21.0)},
      {"QOV3605001:1", "CMD", v_str("15,15,255,255")},
      {"QOV3700001:2", "SUM_24H", v_double(2676)},
      {"QOV3701001:4", "HUMIDITY", v_int(46)},
      {"QOV3702001:2", "ID", v_str("2")},
      {"QOV3705001:1", "TEMPERATURE", v_double(21.35)},  // 21.50 with its offset of -0.15
      {"QOV3707001", "LOW_BAT_LIMIT", v_int(20)},
  };
  for (const value_case& c : cases) {
    const Value got = get(c.address, c.name);
    // The expected value's type picks the comparison: doubles come from scaled integers and get a
    // tolerance of 0.001, while strings, integers and booleans must be equal.
    if (c.want.tag == qovtest::Tag::Double)
      EXPECT_NEAR(got.d, c.want.d, 1e-3) << c.address << " " << c.name;
    else
      EXPECT_EQ(got, c.want) << c.address << " " << c.name;
  }
  // A whole paramset reads the same values.
  const Value light = call("getParamset", {v_str("QOV3504001:1"), v_str("VALUES")}).result;
  // An assertion rather than an expectation, because the next line follows the pointer and would
  // crash on a missing member.
  ASSERT_NE(light.member("MEDIAN"), nullptr);
  EXPECT_NEAR(light.member("MEDIAN")->d, 13, 1e-3);
  EXPECT_NEAR(light.member("LUX")->d, 555, 1e-3);
  const Value master = call("getParamset", {v_str("QOV3600001:1"), v_str("MASTER")}).result;
  ASSERT_NE(master.member("CODE"), nullptr);
  EXPECT_EQ(master.member("CODE")->s, "01020310");
  EXPECT_EQ(master.member("EEP")->i, 0);
  // The store is written when the daemon stops, so the file may be read only after this call.
  stop();
  const std::string saved = qovtest::read_file(env_.root() + "qovd.ps");
  // Each block is looked for as one piece of text, which proves its lines are complete and
  // adjacent but leaves the order of the devices open.
  for (const block& b : blocks) EXPECT_NE(saved.find(block_text(b)), std::string::npos) << block_text(b) << "\n--\n" << saved;
  // The history in its lines of ten.
  EXPECT_NE(saved.find("\n HIST 1 2 3 4 5 6 7 8 9 10\n HIST 11 12 13 14 15 16 17 18 19 20\n HIST 21 22 23 24 25\n"),
            std::string::npos);
}

// A switch actuator stored without CHANNEL lines beside one that stored
// offset 3: the daemon's load keeps every channel on the offset it has but
// the clashing fourth, which moves to the first free one; the controller
// reads those offsets and the store written at the stop keeps them.
TEST_F(EnoDaemonStore, ALoadMovesOnlyTheChannelThatClashes) {
  // The first device has no stored offsets and would number its eight channels 0 to 7; the second
  // already holds offset 3, which is the clash.
  start({"36 00001 HM-LC-Sw1-FM", " PARAM '' 0 112 0", "36 00002 HM-LC-Sw1-FM", " PARAM '' 0 0 0",
         " CHANNEL 1 3 0 0 0 0 0 0 0 0 0 0 0 0 0"});
  // Index 3 is channel 4, whose natural offset 3 belongs to the other device. Offsets 0 to 2 and 4
  // to 7 are in use by its neighbours, so the first free one is 8.
  const std::vector<int> want = {0, 1, 2, 8, 4, 5, 6, 7};
  for (size_t c = 0; c < want.size(); c++)
    EXPECT_EQ(get("QOV3600001:" + std::to_string(c + 1), "ID"), v_int(want[c])) << "channel " << c + 1;
  EXPECT_EQ(get("QOV3600002:1", "ID"), v_int(3));
  EXPECT_TRUE(logged("QOV3600001: stored sender ID offsets settled: ID of channel 4 none stored -> 8\n"));
  stop();
  const std::string saved = qovtest::read_file(env_.root() + "qovd.ps");
  // Cutting out the first device's part keeps the other device's CHANNEL lines from satisfying the
  // search below. If the first header is missing, find returns the largest possible value and the
  // assertion stops the test before substr is called with it.
  const size_t from = saved.find("36 00001 HM-LC-Sw1-FM\n"), to = saved.find("36 00002 ");
  ASSERT_LT(from, to) << saved;
  const std::string eight = saved.substr(from, to - from);
  for (size_t c = 0; c < want.size(); c++) {
    // The space at the end closes the number, so that offset 8 is not found in a line that holds
    // 80, and the leading break ties the match to the start of a line.
    const std::string line = "\n CHANNEL " + std::to_string(c + 1) + " " + std::to_string(want[c]) + " ";
    EXPECT_NE(eight.find(line), std::string::npos) << line << "\n--\n" << eight;
  }
  EXPECT_NE(saved.find("36 00002 HM-LC-Sw1-FM\n PARAM '' 0 0 0\n CHANNEL 1 3 "), std::string::npos) << saved;
}

}  // namespace
