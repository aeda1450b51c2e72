/*
 * Checks how logs are moved into an archive under a name with the current minute, and how
 * copy_file behaves underneath on success and failure. The first tests call the move functions
 * directly; the later ones go through devlogfilemove, which takes its paths from the global param
 * table and leaves the work to a child process. Expected names are built from stamp_now, so tests
 * that depend on them run inside within_one_minute. A test that starts a child has to wait for it
 * before it looks at the folders.
 */
#include <chrono>
#include <ctime>
#include <regex>
#include <thread>
#include <vector>

#include "core/config.h"
#include "core/logmove.h"
#include "tests/core/tmp_root.h"

namespace {

// Gives the suffix the moves append, in local time: a dot, eight digits of date, a dash and four
// digits of time. The last two characters are the minute, which the collision tests rely on.
std::string stamp_now() {
  time_t now = time(nullptr);
  struct tm tm {};
  localtime_r(&now, &tm);
  char buf[32];
  strftime(buf, sizeof buf, ".%Y%m%d-%H%M", &tm);
  return buf;
}

class LogMoves : public TmpRoot {
 protected:
  void SetUp() override {
    TmpRoot::SetUp();
    for (auto& p : param) p.reset();
    std::filesystem::create_directories(path("logs"));
    std::filesystem::create_directories(path("archive"));
  }
  void TearDown() override {
    for (auto& p : param) p.reset();
    TmpRoot::TearDown();
  }
  std::vector<std::string> names(const std::string& rel) {
    std::vector<std::string> v;
    for (auto& e : std::filesystem::directory_iterator(path(rel))) v.push_back(e.path().filename().string());
    // directory_iterator gives entries in no fixed order, so they are sorted to compare with a
    // list.
    std::sort(v.begin(), v.end());
    return v;
  }
  // Runs fn until the minute did not change during it (at most three times),
  // so that the stamps it expects are stable.
  template <class F>
  void within_one_minute(F fn) {
    for (int i = 0; i < 3; ++i) {
      std::string before = stamp_now();
      fn(before);
      if (stamp_now() == before) return;
      // The minute changed during the run, so its files may carry another stamp. A fresh root
      // keeps them from colliding with the names of the next try.
      TearDown();
      SetUp();
    }
  }
};

TEST_F(LogMoves, DatedMoveCopiesIntoFolderAndRemovesTheLog) {
  within_one_minute([&](const std::string& stamp) {
    write_file(path("logs/qovd.log"), "content");
    // Without a third argument the archive name comes from the log itself, and without a fourth no
    // extension follows the stamp.
    move_file_dated(path("logs/qovd.log").c_str(), path("archive").c_str(), nullptr, nullptr);
    EXPECT_TRUE(names("logs").empty());
    EXPECT_EQ(names("archive"), std::vector<std::string>{"qovd.log" + stamp});
    EXPECT_EQ(read_file(path("archive/qovd.log" + stamp)), "content");
  });
}

// The third argument supplies the archive name, so dev.log.0 is filed as dev.log plus the stamp.
// The second file meets that name already taken and gets its last two digits raised by one, so
// "07" becomes "08". At minute 59 the name ends in "60": it is a plain count with no carry into
// the hour.
TEST_F(LogMoves, SecondMoveInSameMinuteCountsTheLastTwoCharactersUp) {
  within_one_minute([&](const std::string& stamp) {
    for (const char* text : {"first", "second"}) {
      write_file(path("logs/dev.log.0"), text);
      move_file_dated(path("logs/dev.log.0").c_str(), path("archive").c_str(), path("logs/dev.log").c_str(),
                      nullptr);
    }
    std::string first = "dev.log" + stamp;
    int minute = std::atoi(stamp.substr(stamp.size() - 2).c_str());
    char bumped[16];
    std::snprintf(bumped, sizeof bumped, "%02d", minute + 1);
    std::string second = first.substr(0, first.size() - 2) + bumped;
    EXPECT_EQ(read_file(path("archive/" + first)), "first");
    EXPECT_EQ(read_file(path("archive/" + second)), "second");
  });
}

// The count works on the last two characters of the whole name, here the "og" of ".log". They are
// not digits, so counting starts from zero and gives ".l01", which leaves the stamp itself
// unchanged.
TEST_F(LogMoves, ExtensionLettersAreTheOnesCountedUp) {
  within_one_minute([&](const std::string& stamp) {
    for (const char* text : {"a", "b"}) {
      write_file(path("logs/messages"), text);
      move_file_dated(path("logs/messages").c_str(), path("archive").c_str(), nullptr, ".log");
    }
    EXPECT_EQ(read_file(path("archive/messages" + stamp + ".log")), "a");
    EXPECT_EQ(read_file(path("archive/messages" + stamp + ".l01")), "b");
  });
}

TEST_F(LogMoves, MissingFolderLeavesTheDatedLogInItsOwnFolder) {
  within_one_minute([&](const std::string& stamp) {
    write_file(path("logs/qovd.log"), "x");
    // The rename to the dated name still happens when the target folder does not exist, so the log
    // is kept beside its old place.
    move_file_dated(path("logs/qovd.log").c_str(), path("nowhere").c_str(), nullptr, nullptr);
    EXPECT_EQ(names("logs"), std::vector<std::string>{"qovd.log" + stamp});
  });
}

TEST_F(LogMoves, MoveIntoOwnFolderOnlyRenames) {
  within_one_minute([&](const std::string& stamp) {
    write_file(path("logs/qovd.log"), "x");
    // The trailing slash does not make this a different folder: one dated file remains, with no
    // second copy.
    move_file_dated(path("logs/qovd.log").c_str(), path("logs/").c_str(), nullptr, nullptr);
    EXPECT_EQ(names("logs"), std::vector<std::string>{"qovd.log" + stamp});
  });
}

TEST_F(LogMoves, MissingLogAndShortNamesDoNothing) {
  move_file_dated(path("logs/none").c_str(), path("archive").c_str(), nullptr, nullptr);
  write_file(path("logs/a"), "x");
  // A second argument of one character is too short to be taken as a folder, so the log keeps its
  // name and place.
  move_logfile(path("logs/a").c_str(), "a", nullptr, nullptr);
  EXPECT_EQ(names("logs"), std::vector<std::string>{"a"});
  EXPECT_TRUE(names("archive").empty());
}

// A process that holds a log open goes on writing to the same file after a rename. Here the
// content is copied out and the file emptied in place instead, so its name stays valid for the
// writer. The extension is added after the stamp even though the name already ends in ".log".
TEST_F(LogMoves, CopyAndTruncateKeepsTheLogInPlace) {
  within_one_minute([&](const std::string& stamp) {
    write_file(path("logs/hms.log"), "server lines");
    move_logfile3(path("logs/hms.log").c_str(), path("archive").c_str(), nullptr, ".log");
    EXPECT_TRUE(exists(path("logs/hms.log")));
    EXPECT_EQ(read_file(path("logs/hms.log")), "");
    EXPECT_EQ(read_file(path("archive/hms.log" + stamp + ".log")), "server lines");
  });
}

// This variant puts the stamp in front, without its leading dot, and hands back the bare file name
// without the folder.
TEST_F(LogMoves, PrefixMoveNamesTheFileForTheExport) {
  within_one_minute([&](const std::string& stamp) {
    write_file(path("logs/dev.log"), "v");
    std::string out = "old";
    move_logfile2(path("logs/dev.log").c_str(), path("archive").c_str(), &out);
    std::string expected = stamp.substr(1) + ".dev.log";
    EXPECT_EQ(out, expected);
    EXPECT_EQ(read_file(path("archive/" + expected)), "v");
    EXPECT_FALSE(exists(path("logs/dev.log")));
  });
  // The preset "old" shows that a missing log clears the name, so a caller cannot take a stale one
  // for a new file.
  std::string out = "old";
  move_logfile2(path("logs/missing").c_str(), path("archive").c_str(), &out);
  EXPECT_EQ(out, "");
}

TEST_F(LogMoves, CopyFileReplacesOnlyWithACompleteCopy) {
  write_file(path("src"), "new content");
  chmod(path("src").c_str(), 0600);
  write_file(path("dst"), "old");
  EXPECT_EQ(copy_file(path("src").c_str(), path("dst").c_str()), 0);
  EXPECT_EQ(read_file(path("dst")), "new content");
  struct stat st;
  stat(path("dst").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the copy keeps the source's access";

  // A source that cannot be read leaves the destination as it was.
  std::filesystem::create_directories(path("srcdir"));
  EXPECT_EQ(copy_file(path("srcdir").c_str(), path("dst").c_str()), 1);
  EXPECT_EQ(copy_file(path("missing").c_str(), path("dst").c_str()), 1);
  EXPECT_EQ(read_file(path("dst")), "new content");
  // A work file left behind would show by the ".$" in its name.
  for (auto& n : names(""))
    EXPECT_EQ(n.find(".$"), std::string::npos) << n;

  EXPECT_EQ(copy_file("", path("dst").c_str()), 1);
  EXPECT_EQ(copy_file(path("src").c_str(), nullptr), 1);
}

TEST_F(LogMoves, CopyFileWithoutWorkFileLeavesSourceUntouched) {
  write_file(path("src"), "data");
  // The folder for the destination is missing, so no work file can be created and the copy ends
  // with 1.
  EXPECT_EQ(copy_file(path("src").c_str(), path("nofolder/dst").c_str()), 1);
  EXPECT_EQ(read_file(path("src")), "data");
}

TEST_F(LogMoves, CopyFileDoesNotFollowSymlinksInSharedFolders) {
  std::string shared = path("shared");
  std::filesystem::create_directories(shared);
  // Mode 01777 lets everyone write, with the sticky bit set, as /tmp has it. A link in such a
  // folder may come from another user, so copy_file returns 1 and creates no destination.
  chmod(shared.c_str(), 01777);
  write_file(path("secret"), "secret");
  symlink(path("secret").c_str(), (shared + "/link").c_str());
  EXPECT_EQ(copy_file((shared + "/link").c_str(), path("dst").c_str()), 1);
  EXPECT_FALSE(exists(path("dst")));
}

// Waits for the move child that devlogfilemove registered.
int wait_move_child() {
  // Gives -1 when no child was registered, which no test takes for the exit code 0. The entry
  // stays in child_list after the wait.
  if (child_list.empty()) return -1;
  pid_t pid = child_list.front().pid;
  int ws = 0;
  waitpid(pid, &ws, 0);
  return wait_status_code(ws);
}

TEST_F(LogMoves, DeviceLogMoveRenamesAndMovesInAChild) {
  within_one_minute([&](const std::string& stamp) {
    set_param(P_DEVLOGFILE, path("logs/dev.log"), 0);
    set_param(P_DEVLOGMOVE, path("archive"), 0);
    write_file(path("logs/dev.log"), "values");
    devlogfilemove(1);
    // Stops here on an empty list, because front() below would be undefined.
    ASSERT_EQ(child_list.size(), 1u);
    EXPECT_EQ(child_list.front().description, "MOVE_LOGFILES");
    // The child works in parallel, so the folders are settled once it has ended.
    EXPECT_EQ(wait_move_child(), 0);
    EXPECT_TRUE(names("logs").empty());
    EXPECT_EQ(read_file(path("archive/dev.log" + stamp)), "values");
  });
}

// dev.log.0 is the name under which a log is handed to the child. While one is still there,
// renaming dev.log onto it would lose the waiting lines, so both files stay and no child starts.
TEST_F(LogMoves, WaitingHandOverFileBlocksTheNextMove) {
  set_param(P_DEVLOGFILE, path("logs/dev.log"), 0);
  set_param(P_DEVLOGMOVE, path("archive"), 0);
  set_param(P_DEVLOGSIZE, "100000", 0);
  write_file(path("logs/dev.log"), "current");
  write_file(path("logs/dev.log.0"), "waiting");
  devlogfilemove(1);
  EXPECT_TRUE(child_list.empty());
  EXPECT_EQ(read_file(path("logs/dev.log")), "current");
  EXPECT_EQ(read_file(path("logs/dev.log.0")), "waiting");
}

TEST_F(LogMoves, SystemLogFlagStartsTheChildEvenWithoutHandOver) {
  within_one_minute([&](const std::string& stamp) {
    set_param(P_SYSLOGFILENAME, path("logs/messages"), 0);
    set_param(P_SYSLOGMOVE, path("archive"), 0);
    write_file(path("logs/messages"), "sys");
    // Flag 4 selects the system log, which the child archives straight from its own path with
    // ".log" after the stamp.
    devlogfilemove(4);
    EXPECT_EQ(wait_move_child(), 0);
    EXPECT_EQ(read_file(path("archive/messages" + stamp + ".log")), "sys");
  });
}

TEST_F(LogMoves, NothingToMoveStartsNoChild) {
  // Flags 1 and 2 are both set, but with the parameters reset there is no path to act on.
  devlogfilemove(3);
  EXPECT_TRUE(child_list.empty());
}

}  // namespace
