// A save into a root directory whose disk is full: the store on a small
// tmpfs of its own (mounting needs the right to; without it the test is
// skipped). The failed copy leaves qovd.ps and qovd.ps.bak as they were and
// no work file behind, is logged and kept for the status page; once there is
// room again the next save copies and clears it.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/config.h"
#include "registry/paramset_store.h"
#include "tests/registry/test_family_env.h"

namespace {

constexpr const char* DISK_SIZE = "size=64k";

class StoreFullDisk : public StoreEnv {
 protected:
  void SetUp() override {
    StoreEnv::SetUp();
    if (HasFatalFailure()) return;
    disk_ = rootdir.substr(0, rootdir.size() - 1);
    if (mount("qovd-test", disk_.c_str(), "tmpfs", 0, DISK_SIZE) != 0) {
      if (errno == EPERM || errno == EACCES) GTEST_SKIP() << "no right to mount here: " << std::strerror(errno);
      FAIL() << "mount tmpfs: " << std::strerror(errno);
    }
    mounted_ = true;
    log_ = sysroot + "/qovd.log";
    set_param(P_LOGFILE, log_, 0);
    set_param(P_AUTOSAVE, "1", 0);  // so that the stop's save copies
    store_save_fault = {};
  }
  void TearDown() override {
    set_param(P_LOGFILE, "", 0);
    if (mounted_) umount2(disk_.c_str(), MNT_DETACH);
    store_save_fault = {};
    StoreEnv::TearDown();
  }

  // Fills the disk but for about `room` bytes.
  void fill_disk_leaving(size_t room) {
    const std::string filler = disk_ + "/filler";
    write(filler, "");
    std::string block(1024, 'F');
    FILE* f = std::fopen(filler.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::setvbuf(f, nullptr, _IONBF, 0);
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
    }
    std::fclose(f);
    std::filesystem::resize_file(filler, std::filesystem::file_size(filler) - room);
  }

  std::string disk_, log_;
  bool mounted_ = false;
};

TEST_F(StoreFullDisk, FailedCopyLeavesTheStoreAndIsShownUntilACopySucceeds) {
  make_store_of(1000);
  save_current_paramsets(SAVE_COPY_ALWAYS);
  save_current_paramsets(SAVE_COPY_ALWAYS);
  const std::string before = read(root_file()), bak_before = read(bak_file());
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(store_save_fault.time, 0u);

  // A store larger than the room left, saved as on SIGTERM.
  make_store_of(30000);
  fill_disk_leaving(8192);
  save_current_paramsets(SAVE_COPY_REMOVE);
  EXPECT_EQ(read(root_file()), before);
  EXPECT_EQ(read(bak_file()), bak_before);
  EXPECT_EQ(files_in(disk_), (std::vector<std::string>{"filler", "qovd.ps", "qovd.ps.bak"})) << "no work file left";
  EXPECT_GT(read(tmp_file()).size(), 30000u) << "the /tmp file stays when the copy failed";
  EXPECT_NE(store_save_fault.time, 0u);
  EXPECT_EQ(store_save_fault.path, root_file());
  EXPECT_EQ(store_save_fault.reason, std::strerror(ENOSPC));
  EXPECT_NE(read(log_).find("copy " + tmp_file() + " to " + root_file() + " failed! " + std::strerror(ENOSPC)),
            std::string::npos)
      << read(log_);

  // Still full: the next save fails the same way, and the fault stays.
  save_current_paramsets(SAVE_COPY_ALWAYS);
  EXPECT_EQ(read(root_file()), before);
  EXPECT_NE(store_save_fault.time, 0u);

  // Room again: the copy succeeds, the old store becomes qovd.ps.bak.
  std::filesystem::remove(disk_ + "/filler");
  save_current_paramsets(SAVE_COPY_ALWAYS);
  EXPECT_EQ(read(root_file()), read(tmp_file()));
  EXPECT_EQ(read(bak_file()), before);
  EXPECT_EQ(store_save_fault.time, 0u);
  EXPECT_EQ(files_in(disk_), (std::vector<std::string>{"qovd.ps", "qovd.ps.bak"}));
}

}  // namespace
