// Start-up pieces: command line, root directory, debug switch, the version
// of the controller, the small file readers, the process counter, the status
// file, the work folder and the pid file check.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "daemon/daemon.h"
#include "core/startup.h"
#include "tests/harness/daemon_harness.h"

namespace {

// Feeds the start-up functions small inputs and checks what they return, print or write. For the
// command line, args keeps the strings and the pointer array that parse() passes on, while the
// file readers and writers work on files below a daemon_harness root. The pid file tests need real
// processes, which their fixture starts, collects and ends. Parameters, the controller version,
// automount and QOVD_SYSROOT are shared by the whole process, so several tests put them back when
// they are done.
struct args {
  // The pointers are taken only after the program name has been inserted, because the insertion
  // moves the strings. They stay valid only while text is left unchanged.
  explicit args(std::vector<std::string> a) : text(std::move(a)) {
    text.insert(text.begin(), "qovd");
    for (auto& t : text) ptrs.push_back(t.data());
    ptrs.push_back(nullptr);
  }
  // The closing null pointer is not counted, as in the arguments of main().
  int argc() const { return static_cast<int>(text.size()); }
  char** argv() { return ptrs.data(); }
  std::vector<std::string> text;
  std::vector<char*> ptrs;
};

// An empty result means that start-up goes on; a value is the exit status. cmd ends with this
// call, so whatever opt keeps must be a copy and not a pointer into the arguments.
std::optional<int> parse(std::vector<std::string> a, startup_options& opt) {
  args cmd(std::move(a));
  return parse_command_line(cmd.argc(), cmd.argv(), opt);
}

TEST(CommandLine, RootWithAndWithoutTrailingSlashIsTheSame) {
  startup_options a, b;
  // The tests parse many command lines in one process, so each call has to begin again at the
  // first argument, whatever the call before it left behind.
  EXPECT_FALSE(parse({"-r", "/opt/x"}, a));
  EXPECT_FALSE(parse({"-r", "/opt/x/"}, b));
  EXPECT_EQ(a.root, "/opt/x/");
  EXPECT_EQ(b.root, "/opt/x/");
}

TEST(CommandLine, RelativeRootIsMadeAbsolute) {
  startup_options opt;
  EXPECT_FALSE(parse({"-r", "./rel/dir"}, opt));
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  EXPECT_EQ(opt.root, std::string(cwd) + "/rel/dir/");
}

TEST(CommandLine, ForegroundTakeoverAndEmptyRoot) {
  startup_options opt;
  EXPECT_FALSE(parse({"-d", "-p", "1", "-r", ""}, opt));
  EXPECT_TRUE(opt.foreground);
  EXPECT_EQ(opt.takeover, 1);
  EXPECT_EQ(opt.root, "") << "an empty -r keeps the root of the executable";
  startup_options other;
  // Text that is not a number counts as 0 and is not an error.
  EXPECT_FALSE(parse({"-p", "abc"}, other));
  EXPECT_EQ(other.takeover, 0);
}

TEST(CommandLine, VersionIsPrintedAndEndsWithZero) {
  startup_options opt;
  testing::internal::CaptureStdout();
  auto status = parse({"-v"}, opt);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "2.13.1\n");
  EXPECT_EQ(status, 0);
}

TEST(CommandLine, BadOptionsEndWithOneAndTheirMessage) {
  // A printable unknown option is shown as it is, a control character as its hexadecimal code. The
  // two options that need a value get a message of their own.
  const std::pair<std::string, std::string> cases[] = {
      {"-x", "Unknown option `-x'.\n"},
      {"-p", "Option -p requires an argument.\n"},
      {"-r", "Option -r requires an argument.\n"},
      {"-\x01", "Unknown option character `\\x1'.\n"},
  };
  for (const auto& [option, message] : cases) {
    startup_options opt;
    testing::internal::CaptureStderr();
    auto status = parse({option}, opt);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), message) << option;
    EXPECT_EQ(status, 1) << option;
  }
}

TEST(DebugSwitch, LevelAndLogFileOrOnWithoutALevel) {
  qovtest::daemon_harness env;
  std::string path = env.root() + "qovd.dbg";
  EXPECT_EQ(read_debug_switch(path).level, 0) << "no file: off";
  qovtest::write_file(path, "3 /tmp/qovd-debug.log\n");
  debug_switch on = read_debug_switch(path);
  EXPECT_EQ(on.level, 3);
  EXPECT_EQ(on.logfile, "/tmp/qovd-debug.log");
  // A file that is there but gives 0 or no number yields -1, which keeps it apart from the 0 of a
  // missing file.
  qovtest::write_file(path, "0 /tmp/x.log\n");
  EXPECT_EQ(read_debug_switch(path).level, -1);
  qovtest::write_file(path, "debug\n");
  debug_switch bare = read_debug_switch(path);
  EXPECT_EQ(bare.level, -1);
  EXPECT_EQ(bare.logfile, "");
}

TEST(DebugSwitch, OverridesSetLogFileAndLevel) {
  set_param(P_LOGFILE, "", 0);
  set_param(P_LOGLEVEL, "1", 0);
  // Level -1 with no log file leaves the configured level 1 in place; the second call replaces
  // both values.
  apply_debug_overrides(debug_switch{-1, ""});
  EXPECT_STREQ(par(P_LOGLEVEL), "1");
  apply_debug_overrides(debug_switch{4, "/tmp/d.log"});
  EXPECT_STREQ(par(P_LOGLEVEL), "4");
  EXPECT_STREQ(par(P_LOGFILE), "/tmp/d.log");
}

TEST(DebugSwitch, CommandLineTextStaysWithin199Characters) {
  args cmd({"-d", std::string(150, 'a'), std::string(60, 'b'), "-v"});
  std::string text = command_line_text(cmd.argc(), cmd.argv());
  // "qovd -d " and the 150 letters make 158 characters. A blank and 60 more would give 219, so
  // that argument is left out whole. The later -v would still fit with 161 but is missing too: the
  // text ends at the first argument that is too long.
  EXPECT_EQ(text, "qovd -d " + std::string(150, 'a'));
}

TEST(ControllerVersion, TextBehindVersionWithoutTrailingBlanks) {
  qovtest::daemon_harness env;
  std::string path = env.sys("/boot/VERSION");
  // Only the first line counts, so a VERSION line further down gives an empty text. The blank and
  // the carriage return behind the number must go as well.
  const std::pair<const char*, const char*> cases[] = {
      {"VERSION=3.61.7\n", "3.61.7"},
      {"VERSION=3.61.7 \r\nPRODUCT=ccu3\n", "3.61.7"},
      {"PRODUCT=ccu3\nVERSION=3.61.7\n", ""},
      {"VERSION=\n", ""},
      {"", ""},
  };
  for (auto [content, version] : cases) {
    qovtest::write_file(path, content);
    EXPECT_EQ(read_ccu_version(path), version) << content;
  }
  unlink(path.c_str());
  EXPECT_EQ(read_ccu_version(path), "");
}

TEST(FirstLine, StrippedOfControlCharactersAndBoundedByTheBuffer) {
  qovtest::daemon_harness env;
  std::string path = env.root() + "line.txt";
  // Eight bytes hold seven characters and the terminating zero, so the ten digits below are cut to
  // 0123456 and the result is 7.
  char buf[8];
  qovtest::write_file(path, "abc\r\nnext\n");
  EXPECT_EQ(getInfo(path.c_str(), buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "abc");
  qovtest::write_file(path, "0123456789\n");
  EXPECT_EQ(getInfo(path.c_str(), buf, sizeof buf), 7);
  EXPECT_STREQ(buf, "0123456");
  qovtest::write_file(path, "\n");
  EXPECT_EQ(getInfo(path.c_str(), buf, sizeof buf), 0);
  EXPECT_EQ(getInfo((path + ".none").c_str(), buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  // With size 0 there is no room even for the terminating zero.
  EXPECT_EQ(getInfo(path.c_str(), buf, 0), 0);
}

TEST(ProcessCounter, CountsByCommandNamePrefix) {
  qovtest::daemon_harness env;
  std::string proc = env.root() + "proc";
  qovtest::write_file(proc + "/12/stat", "12 (ReGaHss) S 1 12 12 0\n");
  qovtest::write_file(proc + "/14/stat", "14 (ReGaHss) S 1 14 14 0\n");
  qovtest::write_file(proc + "/13/stat", "13 (rfd) S 1 13 13 0\n");
  // Neither this folder 0 nor the folder self may be counted, though both hold a matching name.
  // Without a name to look for, the result is therefore 3: processes 12, 13 and 14.
  qovtest::write_file(proc + "/0/stat", "0 (ReGaHss) S\n");
  qovtest::write_file(proc + "/self/stat", "99 (ReGaHss) S\n");
  EXPECT_EQ(get_proc(proc.c_str(), "(ReGaHss)"), 2);
  EXPECT_EQ(get_proc(proc.c_str(), "(ReGaHss"), 2);
  EXPECT_EQ(get_proc(proc.c_str(), "(rfd)"), 1);
  EXPECT_EQ(get_proc(proc.c_str(), "(java)"), 0);
  EXPECT_EQ(get_proc(proc.c_str(), nullptr), 3);
  EXPECT_EQ(get_proc((proc + "/none").c_str(), nullptr), 0);
}

TEST(StatusFile, HoldsPidRootVersionsAndAutomount) {
  qovtest::daemon_harness env;
  std::string path = env.sys("/var/cache/qovd_proxy.ini");
  qovtest::make_dirs(env.sys("/var/cache"));
  CCU_version = "3.61.7";
  automount = 1;
  write_proxy_setting(path.c_str(), "/usr/local/addons/qovd/");
  EXPECT_EQ(qovtest::read_file(path),
            std::to_string(getpid()) + "\n/usr/local/addons/qovd/\n2.13.1\n3.61.7\n1\n\n");
  // Both are globals that later tests in this process would otherwise see.
  CCU_version.clear();
  automount = 0;
}

TEST(StatusFile, ASymbolicLinkInItsPlaceIsNotFollowed) {
  qovtest::daemon_harness env;
  std::string target = env.root() + "victim";
  std::string path = env.root() + "qovd_proxy.ini";
  qovtest::write_file(target, "precious\n");
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  write_proxy_setting(path.c_str(), "/x/");
  // The target keeps its text, so the write did not go through the link.
  EXPECT_EQ(qovtest::read_file(target), "precious\n");
  write_proxy_setting(nullptr, "/x/");  // nothing, no crash
  write_proxy_setting("", "/x/");
}

TEST(WorkFolderAtStart, OutputFilesOfAnEarlierRunAreRemovedOthersStay) {
  qovtest::daemon_harness env;
  // prepare_work_dir() takes no path; this variable points it at the folder of the harness.
  setenv("QOVD_SYSROOT", env.sysroot().c_str(), 1);
  std::string dir = env.sys("/var/cache/qovd");
  qovtest::write_file(dir + "/123.out", "x");
  qovtest::write_file(dir + "/456.out", "x");
  qovtest::write_file(dir + "/keep.txt", "x");
  qovtest::write_file(dir + "/out", "x");
  prepare_work_dir();
  // The file named out stays, since only names ending in .out are removed.
  EXPECT_EQ(qovtest::list_dir(dir), (std::vector<std::string>{"keep.txt", "out"}));
  unsetenv("QOVD_SYSROOT");

  // The second harness has no work folder yet, so this call has to create it.
  qovtest::daemon_harness fresh;
  setenv("QOVD_SYSROOT", fresh.sysroot().c_str(), 1);
  prepare_work_dir();
  struct stat st {};
  ASSERT_EQ(stat(fresh.sys("/var/cache/qovd").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  unsetenv("QOVD_SYSROOT");
}

class PidFileCheck : public ::testing::Test {
 protected:
  // SIGKILL ends children that are still sleeping, and waitpid() then collects them so that no
  // zombies are left for later tests.
  void TearDown() override {
    for (pid_t p : children_) {
      kill(p, SIGKILL);
      waitpid(p, nullptr, 0);
    }
  }
  pid_t sleeper(bool named_qovd) {
    // The plain fork() continues as a copy of the test program and so does not count as qovd. Only
    // this branch gives 0 in the child, which leaves through _exit() to keep it from running the
    // rest of the tests.
    pid_t pid = named_qovd ? qovtest::spawn_fake_instance(env_.root() + "hups", 5000) : fork();
    if (pid == 0) {
      sleep(5);
      _exit(0);
    }
    children_.push_back(pid);
    return pid;
  }
  std::string pidfile() const { return env_.pid_file(); }
  qovtest::daemon_harness env_;
  std::vector<pid_t> children_;
};

TEST_F(PidFileCheck, FilesThatNameNoOtherInstanceCountAsNone) {
  EXPECT_EQ(running_instance(pidfile()), 0) << "missing";
  // The process's own pid is in the list because a file naming the caller must not stop its start.
  // Pid 1 and negative numbers are ruled out as well.
  const std::string contents[] = {"", "garbage\n", "0\n", "1\n", "-5\n", std::to_string(getpid()) + "\n"};
  for (const auto& c : contents) {
    qovtest::write_file(pidfile(), c);
    EXPECT_EQ(running_instance(pidfile()), 0) << c;
  }
}

TEST_F(PidFileCheck, ALivingQovdIsFoundAnotherProgramWithThePidIsNot) {
  pid_t other = sleeper(false);
  qovtest::write_file(pidfile(), std::to_string(other) + "\n");
  EXPECT_EQ(running_instance(pidfile()), 0) << "a reused pid of another program";

  pid_t instance = sleeper(true);
  // The new process needs a moment until it can be recognised as qovd; checking at once could miss
  // it.
  ASSERT_TRUE(qovtest::wait_until([&] { return is_running_qovd(instance); }, 2000));
  qovtest::write_file(pidfile(), std::to_string(instance) + "\n");
  EXPECT_EQ(running_instance(pidfile()), instance);
}

TEST_F(PidFileCheck, AnEndedInstanceNobodyReapedCountsAsNone) {
  pid_t instance = qovtest::spawn_fake_instance(env_.root() + "hups", 0);
  children_.push_back(instance);
  ASSERT_TRUE(qovtest::wait_until([&] { return !qovtest::process_alive(instance); }, 2000));
  // Signal 0 still reaches a zombie, so a successful kill() alone does not prove a living
  // instance. The process stays a zombie until TearDown() collects it.
  ASSERT_EQ(kill(instance, 0), 0) << "still a zombie";
  qovtest::write_file(pidfile(), std::to_string(instance) + "\n");
  EXPECT_EQ(running_instance(pidfile()), 0);
}

}  // namespace
