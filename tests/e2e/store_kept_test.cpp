// The paramset store keeps what it cannot load: a device whose type no
// family builds survives restarts of the real program byte for byte, beside
// a device that is served.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "tests/harness/daemon_harness.h"
#include "tests/harness/raw_rpc_client.h"

namespace {

// Starts the daemon, waits until its start-up is through (the RPC port
// answers) and stops it with SIGTERM.
void run_and_stop(qovtest::daemon_harness& env) {
  const pid_t pid = env.start_and_wait();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(qovtest::wait_until(
      [&] {
        qovtest::RawRpcClient probe;
        return probe.connect(env.rpc_port(), 200) &&
               probe.call(qovtest::encode_request("system.listMethods", {}), 1000).has_value();
      },
      10000));
  ASSERT_TRUE(env.send_signal(pid, SIGTERM));
  ASSERT_EQ(env.wait_exit(pid, 10000), 0);
}

TEST(StoreKeptE2E, UnknownTypeAndKnownTypeSurviveTwoRestartsByteForByte) {
  qovtest::daemon_harness env({"AUTOSAVE=1"});
  // A block the system family refuses (no kind 7), one of a type from a
  // newer version, and a device that is served.
  const std::string refused = "28 07001 HM-RC-19\nSYS 1 2 3\n C 2 3\n";
  const std::string newer = "41 00001 HM-NEW\n NEW 1 2\n";
  const std::string known = "28 05001 HM-RC-P1\n";
  qovtest::make_dirs(env.sys("/tmp"));
  const std::string store = env.root() + "qovd.ps";
  qovtest::write_file(store, "0 0\n2.13.1 0\n" + known + refused + newer + "EOF\n");

  ASSERT_NO_FATAL_FAILURE(run_and_stop(env));
  const std::string first = qovtest::read_file(store);
  ASSERT_NE(first.find(refused + newer + "EOF\n"), std::string::npos) << first;
  ASSERT_NE(first.find("28 05001 HM-RC-P1\n "), std::string::npos) << "written by its family";

  ASSERT_NO_FATAL_FAILURE(run_and_stop(env));
  const std::string second = qovtest::read_file(store);
  EXPECT_EQ(second, first) << "both blocks, byte for byte";
  EXPECT_EQ(qovtest::read_file(env.root() + "qovd.ps.bak"), first);

  ASSERT_NO_FATAL_FAILURE(run_and_stop(env));
  EXPECT_EQ(qovtest::read_file(store), first);
  EXPECT_EQ(qovtest::read_file(env.root() + "qovd.ps.bak"), first);
}

}  // namespace
