// The add-on's install files as shipped in data/: the rc script driving the
// built daemon under a temporary system root, and the sample description
// file entered into and removed from the add-on list by pkgenroll.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/harness/daemon_harness.h"
#include "tests/harness/program_run.h"

namespace {

const std::string kData = std::string(QOVD_SOURCE_DIR) + "/data/";
const char* const kAddonDir = "/usr/local/addons/qovd";

// The daemon installed as on the controller: the add-on's folder (here a
// link to the harness's root, holding the program) and the rc script in
// /etc/config/rc.d, both under the harness's system root.
class RcScript : public ::testing::Test {
 protected:
  void SetUp() override {
    daemon_.install_binary();
    qovtest::make_dirs(daemon_.sys("/usr/local/addons"));
    qovtest::make_dirs(daemon_.sys("/var/cache"));
    qovtest::make_dirs(daemon_.sys("/tmp"));
    std::filesystem::create_directory_symlink(daemon_.root(), daemon_.sys(kAddonDir));
    rc_ = daemon_.sys("/etc/config/rc.d/qovdaemon");
    qovtest::make_dirs(daemon_.sys("/etc/config/rc.d"));
    std::filesystem::copy_file(kData + "qovdaemon", rc_);
  }
  void TearDown() override {
    if (pid_t pid = daemon_.pid_in_file(); pid > 0 && qovtest::process_alive(pid)) daemon_.adopt(pid);
  }
  ProgramResult rc(const std::string& command) {
    return run_program(rc_, {rc_, command}, {"QOVD_SYSROOT=" + daemon_.sysroot(), "PATH=/usr/bin:/bin"});
  }
  // The daemon the pid file names, once it runs; 0 when none came.
  pid_t started(pid_t other_than = 0) {
    pid_t pid = 0;
    qovtest::wait_until([&] {
      pid = daemon_.pid_in_file();
      return pid > 0 && pid != other_than && qovtest::process_alive(pid) &&
             qovtest::file_exists(daemon_.sys("/var/cache/qovd_proxy.ini"));
    }, 15000);
    if (pid > 0) daemon_.adopt(pid);
    return pid;
  }

  qovtest::daemon_harness daemon_;
  std::string rc_;
};

TEST_F(RcScript, StartsStopsAndRestartsTheDaemonFromTheAddonsFolder) {
  ProgramResult r = rc("start");
  EXPECT_EQ(r.status, 0) << r.err;
  const pid_t first = started();
  ASSERT_GT(first, 0) << "the daemon started";
  // Its root directory is the add-on's folder.
  const std::string proxy = qovtest::read_file(daemon_.sys("/var/cache/qovd_proxy.ini"));
  EXPECT_NE(proxy.find("\n" + daemon_.sys(kAddonDir) + "/\n"), std::string::npos) << proxy;

  // A second start leaves the running daemon alone.
  r = rc("start");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "qovd runs already (pid " + std::to_string(first) + ")\n");
  EXPECT_EQ(daemon_.pid_in_file(), first);

  // Restart: the old daemon has ended before the new one starts.
  r = rc("restart");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(qovtest::process_alive(first));
  const pid_t second = started(first);
  ASSERT_GT(second, 0) << "the daemon started again";

  // Stop returns once the daemon has ended and saved its devices.
  r = rc("stop");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(qovtest::process_alive(second));
  EXPECT_TRUE(qovtest::file_exists(daemon_.root() + "qovd.ps"));
  // Nothing runs: stop again is done at once.
  r = rc("stop");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out + r.err, "");
}

// A pid file left behind names a process that is no daemon (its pid taken
// over after a reboot): stop leaves it alone, start starts the daemon.
TEST_F(RcScript, APidFileOfAnotherProcessIsNoDaemon) {
  qovtest::write_file(daemon_.pid_file(), std::to_string(getpid()) + "\n");
  ProgramResult r = rc("stop");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out + r.err, "");
  for (const char* text : {"", "1\n", "x12\n", "-5\n"}) {
    qovtest::write_file(daemon_.pid_file(), text);
    EXPECT_EQ(rc("stop").status, 0) << text;
  }
  r = rc("start");
  EXPECT_EQ(r.status, 0) << r.err;
  const pid_t pid = started(getpid());
  ASSERT_GT(pid, 0);
  EXPECT_EQ(rc("stop").status, 0);
  EXPECT_FALSE(qovtest::process_alive(pid));
}

TEST_F(RcScript, AnyOtherCommandPrintsTheUsage) {
  for (const char* command : {"", "status", "START"}) {
    ProgramResult r = rc(command);
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "usage: " + rc_ + " start|stop|restart\n");
  }
  EXPECT_EQ(daemon_.pid_in_file(), 0) << "nothing started";
}

// The sample description file as it is: pkgenroll enters the add-on with
// its name, version (the daemon's own) and page, replaces the entry when run
// again, and removes it.
TEST(SampleDescription, PkgenrollEntersReplacesAndRemovesTheAddon) {
  TempDir tmp;
  const std::string list = tmp.path() + "/usr/local/etc/config/hm_addons.cfg";
  write_file(list, "other {CONFIG_NAME Other}\n");
  const std::string prog = bin_path("pkgenroll");
  const std::vector<std::string> env = {"QOVD_SYSROOT=" + tmp.path()};
  const std::string version = run_program(bin_path("qovd"), {bin_path("qovd"), "-v"}, {}).out;
  ASSERT_EQ(version, "2.13.1\n");
  const std::string entry =
      "qovd {CONFIG_NAME QovD CONFIG_VERSION " + version.substr(0, version.size() - 1) +
      " CONFIG_URL /addons/qovd/index.ccc}";

  ProgramResult r = run_program(prog, {prog, "qovd", kData + "qovd.descr"}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "set(qovd)\n");
  EXPECT_EQ(read_file(list), "other {CONFIG_NAME Other} " + entry);

  r = run_program(prog, {prog, "qovd", kData + "qovd.descr"}, env);
  EXPECT_EQ(r.out, "del(qovd)\nset(qovd)\n");
  EXPECT_EQ(read_file(list), "other {CONFIG_NAME Other} " + entry);

  r = run_program(prog, {prog, "qovd"}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "del(qovd)\n");
  EXPECT_EQ(read_file(list), "other {CONFIG_NAME Other}");
}

}  // namespace
