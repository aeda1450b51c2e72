// Start-up of the real program: the files it writes and the single-instance
// rule through the pid file.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>

#include "tests/harness/daemon_harness.h"
#include "tests/harness/raw_rpc_client.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

TEST(StartupE2E, FirstStartWritesPidAndStatusFilesAndRemovesOldOutputFiles) {
  qovtest::daemon_harness env;
  std::string work = env.sys("/var/cache/qovd");
  qovtest::write_file(work + "/100.out", "old output");
  qovtest::write_file(work + "/200.out", "old output");
  qovtest::write_file(work + "/notes.txt", "stays");
  qovtest::write_file(env.sys("/boot/VERSION"), "VERSION=3.61.7\nPRODUCT=ccu3\n");

  pid_t pid = env.start();
  ASSERT_TRUE(env.wait_for_pid_file(pid)) << env.stderr_of(pid);
  EXPECT_EQ(qovtest::read_file(env.pid_file()), std::to_string(pid) + "\n");
  std::string proxy = env.sys("/var/cache/qovd_proxy.ini");
  ASSERT_TRUE(qovtest::wait_until([&] { return qovtest::file_exists(proxy); }, 5000));
  EXPECT_EQ(qovtest::read_file(proxy), std::to_string(pid) + "\n" + env.root() + "\n2.13.1\n3.61.7\n0\n\n");
  EXPECT_EQ(qovtest::list_dir(work), (std::vector<std::string>{"notes.txt"}));
}

class PidFileContentE2E : public ::testing::TestWithParam<std::string> {};

TEST_P(PidFileContentE2E, CountsAsNoOtherInstance) {
  qovtest::daemon_harness env;
  std::string content = GetParam();
  if (content == "self") content = std::to_string(getpid()) + "\n";  // alive, but not a qovd
  qovtest::write_file(env.pid_file(), content);
  auto started = steady_clock::now();
  pid_t pid = env.start();
  ASSERT_TRUE(env.wait_for_pid_file(pid, 5000)) << env.stderr_of(pid);
  EXPECT_LT(steady_clock::now() - started, milliseconds(3000)) << "no wait for an older instance";
}

INSTANTIATE_TEST_SUITE_P(Contents, PidFileContentE2E, ::testing::Values("garbage\n", "1\n", "0\n", "", "self"),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(SingleInstanceE2E, SecondStartWaitsAboutSixSecondsAndGivesUp) {
  qovtest::daemon_harness env;
  pid_t first = env.start_and_wait();
  ASSERT_GT(first, 0);
  auto started = steady_clock::now();
  pid_t second = env.start();
  auto status = env.wait_exit(second, 12000);
  auto elapsed = steady_clock::now() - started;
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 1);
  EXPECT_GE(elapsed, milliseconds(5500));
  EXPECT_LE(elapsed, milliseconds(9000));
  EXPECT_TRUE(qovtest::process_alive(first));
  EXPECT_EQ(env.pid_in_file(), first);
}

TEST(SingleInstanceE2E, TakeoverSendsExactlyOneSighupAndWaitsForTheEnd) {
  qovtest::daemon_harness env;
  std::string hups = env.root() + "hups";
  pid_t old = qovtest::spawn_fake_instance(hups, 2500);  // ignores SIGHUP, ends by itself
  qovtest::write_file(env.pid_file(), std::to_string(old) + "\n");
  pid_t pid = env.start({"-d", "-p", "1", "-r", env.root()});
  bool took_over = env.wait_for_pid_file(pid, 8000);
  waitpid(old, nullptr, 0);
  ASSERT_TRUE(took_over) << env.stderr_of(pid);
  EXPECT_EQ(qovtest::read_file(hups), "HUP\n");
}

TEST(SingleInstanceE2E, TakeoverOfARunningDaemon) {
  qovtest::daemon_harness env;
  pid_t first = env.start_and_wait();
  ASSERT_GT(first, 0);
  pid_t second = env.start({"-d", "-p", "1", "-r", env.root()});
  EXPECT_EQ(env.wait_exit(first, 5000), 0) << "SIGHUP ends the old instance";
  EXPECT_TRUE(env.wait_for_pid_file(second, 5000));
  EXPECT_TRUE(qovtest::process_alive(second));
}

}  // namespace

namespace {

// The page server's port is the daemon's address for the front end: without
// it the daemon does not run.
TEST(StartupE2E, TakenPagePortStopsTheStartWithStatusOne) {
  qovtest::daemon_harness env;
  int blocker = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(blocker, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(env.http_port());
  ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(blocker, 1), 0);
  qovtest::run_result r = env.run(env.default_args());
  close(blocker);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_FALSE(qovtest::file_exists(env.sys("/var/cache/qovd_proxy.ini")));
}

}  // namespace

namespace {

// A stop during a long start-up (here a configuration of a million lines) is
// carried out at once, not only when the loop runs.
TEST(StartupE2E, SigtermDuringALongStartUpEndsWithinASecond) {
  qovtest::daemon_harness env;
  std::string text = qovtest::read_file(env.root() + "qovd.ini");
  text.reserve(text.size() + 24'000'000);
  for (int i = 0; i < 1'000'000; i++)
    text += "ACCESS-RPC=10." + std::to_string(i % 251) + "." + std::to_string(i / 251 % 256) + "." +
            std::to_string(i / 64256 % 256) + "\n";
  qovtest::write_file(env.root() + "qovd.ini", text);
  pid_t pid = env.start();
  ASSERT_TRUE(env.wait_for_pid_file(pid)) << env.stderr_of(pid);
  auto sent = steady_clock::now();
  ASSERT_TRUE(env.send_signal(pid, SIGTERM));
  std::optional<int> status = env.wait_exit(pid, 5000);
  auto took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - sent);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  EXPECT_LT(took.count(), 1000);
}

}  // namespace

namespace {

// A configuration warning of a line before LOGFILE reaches the log file too,
// ahead of the lines written once it is known.
TEST(StartupE2E, WarningsBeforeLogFileAreWrittenIntoIt) {
  qovtest::daemon_harness env;
  const std::string log = env.root() + "qovd.log";
  env.write_ini({"HM-SCRIPT-PORT=99999", "LOGFILE=" + log});
  pid_t pid = env.start();
  ASSERT_TRUE(env.wait_for_pid_file(pid)) << env.stderr_of(pid);
  const std::string warning = "syslog: HM-SCRIPT-PORT=99999 is no port (1..65535): '' used\n";
  ASSERT_TRUE(qovtest::wait_until([&] { return qovtest::read_file(log).find(warning) != std::string::npos; }, 5000))
      << qovtest::read_file(log);
  const std::string text = qovtest::read_file(log);
  EXPECT_LT(text.find(warning), text.find("load paramsets"));
  EXPECT_EQ(text.find(warning), text.rfind(warning)) << "written once";
}

// A taken RPC port does not keep the daemon from serving RPC: the bind is
// tried again every 10 s, logged once, and the first try after the port
// came free serves it.
TEST(StartupE2E, TakenRpcPortIsBoundOnceItIsFree) {
  qovtest::daemon_harness env;
  const std::string log = env.root() + "qovd.log";
  env.write_ini({"LOGFILE=" + log});
  // Not inherited by the daemon, which would keep it listening.
  int blocker = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(blocker, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(env.rpc_port());
  ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(blocker, 1), 0);
  pid_t pid = env.start();
  ASSERT_TRUE(env.wait_for_pid_file(pid)) << env.stderr_of(pid);
  const std::string failed = "no RPC until the port is free, tried again every 10s";
  ASSERT_TRUE(qovtest::wait_until([&] { return qovtest::read_file(log).find(failed) != std::string::npos; }, 5000));
  // A retry fails while the port stays taken; the page server serves meanwhile.
  std::this_thread::sleep_for(std::chrono::seconds(11));
  qovtest::RawRpcClient page;
  EXPECT_TRUE(page.connect(env.http_port()));
  close(blocker);
  qovtest::RawRpcClient rpc;
  ASSERT_TRUE(qovtest::wait_until([&] { return rpc.connect(env.rpc_port(), 500); }, 15000)) << qovtest::read_file(log);
  const auto answer = rpc.call(qovtest::encode_request("ping", {qovtest::v_str("caller")}), 5000);
  EXPECT_TRUE(answer.has_value()) << rpc.error();
  const std::string text = qovtest::read_file(log);
  EXPECT_EQ(text.find(failed), text.rfind(failed)) << "logged once per episode:\n" << text;
  EXPECT_NE(text.find("RPC port " + std::to_string(env.rpc_port()) + " bound: serving RPC"), std::string::npos) << text;
}

}  // namespace
