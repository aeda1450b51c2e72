// Saves whose writes fail where no disk can be mounted full: a file-size
// limit makes every write of the store fail half-way, and a /tmp that is
// gone takes the working copy. Either way qovd.ps stays whole or becomes the
// new store, nothing half-written is left, and the failure is logged and
// kept for the status page until the file is written again.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/config.h"
#include "registry/paramset_store.h"
#include "tests/registry/test_family_env.h"

namespace {

class StoreWriteFails : public StoreEnv {
 protected:
  void SetUp() override {
    StoreEnv::SetUp();
    if (HasFatalFailure()) return;
    log_ = sysroot + "/qovd.log";
    set_param(P_LOGFILE, log_, 0);
    set_param(P_AUTOSAVE, "1", 0);
    store_save_fault = {};
  }
  void TearDown() override {
    set_param(P_LOGFILE, "", 0);
    store_save_fault = {};
    StoreEnv::TearDown();
  }

  std::string log_;
};

TEST_F(StoreWriteFails, FileSizeLimitLeavesTheStoreAsItWas) {
  make_store_of(1000);
  save_current_paramsets(SAVE_COPY_ALWAYS);
  save_current_paramsets(SAVE_COPY_ALWAYS);
  const std::string before = read(root_file()), bak_before = read(bak_file()), tmp_before = read(tmp_file());
  ASSERT_FALSE(before.empty());

  // The stop's save of a larger store, in a child whose files may not grow
  // past 4 KiB: the exit code tells which failure the status page holds.
  make_store_of(30000);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit lim = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &lim);
    save_current_paramsets(SAVE_COPY_REMOVE);
    const bool shown = store_save_fault.time != 0 && store_save_fault.path == root_file() &&
                       store_save_fault.reason == std::strerror(EFBIG);
    _exit(shown ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the root copy's failure is kept for the status page";
  EXPECT_EQ(read(root_file()), before);
  EXPECT_EQ(read(bak_file()), bak_before);
  EXPECT_EQ(files_in(rootdir), (std::vector<std::string>{"qovd.ps", "qovd.ps.bak"})) << "no work file left";
  EXPECT_EQ(files_in(sysroot + "/tmp"), (std::vector<std::string>{"qovd.ps.sav"})) << "no work file left";
  EXPECT_EQ(read(tmp_file()), tmp_before) << "the working copy is not cut either";
  const std::string log = read(log_);
  EXPECT_NE(log.find("write " + tmp_file() + " failed! " + std::strerror(EFBIG)), std::string::npos) << log;
  EXPECT_NE(log.find("copy " + tmp_file() + " to " + root_file() + " failed! " + std::strerror(EFBIG)),
            std::string::npos)
      << log;
}

TEST_F(StoreWriteFails, MissingTmpStillCopiesIntoTheRootAndIsShown) {
  make_store_of(1000);
  save_current_paramsets(SAVE_COPY_ALWAYS);
  std::filesystem::remove_all(sysroot + "/tmp");

  // The new store reaches qovd.ps from memory; the missing working copy is
  // what the status page shows.
  make_store_of(2000);
  save_current_paramsets(SAVE_COPY_ALWAYS);
  const std::string saved = read(root_file());
  EXPECT_GT(saved.size(), 2000u);
  EXPECT_NE(store_save_fault.time, 0u);
  EXPECT_EQ(store_save_fault.path, tmp_file());
  EXPECT_EQ(store_save_fault.reason, std::strerror(ENOENT));
  EXPECT_NE(read(log_).find("write " + tmp_file() + " failed! "), std::string::npos) << read(log_);

  // A save without a copy due keeps showing it, without a second line.
  set_param(P_AUTOSAVE, "0", 0);
  save_current_paramsets(0);
  EXPECT_EQ(store_save_fault.path, tmp_file());
  const std::string log = read(log_);
  const std::string line = "write " + tmp_file() + " failed! ";
  EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << log;

  // /tmp back: the next save writes it, and the fault is gone.
  std::filesystem::create_directories(sysroot + "/tmp");
  save_current_paramsets(0);
  EXPECT_EQ(read(tmp_file()), saved);
  EXPECT_EQ(store_save_fault.time, 0u);
  EXPECT_NE(read(log_).find("save paramsets(" + tmp_file() + ") succeeds again"), std::string::npos) << read(log_);
}

}  // namespace
