/*
 * Runs the device log writer against a real file below a temporary root, covering stamp and data
 * formats, the size cut and its failure path. The fixture clears the global param table and names
 * the log; a test then adds the settings it is about, lets logit or write_device_logfile append,
 * and reads the file back as a whole. numbered_lines supplies files of known size, so the expected
 * byte counts can be worked out by hand.
 */
#include <cstdio>
#include <cstdlib>

#include "core/config.h"
#include "core/logmove.h"
#include "tests/core/tmp_root.h"

namespace {

class DeviceLog : public TmpRoot {
 protected:
  void SetUp() override {
    TmpRoot::SetUp();
    // param is global and outlives a test, so settings left by an earlier one would change the
    // format or the limit here.
    for (auto& p : param) p.reset();
    log = path("dev.log");
    set_param(P_DEVLOGFILE, log, 0);
  }
  void TearDown() override {
    for (auto& p : param) p.reset();
    TmpRoot::TearDown();
  }
  std::string log;
};

TEST_F(DeviceLog, QuotedTimeFormatWithLeadingBlankIsUsedBetweenTheQuotes) {
  // The blank before the first quote is skipped, the quotes are dropped and %% becomes one percent
  // sign.
  set_param(P_DEVTIMEFORMAT, " 'T%%'", 0);
  logit("QOV2800001:1.STATE", "1.5", "Lamp");
  EXPECT_EQ(read_file(log), "T% QOV2800001:1.STATE 1.5 Lamp\n");
}

TEST_F(DeviceLog, EmptyTimeFormatGivesEpochSeconds) {
  set_param(P_DEVTIMEFORMAT, "", 0);
  long before = static_cast<long>(time(nullptr));
  // A null value is logged as 0.
  logit("n", nullptr, "a");
  std::string line = read_file(log);
  char* end = nullptr;
  // strtol stops behind the digits, so end points to the rest of the line for the last check.
  long stamp = std::strtol(line.c_str(), &end, 10);
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, before + 2);
  EXPECT_STREQ(end, " n 0 a\n");
}

TEST_F(DeviceLog, DataFormatWithTabEscapes) {
  set_param(P_DEVTIMEFORMAT, "'X'", 0);
  // The setting holds a backslash and a t, which the writer has to turn into a tab. With a data
  // format no blank is put after the stamp, hence "Xtemp".
  set_param(P_DEVDATAFORMAT, "%s\\t%.1f\\t%s", 0);
  logit("temp", "21.46", "Kitchen");
  EXPECT_EQ(read_file(log), "Xtemp\t21.5\tKitchen\n");
}

TEST_F(DeviceLog, UnsafeDataFormatFallsBackToDefaultLine) {
  set_param(P_DEVTIMEFORMAT, "'X'", 0);
  set_param(P_DEVDATAFORMAT, "%s %s %s", 0);
  logit("a", "2", "b");
  // %n makes printf store through its argument, so such a format must be refused before it is
  // used.
  set_param(P_DEVDATAFORMAT, "%n%f%s", 0);
  logit("c", "3", "d");
  EXPECT_EQ(read_file(log), "X a 2 b\nX c 3 d\n");
}

TEST_F(DeviceLog, TrailingBlanksOfTheLineAreDropped) {
  write_device_logfile("S", " v  \t\r ");
  EXPECT_EQ(read_file(log), "S v\n");
}

TEST_F(DeviceLog, ShortFileNameWritesNothing) {
  set_param(P_DEVLOGFILE, "x", 0);
  write_device_logfile("S", "v");
  EXPECT_FALSE(exists("x"));
}

// The format is filled with a text, a floating-point number and a text, so another conversion
// would read the wrong argument. A * takes an extra int and %Lf expects a long double, while %%
// takes nothing and is not counted.
TEST(DevDataFormat, OnlyTextFloatTextIsAccepted) {
  struct {
    const char* format;
    bool valid;
  } cases[] = {
      {"%s %f %s", true},
      {"%-10s|%8.2lf|%s 100%%", true},
      {"%s;%e;%.5s", true},
      {"%%%s %g %s%%", true},
      {"%s %f", false},
      {"%s %f %s %s", false},
      {"%d %f %s", false},
      {"%s %f %d", false},
      {"%n %f %s", false},
      {"%s %*f %s", false},
      {"%s %Lf %s", false},
      {"%1$s %f %s", false},
      {"%ls %f %s", false},
      {"%s %f %s %", false},
      {"", false},
  };
  for (auto& c : cases) EXPECT_EQ(devdataformat_valid(c.format), c.valid) << c.format;
}

// A file of n lines of 100 bytes: "%099d\n".
std::string numbered_lines(int n) {
  std::string s;
  char line[128];
  for (int i = 0; i < n; ++i) {
    std::snprintf(line, sizeof line, "%099d\n", i);
    s += line;
  }
  return s;
}

// Both limits keep 10000 bytes less than the limit. The appended "Sx\n" makes 100003 bytes; the
// last 90000 would start inside a line at 10003, so the cut moves on to 10100 and leaves 89903.
TEST_F(DeviceLog, SizeLimitCutsToLastPartAtLineStart) {
  struct {
    const char* size;
    int lines;
    size_t kept;
  } cases[] = {{"100000", 1000, 90000}, {"500000", 5000, 490000}};
  for (auto& c : cases) {
    set_param(P_DEVLOGSIZE, c.size, 0);
    write_file(log, numbered_lines(c.lines));
    write_device_logfile("S", "x");
    std::string s = read_file(log);
    EXPECT_LE(s.size(), c.kept) << c.size;
    EXPECT_GT(s.size(), c.kept - 100) << c.size;
    EXPECT_EQ(s.substr(s.size() - 3), "Sx\n");
    ASSERT_GE(s.size(), 100u);
    EXPECT_EQ(s.find('\n'), 99u) << "starts at a line boundary";
    EXPECT_EQ(s[0], '0');
  }
}

TEST_F(DeviceLog, SmallFileIsNotCut) {
  set_param(P_DEVLOGSIZE, "100000", 0);
  write_file(log, numbered_lines(10));
  write_device_logfile("S", "x");
  EXPECT_EQ(read_file(log).size(), 1003u);
}

TEST_F(DeviceLog, ExportCommandLeavesSizeAlone) {
  set_param(P_DEVLOGSIZE, "10000", 0);
  // The file is twice the limit, yet with an export command set it just grows by the 3 new bytes.
  set_param(P_DEVLOGEXPORT, "/bin/true", 0);
  write_file(log, numbered_lines(200));
  write_device_logfile("S", "x");
  EXPECT_EQ(read_file(log).size(), 20003u);
}

TEST_F(DeviceLog, ReduceFilesizeKeepsFileModeAndLeavesNoWorkFiles) {
  write_file(log, numbered_lines(300));
  chmod(log.c_str(), 0600);
  EXPECT_EQ(reduce_filesize(log.c_str(), 10000, 100), 0);
  struct stat st;
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 9900);
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(root)) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 2);  // var/ and dev.log
}

TEST_F(DeviceLog, ReduceFilesizeFailureKeepsTheOriginal) {
  // A folder cannot be read as a file: the cut fails and nothing is lost.
  std::string dir = path("adir");
  std::filesystem::create_directories(dir);
  write_file(dir + "/inside", "keep");
  // The folder stays as it was, and the loop below looks for work files named "adir." plus a
  // suffix beside it.
  EXPECT_NE(reduce_filesize(dir.c_str(), 1, 1), 0);
  EXPECT_EQ(read_file(dir + "/inside"), "keep");
  for (auto& e : std::filesystem::directory_iterator(root))
    EXPECT_EQ(e.path().filename().string().rfind("adir.", 0), std::string::npos) << e.path();
}

}  // namespace
