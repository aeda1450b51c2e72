/*
 * Checks the log file writer from outside: tests set the LOGFILE, LOGSIZE, LOGFILEMOVE and
 * LOGFLAGS parameters, write through ddprintf, write_syslog or dump_data, then read the file back
 * and compare it with the prefix stripped. The covered ground is line assembly, cutting, rotation
 * to ".0", lines held before the file is known, and the folding of repeated messages. The writer's
 * state belongs to the whole process, so the fixture resets what it can, and tests that count
 * repeats first call flush_repeated_log(true) to end any earlier run.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/log.h"

namespace {

// Gives each test its own folder and a log file in it, with a LOGSIZE large enough that rotation
// happens just where a test lowers it.
class LogFile : public ::testing::Test {
 protected:
  std::string dir;
  std::string file;

  void SetUp() override {
    char tmpl[] = "/tmp/qovlogXXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir = tmpl;
    file = dir + "/qovd.log";
    set_param(P_LOGFILE, file, 0);
    set_param(P_LOGSIZE, "1000000", 0);
    set_param(P_LOGFILEMOVE, "", 0);
    set_param(P_LOGFLAGS, "", 0);
    // A test may end in the middle of a line; without this reset the next test's first text would
    // be treated as its continuation and get no prefix.
    log_line_start = 1;
    log_ready = 1;
  }
  void TearDown() override {
    // Cleared before the folder goes, so that later log text is not aimed at a deleted path.
    set_param(P_LOGFILE, "", 0);
    // Rotation can start a child that moves files; waiting until waitpid finds no more children
    // keeps it from working in the folder during its removal.
    while (waitpid(-1, nullptr, 0) > 0) {
    }
    std::filesystem::remove_all(dir);
  }
  // A missing file reads as an empty string, so lines() then returns no lines.
  static std::string read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    std::istringstream in(read(file));
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
};

// "%d.%m.%Y %X.%02ld [%d] "
const std::regex prefix_re(R"(^\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\.\d\d \[\d+\] )");

}  // namespace

TEST_F(LogFile, PiecesFormOnePrefixedLine) {
  // No newline yet, so the line stays open and "def" joins it without a second prefix. The four
  // pieces of text thus give three lines.
  ddprintf("abc");
  ddprintf("def\n");
  ddprintf("l1\nl2\n");
  auto l = lines();
  ASSERT_EQ(l.size(), 3u);
  for (const auto& line : l) EXPECT_TRUE(std::regex_search(line, prefix_re)) << line;
  EXPECT_EQ(std::regex_replace(l[0], prefix_re, ""), "abcdef");
  EXPECT_EQ(std::regex_replace(l[1], prefix_re, ""), "l1");
  EXPECT_EQ(std::regex_replace(l[2], prefix_re, ""), "l2");
  std::string pid = "[" + std::to_string(getpid()) + "] ";
  EXPECT_NE(l[0].find(pid), std::string::npos);
}

TEST_F(LogFile, ShortOrEmptyLogfileDisablesTheFile) {
  // A one-character path counts as no log file; "x" would otherwise appear in the current
  // directory.
  set_param(P_LOGFILE, "x", 0);
  ddprintf("nothing\n");
  EXPECT_FALSE(std::filesystem::exists("x"));
  set_param(P_LOGFILE, "", 0);
  ddprintf("nothing\n");
  ddprintf(nullptr);
  // The writer must be ready again after each of these early ends, or later text would be lost.
  EXPECT_EQ(log_ready, 1);
}

TEST_F(LogFile, HeapBytesWithLogflagsBit0) {
  set_param(P_LOGFLAGS, "1", 0);
  ddprintf("heap\n");
  auto l = lines();
  ASSERT_EQ(l.size(), 1u);
  // With bit 0 set, a number in braces stands between the process id and the text.
  EXPECT_TRUE(std::regex_search(l[0], std::regex(R"(\] \{\d+\} heap$)"))) << l[0];
}

TEST_F(LogFile, OverlongTextIsCut) {
  std::string big(5000, 'x');
  ddprintf("%s", big.c_str());
  auto l = lines();
  ASSERT_EQ(l.size(), 1u);
  std::string body = std::regex_replace(l[0], prefix_re, "");
  // 1997 characters and three dots make 2000.
  EXPECT_EQ(body, std::string(1997, 'x') + "...");
  // The text had no newline, yet the cut line counts as finished, so the next text starts with a
  // prefix.
  EXPECT_EQ(log_line_start, 1);
}

TEST_F(LogFile, SyslogIsCopiedIntoTheLogFile) {
  write_syslog(6, "hello %d", 5);
  write_syslog_only(6, "not copied %d", 6);
  auto l = lines();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(std::regex_replace(l[0], prefix_re, ""), "syslog: hello 5");
}

// Lines before LOGFILE is known wait for it: written ahead of the first text
// it gets, at most EARLY_LOG_LINES_MAX of them and a note of the rest; none
// when no LOGFILE comes.
TEST_F(LogFile, SyslogLinesBeforeTheLogFileIsKnownAreWrittenIntoIt) {
  set_param(P_LOGFILE, "", 0);
  hold_early_log_lines();
  // The number makes each message different; equal ones would be folded into a repeat count. The
  // last three exceed the limit and are merely counted.
  for (size_t i = 0; i < EARLY_LOG_LINES_MAX + 3; i++) write_syslog(3, "early %zu", i);
  set_param(P_LOGFILE, file, 0);
  // The first text to reach the file brings the held lines out ahead of itself.
  ddprintf("trace once known\n");
  write_syslog(4, "later");
  write_early_log_lines();
  auto l = lines();
  // The held lines, the note about the other three, the trace and "later": EARLY_LOG_LINES_MAX + 3
  // in all.
  ASSERT_EQ(l.size(), EARLY_LOG_LINES_MAX + 3);
  EXPECT_EQ(std::regex_replace(l[0], prefix_re, ""), "syslog: early 0");
  EXPECT_EQ(std::regex_replace(l[EARLY_LOG_LINES_MAX - 1], prefix_re, ""),
            "syslog: early " + std::to_string(EARLY_LOG_LINES_MAX - 1));
  EXPECT_EQ(std::regex_replace(l[EARLY_LOG_LINES_MAX], prefix_re, ""),
            "syslog: 3 more lines before the log file was known");
  EXPECT_EQ(std::regex_replace(l[EARLY_LOG_LINES_MAX + 1], prefix_re, ""), "trace once known");
  EXPECT_EQ(std::regex_replace(l[EARLY_LOG_LINES_MAX + 2], prefix_re, ""), "syslog: later");

  std::filesystem::remove(file);
  set_param(P_LOGFILE, "", 0);
  hold_early_log_lines();
  write_syslog(3, "nobody reads this");
  // Ends the holding while LOGFILE is still empty, which drops the held line; setting the file
  // afterwards does not bring it back.
  write_early_log_lines();
  set_param(P_LOGFILE, file, 0);
  write_syslog(6, "after");
  ASSERT_EQ(lines().size(), 1u);
}

TEST_F(LogFile, UnopenableFileGoesToSyslogOnly) {
  set_param(P_LOGFILE, dir + "/missing/dir/qovd.log", 0);
  ddprintf("lost\n");  // the failure is logged to syslog, not back into the writer
  write_syslog(4, "also %s", "fine");
  EXPECT_EQ(log_ready, 1);
}

TEST_F(LogFile, RotatesPastOneThousandBytesWhenLogsizeIsSmaller) {
  // A LOGSIZE of 10 acts as 1000. With a five-digit process id a line takes 31 + 80 + 1 = 112
  // bytes, so eight lines make 896 and the ninth, at 1008, triggers the move.
  set_param(P_LOGSIZE, "10", 0);
  std::string chunk(80, 'a');
  std::string moved = file + ".0";
  int written = 0;
  // The bound of 50 ends the loop if rotation never happens.
  while (!std::filesystem::exists(moved) && written < 50) {
    ddprintf("%s\n", chunk.c_str());
    written++;
  }
  ASSERT_TRUE(std::filesystem::exists(moved));
  auto moved_size = std::filesystem::file_size(moved);
  EXPECT_GT(moved_size, 1000u);
  EXPECT_LT(moved_size, 1000u + 200u);  // moved at the first text past the limit
  EXPECT_GE(written, 8);
  ddprintf("%s\n", chunk.c_str());
  // The text after a move starts a new file, which holds this one line.
  EXPECT_LT(std::filesystem::file_size(file), 200u);
}

TEST_F(LogFile, RotationNeedsAWholeLine) {
  set_param(P_LOGSIZE, "1000", 0);
  std::string chunk(1500, 'b');
  ddprintf("%s", chunk.c_str());  // no newline: the line is still open
  EXPECT_FALSE(std::filesystem::exists(file + ".0"));
  // The size was already past the limit; ending the line is what lets the move happen.
  ddprintf("\n");
  EXPECT_TRUE(std::filesystem::exists(file + ".0"));
}

TEST_F(LogFile, NoRotationForZeroOrPlusSizes) {
  std::string chunk(200, 'c');
  for (const char* size : {"0", "+1000", "none"}) {
    set_param(P_LOGSIZE, size, 0);
    // Ten lines add over 2000 bytes per size, and the file keeps growing through the three rounds,
    // so later sizes start well past 1000.
    for (int i = 0; i < 10; i++) ddprintf("%s\n", chunk.c_str());
    EXPECT_FALSE(std::filesystem::exists(file + ".0")) << size;
  }
}

TEST_F(LogFile, PendingMovedFileBlocksRotationWithMoveFolder) {
  std::string folder = dir + "/archive";
  std::filesystem::create_directory(folder);
  set_param(P_LOGFILEMOVE, folder, 0);
  set_param(P_LOGSIZE, "1000", 0);
  std::ofstream(file + ".0") << "old";
  // One text past the limit: the pending ".0" blocks the rename, so the log
  // keeps its name; the move child takes the old ".0" into the folder.
  std::string chunk(1500, 'd');
  ddprintf("%s\n", chunk.c_str());
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_GT(std::filesystem::file_size(file), 1500u);
  bool archived = false;
  // The move runs in another process, so the folder is polled for up to two seconds (200 times 10
  // ms). The content is compared because the archived name is not assumed.
  for (int i = 0; i < 200 && !archived; i++) {
    for (auto& e : std::filesystem::directory_iterator(folder)) archived |= read(e.path().string()) == "old";
    if (!archived) usleep(10000);
  }
  EXPECT_TRUE(archived);
}

TEST_F(LogFile, WithoutMoveFolderAnOldMovedFileIsReplaced) {
  set_param(P_LOGSIZE, "1000", 0);
  std::ofstream(file + ".0") << "old";
  std::string chunk(600, 'e');
  // Both lines go out in one text of over 1200 bytes, and the move comes after it. The log file is
  // then absent until the next text creates it.
  ddprintf("%s\n%s\n", chunk.c_str(), chunk.c_str());
  EXPECT_NE(read(file + ".0"), "old");
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(LogFile, NoLinkFollowedInWorldWritableFolder) {
  std::string shared = dir + "/shared";
  std::filesystem::create_directory(shared);
  // chmod is not subject to the umask, unlike the mode create_directory gives, so the folder
  // really is writable by everyone.
  chmod(shared.c_str(), 01777);
  std::string target = dir + "/target";
  std::ofstream(target) << "keep";
  std::string link = shared + "/qovd.log";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  set_param(P_LOGFILE, link, 0);
  ddprintf("into the link?\n");
  EXPECT_EQ(read(target), "keep");
}

TEST_F(LogFile, HexDump) {
  unsigned char bytes[20];
  for (int i = 0; i < 20; i++) bytes[i] = static_cast<unsigned char>(i + 0x3E);
  // Replaces 0x3F with a zero, which must show as a dot in the text column.
  bytes[1] = 0;
  dump_data(bytes, 20);
  // A length of 0 adds no line.
  dump_data(bytes, 0);
  auto l = lines();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(std::regex_replace(l[0], prefix_re, ""),
            "0000 - 3E 00 40 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D >.@ABCDEFGHIJKLM");
  // The offset is decimal: 16 bytes per row. Twelve absent bytes of three characters each leave 36
  // spaces, which keep the text column aligned.
  EXPECT_EQ(std::regex_replace(l[1], prefix_re, ""),
            "0016 - 4E 4F 50 51 " + std::string(36, ' ') + "NOPQ");
}

TEST_F(LogFile, IdenticalMessagesInARowAreWrittenOnceWithTheirCount) {
  flush_repeated_log(true);  // nothing left over from an earlier test
  for (int i = 0; i < 688; i++) write_syslog(3, "TTY(/ttyUSB0) raw buffer full, data lost!");
  EXPECT_EQ(lines().size(), 1u) << "the repeats are only counted";
  // A different message ends the run, so the count of 687 is written before it: 688 calls less the
  // one written in full.
  write_syslog(3, "another message %d", 1);
  // The same text at another level, and its repeats cut short by a stop.
  write_syslog(4, "another message %d", 1);
  // Counted against the line at level 4, which started a run of its own although its text equals
  // the one before.
  write_syslog(4, "another message %d", 1);
  flush_repeated_log(true);
  const std::vector<std::string> l = lines();
  ASSERT_EQ(l.size(), 5u) << read(file);
  const char* want[] = {"syslog: TTY(/ttyUSB0) raw buffer full, data lost!",
                        "syslog: TTY(/ttyUSB0) raw buffer full, data lost! (repeated 687 times)",
                        "syslog: another message 1", "syslog: another message 1",
                        "syslog: another message 1 (repeated 1 times)"};
  for (size_t i = 0; i < l.size(); i++) {
    EXPECT_TRUE(std::regex_search(l[i], prefix_re)) << l[i];
    EXPECT_EQ(std::regex_replace(l[i], prefix_re, ""), want[i]);
  }
}

TEST_F(LogFile, RepeatsAfterTheirTimeAreCountedByTheTickAndStartAnew) {
  flush_repeated_log(true);
  write_syslog(3, "port gone");
  write_syslog(3, "port gone");
  flush_repeated_log();  // within the time: nothing yet
  EXPECT_EQ(lines().size(), 1u);
  // usleep takes microseconds; the extra 50 ms put the wait clearly past the limit.
  usleep(static_cast<useconds_t>(LOG_REPEAT_MS) * 1000 + 50000);
  flush_repeated_log();
  write_syslog(3, "port gone");  // the time has passed: written again
  const std::vector<std::string> l = lines();
  ASSERT_EQ(l.size(), 3u) << read(file);
  EXPECT_NE(l[1].find("syslog: port gone (repeated 1 times)"), std::string::npos);
  EXPECT_NE(l[2].find("syslog: port gone"), std::string::npos);
}

// Messages whose conversions are all %s are formatted without the printf
// engine: the text must come out as snprintf writes it, cut at the same length.
TEST_F(LogFile, StringOnlyMessagesReadAsPrintfWritesThem) {
  flush_repeated_log(true);
  // The null comes from a lookup at run time, so the compiler does not see a constant null for %s.
  const char* none = std::getenv("QOVD_NO_SUCH_VARIABLE");  // a null text, as printf shows it
  const std::string big(LOG_MESSAGE_MAX + 100, 'y');
  char want[4][LOG_MESSAGE_MAX];
  write_syslog(6, "%s called unknown instance '%s' '%s' (%s)", "10.0.0.7", "getValue", "QOV9999999:1", "");
  std::snprintf(want[0], LOG_MESSAGE_MAX, "%s called unknown instance '%s' '%s' (%s)", "10.0.0.7", "getValue",
                "QOV9999999:1", "");
  write_syslog(6, "100%% of %s%s, trailing %%", "it", none);
  std::snprintf(want[1], LOG_MESSAGE_MAX, "100%% of %s%s, trailing %%", "it", none);
  write_syslog(6, "%s", big.c_str());
  std::snprintf(want[2], LOG_MESSAGE_MAX, "%s", big.c_str());
  // The %d takes this message off the string-only route; its text must match snprintf all the
  // same.
  write_syslog(6, "mixed %s %d", "text", 7);
  std::snprintf(want[3], LOG_MESSAGE_MAX, "mixed %s %d", "text", 7);
  const std::vector<std::string> l = lines();
  ASSERT_EQ(l.size(), 4u) << read(file);
  for (size_t i = 0; i < l.size(); i++) {
    const std::string body = std::regex_replace(l[i], prefix_re, "");
    // The copy in the log file is itself cut by the log writer's own limit.
    EXPECT_EQ(body.substr(0, 1900), ("syslog: " + std::string(want[i])).substr(0, 1900)) << i;
  }
}
