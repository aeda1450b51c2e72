// The command line of the real program.
#include <gtest/gtest.h>

#include "tests/harness/daemon_harness.h"

namespace {

// Runs the program with options that end it at once, and compares output and exit status as well
// as snapshots of the directory trees taken before and after, so that any file made or changed on
// the way shows up.
TEST(CommandLineE2E, VersionIsPrintedAndNoFileIsTouched) {
  qovtest::daemon_harness env;
  std::string root_before = qovtest::tree_snapshot(env.root());
  std::string sys_before = qovtest::tree_snapshot(env.sysroot());
  qovtest::run_result r = env.run({"-v", "-r", env.root()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "2.13.1\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(qovtest::tree_snapshot(env.root()), root_before);
  EXPECT_EQ(qovtest::tree_snapshot(env.sysroot()), sys_before);
}

TEST(CommandLineE2E, BadOptionsGiveTheirMessageAndStatusOne) {
  // The last argument decides each message: -p and -r stand there without a value, and the
  // unprintable byte 0x7f is expected back as a hex escape.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-x"}, "Unknown option `-x'.\n"},
      {{"-d", "-p"}, "Option -p requires an argument.\n"},
      {{"-r"}, "Option -r requires an argument.\n"},
      {{"-\x7f"}, "Unknown option character `\\x7f'.\n"},
  };
  qovtest::daemon_harness env;
  std::string sys_before = qovtest::tree_snapshot(env.sysroot());
  for (const auto& [args, message] : cases) {
    qovtest::run_result r = env.run(args);
    EXPECT_EQ(r.status, 1) << args.back();
    EXPECT_EQ(r.err, message) << args.back();
  }
  EXPECT_EQ(qovtest::tree_snapshot(env.sysroot()), sys_before) << "no start-up step ran";
}

}  // namespace
