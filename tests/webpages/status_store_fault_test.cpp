// The status page's file section while the last copy of the store into the
// root directory failed: the failure stays in view, with the file and the
// reason as page text, until a copy succeeds.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/config.h"
#include "core/ini_file.h"
#include "registry/paramset_store.h"
#include "webpages/page_server.h"
#include "webpages/status_page.h"

namespace {

class StatusStoreFault : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qovd_status_fault_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    base_ = tmpl;
    std::filesystem::create_directories(base_ + "/sys/tmp");
    setenv("QOVD_SYSROOT", (base_ + "/sys").c_str(), 1);
    saved_root_ = rootdir;
    rootdir = base_ + "/";
    std::ofstream(rootdir + "qovd.ps") << "0 0\n2.13.1 0\nEOF\n";
  }
  void TearDown() override {
    store_save_fault = {};
    rootdir = saved_root_;
    unsetenv("QOVD_SYSROOT");
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }
  std::string files_section() {
    int pair[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    page_call call;
    call.sock = pair[0];
    call.path = "/p";
    write_status_files(call);
    close(pair[0]);
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = read(pair[1], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    close(pair[1]);
    return got;
  }

  std::string base_, saved_root_;
};

TEST_F(StatusStoreFault, FailedCopyIsShownUntilACopySucceeds) {
  EXPECT_EQ(files_section().find("ERROR!"), std::string::npos);
  const time_t when = 1766000000;
  store_save_fault = {static_cast<uint32_t>(when), rootdir + "qovd.ps<x>", "No space left on device"};
  const std::string page = files_section();
  char stamp[32];
  ctime_r(&when, stamp);
  const std::string line = "               <b><span style='color:red'>ERROR! " + rootdir +
                           "qovd.ps&lt;x&gt; not saved (No space left on device)</span></b> - " + stamp;
  EXPECT_NE(page.find(line), std::string::npos) << page;
  // Below the store files, above the logs.
  EXPECT_GT(page.find(line), page.find("qovd.ps'>"));
  store_save_fault = {};
  EXPECT_EQ(files_section().find("ERROR!"), std::string::npos);
}

}  // namespace
