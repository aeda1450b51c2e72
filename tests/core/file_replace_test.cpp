// Whole-file replacement: modes, links, and what a failure leaves.
#include "core/file_replace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// A file that cannot be opened gives the empty string, so a missing file fails any comparison with
// expected text.
std::string read(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
// The mask drops the file type and keeps the permission, set-id and sticky bits. A failed stat
// gives 0, which matches none of the modes expected below.
mode_t mode_of(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class FileReplace : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into its argument, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/qovd_replace_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string dir;
};

TEST_F(FileReplace, KeepsTheOldModeOrTakesTheGivenOne) {
  std::string f = dir + "/a";
  std::ofstream(f) << "old";
  // The mode is set explicitly because the one ofstream creates depends on the umask.
  chmod(f.c_str(), 0640);
  ASSERT_TRUE(replace_file_contents(f, "new"));
  EXPECT_EQ(read(f), "new");
  EXPECT_EQ(mode_of(f), 0640u);
  // With true as the fourth argument the given 0600 wins over the 0640 already on the file. The
  // call above passed no mode and so kept the old one.
  ASSERT_TRUE(replace_file_contents(f, "owner", 0600, true));
  EXPECT_EQ(mode_of(f), 0600u);
  ASSERT_TRUE(replace_file_contents(dir + "/fresh", "x", 0644));
  EXPECT_EQ(mode_of(dir + "/fresh"), 0644u);
}

TEST_F(FileReplace, ALinkIsReplacedUnlessAskedToFollowIt) {
  std::string victim = dir + "/victim";
  std::ofstream(victim) << "keep";
  std::string link = dir + "/link";
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
  // By default the link itself is swapped for a regular file, and its target keeps its text.
  ASSERT_TRUE(replace_file_contents(link, "planted"));
  EXPECT_EQ(read(victim), "keep");
  EXPECT_EQ(read(link), "planted");
  EXPECT_FALSE(std::filesystem::is_symlink(link));

  std::string link2 = dir + "/link2";
  ASSERT_EQ(symlink(victim.c_str(), link2.c_str()), 0);
  // The last argument makes the write go through the link: the target changes and the link stays a
  // link.
  ASSERT_TRUE(replace_file_contents(link2, "through", 0, false, true));
  EXPECT_EQ(read(victim), "through");
  EXPECT_TRUE(std::filesystem::is_symlink(link2));
}

TEST_F(FileReplace, AFailureLeavesTheOldFileAndNoWorkFile) {
  std::string f = dir + "/sub/a";  // the folder does not exist: no work file can be made
  EXPECT_FALSE(replace_file_contents(f, "x"));
  std::string g = dir + "/g";
  std::ofstream(g) << "old";
  std::filesystem::create_directory(dir + "/g.d");
  EXPECT_FALSE(replace_file_contents(dir + "/g.d", "x"));  // a folder is not replaced
  EXPECT_EQ(read(g), "old");
  int entries = 0;
  // Only g may count. The folder g.d is not a regular file, so a total of 2 would mean a work file
  // was left behind.
  for (auto& e : std::filesystem::directory_iterator(dir)) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1);
}

// The work file lies beside the file under a name that is_work_file_of
// knows and no copy of the user's has; it is gone once committed.
TEST_F(FileReplace, WorkFileNameIsMarkedAndRecognised) {
  const std::string f = dir + "/qovd.ps";
  std::string work;
  ASSERT_TRUE(write_work_file(f, "new", 0600, &work));
  const std::string name = std::filesystem::path(work).filename().string();
  EXPECT_EQ(std::filesystem::path(work).parent_path(), std::filesystem::path(dir));
  EXPECT_EQ(name.rfind(".qovd.ps.saving-", 0), 0u) << name;
  EXPECT_TRUE(is_work_file_of(name, "qovd.ps")) << name;
  // Both near misses overlap the real name: the work file begins with ".qovd.p" and also with
  // ".qovd.ps.sav". A mere prefix comparison would wrongly accept them.
  EXPECT_FALSE(is_work_file_of(name, "qovd.p"));
  EXPECT_FALSE(is_work_file_of(name, "qovd.ps.sav"));
  EXPECT_EQ(read(work), "new");
  ASSERT_TRUE(commit_work_file(work, f));
  EXPECT_EQ(read(f), "new");
  EXPECT_FALSE(std::filesystem::exists(work));
  for (const char* copy : {"qovd.ps.backup", "qovd.ps.201219", "qovd.ps.bak2", "qovd.ps.Ab12Cd", ".qovd.ps.backup"})
    EXPECT_FALSE(is_work_file_of(copy, "qovd.ps")) << copy;
}

}  // namespace
