// Stops of the real program by signal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include "tests/harness/daemon_harness.h"

namespace {

class SignalStopE2E : public ::testing::TestWithParam<int> {};

TEST_P(SignalStopE2E, EndsWithStatusZeroKeepsThePidFileRemovesTheStatusFile) {
  qovtest::daemon_harness env;
  std::string proxy = env.sys("/var/cache/qovd_proxy.ini");
  pid_t pid = env.start_and_wait();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(qovtest::wait_until([&] { return qovtest::file_exists(proxy); }, 5000));
  ASSERT_TRUE(env.send_signal(pid, GetParam()));
  EXPECT_EQ(env.wait_exit(pid, 5000), 0);
  EXPECT_EQ(env.pid_in_file(), pid);
  EXPECT_FALSE(qovtest::file_exists(proxy));
}

// SIGINT: Ctrl-C to a daemon run in the foreground (-d, as the harness runs it).
INSTANTIATE_TEST_SUITE_P(Signals, SignalStopE2E, ::testing::Values(SIGTERM, SIGHUP, SIGINT), [](const auto& info) {
  return info.param == SIGTERM ? "SIGTERM" : info.param == SIGHUP ? "SIGHUP" : "SIGINT";
});

TEST(SignalStopE2E, InTheForegroundTheDaemonStaysInTheCallersSession) {
  // So that the terminal's Ctrl-C reaches it.
  qovtest::daemon_harness env;
  pid_t pid = env.start_and_wait();
  ASSERT_GT(pid, 0);
  EXPECT_EQ(getsid(pid), getsid(0));
  EXPECT_EQ(getpgid(pid), getpgid(0));
}

TEST(SignalStopE2E, QuitAndAlarmDoNotStopTheDaemon) {
  qovtest::daemon_harness env;
  pid_t pid = env.start_and_wait();
  ASSERT_GT(pid, 0);
  env.send_signal(pid, SIGQUIT);
  env.send_signal(pid, SIGALRM);
  EXPECT_FALSE(env.wait_exit(pid, 700));
  EXPECT_TRUE(qovtest::process_alive(pid));
}

}  // namespace
