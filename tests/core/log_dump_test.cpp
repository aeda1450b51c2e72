#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "core/config.h"
#include "core/log.h"

namespace fs = std::filesystem;

namespace {
class LogDump : public ::testing::Test {
 protected:
  std::string root;
  void SetUp() override {
    char tmpl[] = "/tmp/qovdumpXXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    root = tmpl;
    setenv("QOVD_SYSROOT", root.c_str(), 1);
    set_param(P_LOGFILE, "", 0);
  }
  void TearDown() override {
    unsetenv("QOVD_SYSROOT");
    fs::remove_all(root);
  }
  std::vector<std::string> dumps() {
    std::vector<std::string> names;
    if (!fs::exists(root + "/tmp/binrpc")) return names;
    for (const auto& e : fs::directory_iterator(root + "/tmp/binrpc")) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};
}  // namespace

TEST_F(LogDump, WritesNumberedFilesAndNeverFollowsLinks) {
  const unsigned char data[] = {1, 2, 3, 0, 5};
  write_buffer2file('s', 7, data, 5);  // no folder: nothing, no crash
  EXPECT_TRUE(dumps().empty());

  fs::create_directories(root + "/tmp/binrpc");
  write_buffer2file('s', 7, data, 5);
  auto names = dumps();
  ASSERT_EQ(names.size(), 1u);
  std::smatch m;
  std::string pid = std::to_string(getpid());
  ASSERT_TRUE(std::regex_match(names[0], m, std::regex("dump" + pid + R"(-(\d{5})-s-0007\.dat)")))
      << names[0];
  EXPECT_EQ(fs::file_size(root + "/tmp/binrpc/" + names[0]), 5u);
  int counter = std::stoi(m[1]);

  // The next name is a planted link: refused, the counter stays.
  char next[64];
  snprintf(next, sizeof next, "dump%s-%05d-r-0001.dat", pid.c_str(), counter + 1);
  std::string target = root + "/victim";
  std::ofstream(target) << "keep";
  ASSERT_EQ(symlink(target.c_str(), (root + "/tmp/binrpc/" + next).c_str()), 0);
  write_buffer2file('r', 1, data, 5);
  std::stringstream ss;
  ss << std::ifstream(target).rdbuf();
  EXPECT_EQ(ss.str(), "keep");
  fs::remove(root + "/tmp/binrpc/" + next);
  write_buffer2file('r', 1, data, 5);
  EXPECT_TRUE(fs::is_regular_file(root + "/tmp/binrpc/" + next));
}
