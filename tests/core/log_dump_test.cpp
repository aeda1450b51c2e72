/*
 * Checks how RPC buffers are dumped to files and how secret values in RPC messages are masked. The
 * LogDump tests point QOVD_SYSROOT at a fresh temporary folder, call write_buffer2file and list
 * what appeared under its tmp/binrpc, which the tests must create themselves. The SecretMask tests
 * touch no files: they hand message bytes to mask_secret_values and examine the bytes returned.
 * The dump counter outlives a single call, so the next file name is worked out from a number read
 * back.
 */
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
    // mkdtemp replaces the X's in place, so the template has to be a writable array.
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
    // directory_iterator throws on a missing folder; an absent one counts as no dumps.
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
  // The data has a zero byte at index 3, so a size of 5 shows that the length, not a terminator,
  // decides what is written.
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
  // With the link gone, the same name is used: the refused write did not use up its number.
  write_buffer2file('r', 1, data, 5);
  EXPECT_TRUE(fs::is_regular_file(root + "/tmp/binrpc/" + next));
}

// Secrets in RPC dumps: the values of PASS, APIKEY and P_APIKEY become
// asterisks wherever they stand as struct members or string parameters.
#include "tests/harness/binrpc_wire.h"

TEST(SecretMask, StructMembersAndStringParametersAreMasked) {
  using namespace qovtest;
  Bytes msg = encode_request(
      "system.multicall",
      {v_array({v_struct({{"methodName", v_str("putParamset")},
                          {"params", v_array({v_str("QOV9100001:1"), v_str("MASTER"),
                                              v_struct({{"PASS", v_str("hunter2")}, {"USER", v_str("bob")}})})}}),
                v_struct({{"methodName", v_str("setValue")},
                          {"params", v_array({v_str("QOV9100001:1"), v_str("APIKEY"), v_str("k3y")})}})})});
  std::vector<unsigned char> out = mask_secret_values(reinterpret_cast<const unsigned char*>(msg.data()), msg.size());
  std::string masked(out.begin(), out.end());
  // Masking must keep the length, or the length fields around the value would no longer fit.
  ASSERT_EQ(masked.size(), msg.size());
  EXPECT_EQ(masked.find("hunter2"), std::string::npos);
  EXPECT_EQ(masked.find("k3y"), std::string::npos);
  // "hunter2" has seven characters, hence seven asterisks.
  EXPECT_NE(masked.find("*******"), std::string::npos);
  EXPECT_NE(masked.find("bob"), std::string::npos);
  std::string error;
  EXPECT_TRUE(decode_message(masked, &error).has_value()) << error;  // layout intact
}

TEST(SecretMask, TruncatedMessagesAreSafe) {
  // The 0x20 claims 32 bytes, but two follow. The explicit size 18 keeps the zero bytes, and the
  // split literal stops \x20 from swallowing "ab".
  std::string msg = std::string("\0\0\0\4PASS\0\0\0\3\0\0\0\x20" "ab", 18);
  // Cuts the message at each length from 0 to 18, so the end falls inside each field once.
  for (size_t n = 0; n <= msg.size(); n++) {
    std::vector<unsigned char> out = mask_secret_values(reinterpret_cast<const unsigned char*>(msg.data()), n);
    EXPECT_EQ(out.size(), n);
  }
}

// The dump folder is used only as the daemon's own private folder, never
// through a link, and the dumps stay bounded: the oldest go.
TEST_F(LogDump, FolderMustBePrivateAndDumpsAreCapped) {
  const unsigned char data[] = {1, 2, 3, 0, 5};
  fs::create_directories(root + "/elsewhere");
  fs::create_directories(root + "/tmp");
  fs::create_directory_symlink(root + "/elsewhere", root + "/tmp/binrpc");
  write_buffer2file('s', 1, data, 5);
  EXPECT_TRUE(fs::is_empty(root + "/elsewhere")) << "a link to another folder is not followed";
  // Removes the link itself, not the folder it points to.
  fs::remove(root + "/tmp/binrpc");

  fs::create_directories(root + "/tmp/binrpc");
  fs::permissions(root + "/tmp/binrpc", fs::perms::all);  // writable by anyone
  write_buffer2file('s', 1, data, 5);
  EXPECT_TRUE(dumps().empty());

  fs::permissions(root + "/tmp/binrpc", fs::perms::owner_all, fs::perm_options::replace);
  // Five writes past the cap of 1000 files.
  for (int i = 0; i < 1005; i++) write_buffer2file('s', i % 10000, data, 5);
  EXPECT_EQ(dumps().size(), 1000u);
  std::vector<unsigned char> big(5 * 1024 * 1024, 'x');
  // Four files of 5 MiB make 20 MiB, over the 16 MiB limit; three make 15 MiB and fit.
  for (int i = 0; i < 4; i++) write_buffer2file('r', i, big.data(), static_cast<int>(big.size()));
  uint64_t total = 0;
  for (const std::string& n : dumps()) total += fs::file_size(root + "/tmp/binrpc/" + n);
  EXPECT_LE(total, 16u * 1024 * 1024);
  EXPECT_GE(dumps().size(), 3u) << "the newest stay";
}
