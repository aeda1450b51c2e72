// Restart into a fresh image of the real program: the process that asks for
// it (here a child of the test playing the running daemon) replaces itself by
// <root>qovd, which detaches again and takes over the pid file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "daemon/daemon.h"
#include "core/ini_file.h"
#include "core/startup.h"
#include "core/sysroot.h"
#include "tests/harness/daemon_harness.h"

namespace {

TEST(RestartE2E, NewImageDetachesTakesOverAndWritesItsStatusFile) {
  qovtest::daemon_harness env;
  env.install_binary();
  int status = qovtest::run_in_child([&] {
    setenv("QOVD_SYSROOT", env.sysroot().c_str(), 1);
    rootdir = env.root();
    prepare_work_dir();
    write_pid_file();
    write_proxy_setting(sys_path(PROXY_INFO_FILE).c_str(), rootdir.c_str());
    working = 1;
    qovd_restart(1, 0);
    _exit(99);  // the image could not be started
  });
  // The new image ran in the old process and its detaching parent ended with 0.
  ASSERT_EQ(status, 0);
  pid_t restarted = 0;
  ASSERT_TRUE(qovtest::wait_until(
      [&] {
        restarted = env.pid_in_file();
        return restarted > 0 && qovtest::process_alive(restarted) &&
               qovtest::read_file("/proc/" + std::to_string(restarted) + "/comm") == "qovd\n";
      },
      10000));
  env.adopt(restarted);
  std::string proxy = env.sys("/var/cache/qovd_proxy.ini");
  // The file the old process wrote stays until the new image replaces it whole.
  const std::string expected = std::to_string(restarted) + "\n" + env.root() + "\n2.13.1\n\n0\n\n";
  qovtest::wait_until([&] { return qovtest::read_file(proxy) == expected; }, 5000);
  EXPECT_EQ(qovtest::read_file(proxy), expected) << "the root comes from the image's own path";

  ASSERT_TRUE(env.send_signal(restarted, SIGTERM));
  EXPECT_TRUE(qovtest::daemon_harness::wait_gone(restarted, 5000));
  EXPECT_FALSE(qovtest::file_exists(proxy));
}

}  // namespace
